// The seed of the program's random generator: a number given with -seed, a
// word given with -name, or else the time.
#include "imagestream.h"
#include "options.h"
#include "run.h"
#include "text.h"

#include <climits>
#include <cstdint>
#include <ctime>
#include <string>

namespace {

// The seed that a word gives: its 32-bit FNV-1a hash, the same on every
// platform, so that a batch can seed each file from its name.
unsigned int seed_of_word(const char* word)
{
    uint32_t hash = 2166136261u;
    for (const char* c = word; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

bool parse_seed(const char* text, unsigned int* seed)
{
    if (*text == '\0')
        return false;
    unsigned long long value = 0;
    for (const char* c = text; *c; ++c) {
        if (!is_digit(*c))
            return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > UINT_MAX)
            return false;
    }
    *seed = static_cast<unsigned int>(value);
    return true;
}

}  // namespace

void take_seed(const OptionSpec& option, const char* value)
{
    if (option.id == SEED && (!value || !parse_seed(value, &imagestream_run.seed)))
        set_usage_reason("-seed needs a whole number from 0 to " + std::to_string(UINT_MAX));
    if (option.id == NAME && (!value || *value == '\0'))
        set_usage_reason("-name needs a word to seed the generator from");
    else if (option.id == NAME)
        imagestream_run.seed = seed_of_word(value);
    if (command_line.seed_option && command_line.seed_option->id != option.id)
        set_usage_reason("-seed and -name both give the seed; give one of them");
    command_line.seed_option = &option;
    imagestream_run.seed_given = true;
}

unsigned int pm_randseed()
{
    if (imagestream_run.seed_given)
        return imagestream_run.seed;
    return static_cast<unsigned int>(time(nullptr));
}

// The common options, and the usage and help texts.
//
// Each option is accepted with one dash or two and as any prefix of its name
// that no other option shares: -s 7, -seed=7, --seed 7 and --se=7 are the
// same. "-" alone and a word of '-' and a digit are operands, and "--" ends
// the options. A fault in the options is reported as a usage error by
// pm_usage, with the usage text that only the program knows.
#include "options.h"

#include "kernels/kernels.h"
#include "output_file.h"
#include "platform.h"
#include "reports.h"
#include "run.h"
#include "streams.h"
#include "text.h"
#include "write.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

enum OptionId { SEED, NAME, OUTPUT, PLAIN, QUIET, ALL, KERNEL, HELP, VERSION };

struct OptionSpec {
    OptionId id;
    const char* name;
    const char* value;  // the name of its value, or null when it takes none
    const char* help;
};

// In the order that the help lists them.
const OptionSpec option_specs[] = {
    {SEED, "seed", "N", "seed the random generator with N (0 to 4294967295) instead of the time"},
    {NAME, "name", "WORD", "seed it from WORD instead, such as the input's file name"},
    {OUTPUT, "output", "FILE", "write the image to FILE, which is replaced only if the run succeeds"},
    {PLAIN, "plain", nullptr, "write the plain (text) form of the pixmap instead of the raw one"},
    {QUIET, "quiet", nullptr, "do not show information messages"},
    {ALL, "all", nullptr, "read every image of the input, not only the first"},
    {KERNEL, "kernel", "NAME", "read plain text with kernel NAME; -version names the one in use"},
    {HELP, "help", nullptr, "show this help and exit"},
    {VERSION, "version", nullptr, "show the version and exit"},
};

// What ppm_init found besides the settings of the run.
bool help_asked = false;
bool version_asked = false;
const TextKernel* kernel_asked = nullptr;

// A typo this close to an option's name is answered with that name.
constexpr size_t NEAREST_OPTION_DISTANCE = 2;

// What the help adds to the usage text, from the program.
const char* usage_help = "";

// The first fault found on the command line, for pm_usage to report.
std::string usage_reason;
// The last option that took the word after it as its value, as "-seed took
// 6", which a reason of the program's may need to make sense.
std::string value_taken;

void set_usage_reason(const std::string& reason)
{
    if (usage_reason.empty())
        usage_reason = reason;
}

// The seed that a word gives: its 32-bit FNV-1a hash, the same on every
// platform, so that a batch can seed each file from its name.
unsigned int seed_of_word(const char* word)
{
    uint32_t hash = 2166136261u;
    for (const char* c = word; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

// The option that gave the seed, for the report when two do.
const char* seed_option = nullptr;

void take_seed_from(const char* option)
{
    if (seed_option && strcmp(seed_option, option) != 0)
        set_usage_reason("-seed and -name both give the seed; give one of them");
    seed_option = option;
    imagestream_run.seed_given = true;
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

std::string dashed(const std::string& name)
{
    return "-" + name;
}

// The words with separator between them, and last before the last: "a, b
// or c".
std::string joined(const std::vector<std::string>& words, const char* separator, const char* last)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? last : separator;
        text += words[i];
    }
    return text;
}

// The names in "-a, -b or -c" form.
std::string listed(const std::vector<std::string>& names)
{
    std::vector<std::string> options;
    for (const std::string& name : names)
        options.push_back(dashed(name));
    return joined(options, ", ", " or ");
}

std::vector<std::string> option_names()
{
    std::vector<std::string> names;
    for (const OptionSpec& spec : option_specs)
        names.push_back(spec.name);
    return names;
}

// Why word, an option of the given name, is none of the options.
std::string unknown_option(const std::string& word, const std::string& name,
                           const std::vector<std::string>& names)
{
    std::vector<std::string> nearest = nearest_names(name, names, NEAREST_OPTION_DISTANCE);
    // Other programs' capitals (-V, -H) are the options of the same letter.
    std::string lower = name;
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    std::vector<size_t> by_case = options_matching(lower, names);
    if (nearest.empty() && lower != name && by_case.size() == 1)
        nearest.push_back(names[by_case[0]]);
    std::string reason = "unknown option " + pm_shownname(word.c_str());
    if (!nearest.empty())
        reason += "; did you mean " + listed(nearest) + "?";
    struct stat status;
    if (stat(word.c_str(), &status) == 0)
        reason += "; to read the file " + pm_shownname(word.c_str()) + ", put -- before it";
    return reason;
}

// The names of the build's kernels, or of those that this processor runs.
std::vector<std::string> kernel_names(bool runs_here)
{
    std::vector<std::string> names;
    for (int k = 0; k < text_kernel_count; ++k)
        if (!runs_here || processor_runs(*text_kernels[k]))
            names.push_back(text_kernels[k]->name);
    return names;
}

// The names of the instructions of bits, in "AVX-512F and AVX-512BW" form.
std::string instruction_names(unsigned bits)
{
    std::vector<std::string> names;
    for (; bits != 0; bits &= bits - 1)
        names.push_back(instruction_name(Instruction(bits & -bits)));
    return joined(names, ", ", " and ");
}

// Takes the option in argv[*i], and its value from the next word when it
// needs one; records the reason when it cannot.
void take_option(int argc, char* argv[], int* i)
{
    const char* word = argv[*i];
    const char* start = word[1] == '-' ? word + 2 : word + 1;
    const char* equals = strchr(start, '=');
    std::string name = equals ? std::string(start, size_t(equals - start)) : std::string(start);

    std::vector<std::string> names = option_names();
    std::vector<size_t> matches = options_matching(name, names);
    if (matches.empty()) {
        set_usage_reason(unknown_option(word, name, names));
        return;
    }
    if (matches.size() > 1) {
        std::vector<std::string> candidates;
        for (size_t m : matches)
            candidates.push_back(names[m]);
        set_usage_reason("option " + dashed(name) + " is ambiguous: it could be " +
                         listed(candidates));
        return;
    }

    const OptionSpec& spec = option_specs[matches[0]];
    if (!spec.value && equals) {
        set_usage_reason("option " + dashed(spec.name) + " takes no value");
        return;
    }
    const char* value = nullptr;
    if (spec.value)
        value = equals ? equals + 1 : *i + 1 < argc ? argv[++*i] : nullptr;
    if (spec.value && !equals && value)
        value_taken = std::string(argv[*i - 1]) + " took " + value;
    switch (spec.id) {
    case SEED:
        if (!value || !parse_seed(value, &imagestream_run.seed))
            set_usage_reason("-seed needs a whole number from 0 to " + std::to_string(UINT_MAX));
        take_seed_from("seed");
        break;
    case NAME:
        if (!value || *value == '\0')
            set_usage_reason("-name needs a word to seed the generator from");
        else
            imagestream_run.seed = seed_of_word(value);
        take_seed_from("name");
        break;
    case OUTPUT:
        if (!value || *value == '\0')
            set_usage_reason("-output needs the name of the file to write the image to");
        imagestream_run.output_name = value;
        break;
    case PLAIN: imagestream_run.plain = true; break;
    case QUIET: imagestream_run.quiet = true; break;
    case ALL: imagestream_run.all_images = true; break;
    case KERNEL:
        kernel_asked = value ? kernel_named(value) : nullptr;
        if (!kernel_asked)
            set_usage_reason("-kernel needs the name of a kernel of this build: " +
                             joined(kernel_names(false), ", ", " or "));
        break;
    case HELP: help_asked = true; break;
    case VERSION: version_asked = true; break;
    }
}

// "-" alone names standard input, and "-" with a digit is a negative number.
bool is_option(const char* word)
{
    return word[0] == '-' && word[1] != '\0' && !is_digit(word[1]);
}

}  // namespace

std::vector<size_t> options_matching(const std::string& name, const std::vector<std::string>& names)
{
    std::vector<size_t> matches;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name)
            return {i};
        if (!name.empty() && names[i].compare(0, name.size(), name) == 0)
            matches.push_back(i);
    }
    return matches;
}

namespace {

// The edit distance with adjacent transpositions ("plian" is one step from
// "plain").
size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t substitution = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& name,
                                       const std::vector<std::string>& names, size_t most)
{
    std::vector<std::string> nearest;
    size_t best = std::min(most, name.size() > 0 ? name.size() - 1 : 0);
    for (const std::string& candidate : names) {
        size_t distance = edit_distance(name, candidate);
        if (distance > best)
            continue;
        if (distance < best)
            nearest.clear();
        best = distance;
        nearest.push_back(candidate);
    }
    return nearest;
}

namespace {

// The program's name for its reports: the last part of the path it was
// started by, after either kind of slash, without a ".exe" in any case.
std::string program_name_text;

const char* name_of_program(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    size_t length = strlen(name);
    const char suffix[] = ".exe";
    size_t suffix_length = sizeof suffix - 1;
    if (length > suffix_length) {
        bool has_suffix = true;
        for (size_t i = 0; i < suffix_length; ++i)
            has_suffix =
                has_suffix &&
                tolower(static_cast<unsigned char>(name[length - suffix_length + i])) == suffix[i];
        if (has_suffix)
            length -= suffix_length;
    }
    if (length == 0)
        return imagestream_run.program_name;
    program_name_text.assign(name, length);
    return program_name_text.c_str();
}

}  // namespace

void ppm_init(int* argcP, char* argv[])
{
    if (*argcP > 0 && argv[0] && *argv[0])
        imagestream_run.program_name = name_of_program(argv[0]);
    imagestream_start_up();
    atexit(imagestream_check_output_at_exit);
    int kept = 1;
    int i = 1;
    for (; i < *argcP; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (is_option(argv[i]))
            take_option(*argcP, argv, &i);
        else
            argv[kept++] = argv[i];
    }
    for (; i < *argcP; ++i)
        argv[kept++] = argv[i];

    if (!help_asked && usage_reason.empty() && kernel_asked) {
        if (!processor_runs(*kernel_asked))
            pm_error("the kernel %s needs %s, which this processor lacks; it runs %s",
                     kernel_asked->name,
                     instruction_names(instructions_lacking(*kernel_asked)).c_str(),
                     joined(kernel_names(true), ", ", " and ").c_str());
        use_kernel(*kernel_asked);
    }
    if (!help_asked && usage_reason.empty() && version_asked) {
        imagestream_run.stdout_holds = "the version";
        printf("%s %s\ntext kernel: %s\nkernels that this processor runs: %s\n",
               imagestream_run.program_name, IMAGESTREAM_VERSION, kernel_in_use().name,
               joined(kernel_names(true), " ", " ").c_str());
        exit(0);
    }
    // The file to write to is made before anything is read, so that one
    // that cannot be made is told at once. Standard output, where the image
    // goes otherwise, must be open: reading would only lead to a write that
    // must fail, and the input would be opened on the output's descriptor.
    // "-" names standard output.
    const char* output_name = imagestream_run.output_name;
    if (output_name && strcmp(output_name, "-") == 0)
        imagestream_run.output_name = output_name = nullptr;
    if (!help_asked && usage_reason.empty() && output_name)
        open_output_file(output_name);
    else if (!help_asked && usage_reason.empty() && !is_open_descriptor(fileno(stdout)))
        pm_error("cannot write the image: %s", strerror(EBADF));
    // Help and a faulty option leave no operands, so the program's own check
    // for a missing operand leads to pm_usage, which prints the usage: as
    // help on standard output, or with the reason on standard error.
    if (help_asked || !usage_reason.empty())
        kept = 1;
    argv[kept] = nullptr;
    *argcP = kept;
}

void pm_usage_reason(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string reason = formatted(format, args);
    va_end(args);
    // An operand that the program finds wrong may be wrong because an
    // option took the word before it.
    if (!value_taken.empty())
        reason += " (" + value_taken + ")";
    set_usage_reason(reason);
}

void pm_usage_help(const char* text)
{
    usage_help = text;
}

void pm_usage(const char* usage)
{
    size_t length = strlen(usage);
    const char* end = length > 0 && usage[length - 1] == '\n' ? "" : "\n";
    const char* name = imagestream_run.program_name;
    if (help_asked) {
        imagestream_run.stdout_holds = "the help";
        printf("usage: %s %s%s%s", name, usage, end, usage_help);
        printf("options (one dash or two; any unique prefix of the name will do):\n");
        for (const OptionSpec& spec : option_specs) {
            std::string form =
                dashed(spec.name) + (spec.value ? std::string(" ") + spec.value : "");
            printf("  %-12s %s\n", form.c_str(), spec.help);
        }
        printf("%s\n", manual_pointer(name).c_str());
        exit(0);
    }
    if (!usage_reason.empty())
        fprintf(stderr, "%s: %s\n", name, usage_reason.c_str());
    fprintf(stderr, "usage: %s %s%s", name, usage, end);
    fprintf(stderr, "Run '%s -help' for the options.\n", name);
    imagestream_end_after_report("usage: " + usage_reason);
}

unsigned int pm_randseed()
{
    if (imagestream_run.seed_given)
        return imagestream_run.seed;
    return static_cast<unsigned int>(time(nullptr));
}

// The usage and help texts: the reason for a usage error and the usage text
// on standard error, or the help on standard output.
#include "imagestream.h"
#include "options.h"
#include "platform.h"
#include "reports.h"
#include "run.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the help adds to the usage text, from the program.
const char* usage_help = "";

bool names_a_file(const std::string& word)
{
    struct stat status;
    return stat(word.c_str(), &status) == 0;
}

// The reason, with what may have led to it: "--" that made an option of the
// user's an operand, or a file that an unknown option names, which a name
// that begins with ./ reads wherever it stands.
std::string full_usage_reason()
{
    std::string reason = command_line.usage_reason;
    const std::string& after_end = command_line.option_after_end;
    if (!after_end.empty())
        reason = pm_shownname(after_end.c_str()) +
                 " comes after --, which makes every word after it an operand: give the options "
                 "before -- (" +
                 reason + ")";
    const std::string& word = command_line.unknown_word;
    if (!word.empty() && names_a_file(word)) {
        std::string operand = pm_shellword(("./" + word).c_str());
        reason += "; to read the file " + pm_shownname(word.c_str()) + ", give it as " +
                  (operand.empty() ? "./FILE" : operand);
    }
    return reason;
}

void print_help(const char* usage, const char* end)
{
    const char* name = imagestream_run.program_name;
    imagestream_run.stdout_holds = "the help";
    printf("usage: %s %s%s%s", name, usage, end, usage_help);
    printf("options (one dash or two; any unique prefix of the name will do):\n");
    for (const OptionSpec& spec : option_specs) {
        std::string form = dashed(spec.name) + (spec.value ? std::string(" ") + spec.value : "");
        printf("  %-12s %s\n", form.c_str(), spec.help);
    }
    printf("%s\n", manual_pointer(name).c_str());
}

}  // namespace

void pm_usage_reason(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string reason = formatted(format, args);
    va_end(args);
    // An operand that the program finds wrong may be wrong because an
    // option took the word before it.
    if (!command_line.value_taken.empty())
        reason += " (" + command_line.value_taken + ")";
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
    if (command_line.help_asked) {
        print_help(usage, end);
        exit(0);
    }
    const char* name = imagestream_run.program_name;
    std::string reason = full_usage_reason();
    if (!reason.empty())
        fprintf(stderr, "%s: %s\n", name, reason.c_str());
    fprintf(stderr, "usage: %s %s%s", name, usage, end);
    fprintf(stderr, "Run '%s -help' for the options.\n", name);
    imagestream_end_after_report("usage: " + reason);
}

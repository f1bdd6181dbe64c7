// The common options: their table, the parse of the command line, and what
// ppm_init does with what it found.
//
// Each option is accepted with one dash or two and as any prefix of its name
// that no other option shares: -s 7, -seed=7, --seed 7 and --se=7 are the
// same. "-" alone and a word of '-' and a digit are operands, and "--" ends
// the options. A fault in the options is reported as a usage error by
// pm_usage, with the usage text that only the program knows. The parse
// itself touches no file: what the options ask for is done after it.
#include "options.h"

#include "imagestream.h"
#include "kernels/kernels.h"
#include "output_file.h"
#include "platform.h"
#include "reports.h"
#include "run.h"
#include "streams.h"
#include "text.h"
#include "write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

const std::vector<OptionSpec> option_specs = {
    {SEED, "seed", "N", "seed the random generator with N (0 to 4294967295) instead of the time"},
    {NAME, "name", "WORD", "seed it from WORD instead, such as the input's file name"},
    {OUTPUT, "output", "FILE",
     "write the image to FILE, which is replaced only if the run succeeds"},
    {PLAIN, "plain", nullptr, "write the plain (text) form of the pixmap instead of the raw one"},
    {QUIET, "quiet", nullptr, "do not show information messages"},
    {ALL, "all", nullptr, "read every image of the input, not only the first"},
    {KERNEL, "kernel", "NAME", "read plain text with kernel NAME; -version names the one in use"},
    {HELP, "help", nullptr, "show this help and exit"},
    {VERSION, "version", nullptr, "show the version and exit"},
};

CommandLine command_line;

void set_usage_reason(const std::string& reason)
{
    if (command_line.usage_reason.empty())
        command_line.usage_reason = reason;
}

std::string dashed(const std::string& name)
{
    return "-" + name;
}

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

std::vector<std::string> option_names()
{
    std::vector<std::string> names;
    for (const OptionSpec& spec : option_specs)
        names.push_back(spec.name);
    return names;
}

// The name of the option that word gives, without its dashes and value.
std::string option_name_of(const char* word)
{
    const char* start = word[1] == '-' ? word + 2 : word + 1;
    const char* equals = strchr(start, '=');
    return equals ? std::string(start, size_t(equals - start)) : std::string(start);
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
    std::string name = option_name_of(word);
    const char* equals = strchr(word, '=');

    std::vector<std::string> names = option_names();
    std::vector<size_t> matches = options_matching(name, names);
    if (matches.empty()) {
        if (command_line.usage_reason.empty())
            command_line.unknown_word = word;
        set_usage_reason(unknown_option_reason(word, name, names));
        return;
    }
    if (matches.size() > 1) {
        set_usage_reason(ambiguous_option_reason(name, names, matches));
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
        command_line.value_taken = std::string(argv[*i - 1]) + " took " + value;
    switch (spec.id) {
    case SEED:
    case NAME: take_seed(spec, value); break;
    case OUTPUT:
        if (!value || *value == '\0')
            set_usage_reason("-output needs the name of the file to write the image to");
        if (imagestream_run.output_name)
            set_usage_reason("-output is given twice; give one file to write the image to");
        imagestream_run.output_name = value;
        break;
    case PLAIN: imagestream_run.plain = true; break;
    case QUIET: imagestream_run.quiet = true; break;
    case ALL: imagestream_run.all_images = true; break;
    case KERNEL:
        command_line.kernel_asked = value ? kernel_named(value) : nullptr;
        if (!command_line.kernel_asked)
            set_usage_reason("-kernel needs the name of a kernel of this build: " +
                             joined(kernel_names(false), ", ", " or "));
        break;
    case HELP: command_line.help_asked = true; break;
    case VERSION: command_line.version_asked = true; break;
    }
}

// "-" alone names standard input, and "-" with a digit is a negative number.
bool is_option(const char* word)
{
    return word[0] == '-' && word[1] != '\0' && !is_digit(word[1]);
}

// Takes the options out of argv, leaving the program's name and its operands
// in their order; returns how many words are left.
int take_options(int argc, char* argv[])
{
    int kept = 1;
    int i = 1;
    for (; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (is_option(argv[i]))
            take_option(argc, argv, &i);
        else
            argv[kept++] = argv[i];
    }
    for (; i < argc; ++i) {
        if (command_line.option_after_end.empty() && is_option(argv[i]) &&
            !options_matching(option_name_of(argv[i]), option_names()).empty())
            command_line.option_after_end = argv[i];
        argv[kept++] = argv[i];
    }
    return kept;
}

void use_kernel_asked()
{
    const TextKernel* kernel = command_line.kernel_asked;
    if (!kernel)
        return;
    if (!processor_runs(*kernel))
        pm_error("the kernel %s needs %s, which this processor lacks; it runs %s", kernel->name,
                 instruction_names(instructions_lacking(*kernel)).c_str(),
                 joined(kernel_names(true), ", ", " and ").c_str());
    use_kernel(*kernel);
}

[[noreturn]] void show_version()
{
    imagestream_run.stdout_holds = "the version";
    printf("%s %s\ntext kernel: %s\nkernels that this processor runs: %s\n",
           imagestream_run.program_name, IMAGESTREAM_VERSION, kernel_in_use().name,
           joined(kernel_names(true), " ", " ").c_str());
    exit(0);
}

// The image goes to standard output unless -output names a file; "-" names
// standard output. Standard output must be open either way: the input would
// otherwise be opened on its descriptor, and without -output reading would
// only lead to a write that must fail.
void check_standard_output()
{
    const char* output_name = imagestream_run.output_name;
    if (output_name && strcmp(output_name, "-") == 0)
        imagestream_run.output_name = output_name = nullptr;
    if (is_open_descriptor(fileno(stdout)))
        return;
    if (!output_name || !open_null_as_standard_output())
        pm_error("cannot write the image: %s", strerror(EBADF));
}

}  // namespace

void ppm_init(int* argcP, char* argv[])
{
    if (*argcP > 0 && argv[0] && *argv[0])
        set_program_name(argv[0]);
    imagestream_start_up();
    atexit(imagestream_check_output_at_exit);
    int kept = take_options(*argcP, argv);
    // Help and a faulty option leave no operands, so the program's own check
    // for a missing operand leads to pm_usage, which prints the usage: as
    // help on standard output, or with the reason on standard error.
    if (command_line.help_asked || !command_line.usage_reason.empty()) {
        kept = 1;
    } else {
        use_kernel_asked();
        if (command_line.version_asked)
            show_version();
        check_standard_output();
    }
    argv[kept] = nullptr;
    *argcP = kept;
}

// The common options as the library's parts share them: the table that
// ppm_init parses and the help lists, what the parse found besides the
// run's settings, the matching of names and the seed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct TextKernel;

enum OptionId { SEED, NAME, OUTPUT, PLAIN, QUIET, ALL, KERNEL, HELP, VERSION };

struct OptionSpec {
    OptionId id;
    const char* name;
    const char* value;  // the name of its value, or null when it takes none
    const char* help;
};

// Every option, in the order that the help lists them.
extern const std::vector<OptionSpec> option_specs;

// What the parse of the command line found besides the settings of the run,
// which go to imagestream_run.
struct CommandLine {
    bool help_asked = false;
    bool version_asked = false;
    const TextKernel* kernel_asked = nullptr;
    const OptionSpec* seed_option = nullptr;  // the option that gave the seed, if any
    // The first fault found on the command line, for pm_usage to report.
    std::string usage_reason;
    // The last option that took the word after it as its value, as "-seed
    // took 6", which a reason of the program's may need to make sense.
    std::string value_taken;
    // The word of the unknown option that usage_reason names, which may be
    // a file's name.
    std::string unknown_word;
    // The first word after "--" that would be an option before it.
    std::string option_after_end;
};

extern CommandLine command_line;

// Records reason as the fault of the command line, unless one came first.
void set_usage_reason(const std::string& reason);

// "-name" for name.
std::string dashed(const std::string& name);

// The words with separator between them, and last before the last: "a, b
// or c".
std::string joined(const std::vector<std::string>& words, const char* separator, const char* last);

// The indexes of the names that name matches: the one it equals, or else
// every name it is a prefix of.
std::vector<size_t> options_matching(const std::string& name,
                                     const std::vector<std::string>& names);

// The names nearest to name by edit distance, if any is at most most steps
// away (and fewer steps than name has characters).
std::vector<std::string> nearest_names(const std::string& name,
                                       const std::vector<std::string>& names, size_t most);

// Why word, an option of the given name, is none of names, with the
// nearest of them, if any; why name, a prefix of those names at matches, is
// ambiguous.
std::string unknown_option_reason(const std::string& word, const std::string& name,
                                  const std::vector<std::string>& names);
std::string ambiguous_option_reason(const std::string& name, const std::vector<std::string>& names,
                                    const std::vector<size_t>& matches);

// Takes the seed that option (-seed or -name) gives from its value, or
// records why it cannot.
void take_seed(const OptionSpec& option, const char* value);

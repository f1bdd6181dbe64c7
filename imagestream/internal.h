// State and helpers that the library's own files share.
#pragma once

#include "imagestream.h"

#include <cstdarg>
#include <string>
#include <vector>

// What ppm_init took from the command line.
struct CommonOptions {
    bool quiet = false;
    bool plain = false;
    bool help = false;
    bool version = false;
    bool seed_given = false;
    unsigned int seed = 0;
};
extern CommonOptions common_options;

// The program's name in reports, as ppm_init found it in argv[0].
extern const char* imagestream_program_name;

// What standard output carries, for the report when it cannot be written:
// "the image" unless help or the version is shown.
extern const char* imagestream_stdout_holds;

// The text that printf would print for format and args.
std::string formatted(const char* format, va_list args);

// Ends the program after a failure has been reported.
[[noreturn]] void imagestream_end_in_failure();

// Takes the common options out of the argument vector, as ppm_init promises.
void take_common_options(int* argcP, char* argv[]);

// The indexes of the names that name matches: the one it equals, or else
// every name it is a prefix of.
std::vector<size_t> options_matching(const std::string& name,
                                     const std::vector<std::string>& names);

// The names nearest to name by edit distance, if any is at most most steps
// away (and fewer steps than name has characters).
std::vector<std::string> nearest_names(const std::string& name,
                                       const std::vector<std::string>& names, size_t most);

// Hands the rows that the writer still holds to their stream, without
// reporting; false when the stream refused them.
bool imagestream_flush_output();

// The decoders and encoders walk a row as one flat run of samples, which
// holds only while a pixel is its three samples with nothing between them.
static_assert(sizeof(pixel) == 3 * sizeof(pixval), "a pixel is three packed samples");

// Marks a loop over a row for a second build with wider vector instructions
// and the bit-counting ones of the same processors (x86-64-v3: AVX2, BMI,
// POPCNT), chosen once when the program loads on a processor that has them.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HOT_LOOP
#endif

// Whether the plain reader may use the widest vectors of the processor
// where it has them; tests turn this off to hold the other path to the same
// results.
extern bool imagestream_widest_vectors;

#ifdef IMAGESTREAM_FAILURE_THROWS
// In the builds for fuzzing and for the unit tests a failure unwinds to the
// caller instead of ending the process; one that pm_error reports carries
// its report instead of printing it. Everything up to that point is the same.
struct imagestream_failure {
    std::string report;
};
#endif

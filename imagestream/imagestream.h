// imagestream: start-up, reports, streams, pixmap headers and rows.
//
// Every operation that meets a fault reports it on standard error as
// "PROGRAM: what went wrong" and ends the program with status 1; callers
// never test results. Standard output carries image data only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Lets the compiler check the arguments of the printf-style reports.
#if defined(__GNUC__) || defined(__clang__)
#define IMAGESTREAM_PRINTF(format_index, first_arg)                                                \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define IMAGESTREAM_PRINTF(format_index, first_arg)
#endif

// One sample value, 0 to maxval.
typedef uint32_t pixval;

// One colour pixel; a row buffer is a contiguous array of them.
struct pixel {
    pixval r, g, b;
};

// Limits of what the library reads and writes, with the reason for each.
// Width and height are signed 32-bit integers in the interface.
constexpr long long IMAGESTREAM_MAX_DIMENSION = 2147483647;
// A raw sample is at most two bytes.
constexpr pixval IMAGESTREAM_MAX_MAXVAL = 65535;

// Takes the library's common options out of the argument vector, leaving the
// program name and the program's own operands: -seed N, -name WORD,
// -output FILE, -plain, -quiet, -all, -kernel NAME, -help and -version, each
// with one dash or two and as any unique prefix of its name (-s 7, --seed=7), anywhere before a "--" (which is removed too).
// -version prints the version and exits. -help, or a faulty option, clears
// the operands, so that the program's own check for them calls pm_usage: as
// help on standard output, or as an error that names the fault.
void ppm_init(int* argcP, char* argv[]);

// Gives the reason for the usage error that the next pm_usage reports; the
// first reason given, by the program or by ppm_init, is the one shown.
void pm_usage_reason(const char* format, ...) IMAGESTREAM_PRINTF(1, 2);

// Gives lines that the help shows after the usage text: what the operands
// mean, beyond the usage's own words.
void pm_usage_help(const char* text);

// Reports the expected command line and ends the program: on standard error
// with the reason and a pointer to -help, or as the help that -help asked
// for on standard output, with status 0.
[[noreturn]] void pm_usage(const char* usage);

// Reports a failure and ends the program.
[[noreturn]] void pm_error(const char* format, ...) IMAGESTREAM_PRINTF(1, 2);

// How a failure ends when a handler is set: the handler receives the report
// (which is then not printed) and must not return; without one, the program
// exits with status 1. The tests set one that unwinds to them.
typedef void (*pm_failurehandler)(const char* report);
void pm_setfailurehandler(pm_failurehandler handler);

// Reports information and returns; -quiet silences it.
void pm_message(const char* format, ...) IMAGESTREAM_PRINTF(1, 2);

// Reports information about what file holds and returns, as pm_message
// does: after the file's name where it was opened by its name, as the
// library's own reports about a file are.
void pm_message_about(FILE* file, const char* format, ...) IMAGESTREAM_PRINTF(2, 3);

// A file name as a report shows it: as it is, unless it holds bytes that
// may not reach a terminal (control bytes, bytes that are no UTF-8), which
// are shown as a shell writes them: 'a'$'\033''[31m.ppm'. The report stays
// one line and changes nothing on the terminal.
std::string pm_shownname(const char* name);

// A name between quotes, as a report quotes a word of the command line:
// 'photo.ppm', "it's.ppm", or the shown form, which is quoted already:
// 'a'$'\033''[31m.ppm'.
std::string pm_quotedname(const char* name);

// A file name as a word of a shell command that a report suggests: the
// command, pasted into sh or bash, reads that file. "" for a name that ends
// in a line break, which no such word can make.
std::string pm_shellword(const char* name);

// Opens a file for reading; "-" is standard input.
FILE* pm_openr(const char* name);

// Closes a stream, standard input included.
void pm_close(FILE* file);

// The seed for the program's random generator: the -seed value, or the one
// that -name's word gives, when one was given; otherwise the current
// calendar time in seconds.
unsigned int pm_randseed();

// Reads the header of a PBM, PGM, PPM or PAM image. format identifies the
// layout of the raster and goes back unchanged to ppm_readppmrow.
void ppm_readppminit(FILE* file, int* colsP, int* rowsP, pixval* maxvalP, int* formatP);

// Reads the next row of the image into cols pixels; gray and bitmap images
// arrive as gray pixels (bitmaps with maxval 1, white 1 and black 0).
void ppm_readppmrow(FILE* file, pixel* row, int cols, pixval maxval, int format);

// After the last row of an image: whether another image follows, to be read
// with ppm_readppminit. Only with -all, and only when the input holds more
// than white space after the image; false otherwise.
bool ppm_nextimage(FILE* file);

// Writes a PPM header: raw unless forceplain or -plain asks for plain text.
void ppm_writeppminit(FILE* file, int cols, int rows, pixval maxval, int forceplain);

// Appends one row of cols pixels to the image begun by ppm_writeppminit; after
// the image's last row, the image is flushed to the stream.
void ppm_writeppmrow(FILE* file, const pixel* row, int cols, pixval maxval, int forceplain);

// Allocates a row of cols elements of size bytes each; never returns null.
void* pm_allocrow(int cols, size_t size);

// Releases a row from pm_allocrow.
void pm_freerow(void* row);

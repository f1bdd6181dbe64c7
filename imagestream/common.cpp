// Start-up, reports, streams and row storage.
#include "internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

CommonOptions common_options;

// What the platform's console start-up must do before the program reads its
// arguments or its input. On Windows, image bytes must pass without
// line-ending translation, and wildcard patterns reach the program
// unexpanded: _dowildcard asks the C runtime's start-up to expand them
// before main is called, as a Unix shell would (a pattern that matches
// nothing stays as written). Elsewhere the shell and the streams do both.
#ifdef _WIN32
#include <io.h>

extern "C" {
int _dowildcard = -1;
}

static void set_up_platform()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
}
#else
static void set_up_platform()
{
}
#endif

// Set once a failure is being reported, so that the check of standard output
// at exit does not add a second report to the first.
static bool failing = false;

const char* imagestream_program_name = "imagestream";
const char* imagestream_stdout_holds = "the image";

void imagestream_end_in_failure()
{
    failing = true;
#ifdef IMAGESTREAM_FAILURE_THROWS
    throw imagestream_failure{};
#else
    exit(1);
#endif
}

namespace {

void report(const char* format, va_list args)
{
    fprintf(stderr, "%s: ", imagestream_program_name);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
}

// The image is only delivered once standard output has been flushed; a full
// disk or a closed pipe shows up here at the latest.
void check_stdout_at_exit()
{
    bool delivered = imagestream_flush_output();
    if (!delivered || fflush(stdout) != 0 || ferror(stdout)) {
        if (!failing)
            fprintf(stderr, "%s: cannot write %s: %s\n", imagestream_program_name,
                    imagestream_stdout_holds, strerror(errno));
        _Exit(1);
    }
}

// A pipe of the default 64 KiB makes the two ends of a pipeline take turns;
// with room for several blocks the reader and the writer run at once. Where
// the system refuses, the pipe stays as it was.
constexpr int PIPE_BYTES = 1024 * 1024;

void widen_pipe(int descriptor)
{
#ifdef F_SETPIPE_SZ
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode))
        fcntl(descriptor, F_SETPIPE_SZ, PIPE_BYTES);
#else
    (void)descriptor;
#endif
}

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
        return imagestream_program_name;
    program_name_text.assign(name, length);
    return program_name_text.c_str();
}

}  // namespace

std::string formatted(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return "";
    std::string text(size_t(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(size_t(length));
    return text;
}

void ppm_init(int* argcP, char* argv[])
{
    set_up_platform();
    if (*argcP > 0 && argv[0] && *argv[0])
        imagestream_program_name = name_of_program(argv[0]);
    atexit(check_stdout_at_exit);
    widen_pipe(0);
    widen_pipe(1);

    take_common_options(argcP, argv);
}

void pm_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
#ifdef IMAGESTREAM_FAILURE_THROWS
    // The report goes with the failure to the caller, which shows it or not.
    std::string text = formatted(format, args);
    va_end(args);
    failing = true;
    throw imagestream_failure{text};
#else
    report(format, args);
    va_end(args);
    imagestream_end_in_failure();
#endif
}

void pm_message(const char* format, ...)
{
    if (common_options.quiet)
        return;
    va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
}

FILE* pm_openr(const char* name)
{
    if (strcmp(name, "-") == 0)
        return stdin;
    FILE* file = fopen(name, "rb");
    int error = errno;
    // Some systems open a directory as a file and others refuse it with a
    // reason of their own; either way it is reported as a directory.
    struct stat status;
    if (stat(name, &status) == 0 && S_ISDIR(status.st_mode)) {
        if (file)
            fclose(file);
        pm_error("cannot open %s: %s", name, strerror(EISDIR));
    }
    if (!file)
        pm_error("cannot open %s: %s", name, strerror(error));
    return file;
}

void pm_close(FILE* file)
{
    if (fclose(file) != 0)
        pm_error("cannot close the input: %s", strerror(errno));
}

unsigned int pm_randseed()
{
    if (common_options.seed_given)
        return common_options.seed;
    return static_cast<unsigned int>(time(nullptr));
}

void* pm_allocrow(int cols, size_t size)
{
    if (cols < 0)
        pm_error("cannot allocate a row of %d elements", cols);
    size_t count = static_cast<size_t>(cols);
    if (size != 0 && count > SIZE_MAX / size)
        pm_error("cannot allocate a row of %d elements: too large", cols);
    size_t bytes = count * size;
    // malloc(0) may return null, which is not a failure.
    void* row = malloc(bytes > 0 ? bytes : 1);
    if (!row)
        pm_error("out of memory: cannot allocate a row of %d elements (%llu bytes)", cols,
                 static_cast<unsigned long long>(bytes));
    return row;
}

void pm_freerow(void* row)
{
    free(row);
}

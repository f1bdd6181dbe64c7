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

namespace {

const char* program_name = "imagestream";

// Set once a failure is being reported, so that the check of standard output
// at exit does not add a second report to the first.
bool failing = false;

[[noreturn]] void end_in_failure()
{
    failing = true;
#ifdef IMAGESTREAM_FAILURE_THROWS
    throw imagestream_failure{};
#else
    exit(1);
#endif
}

void report(const char* format, va_list args)
{
    fprintf(stderr, "%s: ", program_name);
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
            fprintf(stderr, "%s: cannot write the image: %s\n", program_name, strerror(errno));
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
            has_suffix = has_suffix &&
                         tolower(static_cast<unsigned char>(name[length - suffix_length + i])) ==
                             suffix[i];
        if (has_suffix)
            length -= suffix_length;
    }
    if (length == 0)
        return program_name;
    program_name_text.assign(name, length);
    return program_name_text.c_str();
}

bool parse_seed(const char* text, unsigned int* seed)
{
    if (*text == '\0')
        return false;
    unsigned long long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        if (value > UINT_MAX)
            return false;
    }
    *seed = static_cast<unsigned int>(value);
    return true;
}

[[noreturn]] void bad_seed()
{
    pm_error("-seed needs a whole number from 0 to %u", UINT_MAX);
}

}  // namespace

void ppm_init(int* argcP, char* argv[])
{
    set_up_platform();
    if (*argcP > 0 && argv[0] && *argv[0])
        program_name = name_of_program(argv[0]);
    atexit(check_stdout_at_exit);
    widen_pipe(0);
    widen_pipe(1);

    bool unknown_option = false;
    int kept = 1;
    int i = 1;
    for (; i < *argcP; ++i) {
        const char* word = argv[i];
        if (strcmp(word, "--") == 0) {
            ++i;
            break;
        }
        if (strcmp(word, "-quiet") == 0) {
            common_options.quiet = true;
        } else if (strcmp(word, "-plain") == 0) {
            common_options.plain = true;
        } else if (strcmp(word, "-help") == 0) {
            common_options.help = true;
        } else if (strcmp(word, "-version") == 0) {
            printf("%s %s\n", program_name, IMAGESTREAM_VERSION);
            exit(0);
        } else if (strcmp(word, "-seed") == 0) {
            if (i + 1 >= *argcP || !parse_seed(argv[i + 1], &common_options.seed))
                bad_seed();
            common_options.seed_given = true;
            ++i;
        } else if (strncmp(word, "-seed=", 6) == 0) {
            if (!parse_seed(word + 6, &common_options.seed))
                bad_seed();
            common_options.seed_given = true;
        } else if (word[0] == '-' && isalpha(static_cast<unsigned char>(word[1]))) {
            unknown_option = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    for (; i < *argcP; ++i)
        argv[kept++] = argv[i];
    // -help and an unknown option leave no operands, so the program's own
    // check for a missing operand leads to pm_usage, which prints the usage:
    // as help on standard output, or as the error it is on standard error.
    if (common_options.help || unknown_option)
        kept = 1;
    argv[kept] = nullptr;
    *argcP = kept;
}

void pm_usage(const char* usage)
{
    size_t length = strlen(usage);
    const char* end = length > 0 && usage[length - 1] == '\n' ? "" : "\n";
    if (common_options.help) {
        printf("usage: %s %s%s", program_name, usage, end);
        printf("The manual page tells more: man %s\n", program_name);
        exit(0);
    }
    fprintf(stderr, "usage: %s %s%s", program_name, usage, end);
    end_in_failure();
}

void pm_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(format, args);
    va_end(args);
    end_in_failure();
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

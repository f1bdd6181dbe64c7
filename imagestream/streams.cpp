// Streams and row storage: opening and closing input, the reader's blocks,
// the platform's start-up, and the check that standard output took all of
// the image.
#include "streams.h"

#include "reports.h"
#include "run.h"
#include "text.h"
#include "write.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// What differs between the platforms, in one place. On Windows, image bytes
// must pass without line-ending translation, and wildcard patterns reach the
// program unexpanded: _dowildcard asks the C runtime's start-up to expand
// them before main is called, as a Unix shell would. File sizes and offsets
// are 64-bit everywhere.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

extern "C" {
int _dowildcard = -1;
}

namespace {

void set_up_platform()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
}

long long read_descriptor(int descriptor, unsigned char* to, size_t most)
{
    return _read(descriptor, to, unsigned(std::min<size_t>(most, 1u << 30)));
}

bool size_and_offset(int descriptor, unsigned long long* size, long long* offset)
{
    struct _stati64 status;
    if (_fstati64(descriptor, &status) != 0 || !(status.st_mode & _S_IFREG))
        return false;
    *size = static_cast<unsigned long long>(status.st_size);
    *offset = _lseeki64(descriptor, 0, SEEK_CUR);
    return *offset >= 0;
}

// Files are the same when their volumes and their ids within them are.
// wine cannot name the volume of a file that a standard stream inherited
// from the Unix side, and gives 0: that volume matches any.
bool same_regular_file(int a, int b)
{
    FILE_ID_INFO ids[2];
    FILE_STANDARD_INFO standard;
    HANDLE handles[2] = {reinterpret_cast<HANDLE>(_get_osfhandle(a)),
                         reinterpret_cast<HANDLE>(_get_osfhandle(b))};
    for (int k = 0; k < 2; ++k)
        if (GetFileType(handles[k]) != FILE_TYPE_DISK ||
            !GetFileInformationByHandleEx(handles[k], FileIdInfo, &ids[k], sizeof ids[k]))
            return false;
    if (!GetFileInformationByHandleEx(handles[0], FileStandardInfo, &standard, sizeof standard) ||
        standard.Directory)
        return false;
    bool same_volume = ids[0].VolumeSerialNumber == ids[1].VolumeSerialNumber ||
                       ids[0].VolumeSerialNumber == 0 || ids[1].VolumeSerialNumber == 0;
    return same_volume && memcmp(&ids[0].FileId, &ids[1].FileId, sizeof ids[0].FileId) == 0;
}

void widen_pipe(int)
{
}

// The C runtime leaves a pattern that matches nothing as it was written.
bool is_unmatched_pattern(const char* name)
{
    return strpbrk(name, "*?") != nullptr;
}

}  // namespace

std::string manual_pointer(const char* program_name)
{
    return std::string("The manual tells more: ") + program_name + ".txt, beside " + program_name +
           ".exe";
}
#else
#include <unistd.h>

namespace {

void set_up_platform()
{
}

long long read_descriptor(int descriptor, unsigned char* to, size_t most)
{
    for (;;) {
        ssize_t got = read(descriptor, to, most);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool size_and_offset(int descriptor, unsigned long long* size, long long* offset)
{
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    *size = static_cast<unsigned long long>(status.st_size);
    *offset = lseek(descriptor, 0, SEEK_CUR);
    return *offset >= 0;
}

bool same_regular_file(int a, int b)
{
    struct stat one, other;
    return fstat(a, &one) == 0 && fstat(b, &other) == 0 && S_ISREG(one.st_mode) &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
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

// The shell expands patterns; a name that holds one is a name.
bool is_unmatched_pattern(const char*)
{
    return false;
}

}  // namespace

std::string manual_pointer(const char* program_name)
{
    return std::string("The manual page tells more: man ") + program_name;
}
#endif

namespace {

// The records of the streams being read; a program reads one or two.
std::vector<std::unique_ptr<InputStream>> input_streams;

// The image is only delivered once standard output has been flushed; a full
// disk or a closed pipe shows up here at the latest.
void check_stdout_at_exit()
{
    bool delivered = imagestream_finish_written();
    if (!delivered || fflush(stdout) != 0 || ferror(stdout)) {
        if (!imagestream_run.failing)
            fprintf(stderr, "%s: cannot write %s: %s\n", imagestream_run.program_name,
                    imagestream_run.stdout_holds, strerror(errno));
        _Exit(1);
    }
}

}  // namespace

void imagestream_start_up()
{
    set_up_platform();
    atexit(check_stdout_at_exit);
    widen_pipe(0);
    widen_pipe(1);
}

InputStream& input_stream(FILE* file)
{
    for (const std::unique_ptr<InputStream>& stream : input_streams)
        if (stream->file == file)
            return *stream;
    auto stream = std::make_unique<InputStream>();
    stream->file = file;
    stream->descriptor = fileno(file);
    stream->name = file == stdin ? "(standard input)" : "(a stream)";
    // Only the margin and the padding after the bytes read, none yet, need
    // a value.
    stream->storage.reset(new unsigned char[BLOCK_MARGIN + READ_BLOCK_BYTES + BLOCK_PADDING]);
    stream->block = stream->storage.get() + BLOCK_MARGIN;
    memset(stream->storage.get(), 0, BLOCK_MARGIN);
    memset(stream->block, 0, BLOCK_PADDING);
    input_streams.push_back(std::move(stream));
    return *input_streams.back();
}

size_t refill_block(InputStream& stream, size_t keep, size_t most)
{
    size_t kept = stream.end - keep;
    memmove(stream.block, stream.block + keep, kept);
    most = std::min(most, READ_BLOCK_BYTES - kept);
    long long got = 0;
    if (most > 0) {
        if (stream.descriptor >= 0) {
            got = read_descriptor(stream.descriptor, stream.block + kept, most);
        } else {
            got = static_cast<long long>(fread(stream.block + kept, 1, most, stream.file));
            if (got == 0 && ferror(stream.file))
                got = -1;
        }
        if (got < 0) {
            stream.read_error = errno;
            got = 0;
        }
    }
    stream.at = 0;
    stream.end = kept + size_t(got);
    memset(stream.block + stream.end, 0, BLOCK_PADDING);
    return size_t(got);
}

bool bytes_ahead(InputStream& stream, size_t n)
{
    while (stream.end - stream.at < n)
        if (refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
            return false;
    return true;
}

int peek_byte(InputStream& stream)
{
    return bytes_ahead(stream, 1) ? stream.block[stream.at] : EOF;
}

int next_byte(InputStream& stream)
{
    int c = peek_byte(stream);
    if (c != EOF)
        ++stream.at;
    return c;
}

int skip_space_and_comments(InputStream& stream)
{
    for (;;) {
        int c = peek_byte(stream);
        if (c == '#') {
            do
                c = next_byte(stream);
            while (c != '\n' && c != '\r' && c != EOF);
        } else if (is_space(c)) {
            ++stream.at;
        } else {
            return c;
        }
    }
}

bool file_bytes_left(const InputStream& stream, unsigned long long* left)
{
    unsigned long long size;
    long long offset;
    if (stream.descriptor < 0 || !size_and_offset(stream.descriptor, &size, &offset))
        return false;
    unsigned long long taken = static_cast<unsigned long long>(offset) - (stream.end - stream.at);
    *left = size > taken ? size - taken : 0;
    return true;
}

bool is_also_standard_output(const InputStream& stream)
{
    return stream.descriptor >= 0 && same_regular_file(stream.descriptor, fileno(stdout));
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
    if (!file && is_unmatched_pattern(name))
        pm_error("no file matches %s", name);
    if (!file)
        pm_error("cannot open %s: %s", name, strerror(error));
    input_stream(file).name = name;
    return file;
}

void pm_close(FILE* file)
{
    input_streams.erase(std::remove_if(input_streams.begin(), input_streams.end(),
                                       [&](const std::unique_ptr<InputStream>& stream) {
                                           return stream->file == file;
                                       }),
                        input_streams.end());
    if (fclose(file) != 0)
        pm_error("cannot close the input: %s", strerror(errno));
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

std::string row_place(const InputStream& stream)
{
    std::string row = "row " + std::to_string(stream.row + 1);
    return stream.image > 1 ? "image " + std::to_string(stream.image) + ", " + row : row;
}

void raster_ends(const InputStream& stream)
{
    std::string place = row_place(stream);
    if (stream.read_error != 0)
        pm_error("cannot read %s of %d: %s", place.c_str(), stream.rows,
                 strerror(stream.read_error));
    pm_error("the image data ends early, in %s of %d", place.c_str(), stream.rows);
}

void sample_too_large(const InputStream& stream, unsigned long value, pixval maxval, size_t column,
                      bool over)
{
    pm_error("sample value %s%lu is above the maxval %u in %s, column %llu", over ? "over " : "",
             value, maxval, row_place(stream).c_str(), static_cast<unsigned long long>(column + 1));
}

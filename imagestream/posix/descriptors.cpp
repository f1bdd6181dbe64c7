// Reading and writing descriptors on a POSIX system, and what the library
// asks of the files open on them. File sizes and offsets are 64-bit (the
// build asks for _FILE_OFFSET_BITS=64).
#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Waits until descriptor is ready for events, where it is in non-blocking
// mode and an operation would wait.
void wait_until_ready(int descriptor, short events)
{
    struct pollfd waiting = {descriptor, events, 0};
    poll(&waiting, 1, -1);
}

bool would_wait(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

// A descriptor may come in non-blocking mode from the program that started
// this one, which shares it: a read that would wait then waits for data.
long long read_descriptor(int descriptor, unsigned char* to, size_t most)
{
    for (;;) {
        ssize_t got = read(descriptor, to, most);
        if (got < 0 && would_wait(errno))
            wait_until_ready(descriptor, POLLIN);
        else if (got >= 0 || errno != EINTR)
            return got;
    }
}

// A write may take only part of the bytes, or none when a signal cuts it
// short, or when a non-blocking descriptor has no room; the rest is written
// again, once there is room.
bool write_descriptor(int descriptor, const unsigned char* from, size_t n)
{
    while (n > 0) {
        ssize_t wrote = write(descriptor, from, n);
        if (wrote < 0 && would_wait(errno)) {
            wait_until_ready(descriptor, POLLOUT);
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return false;
        from += wrote;
        n -= size_t(wrote);
    }
    return true;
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

void move_offset(int descriptor, long long distance)
{
    lseek(descriptor, off_t(distance), SEEK_CUR);
}

bool is_open_descriptor(int descriptor)
{
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
}

bool is_pipe_descriptor(int descriptor)
{
    struct stat status;
    return fstat(descriptor, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

bool is_terminal_descriptor(int descriptor)
{
    return isatty(descriptor) != 0;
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

#ifdef F_SETPIPE_SZ
void widen_pipe(int descriptor)
{
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode))
        fcntl(descriptor, F_SETPIPE_SZ, PIPE_BYTES);
}
#else
void widen_pipe(int)
{
}
#endif

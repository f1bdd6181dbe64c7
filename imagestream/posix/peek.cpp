// Looking into a pipe or a socket on a POSIX system without taking what it
// holds.
#include "platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

#ifdef __linux__
// A pipe's bytes are copied into a pipe of the program's own with tee(2),
// which leaves them in the pipe, and read from there.
long long peek_pipe(int descriptor, unsigned char* to, size_t most)
{
    int copy[2];
    if (pipe2(copy, O_CLOEXEC) != 0)
        return -1;
    ssize_t copied;
    do
        copied = tee(descriptor, copy[1], most, SPLICE_F_NONBLOCK);
    while (copied < 0 && errno == EINTR);
    long long got = copied;
    if (copied > 0)
        got = read_descriptor(copy[0], to, size_t(copied));
    else if (copied < 0)
        got = errno == EAGAIN ? 0 : -1;
    close(copy[0]);
    close(copy[1]);
    return got;
}
#else
// Elsewhere a pipe cannot be looked into.
long long peek_pipe(int, unsigned char*, size_t)
{
    return -1;
}
#endif

long long peek_socket(int descriptor, unsigned char* to, size_t most)
{
    ssize_t got;
    do
        got = recv(descriptor, to, most, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got >= 0 ? got : errno == EAGAIN ? 0 : -1;
}

}  // namespace

long long peek_descriptor(int descriptor, unsigned char* to, size_t most, int milliseconds,
                          bool* closed)
{
    *closed = false;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return -1;
    // A writer that has closed its end shows as POLLHUP.
    struct pollfd waiting = {descriptor, POLLIN, 0};
    int ready;
    do
        ready = poll(&waiting, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return ready;
    *closed = (waiting.revents & POLLHUP) != 0;
    return S_ISFIFO(status.st_mode) ? peek_pipe(descriptor, to, most)
                                    : peek_socket(descriptor, to, most);
}

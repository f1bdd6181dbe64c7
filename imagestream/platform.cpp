// What differs between the platforms, in one place. On Windows, image bytes
// must pass without line-ending translation, and wildcard patterns reach the
// program unexpanded: _dowildcard asks the C runtime's start-up to expand
// them before main is called, as a Unix shell would. File sizes and offsets
// are 64-bit everywhere.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <share.h>
#include <windows.h>

#include <csignal>
#include <cstdio>

extern "C" {
int _dowildcard = -1;
}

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

void move_offset(int descriptor, long long distance)
{
    _lseeki64(descriptor, distance, SEEK_CUR);
}

namespace {

long long write_some(int descriptor, const unsigned char* from, size_t n)
{
    int wrote = _write(descriptor, from, unsigned(std::min<size_t>(n, 1u << 30)));
    // The C runtime calls a pipe whose reader has gone an invalid argument;
    // it is a broken pipe.
    if (wrote < 0 && (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE ||
                      _doserrno == ERROR_PIPE_NOT_CONNECTED))
        errno = EPIPE;
    return wrote;
}

}  // namespace

// A pipe cannot be waited on with a time limit: it is asked what it holds
// until the time is up. A pipe whose writer has gone holds nothing more;
// one that cannot be asked (wine's view of a Unix pipe) is not looked into.
long long peek_descriptor(int descriptor, unsigned char* to, size_t most, int milliseconds,
                          bool* closed)
{
    *closed = false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return -1;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD copied = 0;
        if (!PeekNamedPipe(handle, to, DWORD(std::min<size_t>(most, 1u << 30)), &copied, nullptr,
                           nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        if (copied > 0)
            return copied;
        if (GetTickCount() - start >= DWORD(milliseconds))
            return 0;
        Sleep(1);
    }
}

bool is_open_descriptor(int descriptor)
{
    intptr_t handle = _get_osfhandle(descriptor);
    return handle != intptr_t(INVALID_HANDLE_VALUE) && handle != -2;
}

// _isatty takes every character device for a terminal, the NUL device
// too; a console is one that has a console mode.
bool is_terminal_descriptor(int descriptor)
{
    DWORD mode;
    return _isatty(descriptor) != 0 &&
           GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &mode) != 0;
}

// Files are the same when their volumes and their ids within them are. A
// volume serial of 0 is unknown (wine gives it for a file that a standard
// stream inherited from the Unix side): files on unknown volumes are taken
// to be different, since the same id may stand on two volumes.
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
    bool same_volume =
        ids[0].VolumeSerialNumber != 0 && ids[0].VolumeSerialNumber == ids[1].VolumeSerialNumber;
    return same_volume && memcmp(&ids[0].FileId, &ids[1].FileId, sizeof ids[0].FileId) == 0;
}

void widen_pipe(int)
{
}

namespace {

// The folder of path, with its separator, or "" for one in this folder.
std::string folder_of(const std::string& path)
{
    size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? "" : path.substr(0, separator + 1);
}

}  // namespace

// The C runtime has no mkstemp that opens in binary mode: names are tried
// until one is free.
int create_file_beside(const std::string& path, std::string* name)
{
    std::string hidden = folder_of(path) + "." + path.substr(folder_of(path).size()) + ".";
    unsigned tag = unsigned(GetTickCount()) ^ unsigned(GetCurrentProcessId()) << 16;
    for (int attempt = 0; attempt < 100; ++attempt, tag = tag * 1103515245u + 12345u) {
        char suffix[16];
        snprintf(suffix, sizeof suffix, "%06x", tag & 0xffffff);
        int descriptor = -1;
        errno = _sopen_s(&descriptor, (hidden + suffix).c_str(),
                         _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE);
        if (descriptor >= 0) {
            *name = hidden + suffix;
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// A file's mode on Windows is whether it is read-only, which a file that
// the program may replace is not.
void take_mode_of(int, const std::string&)
{
}

int open_to_overwrite(const std::string& path)
{
    return _open(path.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
}

bool become_standard_output(int descriptor)
{
    if (descriptor == 1)
        return true;
    bool moved = _dup2(descriptor, 1) == 0;
    _close(descriptor);
    return moved;
}

bool close_standard_output()
{
    return _close(1) == 0;
}

bool replace_file(const std::string& from, const std::string& to)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_PATH_NOT_FOUND                                    ? ENOENT
                                                                               : EIO;
    return false;
}

bool remove_file(const std::string& path)
{
    return _unlink(path.c_str()) == 0;
}

namespace {

// The file that a signal removes; a fixed array, since the handler may
// only read memory.
char removed_on_signal[MAX_PATH + 1];

// Windows cannot remove a file that is still open: standard output, which
// the file is, is closed first.
void remove_and_end(int signal_number)
{
    _close(1);
    if (removed_on_signal[0])
        _unlink(removed_on_signal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

// A console's signals come on a thread of their own, and wait for nothing.
void hold_ending_signals()
{
}

void release_ending_signals()
{
}

void remove_on_signal(const std::string& path)
{
    if (path.size() >= sizeof removed_on_signal)
        return;
    memcpy(removed_on_signal, path.c_str(), path.size() + 1);
    for (int signal_number : {SIGINT, SIGTERM, SIGBREAK})
        signal(signal_number, path.empty() ? SIG_DFL : remove_and_end);
}

// The C runtime leaves a pattern that matches nothing as it was written.
bool is_unmatched_pattern(const char* name)
{
    return strpbrk(name, "*?") != nullptr;
}

std::string manual_pointer(const char* program_name)
{
    return std::string("The manual tells more: ") + program_name + ".txt, beside " + program_name +
           ".exe";
}
#else
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

void set_up_platform()
{
}

// A descriptor may come in non-blocking mode from the program that started
// this one, which shares it: a read that would wait then waits for data.
long long read_descriptor(int descriptor, unsigned char* to, size_t most)
{
    for (;;) {
        ssize_t got = read(descriptor, to, most);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return got;
        if (errno != EINTR) {
            struct pollfd waiting = {descriptor, POLLIN, 0};
            poll(&waiting, 1, -1);
        }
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

void move_offset(int descriptor, long long distance)
{
    lseek(descriptor, off_t(distance), SEEK_CUR);
}

namespace {

long long write_some(int descriptor, const unsigned char* from, size_t n)
{
    return write(descriptor, from, n);
}

}  // namespace

namespace {

// A pipe's bytes are copied into a pipe of the program's own with tee(2),
// which leaves them in the pipe, and read from there.
long long peek_pipe(int descriptor, unsigned char* to, size_t most)
{
#ifdef __linux__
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
#else
    (void)descriptor;
    (void)to;
    (void)most;
    return -1;
#endif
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
    if (S_ISFIFO(status.st_mode))
        return peek_pipe(descriptor, to, most);
    ssize_t got;
    do
        got = recv(descriptor, to, most, MSG_PEEK | MSG_DONTWAIT);
    while (got < 0 && errno == EINTR);
    return got >= 0 ? got : errno == EAGAIN ? 0 : -1;
}

bool is_open_descriptor(int descriptor)
{
    return fcntl(descriptor, F_GETFD) != -1 || errno != EBADF;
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

namespace {

// The folder of path, with its slash, or "" for one in this folder.
std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

int create_file_beside(const std::string& path, std::string* name)
{
    std::string folder = folder_of(path);
    std::string pattern = folder + "." + path.substr(folder.size()) + ".XXXXXX";
    int descriptor = mkstemp(&pattern[0]);
    if (descriptor >= 0)
        *name = pattern;
    return descriptor;
}

void take_mode_of(int descriptor, const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        fchmod(descriptor, status.st_mode & 07777);
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

int open_to_overwrite(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_TRUNC);
}

bool become_standard_output(int descriptor)
{
    if (descriptor == 1)
        return true;
    bool moved = dup2(descriptor, 1) == 1;
    close(descriptor);
    return moved;
}

bool close_standard_output()
{
    return close(1) == 0;
}

bool replace_file(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

namespace {

// The file that a signal removes; a fixed array, since the handler may
// only read memory and call what is safe in a handler.
char removed_on_signal[4096];

const int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void remove_and_end(int signal_number)
{
    if (removed_on_signal[0])
        unlink(removed_on_signal);
    // The handler has been reset to the default, which the signal now takes.
    raise(signal_number);
}

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

}  // namespace

namespace {

// The signals that were held before hold_ending_signals, as the program was
// started with them.
sigset_t held_before;

}  // namespace

void hold_ending_signals()
{
    sigset_t set = ending_signal_set();
    sigprocmask(SIG_BLOCK, &set, &held_before);
}

void release_ending_signals()
{
    sigprocmask(SIG_SETMASK, &held_before, nullptr);
}

void remove_on_signal(const std::string& path)
{
    if (path.size() >= sizeof removed_on_signal)
        return;
    memcpy(removed_on_signal, path.c_str(), path.size() + 1);
    for (int signal_number : ending_signals) {
        struct sigaction action, before;
        // A signal that the program was started to ignore stays ignored.
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = path.empty() ? SIG_DFL : remove_and_end;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// The shell expands patterns; a name that holds one is a name.
bool is_unmatched_pattern(const char*)
{
    return false;
}

namespace {

bool exists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

// The folder of the running program, or "" where the system does not say.
std::string program_folder()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string folder(path, size_t(length));
    return folder.substr(0, folder.rfind('/'));
}

// Whether folder is one of those in PATH, where man looks for manual pages
// beside the programs.
bool is_on_path(const std::string& folder)
{
    const char* path = getenv("PATH");
    std::string folders = std::string(":") + (path ? path : "") + ":";
    return !folder.empty() && folders.find(":" + folder + ":") != std::string::npos;
}

}  // namespace

// man finds an installed page by the program's name; a page elsewhere, or
// the one in the source tree beside a build, is named by its path.
std::string manual_pointer(const char* program_name)
{
    std::string pointer = "The manual page tells more: man ";
    std::string folder = program_folder();
    std::string installed = folder + "/../share/man/man1/" + program_name + ".1.gz";
    if (!folder.empty() && exists(installed))
        return pointer + (is_on_path(folder) ? program_name : "-l " + installed);
#ifdef IMAGESTREAM_SOURCE_MANUAL
    if (exists(IMAGESTREAM_SOURCE_MANUAL))
        return pointer + "-l " + IMAGESTREAM_SOURCE_MANUAL;
#endif
    return pointer + program_name;
}
#endif

// A write may take only part of the bytes, or none when a signal cuts it
// short; the rest is written again.
bool write_descriptor(int descriptor, const unsigned char* from, size_t n)
{
    while (n > 0) {
        long long wrote = write_some(descriptor, from, n);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return false;
        from += wrote;
        n -= size_t(wrote);
    }
    return true;
}

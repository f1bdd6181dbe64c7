// Reading and writing descriptors of the C runtime on Windows, and what the
// library asks of the files open on them. File sizes and offsets are
// 64-bit.
#define WIN32_LEAN_AND_MEAN
#include "platform.h"

#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

// A read or a write takes at most this much at a time: the C runtime counts
// bytes in an int.
constexpr size_t LARGEST_TRANSFER = 1u << 30;

long long read_descriptor(int descriptor, unsigned char* to, size_t most)
{
    return _read(descriptor, to, unsigned(std::min(most, LARGEST_TRANSFER)));
}

// The C runtime calls a pipe whose reader has gone an invalid argument; it is
// a broken pipe.
bool write_descriptor(int descriptor, const unsigned char* from, size_t n)
{
    while (n > 0) {
        int wrote = _write(descriptor, from, unsigned(std::min(n, LARGEST_TRANSFER)));
        if (wrote < 0) {
            if (_doserrno == ERROR_NO_DATA || _doserrno == ERROR_BROKEN_PIPE ||
                _doserrno == ERROR_PIPE_NOT_CONNECTED)
                errno = EPIPE;
            return false;
        }
        from += wrote;
        n -= size_t(wrote);
    }
    return true;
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

bool is_open_descriptor(int descriptor)
{
    intptr_t handle = _get_osfhandle(descriptor);
    return handle != intptr_t(INVALID_HANDLE_VALUE) && handle != -2;
}

bool is_pipe_descriptor(int descriptor)
{
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor))) == FILE_TYPE_PIPE;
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

// A Windows pipe keeps its size.
void widen_pipe(int)
{
}

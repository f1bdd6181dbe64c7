// Files on Windows: the new file beside another, and its move onto that one.
#define WIN32_LEAN_AND_MEAN
#include "platform.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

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
        errno =
            _sopen_s(&descriptor, (hidden + suffix).c_str(),
                     _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE);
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

bool open_null_as_standard_output()
{
    int descriptor = _open("NUL", _O_WRONLY | _O_BINARY);
    return descriptor >= 0 && become_standard_output(descriptor);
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
            : error == ERROR_PATH_NOT_FOUND                                  ? ENOENT
                                                                             : EIO;
    return false;
}

bool remove_file(const std::string& path)
{
    return _unlink(path.c_str()) == 0;
}

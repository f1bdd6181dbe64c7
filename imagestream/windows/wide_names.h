// Names as Windows' wide-character calls take them, which the Windows side
// shares: the program's names are in the ANSI code page, and a long one is
// given in full behind \\?\, which lifts the limit of MAX_PATH characters.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <string>

// Paths this close to MAX_PATH may not take a file name's suffix.
constexpr size_t LONG_PATH_FROM = MAX_PATH - 12;

// The full path of a wide name; one that is long behind \\?\.
inline std::wstring full_path_of(const std::wstring& wide)
{
    if (wide.compare(0, 4, L"\\\\?\\") == 0)
        return wide;
    DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return wide;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    full.resize(size);
    if (full.size() < LONG_PATH_FROM)
        return full;
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

inline std::wstring wide_name(const std::string& path)
{
    int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), nullptr, 0);
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), int(path.size()), &wide[0], length);
    return wide.size() < LONG_PATH_FROM ? wide : full_path_of(wide);
}

// The errno of a Windows error, for the reports.
inline int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_INVALID_HANDLE:
        return ENXIO;  // a device that is not there, such as CON without a console
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

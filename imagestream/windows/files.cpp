// Files on Windows: what the name of the output stands for, the new file
// beside it, and its move onto that name, which keeps what the old file had.
// Names go to the wide-character calls, so that a long one works.
#include "platform.h"
#include "wide_names.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

namespace {

// The handle of what path names, opened with access, or
// INVALID_HANDLE_VALUE with the error.
HANDLE open_existing(const std::wstring& path, DWORD access)
{
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A failed call's errno, from its Windows error.
bool failed()
{
    errno = errno_of(GetLastError());
    return false;
}

}  // namespace

FILE* open_to_read(const std::string& path)
{
    HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return nullptr;
    }
    int descriptor = _open_osfhandle(intptr_t(handle), _O_RDONLY | _O_BINARY);
    FILE* file = descriptor >= 0 ? _fdopen(descriptor, "rb") : nullptr;
    if (!file && descriptor >= 0)
        _close(descriptor);
    else if (descriptor < 0)
        CloseHandle(handle);
    return file;
}

std::string folder_of(const std::string& path)
{
    size_t separator = path.find_last_of("/\\");
    if (separator != std::string::npos)
        return path.substr(0, separator + 1);
    // "C:name" is name in the current folder of drive C.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
}

// A device (NUL, CON) opens only with an access of its own.
OutputTarget output_target(const std::string& path, int* error)
{
    std::wstring wide = wide_name(path);
    HANDLE handle = open_existing(wide, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE && !is_missing(GetLastError()))
        handle = open_existing(wide, GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD reason = GetLastError();
        *error = errno_of(reason);
        return is_missing(reason) ? OutputTarget::ABSENT : OutputTarget::UNREACHABLE;
    }
    DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION information;
    bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
                  (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    if (folder)
        return OutputTarget::FOLDER;
    return type == FILE_TYPE_DISK ? OutputTarget::REGULAR : OutputTarget::DIRECT;
}

// A file that another program holds open without sharing its deletion
// cannot be replaced; a read-only one is write-protected.
ReplaceRefusal replace_refusal(const std::string& path)
{
    std::wstring wide = wide_name(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return ReplaceRefusal::FILE_PROTECTED;
    HANDLE handle = open_existing(wide, DELETE);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? ReplaceRefusal::HELD_OPEN
                                                         : ReplaceRefusal::NONE;
    CloseHandle(handle);
    return ReplaceRefusal::NONE;
}

// Hidden until it is moved onto its name, since a leading dot hides nothing
// here; open for deletion by anyone, so that a console signal can remove it
// while it is still being written.
int create_new_file(const std::string& path, bool)
{
    HANDLE handle = CreateFileW(wide_name(path).c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed();
        return -1;
    }
    int descriptor = _open_osfhandle(intptr_t(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0)
        CloseHandle(handle);
    return descriptor;
}

void take_attributes_of(int, const std::string&)
{
}

int open_to_overwrite(const std::string& path)
{
    return _wopen(wide_name(path).c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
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

bool sync_standard_output()
{
    return _commit(1) == 0;
}

bool close_standard_output()
{
    return _close(1) == 0;
}

// ReplaceFile hands the replaced file's ACL, attributes and streams to the
// new one; a name that no file holds yet takes a plain move, which writes
// through to the disk (the file itself has been committed before). wine's
// ReplaceFile takes full paths alone.
bool replace_file(const std::string& from, const std::string& to)
{
    std::wstring source = full_path_of(wide_name(from)), target = full_path_of(wide_name(to));
    SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr))
            return true;
    } else if (MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    return failed();
}

void sync_folder_of(const std::string&)
{
}

bool remove_file(const std::string& path)
{
    return DeleteFileW(wide_name(path).c_str()) ? true : failed();
}

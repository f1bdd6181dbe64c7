// Files on a POSIX system: what the name of the output stands for, the new
// file beside it, and its rename onto that name with what the old file had.
#include "platform.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The real path of the folder that holds path, or "" where it has none.
std::string real_folder_of(const std::string& path)
{
    std::string folder = folder_of(path);
    char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    std::string resolved = real ? real : "";
    free(real);
    return resolved;
}

// The links that a path may pass through before the system gives up.
constexpr int MOST_LINKS = 40;

// Whether path leads through a link of the system's own to one of the
// program's descriptors (/dev/stdout, /dev/fd/1, /proc/self/fd/1): such a
// link stands for whatever the descriptor is open on, and must stay.
bool leads_to_a_descriptor(std::string path)
{
    for (int step = 0; step < MOST_LINKS; ++step) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return false;
        std::string folder = real_folder_of(path);
        if (folder.compare(0, 6, "/proc/") == 0 || folder == "/dev/fd")
            return true;
        char target[PATH_MAX];
        ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || size_t(length) >= sizeof target)
            return false;
        std::string next(target, size_t(length));
        path = next[0] == '/' ? next : folder_of(path) + next;
    }
    return false;
}

// Whose the file is, and whether the program may replace it: only the
// owner of a file, or of its folder, replaces it in a folder with the
// sticky bit (and a process that may do anything, as root).
bool sticky_folder_keeps(const struct stat& file, const std::string& folder)
{
    struct stat status;
    if (stat(folder.empty() ? "." : folder.c_str(), &status) != 0 || !(status.st_mode & S_ISVTX))
        return false;
    uid_t user = geteuid();
    return user != 0 && user != file.st_uid && user != status.st_uid;
}

}  // namespace

FILE* open_to_read(const std::string& path)
{
    return fopen(path.c_str(), "rb");
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

OutputTarget output_target(const std::string& path, int* error)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        *error = errno;
        return errno == ENOENT ? OutputTarget::ABSENT : OutputTarget::UNREACHABLE;
    }
    // A link that leads nowhere is replaced, as a file of its name would be.
    if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0)
        return OutputTarget::ABSENT;
    if (S_ISDIR(status.st_mode))
        return OutputTarget::FOLDER;
    if (!S_ISREG(status.st_mode) || leads_to_a_descriptor(path))
        return OutputTarget::DIRECT;
    return OutputTarget::REGULAR;
}

ReplaceRefusal replace_refusal(const std::string& path)
{
    struct stat file;
    if (stat(path.c_str(), &file) != 0)
        return ReplaceRefusal::NONE;
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return ReplaceRefusal::FILE_PROTECTED;
    std::string folder = folder_of(path);
    if (faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        errno == EACCES)
        return ReplaceRefusal::FOLDER_PROTECTED;
    if (sticky_folder_keeps(file, folder))
        return ReplaceRefusal::STICKY_FOLDER;
    return ReplaceRefusal::NONE;
}

// A new file for the public gets 0666 less the umask, or what the folder's
// default ACL gives, as the shell's > gives it; a private one 0600, until
// it takes the attributes of the file it replaces.
int create_new_file(const std::string& path, bool private_file)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, private_file ? 0600 : 0666);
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

bool open_null_as_standard_output()
{
    int descriptor = open("/dev/null", O_WRONLY);
    return descriptor >= 0 && become_standard_output(descriptor);
}

// A file system that cannot sync a file (some special ones) keeps it as
// well as it can; an error of the device is an error.
bool sync_standard_output()
{
    return fsync(1) == 0 || errno == EINVAL || errno == ENOTSUP;
}

bool close_standard_output()
{
    return close(1) == 0;
}

bool replace_file(const std::string& from, const std::string& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

void sync_folder_of(const std::string& path)
{
    std::string folder = folder_of(path);
    int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

bool remove_file(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

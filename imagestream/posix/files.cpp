// Files on a POSIX system: the new file beside another, and its rename onto
// that one.
#include "platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

bool open_null_as_standard_output()
{
    int descriptor = open("/dev/null", O_WRONLY);
    return descriptor >= 0 && become_standard_output(descriptor);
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

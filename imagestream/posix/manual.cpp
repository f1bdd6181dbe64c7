// Where the help sends the reader of a POSIX system: the manual page, by the
// program's name where man finds it that way, else by its path.
#include "platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// The page in the source tree, beside a build that is not installed.
#ifndef IMAGESTREAM_SOURCE_MANUAL
#define IMAGESTREAM_SOURCE_MANUAL ""
#endif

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
    std::string source = IMAGESTREAM_SOURCE_MANUAL;
    if (!source.empty() && exists(source))
        return pointer + "-l " + source;
    return pointer + program_name;
}

// What a file that is replaced hands to the file that replaces it on a POSIX
// system: its owner and group, its mode, and its extended attributes, which
// on Linux hold its ACL (system.posix_acl_access) too.
#include "platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace {

// Keeps the owner and the group where the system lets: a process that may
// do anything keeps both, a user keeps a group of theirs. Whether both
// were kept.
bool take_owner_of(int descriptor, const struct stat& status)
{
    if (fchown(descriptor, status.st_uid, status.st_gid) == 0)
        return true;
    fchown(descriptor, (uid_t)-1, status.st_gid);
    struct stat now;
    return fstat(descriptor, &now) == 0 && now.st_uid == status.st_uid &&
           now.st_gid == status.st_gid;
}

#ifdef __linux__
// The names of the extended attributes of the file at path, each ended by
// a NUL, or "" where it has none or the system keeps none.
std::vector<char> attribute_names(const std::string& path)
{
    for (;;) {
        ssize_t size = listxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<size_t>(size));
        size = listxattr(path.c_str(), names.data(), names.size());
        if (size >= 0) {
            names.resize(size_t(size));
            return names;
        }
        // The list grew between the two calls.
        if (errno != ERANGE)
            return {};
    }
}

// Copies every extended attribute that the program may read and set; one
// that it may not (security.* as a user, say) stays behind, as cp -a
// leaves it.
void take_extended_attributes_of(int descriptor, const std::string& path)
{
    std::vector<char> names = attribute_names(path);
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::string(&names[at]).size() + 1) {
        const char* name = &names[at];
        ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
        if (size < 0)
            continue;
        value.resize(size_t(size));
        size = getxattr(path.c_str(), name, value.data(), value.size());
        if (size >= 0)
            fsetxattr(descriptor, name, value.data(), size_t(size), 0);
    }
}
#else
void take_extended_attributes_of(int, const std::string&)
{
}
#endif

}  // namespace

// The ACL comes after the mode, which it sets again as the ACL has it.
void take_attributes_of(int descriptor, const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return;
    mode_t mode = status.st_mode & 07777;
    // A file that changes hands keeps no set-user-ID or set-group-ID bit.
    if (!take_owner_of(descriptor, status))
        mode &= ~mode_t(S_ISUID | S_ISGID);
    fchmod(descriptor, mode);
    take_extended_attributes_of(descriptor, path);
}

// File names as words of a shell command that a report suggests.
#include "imagestream.h"

#include <string>

// As it is when the name holds no character that a shell gives a meaning
// to, and otherwise between single quotes, a quote in it as '\''; after
// "./" when it would read as an option.
std::string pm_shellword(const char* name)
{
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/+,:@%=-";
    std::string path = name[0] == '-' ? std::string("./") + name : std::string(name);
    if (!path.empty() && path.find_first_not_of(plain) == std::string::npos)
        return path;
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

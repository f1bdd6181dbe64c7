// File names as reports show them and as words of a command that a report
// suggests. A name may hold any byte but '/' and NUL: one that holds a
// control byte, or bytes that are no UTF-8, would reach the terminal as
// they are, colour it or set its title, or break the report's one line.
// Those bytes are shown as a shell would write them, between the printable
// parts of the name.
#include "imagestream.h"

#include <cstdio>
#include <string>

namespace {

// Whether a character, printable as such, breaks the report's line (the
// line and paragraph separators), turns the order of what follows (the
// bidirectional controls, which can make a name read as another), or is
// none at all (the noncharacters).
bool moves_the_line(unsigned code)
{
    bool separator = code == 0x2028 || code == 0x2029;
    bool bidirectional = code == 0x061c || code == 0x200e || code == 0x200f ||
                         (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
    bool noncharacter = (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe;
    return separator || bidirectional || noncharacter;
}

// The length of the UTF-8 sequence of a printable character that starts at
// text[at], or 0 where a control byte or bytes that are no UTF-8 start
// there. C1 controls (U+0080 to U+009F) count as control bytes too.
size_t printable_length(const std::string& text, size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80)
        return c >= 0x20 && c != 0x7f ? 1 : 0;
    size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    unsigned code = c & (0x7f >> length);
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3f);
    }
    bool shortest = code >= (length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u);
    bool character = code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    return shortest && character && code >= 0xa0 && !moves_the_line(code) ? length : 0;
}

bool is_printable(const std::string& text)
{
    for (size_t at = 0, length; at < text.size(); at += length)
        if ((length = printable_length(text, at)) == 0)
            return false;
    return true;
}

std::string octal(unsigned char c)
{
    char digits[8];
    snprintf(digits, sizeof digits, "\\%03o", c);
    return digits;
}

// Between single quotes, a quote as '\''.
std::string single_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The name in parts: each run of printable characters as printable(run),
// each run of other bytes as other(run).
template <typename Printable, typename Other>
std::string in_parts(const std::string& name, Printable printable, Other other)
{
    std::string word;
    for (size_t at = 0; at < name.size();) {
        size_t end = at;
        bool shown = printable_length(name, at) > 0;
        for (size_t length; end < name.size() && ((length = printable_length(name, end)) > 0) == shown;)
            end += shown ? length : 1;
        word += shown ? printable(name.substr(at, end - at)) : other(name.substr(at, end - at));
        at = end;
    }
    return word;
}

}  // namespace

// As it is when every character is printable; otherwise as GNU ls quotes a
// name for a shell, each other byte in $'\ooo'.
std::string pm_shownname(const char* name)
{
    std::string text = name;
    if (is_printable(text))
        return text;
    return in_parts(text, single_quoted, [](const std::string& bytes) {
        std::string escaped = "$'";
        for (char c : bytes)
            escaped += octal(static_cast<unsigned char>(c));
        return escaped + "'";
    });
}

// Between quotes, as GNU ls quotes a name that it always quotes: in
// double quotes where only a single quote would need them, else in single
// quotes, or in the shown form, which is quoted already.
std::string pm_quotedname(const char* name)
{
    std::string text = name;
    if (!is_printable(text))
        return pm_shownname(name);
    if (text.find('\'') == std::string::npos)
        return "'" + text + "'";
    if (text.find_first_of("\"$`\\!") == std::string::npos)
        return "\"" + text + "\"";
    return single_quoted(text);
}

// As it is when the name holds no character that a shell gives a meaning
// to, and otherwise between single quotes; after "./" when it would read as
// an option. A name with bytes that may not reach a terminal is made whole
// by printf, which sh and bash alike run; a line break at the end of a
// name, which the shell's $(...) would drop, cannot be made so, and such a
// name has no word.
std::string pm_shellword(const char* name)
{
    const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/+,:@%=-";
    std::string path = name[0] == '-' ? std::string("./") + name : std::string(name);
    if (!path.empty() && path.find_first_not_of(plain) == std::string::npos)
        return path;
    if (is_printable(path))
        return single_quoted(path);
    if (path.back() == '\n')
        return "";
    std::string format = in_parts(
        path,
        [](const std::string& text) {
            std::string escaped;
            for (char c : text)
                escaped += c == '\'' ? std::string("'\\''")
                           : c == '%' ? std::string("%%")
                           : c == '\\' ? std::string("\\\\")
                                        : std::string(1, c);
            return escaped;
        },
        [](const std::string& bytes) {
            std::string escaped;
            for (char c : bytes)
                escaped += octal(static_cast<unsigned char>(c));
            return escaped;
        });
    return "\"$(printf '" + format + "')\"";
}

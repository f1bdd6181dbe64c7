// The start-up of a Windows program: image bytes must pass without
// line-ending translation, and wildcard patterns reach the program
// unexpanded: _dowildcard asks the C runtime's start-up to expand them
// before main is called, as a Unix shell would.
#include "platform.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int _dowildcard = -1;
}

void set_up_platform()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _fmode = _O_BINARY;
}

// The C runtime leaves a pattern that matches nothing as it was written.
bool is_unmatched_pattern(const char* name)
{
    return strpbrk(name, "*?") != nullptr;
}

// The start-up of a POSIX system: streams carry bytes as they are, and the
// shell expands wildcard patterns before the program starts.
#include "platform.h"

void set_up_platform()
{
}

// A name that holds a pattern is a name.
bool is_unmatched_pattern(const char*)
{
    return false;
}

// Where the help sends the reader on Windows: the manual as text, beside the
// program.
#include "platform.h"

#include <string>

std::string manual_pointer(const char* program_name)
{
    return std::string("The manual tells more: ") + program_name + ".txt, beside " + program_name +
           ".exe";
}

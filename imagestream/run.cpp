#include "run.h"

#include "platform.h"

#include <cctype>
#include <cstring>
#include <string>

RunState imagestream_run;

namespace {

std::string program_name_text;

}  // namespace

// The last part of the path, after either kind of slash, without a ".exe" in
// any case; a path with nothing else leaves the name as it was.
void set_program_name(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    size_t length = strlen(name);
    const char suffix[] = ".exe";
    size_t suffix_length = sizeof suffix - 1;
    if (length > suffix_length) {
        bool has_suffix = true;
        for (size_t i = 0; i < suffix_length; ++i)
            has_suffix =
                has_suffix &&
                tolower(static_cast<unsigned char>(name[length - suffix_length + i])) == suffix[i];
        if (has_suffix)
            length -= suffix_length;
    }
    if (length == 0)
        return;
    program_name_text.assign(name, length);
    imagestream_run.program_name = program_name_text.c_str();
}

void discard_unfinished_output()
{
    if (imagestream_run.unfinished_output.empty())
        return;
    // Windows removes no file that is still open.
    hold_ending_signals();
    close_standard_output();
    remove_file(imagestream_run.unfinished_output);
    imagestream_run.unfinished_output.clear();
    remove_on_signal("");
    release_ending_signals();
}

// The image written to a named file. The file of that name is replaced in
// one step, by a rename, once the whole run has succeeded, so that no
// failure leaves a half-written image under the name, and the input may be
// that file itself: it has been read to its end before the rename. The new
// file is made in the same folder, since a rename cannot cross file systems,
// under a hidden name, so that a wildcard for the folder's images does not
// take it up.
#include "output_file.h"

#include "imagestream.h"
#include "platform.h"
#include "run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string target;     // the name that the image is written to
std::string temporary;  // the new file, until it takes the name's place

}  // namespace

void open_output_file(const char* name)
{
    target = name;
    imagestream_run.output_name = target.c_str();
    struct stat status;
    bool exists = stat(name, &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        pm_error("cannot write %s: %s", pm_shownname(name).c_str(), strerror(EISDIR));
    int descriptor;
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a pipe cannot be replaced; it takes the image as it comes.
        descriptor = open_to_overwrite(target);
    } else {
        hold_ending_signals();
        descriptor = create_file_beside(target, &temporary);
        if (descriptor >= 0) {
            remove_on_signal(temporary);
            take_mode_of(descriptor, target);
        }
        release_ending_signals();
    }
    if (descriptor < 0 || !become_standard_output(descriptor)) {
        int error = errno;
        discard_output_file();
        pm_error("cannot write %s: %s", pm_shownname(name).c_str(), strerror(error));
    }
}

bool commit_output_file()
{
    if (temporary.empty())
        return true;
    if (!close_standard_output() || !replace_file(temporary, target)) {
        int error = errno;
        discard_output_file();
        errno = error;
        return false;
    }
    temporary.clear();
    remove_on_signal("");
    return true;
}

void discard_output_file()
{
    if (temporary.empty())
        return;
    // Windows removes no file that is still open.
    close_standard_output();
    remove_file(temporary);
    temporary.clear();
    remove_on_signal("");
}

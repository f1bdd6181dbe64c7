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
#include "reports.h"
#include "run.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace {

bool begun = false;

[[noreturn]] void cannot_write(int error)
{
    pm_error("%s", cannot_write_report(nullptr, imagestream_run.output_name, error).c_str());
}

void open_output_file(const std::string& name)
{
    struct stat status;
    bool exists = stat(name.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        cannot_write(EISDIR);
    int descriptor;
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or a pipe cannot be replaced; it takes the image as it comes.
        descriptor = open_to_overwrite(name);
    } else {
        hold_ending_signals();
        descriptor = create_file_beside(name, &imagestream_run.unfinished_output);
        if (descriptor >= 0) {
            remove_on_signal(imagestream_run.unfinished_output);
            take_mode_of(descriptor, name);
        }
        release_ending_signals();
    }
    if (descriptor < 0 || !become_standard_output(descriptor)) {
        int error = errno;
        discard_unfinished_output();
        cannot_write(error);
    }
}

}  // namespace

void begin_output()
{
    if (begun)
        return;
    begun = true;
    if (imagestream_run.output_name)
        open_output_file(imagestream_run.output_name);
}

bool commit_output_file()
{
    const std::string& unfinished = imagestream_run.unfinished_output;
    if (unfinished.empty())
        return true;
    if (!close_standard_output() || !replace_file(unfinished, imagestream_run.output_name)) {
        int error = errno;
        discard_unfinished_output();
        errno = error;
        return false;
    }
    imagestream_run.unfinished_output.clear();
    remove_on_signal("");
    return true;
}

// The image written to a named file. The file of that name is replaced in
// one step, by a rename, once the whole run has succeeded, so that no
// failure leaves a half-written image under the name, and the input may be
// that file itself: it has been read to its end before the rename. The new
// file is made in the same folder, since a rename cannot cross file systems,
// under a hidden name, .NAME.XXXXXX, so that a wildcard for the folder's
// images does not take it up. A file that is replaced hands its owner,
// group, mode, ACL and extended attributes to the new one, which is synced
// before the rename, and the rename after it. What cannot be replaced is
// told before anything is read: a write-protected file, one whose folder
// cannot be written, another user's file in a sticky folder.
#include "output_file.h"

#include "imagestream.h"
#include "platform.h"
#include "reports.h"
#include "run.h"

#include <cerrno>
#include <random>
#include <string>

namespace {

bool begun = false;
// Whether the output replaces a file, which then must not be lost.
bool replacing = false;

// The longest name of a file that the systems take, in bytes (POSIX's
// NAME_MAX) or, on Windows, UTF-16 units, which are never more than the
// bytes of the same name.
constexpr size_t LONGEST_FILE_NAME = 255;
// The hidden name holds the name between "." and ".XXXXXX".
constexpr size_t RANDOM_LETTERS = 6;
constexpr size_t HIDDEN_NAME_EXTRA = 2 + RANDOM_LETTERS;
// How many taken names are tried before the folder is given up.
constexpr int NAME_ATTEMPTS = 100;

std::string output_name()
{
    return imagestream_run.output_name;
}

[[noreturn]] void cannot_write(int error)
{
    pm_error("%s", cannot_write_report(nullptr, imagestream_run.output_name, error).c_str());
}

// The folder of the output as a report names it.
std::string shown_folder()
{
    std::string folder = folder_of(output_name());
    if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    return pm_shownname(folder.empty() ? "." : folder.c_str());
}

// "> FILE", the way to write into the file itself, with its name as a
// command takes it.
std::string redirection()
{
    std::string word = pm_shellword(output_name().c_str());
    return "> " + (word.empty() ? std::string("FILE") : word);
}

void refuse_to_replace(ReplaceRefusal refusal)
{
    std::string shown = pm_shownname(output_name().c_str());
    switch (refusal) {
    case ReplaceRefusal::NONE: return;
    case ReplaceRefusal::FILE_PROTECTED:
        pm_error("cannot write %s: the file is write-protected", shown.c_str());
    case ReplaceRefusal::FOLDER_PROTECTED:
        pm_error("cannot write %s: its folder %s cannot be written, where the new file that "
                 "replaces it is made; to write into the file itself, give %s",
                 shown.c_str(), shown_folder().c_str(), redirection().c_str());
    case ReplaceRefusal::STICKY_FOLDER:
        pm_error("cannot write %s: it is another user's, in %s, a folder whose sticky bit lets "
                 "only its owner replace it; to write into the file itself, give %s",
                 shown.c_str(), shown_folder().c_str(), redirection().c_str());
    case ReplaceRefusal::HELD_OPEN:
        pm_error("cannot write %s: another program holds it open; close it there first",
                 shown.c_str());
    }
}

// The name cut at a character's start, so that the hidden name fits.
std::string name_that_fits(const std::string& name)
{
    size_t most = LONGEST_FILE_NAME - HIDDEN_NAME_EXTRA;
    if (name.size() <= most)
        return name;
    size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::string random_letters()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device device;
    std::string text;
    for (size_t i = 0; i < RANDOM_LETTERS; ++i)
        text += letters[device() % (sizeof letters - 1)];
    return text;
}

// Makes the hidden file beside the output's name, as mkstemp would, and
// opens it; -1 with errno set where it cannot.
int create_hidden_file(std::string* made)
{
    std::string folder = folder_of(output_name());
    std::string base = "." + name_that_fits(output_name().substr(folder.size())) + ".";
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string path = folder + base + random_letters();
        int descriptor = create_new_file(path, replacing);
        if (descriptor >= 0) {
            *made = path;
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void open_output_file()
{
    int error = 0;
    OutputTarget target = output_target(output_name(), &error);
    if (target == OutputTarget::FOLDER)
        cannot_write(EISDIR);
    if (target == OutputTarget::UNREACHABLE)
        cannot_write(error);
    int descriptor;
    if (target == OutputTarget::DIRECT) {
        // A device or a pipe cannot be replaced; it takes the image as it comes.
        descriptor = open_to_overwrite(output_name());
    } else {
        replacing = target == OutputTarget::REGULAR;
        if (replacing)
            refuse_to_replace(replace_refusal(output_name()));
        // No signal falls between the file's making and its registration.
        hold_ending_signals();
        descriptor = create_hidden_file(&imagestream_run.unfinished_output);
        error = errno;
        if (descriptor >= 0)
            remove_on_signal(imagestream_run.unfinished_output);
        release_ending_signals();
        errno = error;
    }
    if (descriptor < 0 || !become_standard_output(descriptor)) {
        error = errno;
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
        open_output_file();
}

// A file replaced is the only copy of what it held: the new one reaches the
// disk before it takes the name, and the rename after it.
bool commit_output_file()
{
    if (imagestream_run.unfinished_output.empty())
        return true;
    if (replacing)
        take_attributes_of(1, output_name());
    hold_ending_signals();
    bool done = (!replacing || sync_standard_output()) && close_standard_output() &&
                replace_file(imagestream_run.unfinished_output, output_name());
    int error = errno;
    if (done) {
        imagestream_run.unfinished_output.clear();
        remove_on_signal("");
    }
    release_ending_signals();
    if (!done) {
        discard_unfinished_output();
        errno = error;
        return false;
    }
    if (replacing)
        sync_folder_of(output_name());
    return true;
}

// What the library needs of the system, behind one interface. Each system
// has a side of its own, one concern a file, which the build picks:
// posix/ and windows/ each hold startup.cpp, descriptors.cpp, peek.cpp,
// files.cpp, signals.cpp and manual.cpp, in the order of this header, and
// posix/ attributes.cpp beside files.cpp. What a
// call does differently on one side is said here, at the call.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// ---- startup.cpp: the start of the program

// Puts the standard streams, and files opened later, into binary mode where
// the system tells binary from text (Windows).
void set_up_platform();

// Whether a name that cannot be opened is a wildcard pattern that the
// system's start-up left as it was, for want of a match. Windows' start-up
// expands patterns, as a Unix shell does; on POSIX, the shell has, and a
// name is a name.
bool is_unmatched_pattern(const char* name);

// ---- descriptors.cpp: reading and writing descriptors

// Reads at most most bytes from descriptor, as many as it has at hand;
// returns how many, 0 at the end, or -1 with errno set. A non-blocking
// descriptor is waited on.
long long read_descriptor(int descriptor, unsigned char* to, size_t most);

// Writes all n bytes at from to descriptor, again where a signal cuts a write
// short, and after a wait where a non-blocking descriptor has no room; false,
// with errno set, where the descriptor refuses them.
bool write_descriptor(int descriptor, const unsigned char* from, size_t n);

// The size of the regular file open on descriptor and the offset of its
// descriptor; false where it is no regular file.
bool size_and_offset(int descriptor, unsigned long long* size, long long* offset);

// Moves the offset of the file open on descriptor by distance bytes.
void move_offset(int descriptor, long long distance);

// Whether descriptor is open.
bool is_open_descriptor(int descriptor);

// Whether descriptor is open on a pipe (on POSIX, or a socket).
bool is_pipe_descriptor(int descriptor);

// Whether descriptor is open on a terminal (on Windows, a console).
bool is_terminal_descriptor(int descriptor);

// Whether two descriptors are open on the same regular file.
bool same_regular_file(int a, int b);

// Widens a pipe on descriptor where the system allows it (Linux), so that
// the two ends of a pipeline run at once.
void widen_pipe(int descriptor);

// ---- peek.cpp: looking into a pipe

// Copies at most most bytes from the front of what a pipe or socket on
// descriptor holds, or holds within milliseconds, to to, without taking
// them: the next read gets them as before. Returns how many, 0 when none
// came in time or its writer has closed it, and -1 where the descriptor is
// no pipe or socket, or cannot be looked into so. closed tells whether the
// writer has closed it, so that nothing comes after the bytes copied (on
// Windows it stays false while bytes are left).
long long peek_descriptor(int descriptor, unsigned char* to, size_t most, int milliseconds,
                          bool* closed);

// ---- files.cpp, attributes.cpp: opening files, and the output's file

// Opens the file at path for reading as a binary stream; null, with errno
// set, where it cannot. On Windows the file may be renamed or replaced
// while it is open, as on POSIX, so that the output may replace its input.
FILE* open_to_read(const std::string& path);

// The folder part of path, with its separator, or "" for a name in the
// current folder. On Windows a drive ("C:") is a folder too.
std::string folder_of(const std::string& path);

// What the name that the output is written to stands for.
enum class OutputTarget {
    ABSENT,       // no file: a new one takes the name
    REGULAR,      // a regular file, or a link to one, which a new file replaces
    DIRECT,       // anything else: a device, a pipe, one of the program's own
                  // descriptors (/dev/stdout), written to as it is
    FOLDER,       // a folder, which cannot be written
    UNREACHABLE,  // a name that cannot be looked at: *error says why
};
OutputTarget output_target(const std::string& path, int* error);

// Why the regular file at path cannot be replaced by a new file beside it,
// found before anything is written.
enum class ReplaceRefusal {
    NONE,
    FILE_PROTECTED,    // the file itself is write-protected
    FOLDER_PROTECTED,  // its folder cannot be written, though the file can
    STICKY_FOLDER,     // another user's file in a folder with the sticky bit
    HELD_OPEN,         // another program holds it open (Windows)
};
ReplaceRefusal replace_refusal(const std::string& path);

// Makes a new file at path, which must not exist, and opens it for
// writing; -1, with errno set (EEXIST where the name is taken), where it
// cannot. A private file only the user may read until it takes the
// attributes of the file it replaces; any other gets what a file made by the
// shell's > gets (on POSIX, 0666 less the umask or the folder's default
// ACL). On Windows the file is hidden until it is moved onto its name.
int create_new_file(const std::string& path, bool private_file);

// Gives the file open on descriptor what the file at path has: its owner
// and group, where the system lets (a user keeps a group of theirs), its
// mode, without the set-user-ID and set-group-ID bits where the owner or
// the group could not be kept, and its extended attributes and ACL. On
// Windows the move itself keeps them.
void take_attributes_of(int descriptor, const std::string& path);

// Opens the existing file at path for writing from its start, emptied;
// -1 with errno set where it cannot.
int open_to_overwrite(const std::string& path);

// Makes descriptor standard output's, in place of what that was, and closes
// it under its own number; false, with errno set, where it cannot.
bool become_standard_output(int descriptor);

// Opens the null device on standard output's descriptor, which is closed,
// so that no file opened before the output's own takes that descriptor;
// false where it cannot.
bool open_null_as_standard_output();

// Makes what standard output's file holds last through a crash of the
// system; false, with errno set, where the device could not keep it.
bool sync_standard_output();

// Closes standard output's descriptor; false, with errno set, where the
// system reports that what was written to it could not be kept.
bool close_standard_output();

// Renames the file from onto to, replacing a file there; false, with errno
// set, where it cannot. On Windows the file replaced hands its ACL,
// attributes and streams to the new one.
bool replace_file(const std::string& from, const std::string& to);

// Makes a rename in the folder of path last through a crash of the system
// (on Windows the move itself writes through).
void sync_folder_of(const std::string& path);

// Removes the file at path; false, with errno set, where it cannot.
bool remove_file(const std::string& path);

// ---- signals.cpp: the signals that end a run

// Holds back every signal that can end the program until
// release_ending_signals, so that a file can be made and given to
// remove_on_signal with no moment between the two. Windows' console
// signals come on a thread of their own and wait for the file instead.
void hold_ending_signals();
void release_ending_signals();

// Until the next call, the file at path (none for "") is removed when a
// signal ends the program, before the signal takes its usual course: on
// POSIX every signal whose default action ends the program and that can
// be caught (all but SIGKILL), unless the program was started with it
// ignored or handles it itself; on Windows the console's interrupts, its
// closing and the end of the session.
void remove_on_signal(const std::string& path);

// ---- manual.cpp: where the manual is

// Where the help sends the reader for more: the manual page, or on Windows
// the manual's text beside the program.
std::string manual_pointer(const char* program_name);

// What the library needs of the system, behind one interface. Each system
// has a side of its own, one concern a file, which the build picks:
// posix/ and windows/ each hold startup.cpp, descriptors.cpp, peek.cpp,
// files.cpp, signals.cpp and manual.cpp, in the order of this header. What a
// call does differently on one side is said here, at the call.
#pragma once

#include <cstddef>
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

// ---- files.cpp: the new file beside another, and its move onto it

// Makes a new, empty file in the folder of path, under a hidden name of its
// own that holds path's name, and opens it for writing; returns its
// descriptor and sets name, or -1 with errno set.
int create_file_beside(const std::string& path, std::string* name);

// Gives the file open on descriptor the mode of the file at path, where one
// is there, or else the mode that a new file gets from the user's umask.
// Windows keeps no mode of this kind.
void take_mode_of(int descriptor, const std::string& path);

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

// Closes standard output's descriptor; false, with errno set, where the
// system reports that what was written to it could not be kept.
bool close_standard_output();

// Renames the file from onto to, replacing a file there; false, with errno
// set, where it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Removes the file at path; false, with errno set, where it cannot.
bool remove_file(const std::string& path);

// ---- signals.cpp: the signals that end a run

// Holds back the signals that end the program (an interrupt, a hang-up, a
// termination) until release_ending_signals, so that a file can be made
// and given to remove_on_signal with no moment between the two. Windows'
// console signals come on a thread of their own and cannot be held.
void hold_ending_signals();
void release_ending_signals();

// Until the next call, the file at path (none for "") is removed when a
// signal ends the program (an interrupt, a hang-up, a termination), before
// the signal takes its usual course.
void remove_on_signal(const std::string& path);

// ---- manual.cpp: where the manual is

// Where the help sends the reader for more: the manual page, or on Windows
// the manual's text beside the program.
std::string manual_pointer(const char* program_name);

// The image written to a named file instead of standard output (-output).
#pragma once

// Moves standard output onto a new file beside the file name, which takes
// name's place only when commit_output_file is called: a run that fails, or
// that a signal ends, leaves name as it was, or absent. A name that is a
// device or a pipe is written to directly. Reports a name that cannot be
// written and ends the program.
void open_output_file(const char* name);

// After the image has reached the new file: the file takes the name's
// place. False, with errno set, where it cannot; the new file is gone then.
bool commit_output_file();

// Removes the new file, if any, without touching the file of the name.
void discard_output_file();

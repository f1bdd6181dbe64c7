// The image written to a named file instead of standard output (-output).
#pragma once

// Before the first image is read or written, once: moves standard output
// onto a new file beside the file that -output names, which takes that
// name's place only when commit_output_file is called. A run that fails, or
// that a signal ends, leaves the file of that name as it was, or absent. A
// name that is a device or a pipe is written to directly. Reports a name
// that cannot be written and ends the program. Without -output, nothing.
void begin_output();

// After the image has reached the new file: the file takes the name's
// place. False, with errno set, where it cannot; the new file is gone then.
bool commit_output_file();

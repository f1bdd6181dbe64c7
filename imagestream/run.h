// The state of one run of the program, shared by the library's parts: the
// name it reports under, the choices that ppm_init took from the command
// line, whether a failure is being reported, and the output file that is
// not yet finished. ppm_init fills the choices; the reports, the reader and
// the writer only read them.
#pragma once

#include <string>

struct RunState {
    const char* program_name = "imagestream";
    bool quiet = false;       // information messages are not shown
    bool plain = false;       // images are written as plain text
    bool all_images = false;  // every image of an input is read, not only the first
    bool seed_given = false;
    unsigned int seed = 0;
    const char* stdout_holds = "the image";  // for the report when it cannot be written
    const char* output_name = nullptr;       // the file that -output names, if any
    bool failing = false;  // a failure has been reported; the exit adds no second report
    // The new file that standard output writes, until it takes the place of
    // output_name's file; "" when there is none.
    std::string unfinished_output;
};

extern RunState imagestream_run;

// Takes the program's name for its reports from the path it was started by.
void set_program_name(const char* path);

// Removes the unfinished output file, if any, and closes standard output,
// which writes it; the file of the output's name stays as it was.
void discard_unfinished_output();

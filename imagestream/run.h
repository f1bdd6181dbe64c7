// The state of one run of the program, shared by the library's parts: the
// name it reports under, the choices that ppm_init took from the command
// line, and whether a failure is being reported. ppm_init fills it; the
// reports, the reader and the writer only read it.
#pragma once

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
};

extern RunState imagestream_run;

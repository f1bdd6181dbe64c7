// State and helpers that the library's own files share.
#pragma once

#include "imagestream.h"

// What ppm_init took from the command line.
struct CommonOptions {
    bool quiet = false;
    bool plain = false;
    bool help = false;
    bool seed_given = false;
    unsigned int seed = 0;
};
extern CommonOptions common_options;

#ifdef IMAGESTREAM_FAILURE_THROWS
// In the fuzzing build a failure unwinds to the harness instead of ending the
// process; everything up to that point is the same.
struct imagestream_failure {
};
#endif

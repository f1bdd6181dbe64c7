// The reader of a PAM header, which ppm_readppminit calls after the magic
// number P7.
#pragma once

#include "raster.h"

// Reads the lines of a PAM header after its magic and the white space after
// it, up to and including the line ENDHDR, and returns the layout of its
// raster.
Layout read_pam_header(InputStream& stream, long long* cols, long long* rows, long long* maxval);

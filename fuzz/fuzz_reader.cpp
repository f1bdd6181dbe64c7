// Feeds arbitrary bytes through the program's whole pass: header, row
// buffers, and every row read, moved and written. The input arrives as a
// stream over a memory file, as a file redirected to standard input would;
// the output goes to /dev/null. A failure that ends the program unwinds to
// here instead, after which the harness does what the program's exit does.
#include "failure_report.h"
#include "imagestream.h"
#include "jitter.h"
#include "memory_file.h"
#include "write.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* input = memory_file(data, size);
    FILE* output = fopen("/dev/null", "wb");
    pm_setfailurehandler(unwind_with_report);
    pixel* inrow = nullptr;
    pixel* outrow = nullptr;
    try {
        int cols, rows, format;
        pixval maxval;
        ppm_readppminit(input, &cols, &rows, &maxval, &format);
        int shift = 7;
        if (shift > cols)
            shift = cols;
        inrow = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
        outrow = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
        ppm_writeppminit(output, cols, rows, maxval, 0);
        srand(1);
        for (int row = 0; row < rows; ++row) {
            int offset = draw_offset(shift);
            ppm_readppmrow(input, inrow, cols, maxval, format);
            displace_row(inrow, outrow, cols, offset);
            ppm_writeppmrow(output, outrow, cols, maxval, 0);
        }
    } catch (const ImagestreamFailure&) {
    }
    imagestream_finish_written();
    pm_freerow(inrow);
    pm_freerow(outrow);
    pm_close(input);
    fclose(output);
    return 0;
}

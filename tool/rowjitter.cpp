// rowjitter: moves every row of a pixmap left or right by a random offset of
// its own within a given spread, repeating the row's edge pixel into the end
// that the move uncovers.
#include "imagestream.h"
#include "jitter.h"

#include <cstdlib>
#include <string>

static const char usage[] =
    "shift [ppmfile]\n"
    "        shift: maximum number of pixels to shift a line by\n"
    "        shift 6 moves rows by -3 to 3 pixels, shift 5 by -3 to 2\n";
static const char spread_help[] =
    "Each row moves by -((shift + 1) / 2) to shift / 2 pixels, negative to the left.\n";

int main(int argc, char* argv[])
{
    ppm_init(&argc, argv);
    pm_usage_help(spread_help);

    if (argc == 1) {
        pm_usage_reason("the shift operand is missing");
        pm_usage(usage);
    }
    int shift;
    const char* ignored = scan_shift(argv[1], &shift);
    if (!ignored) {
        pm_usage_reason("shift must be a whole number, not %s", pm_quotedname(argv[1]).c_str());
        pm_usage(usage);
    }
    if (shift < 0)
        pm_error("shift factor must be 0 or more");
    if (*ignored)
        pm_message("shift %s is read as %d", pm_quotedname(argv[1]).c_str(), shift);

    FILE* input;
    int expected_argc;
    if (argc == 2) {
        input = stdin;
        expected_argc = 2;
    } else {
        input = pm_openr(argv[2]);
        expected_argc = 3;
    }
    if (argc != expected_argc) {
        std::string file = pm_shellword(argv[expected_argc]);
        if (file.empty())
            file = "FILE";
        pm_usage_reason("one operand too many: %s; the image goes to standard output, so to "
                        "write it to that file give -o %s (or > %s); one run reads one image, so "
                        "run it once for each file, as the batch examples of the manual do",
                        pm_quotedname(argv[expected_argc]).c_str(), file.c_str(), file.c_str());
        pm_usage(usage);
    }

    // The generator is seeded once: with -all, the offsets of one image go on
    // in the next, so that a seeded run repeats a whole stream of images.
    // The row buffers serve every image, and grow with the widest. The
    // spread is reset for each image narrower than it, and said so again
    // each time the width changes.
    srand(pm_randseed());
    pixel* inrow = nullptr;
    pixel* outrow = nullptr;
    int buffer_cols = -1;
    int last_cols = -1;
    do {
        int cols, rows, format;
        pixval maxval;
        ppm_readppminit(input, &cols, &rows, &maxval, &format);
        int image_shift = shift;
        if (image_shift > cols) {
            image_shift = cols;
            if (cols != last_cols)
                pm_message_about(input, "shift amount is larger than picture width - reset to %d",
                                 cols);
        }
        last_cols = cols;

        // An image without rows needs no row buffer, however wide it is.
        int row_cols = rows > 0 ? cols : 0;
        if (row_cols > buffer_cols) {
            pm_freerow(inrow);
            pm_freerow(outrow);
            inrow = static_cast<pixel*>(pm_allocrow(row_cols, sizeof(pixel)));
            outrow = static_cast<pixel*>(pm_allocrow(row_cols, sizeof(pixel)));
            buffer_cols = row_cols;
        }
        ppm_writeppminit(stdout, cols, rows, maxval, 0);

        for (int row = 0; row < rows; ++row) {
            int offset = draw_offset(image_shift);
            ppm_readppmrow(input, inrow, cols, maxval, format);
            displace_row(inrow, outrow, cols, offset);
            ppm_writeppmrow(stdout, outrow, cols, maxval, 0);
        }
    } while (ppm_nextimage(input));

    pm_close(input);
    pm_freerow(inrow);
    pm_freerow(outrow);
    exit(0);
}

/*
 * Feeds the image reader small hand-written inputs and seeded random images, and compares the
 * pixels, or the text of the failure, with what is expected. A case goes through read_bytes or,
 * where several images share a stream, through ppm_readppminit, then ppm_readppmrow once for each
 * row, then ppm_nextimage, in that order. failure_report turns a failure into a string, which is
 * empty when nothing failed. imagestream_run.all_images is shared by the whole process, so a test
 * that sets it must clear it again for the tests after it. The last tests cover peek_descriptor
 * and the row buffers of pm_allocrow.
 */
#include "failure_report.h"
#include "images.h"
#include "imagestream.h"
#include "kernels_under_test.h"
#include "platform.h"
#include "reading.h"
#include "run.h"
#include "streams.h"
#include "unusual_text.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads every image of bytes, as the program does with -all.
void read_all_bytes(const std::string& bytes)
{
    // Clears the flag in a destructor because a bad image leaves this function by unwinding, past
    // any plain statement at its end. A flag left set would change how later tests read.
    struct AllImages {
        AllImages() { imagestream_run.all_images = true; }
        ~AllImages() { imagestream_run.all_images = false; }
    } all;
    // Owned here so that the stream is closed on a failure too. It is declared after the guard
    // above and so is closed before the flag is cleared.
    std::unique_ptr<FILE, ClosingStream> file(stream_over(bytes));
    // The first image is read without asking, so an input with none fails in ppm_readppminit;
    // ppm_nextimage is asked only once all rows of an image are taken.
    do {
        int cols, rows, format;
        pixval maxval;
        ppm_readppminit(file.get(), &cols, &rows, &maxval, &format);
        // Made anew for each image, since the images of one stream may differ in width.
        std::vector<pixel> row(static_cast<size_t>(cols));
        for (int y = 0; y < rows; ++y)
            ppm_readppmrow(file.get(), row.data(), cols, maxval, format);
    } while (ppm_nextimage(file.get()));
}

// Reads the header alone, for inputs whose fault must show before a row is asked for. It takes
// ownership of file and closes it, also when the read fails.
void read_header(FILE* file)
{
    // Takes the stream over before the first call that can fail.
    std::unique_ptr<FILE, ClosingStream> closing(file);
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(file, &cols, &rows, &maxval, &format);
}

// The pixels of a gray image: the reader gives each gray sample as three equal ones, so 7 becomes
// {7, 7, 7}.
std::vector<Sample3> grays(std::initializer_list<uint32_t> values)
{
    std::vector<Sample3> out;
    for (uint32_t v : values)
        out.push_back(Sample3{v, v, v});
    return out;
}

// Inputs with embedded NUL bytes are given with their length, since a string made from a bare
// literal would end at the first NUL. A length must be counted again when its literal changes: "P5
// 3 1 200\n" is 11 bytes and its three samples make 14.
TEST(Reader, ReadsEveryMemberOfTheFamily)
{
    struct Case {
        const char* name;
        std::string bytes;
        int cols, rows;
        uint32_t maxval;
        std::vector<Sample3> pixels;
    };
    // Bitmap pixels come out inverted, with maxval 1: a 1 bit is black, sample 0. In the raw
    // bitmap, 0x40 starts with the bits 010 and gives 1, 0, 1, and 0xa0 starts with 101 and gives
    // 0, 1, 0; the other five bits of each byte are padding. Above maxval 255 a raw sample takes
    // two bytes, high byte first: 0x01 0x02 is 1 * 256 + 2 = 258.
    const Case cases[] = {
        {"plain bitmap, digits run together", "P1\n# a comment\n3 2\n010\n1 0 1\n", 3, 2, 1,
         grays({1, 0, 1, 0, 1, 0})},
        {"raw bitmap, padded rows", std::string("P4 3 2\n\x40\xa0", 9), 3, 2, 1,
         grays({1, 0, 1, 0, 1, 0})},
        {"plain graymap, comments between tokens", "P2#x\n2#y\n1 #z\n15\n0 15\n", 2, 1, 15,
         grays({0, 15})},
        {"raw graymap, 8-bit", std::string("P5 3 1 200\n\x00\x64\xc8", 14), 3, 1, 200,
         grays({0, 100, 200})},
        {"raw graymap, 16-bit", std::string("P5 2 1 65535\n\x01\x02\xff\xff", 17), 2, 1, 65535,
         grays({258, 65535})},
        {"plain pixmap",
         "P3\n2 1\n# maxval next\n255\n1 2 3\n\n4 5 6",
         2,
         1,
         255,
         {{1, 2, 3}, {4, 5, 6}}},
        {"raw pixmap, 8-bit",
         std::string("P6\n1 1\n255\n\x01\x80\xff", 14),
         1,
         1,
         255,
         {{1, 128, 255}}},
        {"raw pixmap, 16-bit",
         std::string("P6 1 1 256\r\x00\x01\x01\x00\x00\xff", 17),
         1,
         1,
         256,
         {{1, 256, 255}}},
        {"raw header ending in a tab",
         std::string("P6 1 1 255\t\x0a\x0b\x0c", 14),
         1,
         1,
         255,
         {{10, 11, 12}}},
        {"a comment straight after a raw header's maxval",
         std::string("P6\n1 1\n255# by x\n\1\2\3", 21),
         1,
         1,
         255,
         {{1, 2, 3}}},
        // Longer than a read block: numbers and comments are taken as they
        // come, never kept whole.
        {"header numbers of any length",
         "P5 " + std::string(600000, '0') + "2 1 " + std::string(600000, '0') + "9\n\5\6", 2, 1, 9,
         grays({5, 6})},
        {"a comment line of any length", "P2 1 1 9\n#" + std::string(600000, 'c') + "\n7\n", 1, 1,
         9, grays({7})},
        {"a PAM comment line of any length",
         "P7\n#" + std::string(600000, 'c') +
             "\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nTUPLTYPE GRAY\nTUPLTYPE  SCALE \nENDHDR\n\7",
         1, 1, 9, grays({7})},
        {"zero rows", "P6 4 0 255\n", 4, 0, 255, {}},
        {"zero columns and zero rows", "P3 0 0 255\n", 0, 0, 255, {}},
        {"a second image after the first is left alone", "P2 1 1 9\n7\nP2 1 1 9\nnot read", 1, 1, 9,
         grays({7})},
        {"white space and comments before the image", "\n# the first\n\t P2 1 1 9\n7\n", 1, 1, 9,
         grays({7})},
    };
    // The checks are EXPECT ones, so a case that fails does not hide those after it.
    for (const Case& c : cases) {
        TestImage image = read_bytes(c.bytes);
        EXPECT_EQ(image.cols, c.cols) << c.name;
        EXPECT_EQ(image.rows, c.rows) << c.name;
        EXPECT_EQ(image.maxval, c.maxval) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

// The reader takes raw data a read block at a time: rows of these widths
// run across that boundary, inside a row and between rows, for every sample
// size, and leave partial bitmap bytes at their ends. The maxvals take every
// decoding path, with and without the range check.
TEST(Reader, AgreesWithAPerSampleEncoderOnRandomImages)
{
    // At 6 bytes a pixel, the raw 16-bit pixmap's, the third width makes a row just longer than
    // one read block. As bitmaps, width 1 uses one bit of its last byte, 7 uses seven, and 100003,
    // which is 12500 * 8 + 3, uses three.
    const int widths[] = {1, 7, int(READ_BLOCK_BYTES / 6 + 1), 100003};
    // 255 and 256 stand on either side of the change from one byte a raw sample to two. At 255 and
    // 65535 a raw sample fills its whole range and cannot be too large; at 100, 256 and 1000 it
    // could be.
    const uint32_t maxvals[] = {1, 100, 255, 256, 1000, 65535};
    // Counts up from a fixed start, so each image has a seed of its own and a failure comes back
    // in the next run.
    unsigned seed = 1;
    for (char magic : {'1', '2', '3', '4', '5', '6'}) {
        // Magic numbers 1 to 3 are the plain forms and 4 to 6 the raw ones, in the order bitmap,
        // graymap, pixmap. A bitmap has no maxval but 1, so the loop passes over the others for
        // it.
        bool bits = magic == '1' || magic == '4';
        bool gray = bits || magic == '2' || magic == '5';
        for (uint32_t maxval : maxvals) {
            if (bits && maxval != 1)
                continue;
            for (int cols : widths) {
                TestImage image = random_image(cols, 3, maxval, gray, seed++);
                TestImage read = read_bytes(encode_image(image, magic));
                // ASSERT stops at the first mismatch: a difference in one of these wide images is
                // long enough to print once.
                ASSERT_EQ(read.maxval, maxval);
                ASSERT_EQ(read.pixels, image.pixels)
                    << "P" << magic << " maxval " << maxval << " width " << cols;
            }
        }
    }
}

// Plain bitmaps are read many pixels at a time where they have a pixel in
// every other byte, whichever bytes those are, and one at a time elsewhere.
TEST(Reader, ReadsPlainBitmapsInEveryLayout)
{
    // The odd width matters for the layouts below. With single spaces a row takes 301 digits, 300
    // spaces and a line break, 602 bytes, so its digits stand at the same parity in every row. One
    // more space at the start of each row makes it 603, and the parity changes from row to row.
    TestImage image = random_image(301, 7, 1, true, 21);
    // How the text of a plain bitmap is laid out. The pixels are the same in each layout, so only
    // the white space can make a result differ.
    struct Layout {
        const char* name;
        const char* between;  // after each pixel but a row's last
        const char* row_start;
        int line;  // pixels a line, or 0 for a line a row
    };
    // Lines of 35 pixels do not divide a row of 301: it takes eight full lines and one of 21, so a
    // line break also falls inside rows, in the place of the space.
    const Layout layouts[] = {
        {"digits run together", "", "", 0},
        {"single spaces, a line a row", " ", "", 0},
        {"single spaces, rows shifted by a byte", " ", " ", 0},
        {"single spaces in lines of 35 pixels", " ", "", 35},
        {"two spaces", "  ", "", 0},
    };
    for (const Layout& layout : layouts) {
        std::string text = "P1\n301 7\n";
        for (int y = 0; y < image.rows; ++y) {
            text += layout.row_start;
            for (int x = 0; x < image.cols; ++x) {
                // White, sample 1, is written as the digit 0, and black as 1, as bitmaps have it.
                text += image.pixels[size_t(y) * 301 + size_t(x)].r ? "0" : "1";
                bool last = x + 1 == image.cols;
                // True after pixel 35, 70 and so on; line is tested first, because 0 would
                // otherwise be a divisor.
                bool line_end = layout.line > 0 && (x + 1) % layout.line == 0;
                // A row's last pixel gets a line break in every layout, so the text between pixels
                // never follows it.
                text += last || line_end ? "\n" : layout.between;
            }
        }
        EXPECT_EQ(read_bytes(text).pixels, image.pixels) << layout.name;
    }
}

// A raw row of this width is 262501 bytes, the last of which holds a single pixel; a plain row
// takes at least one byte for each of its 2100001 pixels.
TEST(Reader, ReadsBitmapRowsWiderThanAReadBlock)
{
    for (char magic : {'1', '4'}) {
        TestImage image = random_image(2100001, 2, 1, true, 99);
        TestImage read = read_bytes(encode_image(image, magic));
        ASSERT_EQ(read.pixels, image.pixels) << "P" << magic;
    }
}

// A plain pixmap of image's samples, one row a line, and where each sample
// starts in it.
std::string plain_of(const TestImage& image, std::vector<size_t>* starts)
{
    // The header is left without its line break, because the loop puts one separator before every
    // sample, a line break at a row's start and a space elsewhere. So starts[k] - 1 is a separator
    // for each k, which the test below relies on when it works out a sample's length.
    std::string text = "P3\n" + std::to_string(image.cols) + " " + std::to_string(image.rows) +
                       "\n" + std::to_string(image.maxval);
    size_t per_row = size_t(image.cols) * 3;
    for (size_t i = 0; i < per_row * size_t(image.rows); ++i) {
        // Three samples in turn come from one pixel: samples 3, 4 and 5 are the red, green and
        // blue of pixel 1.
        const Sample3& p = image.pixels[i / 3];
        uint32_t value = i % 3 == 0 ? p.r : i % 3 == 1 ? p.g : p.b;
        text += i % per_row == 0 ? "\n" : " ";
        starts->push_back(text.size());
        text += std::to_string(value);
    }
    // The final line break gives the last sample a separator after it as well, so its length is
    // found as the others' are.
    return text + "\n";
}

// Long rasters are read many samples at a time until something unusual
// turns up. Unusual text is put at each of the first samples of a long
// raster, and at every seventh later on, so that it meets every place in a
// 64-byte window: with every text kernel, and with the careful reader
// alone, the pixels must be those that a sample-by-sample reading gives, or
// the report must name the fault's row and column.
TEST(Reader, ReadsOrReportsUnusualPlainTextAnywhereInALongRaster)
{
    // 50 columns of 3 samples make 150 samples a row and 600 in all, the numbers that the loop and
    // the positions below are built on. A change of size must change them too.
    TestImage image = random_image(50, 4, 255, false, 7);
    std::vector<size_t> starts;
    std::string text = plain_of(image, &starts);
    std::vector<const TextKernel*> kernels = kernels_under_test();
    // Added to the list so that the slow path meets the same texts as the kernels, and cannot
    // differ from them unnoticed.
    kernels.push_back(&careful_reader_alone);
    for (const TextKernel* kernel : kernels) {
        // A kernel built for instructions that this processor lacks would end the whole test
        // program, so it is passed over.
        if (!processor_runs(*kernel))
            continue;
        // Takes samples 0 to 200 one by one, then 207, 214 and so on. As 200 + 57 * 7 is 599, the
        // last sample of the raster is among them, which the case of text after the image needs.
        for (size_t k = 0; k < 600; k += k < 200 ? 1 : 7) {
            // Rows and columns count from 1, and a column is a pixel, not a sample: sample 200 is
            // in row 2, and 50 / 3 + 1 gives column 17.
            std::string where = "row " + std::to_string(k / 150 + 1) + ", column " +
                                std::to_string(k % 150 / 3 + 1);
            // From this sample's start to the next one's, less the separator between them. The
            // last sample has no next one and is measured to the end of the text, less its line
            // break.
            size_t length = (k + 1 < starts.size() ? starts[k + 1] : text.size()) - starts[k] - 1;
            for (const UnusualText& unusual : unusual_texts(255)) {
                std::string changed = with_unusual(text, starts[k], length, unusual);
                std::string what = std::string(kernel->name) + ": sample " + std::to_string(k) +
                                   " as '" + changed.substr(starts[k] - 1, 16) + "'";
                // What sticks to the image's last sample is the next image's.
                bool after_the_image = k + 1 == starts.size() && !unusual.after.empty();
                // An empty report marks text that is unusual but valid, which must leave the
                // pixels as they were.
                if (unusual.report.empty() || after_the_image) {
                    ASSERT_EQ(with_kernel(*kernel, [&] { return read_bytes(changed); }).pixels,
                              image.pixels)
                        << what;
                } else {
                    // The report in the table stops before the position, which is added here, so
                    // one entry serves for every sample.
                    ASSERT_EQ(failure_report([&] {
                                  with_kernel(*kernel, [&] { return read_bytes(changed); });
                              }),
                              unusual.report + where)
                        << what;
                }
            }
        }
    }
}

// Zero times gives an empty string.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// One input and the whole report that it must give. The text is compared in full, and an input
// that reads without a failure gives an empty report, so it fails its case too.
struct BadInput {
    const char* name;
    std::string bytes;
    std::string report;
};

// Each report must name the first fault and its place, with rows and columns counted from 1.
// Garbage stuck to a sample counts at that sample's column, not the next: "5x 6" is a fault in
// column 1.
TEST(Reader, RejectsBadInputWithOneClearReport)
{
    // Many cases sit just past a limit: width 2147483648, maxval 65536, and the raw samples 0x65 =
    // 101 over 100 and 0x03 0xe9 = 1001 over 1000. Plain values up to 655359 are reported in full,
    // and 6553590, a digit longer, only as over 65535. Cut rasters name the row that lacks data:
    // at 9 columns a raw bitmap row takes 2 bytes, so 2 bytes fill row 1 and the data ends in row
    // 2.
    const BadInput cases[] = {
        {"empty", "", "the input is empty"},
        {"unknown magic", "P8 1 1 255\n",
         "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)"},
        {"text", "hello",
         "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)"},
        {"white space and comments alone", "\n# no image\n \t",
         "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)"},
        {"text after white space", "\n\nhello",
         "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)"},
        {"another image format", "GIF89a",
         "the input is a GIF image, not a PBM, PGM, PPM or PAM image: convert it to PPM first, for "
         "example convert FILE -coalesce ppm:- | imagestream -all ..."},
        {"width not a number", "P6 x 1 255\n", "bad header: the width is not a number"},
        {"negative height", "P6 1 -1 255\n", "bad header: the height is not a number"},
        {"missing height", "P6 1", "bad header: the input ends before the height"},
        {"missing maxval", "P6 1 1 # no maxval", "bad header: the input ends before the maxval"},
        {"width beyond 32 bits", "P6 2147483648 1 255\n",
         "bad header: the width is larger than 2147483647"},
        {"height far beyond", "P5 1 99999999999999999999 255\n",
         "bad header: the height is larger than 2147483647"},
        {"maxval 0", "P6 1 1 0\n", "bad header: the maxval is 0; it must be 1 to 65535"},
        {"rows without columns", "P6 0 2147483647 255\n",
         "bad header: the width is 0 but the height is 2147483647"},
        {"maxval too large", "P6 1 1 65536\n", "bad header: the maxval is larger than 65535"},
        {"no white space after the header", "P6 1 1 255x",
         "bad header: no white space between the header and the image data"},
        {"no white space after a plain header", "P2 1 1 255\x18 7",
         "bad header: no white space between the header and the image data"},
        {"no white space after a plain bitmap's header", "P1 1 1x 1",
         "bad header: no white space between the header and the image data"},
        {"raw 8-bit sample above maxval", std::string("P5 2 1 100\n\x10\x65", 13),
         "sample value 101 is above the maxval 100 in row 1, column 2"},
        {"raw 16-bit sample above maxval", std::string("P6 1 1 1000\n\x03\xe9\0\0\0\0", 18),
         "sample value 1001 is above the maxval 1000 in row 1, column 1"},
        {"plain sample above maxval", "P2 2 2 100\n5 6\n7 101\n",
         "sample value 101 is above the maxval 100 in row 2, column 2"},
        {"plain sample of many digits", "P3 1 1 255\n1 2 99999999999999999999\n",
         "sample value over 65535 is above the maxval 255 in row 1, column 1"},
        {"plain sample just past the largest maxval", "P2 3 1 65535\n1 65536 3\n",
         "sample value 65536 is above the maxval 65535 in row 1, column 2"},
        {"plain sample of six digits", "P2 1 1 255\n655359\n",
         "sample value 655359 is above the maxval 255 in row 1, column 1"},
        {"plain sample of seven digits", "P2 1 1 255\n6553590\n",
         "sample value over 65535 is above the maxval 255 in row 1, column 1"},
        {"garbage in plain data", "P2 2 1 100\n5 x\n",
         "bad character 'x' in the image data, row 1, column 2"},
        {"garbage stuck to a plain sample", "P2 2 1 100\n5x 6\n",
         "bad character 'x' in the image data, row 1, column 1"},
        {"garbage stuck to a row's last sample", "P2 1 2 100\n5x 6\n",
         "bad character 'x' in the image data, row 1, column 1"},
        {"garbage stuck to the last sample but one", "P3 1 1 255\n1 2x 3\n",
         "bad character 'x' in the image data, row 1, column 1"},
        {"a negative plain sample", "P3 1 1 255\n1 -2 3\n",
         "bad character '-' in the image data, row 1, column 1"},
        {"plain bitmap digit other than 0 or 1", "P1 2 1\n0 2\n",
         "bad character '2' in the image data, row 1, column 2"},
        {"control byte in plain data", "P2 1 1 9\n\x01",
         "bad byte 0x01 in the image data, row 1, column 1"},
        {"a quote in plain data", "P2 1 1 9\n'",
         "bad byte 0x27 in the image data, row 1, column 1"},
        {"raw raster cut short", std::string("P6 2 2 255\n\1\2\3\4\5\6\7\10\11", 20),
         "the image data ends early, in row 2 of 2"},
        {"raw 16-bit sample cut in half", std::string("P5 1 1 65535\n\x01", 14),
         "the image data ends early, in row 1 of 1"},
        {"plain raster cut short", "P3 2 1 255\n1 2 3 4",
         "the image data ends early, in row 1 of 1"},
        {"raw bitmap cut short", "P4 9 3 \x01\x02", "the image data ends early, in row 2 of 3"},
    };
    // The report is compared outside the lambda, so a failure of one input unwinds no further than
    // failure_report and the loop goes on.
    for (const BadInput& c : cases)
        EXPECT_EQ(failure_report([&] { read_bytes(c.bytes); }), c.report) << c.name;
}

// Gives 0 in even columns and 1 in odd ones. Both fit the smallest maxval used, 1 for
// BLACKANDWHITE_ALPHA, so an alpha sample is never the cause of a range report here.
uint32_t alpha_of(int x, int y)
{
    return uint32_t(x + 2 * y) % 2;
}

// Every tuple type, at both sample sizes, comes in as the gray or colour
// pixels it holds, its alpha samples dropped.
TEST(Reader, ReadsPamImagesOfEveryTupleType)
{
    struct Case {
        const char* tuple_type;
        int depth;
        uint32_t maxval;
    };
    // With an empty tuple type the depth alone decides: 1 is gray, 2 gray with alpha, 3 colour and
    // 4 colour with alpha. A tuple type that is not known, as HEIGHTMAP, is still read at depth 1.
    // Maxvals above 255 give the two-byte samples.
    const Case cases[] = {
        {"BLACKANDWHITE", 1, 1},
        {"GRAYSCALE", 1, 255},
        {"GRAYSCALE", 1, 4000},
        {"RGB", 3, 255},
        {"RGB", 3, 65535},
        {"BLACKANDWHITE_ALPHA", 2, 1},
        {"GRAYSCALE_ALPHA", 2, 1000},
        {"RGB_ALPHA", 4, 255},
        {"RGB_ALPHA", 4, 300},
        {"", 1, 77},
        {"", 3, 77},
        {"", 2, 300},  // without a tuple type, depth 2 and 4 have alpha
        {"", 4, 255},
        {"HEIGHTMAP", 1, 9},
    };
    unsigned seed = 60;
    for (const Case& c : cases) {
        // Depths 1 and 2 hold one gray sample, with or without alpha, so the expected image must
        // be gray for them or it could not match after encoding.
        TestImage image = random_image(43, 5, c.maxval, c.depth < 3, seed++);
        std::string bytes = encode_pam(image, c.depth, c.tuple_type, alpha_of);
        TestImage read = read_bytes(bytes);
        EXPECT_EQ(read.cols, 43) << c.tuple_type;
        EXPECT_EQ(read.maxval, c.maxval) << c.tuple_type;
        EXPECT_EQ(read.pixels, image.pixels) << c.tuple_type << " maxval " << c.maxval;
    }
    // Comments, blank lines and white space around the values.
    std::string spaced = "P7\n# made by hand\n\nWIDTH 2\n  HEIGHT\t1  \nDEPTH 1\nMAXVAL 9\r\n"
                         "#TUPLTYPE RGB\nTUPLTYPE GRAYSCALE\nENDHDR\n\3\4";
    // The two bytes after the ENDHDR line are the samples 3 and 4. The MAXVAL line ends in a
    // carriage return as well, which must count as white space and not as part of the number.
    EXPECT_EQ(read_bytes(spaced).pixels, grays({3, 4}));
}

// A header line is judged as it is met: MAXVAL 0 followed by MAXVAL 255 is reported as a maxval of
// 0, not as a value given twice.
TEST(Reader, RejectsBadPamHeadersWithOneClearReport)
{
    // A valid header whose samples a pixmap cannot hold.
    const std::string unreadable =
        ", which is not read here: only depth 1 or 3, the tuple types BLACKANDWHITE, GRAYSCALE, "
        "RGB and their _ALPHA forms, and depth 2 or 4 without a tuple type are; convert it to RGB "
        "first";
    // Several TUPLTYPE lines are joined with a space: "RGB" and "_ALPHA" become "RGB _ALPHA",
    // which is not the known RGB_ALPHA, and lines of 200 and 60 characters come to 261, over the
    // limit of 256 that neither passes alone. Alpha is dropped only after its range check: \12 is
    // octal for 10, above maxval 9. In the cut raster a row takes 2 * 4 = 8 bytes, so 13 bytes end
    // in row 2.
    const BadInput cases[] = {
        {"no line break after the magic", "P7WIDTH 1",
         "bad header: no white space after the magic number P7"},
        {"no ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\n", "bad header: the input ends before ENDHDR"},
        {"no depth", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\n",
         "bad header: the PAM header has no DEPTH"},
        {"a depth that does not fit the tuple type",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         "bad header: the tuple type RGB has depth 3, not 4"},
        {"an unknown tuple type of depth 2",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE COMPLEX\nENDHDR\n",
         "the input is a PAM of tuple type COMPLEX and depth 2" + unreadable},
        {"no tuple type and depth 5", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n",
         "the input is a PAM of no tuple type and depth 5" + unreadable},
        {"an invalid value given again", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 0\nMAXVAL 255\n",
         "bad header: the maxval is 0; it must be 1 to 65535"},
        {"a value given twice", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nMAXVAL 255\n",
         "bad header: the PAM header gives MAXVAL twice"},
        {"a width given twice", "P7\nWIDTH 2\nHEIGHT 1\nWIDTH 2\n",
         "bad header: the PAM header gives WIDTH twice"},
        {"tuple types of several lines, joined",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB \nTUPLTYPE\t_ALPHA\nENDHDR\n",
         "the input is a PAM of tuple type RGB _ALPHA and depth 2" + unreadable},
        {"a tuple type past any real one",
         "P7\nTUPLTYPE " + std::string(200, 'A') + "\nTUPLTYPE " + std::string(60, 'B') + "\n",
         "bad header: the tuple type is longer than 256 characters"},
        {"an unknown header line", "P7\nWIDTH 1\nCOLOURS 3\n",
         "bad header: 'COLOURS' is not a PAM header line"},
        {"a width that is no number", "P7\nWIDTH one\n", "bad header: the width is not a number"},
        {"more after a number", "P7\nWIDTH 1 2\n", "bad header: the width is not a number"},
        {"a number on the next line", "P7\nWIDTH\n1\n", "bad header: the width is not a number"},
        {"maxval 0", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 0\nENDHDR\n",
         "bad header: the maxval is 0; it must be 1 to 65535"},
        {"ENDHDR with more on its line", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nENDHDR x\n",
         "bad header: ENDHDR is not alone on its line"},
        {"an alpha sample above maxval",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 9\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\1\2\3\12",
         "sample value 10 is above the maxval 9 in row 1, column 2"},
        {"a raster cut short",
         "P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n1234567812345",
         "the image data ends early, in row 2 of 2"},
    };
    for (const BadInput& c : cases)
        EXPECT_EQ(failure_report([&] { read_bytes(c.bytes); }), c.report) << c.name;
}

// Images of other formats, given by mistake, are named by the bytes they
// start with.
TEST(Reader, NamesTheImageFormatsItDoesNotRead)
{
    // The bytes of a literal, NULs included.
    auto bytes = [](const auto& literal) { return std::string(literal, sizeof literal - 1); };
    // The PNG entry is made from a bare literal and so ends at its first NUL, which leaves the
    // eight bytes of the signature. The entries made with bytes() keep their NULs. The literal
    // before "ftypavif" is split off because a hex escape takes every hex digit that follows it,
    // and f is one.
    const std::pair<std::string, const char*> cases[] = {
        {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "a PNG"},
        {bytes("\xff\xd8\xff\xe0\0\x10JFIF"), "a JPEG"},
        {bytes("GIF87a\1\0"), "a GIF"},
        {"GIF89a", "a GIF"},
        {bytes("BM\x36\0\0\0"), "a BMP"},
        {bytes("II*\0\x08\0\0\0"), "a TIFF"},
        {bytes("MM\0*"), "a TIFF"},
        {bytes("RIFF\x24\0\0\0WEBPVP8 "), "a WebP"},
        {bytes("qoif\0\0\0\1"), "a QOI"},
        {bytes("\0\0\0\x1c"
               "ftypavif"),
         "an AVIF"},
        {bytes("\0\0\1\0\1\0"), "an ICO"},
        {"PF\n3 2\n-1.0\n", "a PFM (floating-point)"},
        {"Ph\n3 2\n-1.0\n", "a PHM (half-float)"},
    };
    // Those that ImageMagick's convert reads everywhere come with its
    // command, an animation's with -coalesce and -all.
    const std::string still = ", for example convert FILE ppm:- | imagestream ...";
    const std::string animation = ", for example convert FILE -coalesce ppm:- | imagestream -all ...";
    for (const std::pair<std::string, const char*>& c : cases) {
        std::string name = c.second;
        // A GIF may hold several frames, so its command differs from that of the still formats;
        // names outside both groups must be reported with no command at all.
        std::string command = name == "a GIF" ? animation
                              : name == "a PNG" || name == "a JPEG" || name == "a BMP" ||
                                      name == "a TIFF"
                                  ? still
                                  : "";
        EXPECT_EQ(failure_report([&] { read_bytes(c.first); }),
                  "the input is " + name +
                      " image, not a PBM, PGM, PPM or PAM image: convert it to PPM first" + command)
            << c.second;
    }
    // Compressed images, and text with a byte-order mark, are named with
    // what to do first.
    const std::pair<std::string, std::string> first_steps[] = {
        {bytes("\x1f\x8b\x08\0"), "gzip-compressed: decompress it first, for example zcat FILE"},
        {bytes("\xfd"
               "7zXZ\0\0"),
         "xz-compressed: decompress it first, for example xzcat FILE"},
        {bytes("\x28\xb5\x2f\xfd\x24"),
         "zstd-compressed: decompress it first, for example zstdcat FILE"},
        {"BZh91AY&SY", "bzip2-compressed: decompress it first, for example bzcat FILE"},
    };
    // The table holds the report only up to the command's file name; the pipe into the program,
    // the same for all, is added here.
    for (const std::pair<std::string, std::string>& c : first_steps)
        EXPECT_EQ(failure_report([&] { read_bytes(c.first); }),
                  "the input is " + c.second + " | imagestream ...");
    // tail -c +4 prints from the fourth byte on, which drops exactly the three bytes of the mark.
    EXPECT_EQ(failure_report([&] { read_bytes("\xef\xbb\xbfP3 1 1 9 1 2 3"); }),
              "the input starts with a UTF-8 byte-order mark, which no PBM, PGM, PPM or PAM image "
              "has: remove its first three bytes, for example tail -c +4 FILE | imagestream ...");
    // A later image of a stream: a command for the whole input would undo
    // the images before it, so none is given.
    const std::pair<std::string, std::string> later[] = {
        {bytes("\x1f\x8b\x08\0"), "is gzip-compressed, which no PBM, PGM, PPM or PAM image is"},
        {"\xef\xbb\xbfP3 1 1 9 1 2 3",
         "starts with a UTF-8 byte-order mark, which no PBM, PGM, PPM or PAM image has"},
    };
    // A valid one-pixel image goes first, so the bytes in question are met as image 2. This needs
    // read_all_bytes, since read_bytes takes the first image alone.
    for (const std::pair<std::string, std::string>& c : later)
        EXPECT_EQ(failure_report([&] { read_all_bytes("P3 1 1 9 1 2 3\n" + c.first); }),
                  "image 2 of the input " + c.second +
                      ": the images before it are read, but it cannot be")
            << c.second;
    // Neither the family nor a format that it names, even where a longer
    // input could have been one: at the end, what there is decides.
    for (std::string other : {bytes("RIFF\x24\0\0\0WAVEfmt "), std::string("GIF8"),
                              std::string("P"), std::string("PF"), bytes("\0\0\0")})
        EXPECT_EQ(failure_report([&] { read_bytes(other); }),
                  "the input is not a PBM, PGM, PPM or PAM image (no magic number P1 to P7)")
            << other;
}

// Each stream has a reader state of its own: reading two in turn, a row of
// each, reads each as if it were alone.
TEST(Reader, ReadsTwoStreamsInTurn)
{
    // The two streams differ in width, form and sample size, so a state that leaked from one to
    // the other would show in the pixels.
    TestImage plain = random_image(300, 40, 255, false, 70);
    TestImage raw = random_image(301, 40, 65535, false, 71);
    std::string bytes[] = {encode_image(plain, '3'), encode_image(raw, '6')};
    FILE* first = stream_over(bytes[0]);
    FILE* second = stream_over(bytes[1]);
    int cols[2], rows[2], format[2];
    pixval maxval[2];
    ppm_readppminit(first, &cols[0], &rows[0], &maxval[0], &format[0]);
    ppm_readppminit(second, &cols[1], &rows[1], &maxval[1], &format[1]);
    // As wide as the wider image, 301; a row of the first fills 300 of it, and the copy below
    // stops at cols[k].
    std::vector<pixel> row(301);
    std::vector<Sample3> read[2];
    for (int y = 0; y < 40; ++y) {
        // Changes stream after every row, so each reader is left with data read ahead while the
        // other one works.
        for (int k = 0; k < 2; ++k) {
            ppm_readppmrow(k == 0 ? first : second, row.data(), cols[k], maxval[k], format[k]);
            for (int x = 0; x < cols[k]; ++x)
                read[k].push_back(Sample3{row[size_t(x)].r, row[size_t(x)].g, row[size_t(x)].b});
        }
    }
    pm_close(first);
    pm_close(second);
    EXPECT_EQ(read[0], plain.pixels);
    EXPECT_EQ(read[1], raw.pixels);
}

// What follows an image is the next one's, whatever the reader read ahead;
// white space may stand between them and after the last.
TEST(Reader, ReadsImageAfterImageFromOneStream)
{
    // The reader is called directly here, outside failure_report, so the test sets the failure
    // handler itself before the first read.
    pm_setfailurehandler(unwind_with_report);
    TestImage images[] = {random_image(700, 30, 9, true, 72), random_image(33, 7, 65535, false, 73),
                          random_image(5, 2, 1, true, 74)};
    // Comments and blank lines stand after the plain image and after the raw pixmap, but the raw
    // bitmap is followed at once by the next magic number. A raw image's size says where it ends,
    // so it needs no separator: at 5 columns the bitmap is one byte for each of its 2 rows.
    std::string bytes = encode_image(images[0], '2') + "# after a plain raster\n" +
                        encode_image(images[1], '6') + "\n# between\n\n" +
                        encode_image(images[2], '4') + encode_image(images[0], '5') + "\n# end\n";
    FILE* file = stream_over(bytes);
    imagestream_run.all_images = true;  // as -all sets it
    bool more = true;
    // The first image comes twice, plain at the start and raw at the end, so the order here must
    // follow the order of the encoded bytes above.
    for (const TestImage& image : {images[0], images[1], images[2], images[0]}) {
        // Stops before a header is asked of a stream that has already reported its end.
        ASSERT_TRUE(more);
        TestImage read;
        int format;
        ppm_readppminit(file, &read.cols, &read.rows, &read.maxval, &format);
        std::vector<pixel> row(size_t(read.cols));
        for (int y = 0; y < read.rows; ++y) {
            ppm_readppmrow(file, row.data(), read.cols, read.maxval, format);
            for (const pixel& p : row)
                read.pixels.push_back(Sample3{p.r, p.g, p.b});
        }
        EXPECT_EQ(read.pixels, image.pixels) << read.cols << "x" << read.rows;
        // Asked only after the image's last row, when the reader stands at whatever follows the
        // raster.
        more = ppm_nextimage(file);
    }
    imagestream_run.all_images = false;
    // After the fourth image only white space and a comment are left, which must count as the end
    // and not as a bad image.
    EXPECT_FALSE(more);
    pm_close(file);
}

#ifndef _WIN32
// A file that grows while it is read, as a recording does, is not taken for
// one too short to hold its next image: the size seen when the stream was
// first looked at is looked at again before such a report.
TEST(Reader, ReadsAnImageAddedToTheFileAfterTheStreamWasLookedAt)
{
    // The order of steps is the test: the first image is read while the file holds nothing else,
    // so the size seen then is too small for both, and the second is added only afterwards.
    pm_setfailurehandler(unwind_with_report);
    TestImage first = random_image(40, 3, 255, false, 90), second = random_image(50, 4, 255, false, 91);
    std::string first_bytes = encode_image(first, '6'), second_bytes = encode_image(second, '6');
    // A real file and not a stream over a string: the test needs a size that can grow and a
    // descriptor to write to.
    FILE* file = file_holding(first_bytes);
    imagestream_run.all_images = true;  // as -all sets it
    std::vector<TestImage> read(2);
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            // Written past the end, where the reader has not been.
            ASSERT_EQ(pwrite(fileno(file), second_bytes.data(), second_bytes.size(),
                             off_t(first_bytes.size())),
                      ssize_t(second_bytes.size()));
            // Must come after the write: before it the file ends with the first image, and there
            // would be no next one to find.
            ASSERT_TRUE(ppm_nextimage(file));
        }
        // Catches a report that the data ends early as text, so the check below can show it
        // together with the image's number.
        std::string report = failure_report([&] {
            int format;
            ppm_readppminit(file, &read[k].cols, &read[k].rows, &read[k].maxval, &format);
            std::vector<pixel> row(size_t(read[k].cols));
            for (int y = 0; y < read[k].rows; ++y) {
                ppm_readppmrow(file, row.data(), read[k].cols, read[k].maxval, format);
                for (const pixel& p : row)
                    read[k].pixels.push_back(Sample3{p.r, p.g, p.b});
            }
        });
        EXPECT_EQ(report, "") << "image " << k + 1;
    }
    imagestream_run.all_images = false;
    EXPECT_EQ(read[0].pixels, first.pixels);
    EXPECT_EQ(read[1].pixels, second.pixels);
    pm_close(file);
}
#endif

// A plain image's last sample may end where the next image's magic number
// starts, as a plain bitmap's last pixel may; from a file or a stream alike.
TEST(Reader, TakesTheNextImageRightAfterAPlainImagesLastSample)
{
    // Each inner list is one image. Gray ones give one value a pixel; the pixmaps and the bitmap
    // give three. In the last case the bitmap's digits 0 and 1 become white, {1, 1, 1}, and black,
    // {0, 0, 0}, and both the sample 2 before it and its own last digit touch the next magic
    // number.
    const std::pair<std::string, std::vector<std::vector<uint32_t>>> cases[] = {
        {"P2 2 1 255 7 9P2 1 1 255 8", {{7, 9}, {8}}},
        {"P3 1 1 255 1 2 3P3 1 1 255 4 5 6", {{1, 2, 3}, {4, 5, 6}}},
        {"P2 1 2 9 1\n2P1 2 1 01P2 1 1 9 3", {{1, 2}, {1, 1, 1, 0, 0, 0}, {3}}},
    };
    pm_setfailurehandler(unwind_with_report);
    for (const auto& [bytes, samples] : cases) {
        // Both are opened before the first pass, and each pass takes over its own one.
        for (FILE* file : {stream_over(bytes), file_holding(bytes)}) {
            // Set again for each stream and cleared by the destructor, also when a failed read
            // unwinds. The stream is closed first, being declared after it.
            struct AllImages {
                AllImages() { imagestream_run.all_images = true; }
                ~AllImages() { imagestream_run.all_images = false; }
            } all;
            std::unique_ptr<FILE, ClosingStream> closing(file);
            for (size_t image = 0; image < samples.size(); ++image) {
                int cols, rows, format;
                pixval maxval;
                ppm_readppminit(file, &cols, &rows, &maxval, &format);
                std::vector<pixel> row(static_cast<size_t>(cols));
                std::vector<uint32_t> read;
                for (int y = 0; y < rows; ++y) {
                    ppm_readppmrow(file, row.data(), cols, maxval, format);
                    for (const pixel& p : row) {
                        read.push_back(p.r);
                        // Tells from the length of the expected list whether all three samples are
                        // compared: for a 2 by 1 image, 6 values mean three a pixel and 2 mean red
                        // alone.
                        if (samples[image].size() == size_t(cols * rows) * 3) {
                            read.push_back(p.g);
                            read.push_back(p.b);
                        }
                    }
                }
                EXPECT_EQ(read, samples[image]) << bytes << ", image " << image + 1;
                // True after each image but the last. The call also moves the stream on to the
                // next image, so it must be made once in each pass.
                EXPECT_EQ(ppm_nextimage(file), image + 1 < samples.size()) << bytes;
            }
        }
    }
}

#ifndef _WIN32
// The number of descriptors that the process holds open.
int open_descriptors()
{
    // Looks at descriptors 0 to 1023 only, so one above that range would not be counted. The count
    // serves for comparing before and after, not as a number of its own.
    int count = 0;
    for (int descriptor = 0; descriptor < 1024; ++descriptor)
        count += is_open_descriptor(descriptor) ? 1 : 0;
    return count;
}

// A look into a pipe or a socket copies what it holds and leaves it there,
// with nothing of its own left open; it says when the writer has closed.
TEST(Platform, PeeksIntoPipesAndSocketsWithoutTakingAnything)
{
    // Both kinds are set up so that ends[1] is written to and ends[0] looked into, and the steps
    // after that are the same.
    for (bool socket : {false, true}) {
        int ends[2];
        ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0);
        ASSERT_EQ(write(ends[1], "P6 1", 4), 4);
        // Counted after the pair is open, so that a difference later can only come from the look
        // itself.
        int before = open_descriptors();
        unsigned char seen[16] = {};
        // Starts as true, the wrong answer for an open writer, so the check below shows that the
        // call did set it.
        bool closed = true;
        // There is room for 16 bytes but only 4 are waiting: the call must give what is there.
        EXPECT_EQ(peek_descriptor(ends[0], seen, sizeof seen, 1000, &closed), 4) << socket;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(seen), 4), "P6 1") << socket;
        EXPECT_FALSE(closed) << socket;
        EXPECT_EQ(open_descriptors(), before) << socket;
        // Closing the writer leaves the 4 bytes in place, so the second look must give them again
        // and only the closed flag may change.
        close(ends[1]);
        EXPECT_EQ(peek_descriptor(ends[0], seen, sizeof seen, 1000, &closed), 4) << socket;
        EXPECT_TRUE(closed) << socket;
        char taken[16] = {};
        // A real read after two looks still gets all 4 bytes, which shows that neither look took
        // any.
        EXPECT_EQ(read(ends[0], taken, sizeof taken), 4) << socket;
        EXPECT_EQ(std::string(taken, 4), "P6 1") << socket;
        close(ends[0]);
    }
}
#endif

// After an image's last token, a comment is no image: the stream ends there.
TEST(Reader, EndsAStreamAtCommentsAfterTheLastImage)
{
    // The three inputs put the comment in different places: after the header of an image with no
    // rows, on a line of its own after the last sample, and stuck to that sample with no line
    // break before the input ends.
    pm_setfailurehandler(unwind_with_report);
    imagestream_run.all_images = true;
    for (std::string bytes :
         {"P2 4 0 255 # no rows\n", "P2 1 1 255\n7\n# end\n", "P2 1 1 255\n7#"}) {
        FILE* file = stream_over(bytes);
        TestImage image;
        int format;
        ppm_readppminit(file, &image.cols, &image.rows, &image.maxval, &format);
        std::vector<pixel> row(size_t(image.cols));
        // Does not run for the image of no rows, so there ppm_nextimage is called straight after
        // the header.
        for (int y = 0; y < image.rows; ++y)
            ppm_readppmrow(file, row.data(), image.cols, image.maxval, format);
        EXPECT_FALSE(ppm_nextimage(file)) << bytes;
        pm_close(file);
    }
    imagestream_run.all_images = false;
}

// The inputs are opened as files, whose size can be compared with what the header claims. In the
// last case the raster is 1100 * 2 + 2 = 2202 bytes, too few for 3000 * 2 samples; the report must
// still name the value 10 in column 1101, because that fault comes before the end of the data.
TEST(Reader, RejectsAWidthTheFileCannotHoldBeforeAnyRowIsRead)
{
    // Read as a file, the header alone fails, with the first fault in what
    // the file holds: no row buffer is ever needed.
    const BadInput cases[] = {
        {"widest raw pixmap", "P6 2147483647 1 255\n\1\2\3",
         "the image data ends early, in row 1 of 1"},
        {"widest plain bitmap", "P1 2147483647 5\n0 1", "the image data ends early, in row 1 of 5"},
        {"a fault before the end", "P1 2147483647 5\n0 1 2",
         "bad character '2' in the image data, row 1, column 3"},
        {"a fault past the first part of the row", "P2 3000 2 9\n" + repeated("1 ", 1100) + "10",
         "sample value 10 is above the maxval 9 in row 1, column 1101"},
    };
    // read_header asks for no row, so each report here comes from ppm_readppminit.
    for (const BadInput& c : cases)
        EXPECT_EQ(failure_report([&] { read_header(file_holding(c.bytes)); }), c.report) << c.name;
}

TEST(RowStorage, ReportsRowsThatCannotBeAllocated)
{
    // 2147483647 * 2^30 is 2305843008139952128, which a 64-bit size can hold, so the product is
    // valid and it is the allocation that fails; the report can give the byte count.
    EXPECT_EQ(
        failure_report([] { pm_allocrow(2147483647, size_t(1) << 30); }),
        "out of memory: cannot allocate a row of 2147483647 elements (2305843008139952128 bytes)");
    // Here the product does not fit in a size_t. It has to be caught before the allocation, since
    // a wrapped product could ask for a small buffer that then passes for a large one, and the
    // report gives no byte count.
    EXPECT_EQ(failure_report([] { pm_allocrow(2147483647, SIZE_MAX / 2); }),
              "cannot allocate a row of 2147483647 elements: too large");
}

// An image may have no columns, so a row of zero elements must not look like a failed allocation.
TEST(RowStorage, AnEmptyRowIsAValidBuffer)
{
    // The pointer has no element behind it to read or write, but it is still given back with
    // pm_freerow.
    void* row = pm_allocrow(0, sizeof(pixel));
    EXPECT_NE(row, nullptr);
    pm_freerow(row);
}

}  // namespace

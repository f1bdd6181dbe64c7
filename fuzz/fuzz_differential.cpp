// Holds the library's reader and writers to the reference reader beside the
// tests, on arbitrary bytes:
//
// - The library's reader and the reference read the input; both must find
//   the same header and the same pixels in every row, and where the input is
//   bad, both must fail in the same row (the library's report names it).
// - The rows read are written by the library's raw and plain writers and
//   read back by the reference, which must find the same pixels. The plain
//   text must keep its form: decimal samples separated by single spaces,
//   each row starting on a new line, no line longer than 70 characters.
//
// - Every text kernel that the processor runs, and the AVX-512 one on
//   portable forms of its instructions, reads the input as the careful
//   reader alone does: the same pixels, row by row, and the same report.
//   Where the environment variable FUZZ_KERNEL names one of them, that one
//   alone is compared, and the reference check runs with it too.
//
// Even-sized inputs arrive as a regular file, odd-sized ones as a stream
// whose size is unknown, as a pipe's is. Any disagreement aborts.
#include "failure_report.h"
#include "imagestream.h"
#include "kernels/kernels.h"
#include "kernels_under_test.h"
#include "memory_file.h"
#include "raster.h"
#include "reference_reader.h"
#include "run.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The most pixels whose rows are also written and read back.
constexpr size_t WRITTEN_PIXELS = 1 << 18;

[[noreturn]] void disagree(const char* what, const std::string& detail = "")
{
    fprintf(stderr, "disagreement: %s %s\n", what, detail.c_str());
    abort();
}

// Whether text from at on is digits, and nothing else.
bool digits_alone(const std::string& text, size_t at)
{
    if (at >= text.size())
        return false;
    for (; at < text.size(); ++at)
        if (text[at] < '0' || text[at] > '9')
            return false;
    return true;
}

// The row, counted from 0, that a report names at its end ("in row 3 of
// 9", "row 3, column 1"); -1 when it names none. Only the end counts: a
// report may quote the input (a PAM's tuple type) before it.
int row_named(const std::string& report)
{
    size_t at = report.rfind("row ");
    if (at == std::string::npos)
        return -1;
    size_t digits_end = report.find_first_not_of("0123456789", at + 4);
    if (digits_end == at + 4 || digits_end == std::string::npos)
        return -1;
    std::string after = report.substr(digits_end);
    bool of = after.compare(0, 4, " of ") == 0 && digits_alone(after, 4);
    bool column = after.compare(0, 9, ", column ") == 0 && digits_alone(after, 9);
    if (!of && !column)
        return -1;
    return atoi(report.c_str() + at + 4) - 1;
}

// Reads pixels with the reference until it fails; the row it fails in, or
// -1 if it reads every row.
long long reference_failure_row(ReferenceReader& reference, int from_row)
{
    for (long long row = from_row; row < reference.rows; ++row) {
        for (int column = 0; column < reference.cols; ++column) {
            ReferencePixel pixel;
            if (!reference.read_pixel(&pixel))
                return row;
        }
    }
    return -1;
}

// The layout that the header of each magic but P7 gives its raster.
Layout layout_of_magic(char magic)
{
    const Layout layouts[] = {Layout::PLAIN_BITS, Layout::PLAIN_GRAY, Layout::PLAIN_RGB,
                              Layout::RAW_BITS,   Layout::RAW_GRAY,   Layout::RAW_RGB};
    return layouts[magic - '1'];
}

bool same(const pixel& a, const ReferencePixel& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

std::string written(const std::vector<std::vector<pixel>>& image, int cols, pixval maxval,
                    int plain)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&data, &size);
    ppm_writeppminit(out, cols, int(image.size()), maxval, plain);
    for (const std::vector<pixel>& row : image)
        ppm_writeppmrow(out, row.data(), cols, maxval, plain);
    fclose(out);
    std::string bytes(data, size);
    free(data);
    return bytes;
}

// Whether the plain text after its header holds rows of 3 * cols decimal
// samples, separated by single spaces, each row starting on a line of its
// own, and no line longer than 70 characters.
bool keeps_plain_form(const std::string& text, int cols, size_t rows)
{
    size_t at = 0;
    for (int line_ends = 0; line_ends < 3; ++line_ends) {
        at = text.find('\n', at);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    for (size_t row = 0; row < rows; ++row) {
        long long samples = 0;
        do {
            size_t end = text.find('\n', at);
            if (end == std::string::npos || end - at > 70)
                return false;
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.empty())
                break;
            bool after_space = true;
            for (char c : line) {
                if (c == ' ') {
                    if (after_space)
                        return false;
                    after_space = true;
                } else if (c >= '0' && c <= '9') {
                    samples += after_space;
                    after_space = false;
                } else {
                    return false;
                }
            }
            if (after_space)
                return false;
        } while (samples < 3LL * cols);
        if (samples != 3LL * cols)
            return false;
    }
    return at == text.size();
}

void check_written(const std::vector<std::vector<pixel>>& image, int cols, pixval maxval)
{
    for (int plain : {0, 1}) {
        std::string bytes = written(image, cols, maxval, plain);
        ReferenceReader reference(bytes);
        if (!reference.read_header() || reference.magic != (plain ? '3' : '6') ||
            reference.cols != cols || reference.rows != int(image.size()) ||
            reference.maxval != maxval)
            disagree("written header", plain ? "plain" : "raw");
        for (const std::vector<pixel>& row : image) {
            for (const pixel& p : row) {
                ReferencePixel back;
                if (!reference.read_pixel(&back) || !same(p, back))
                    disagree("written pixels", plain ? "plain" : "raw");
            }
        }
        if (plain && !keeps_plain_form(bytes, cols, image.size()))
            disagree("plain form");
    }
}

// The kernels to compare: the one FUZZ_KERNEL names, or all that run here.
std::vector<const TextKernel*> kernels_to_compare()
{
    std::vector<const TextKernel*> kernels;
    for (int k = 0; k < text_kernel_count; ++k)
        if (processor_runs(*text_kernels[k]))
            kernels.push_back(text_kernels[k]);
#ifdef IMAGESTREAM_EMULATED_AVX512
    kernels.push_back(&emulated_avx512_text_kernel);
#endif
    const char* named = getenv("FUZZ_KERNEL");
    if (!named)
        return kernels;
    for (const TextKernel* kernel : kernels)
        if (strcmp(kernel->name, named) == 0)
            return {kernel};
    fprintf(stderr, "FUZZ_KERNEL: no kernel %s runs here\n", named);
    abort();
}

FILE* input_over(const std::string& bytes, bool as_file)
{
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    return as_file ? memory_file(data, bytes.size())
                   : fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
}

// Wider rows are the allocator's concern, not the readers': a reading stops
// at an image this wide, as if the input ended there. An input of at most
// 1 MiB completes no wider row, but for a raw bitmap's.
constexpr int WIDEST_ROW = 1 << 20;

// A reading of the whole input as the program does it, with or without
// -all: each image's header, a digest of every pixel, the report that ended
// the reading, if any, and whether it ended in a header; for a file, where
// the reading left it for the next reader.
struct StreamReading {
    std::vector<std::vector<long long>> headers;  // cols, rows, maxval, format
    uint64_t digest = 14695981039346656037u;
    std::string report;
    bool failed_in_header = false;
    long long left_at = -1;

    bool operator==(const StreamReading& o) const
    {
        return headers == o.headers && digest == o.digest && report == o.report &&
               failed_in_header == o.failed_in_header && left_at == o.left_at;
    }
};

// Reads bytes with kernel in use; calls each_header(image, cols, rows,
// maxval, format) after each header and each_row(image, y, row, cols)
// after each row, images counted from 0.
template <typename EachHeader, typename EachRow>
StreamReading read_stream(const TextKernel& kernel, const std::string& bytes, bool as_file,
                          bool all, EachHeader each_header, EachRow each_row)
{
    use_kernel(kernel);
    // Whether another image follows is looked for, as the program does,
    // but not shown.
    imagestream_run.all_images = all;
    imagestream_run.quiet = true;
    FILE* input = input_over(bytes, as_file);
    int watch = as_file ? dup(fileno(input)) : -1;
    StreamReading reading;
    // One row buffer serves every reading, so that a wide one is set up once.
    static std::vector<pixel> row;
    reading.report = failure_report([&] {
        do {
            int cols, rows, format;
            pixval maxval;
            reading.failed_in_header = true;
            ppm_readppminit(input, &cols, &rows, &maxval, &format);
            reading.failed_in_header = false;
            int image = int(reading.headers.size());
            reading.headers.push_back({cols, rows, maxval, format});
            each_header(image, cols, rows, maxval, format);
            if (rows > 0 && cols > WIDEST_ROW)
                return;
            if (rows > 0 && row.size() < size_t(cols))
                row.resize(size_t(cols));
            for (int y = 0; y < rows; ++y) {
                ppm_readppmrow(input, row.data(), cols, maxval, format);
                for (int x = 0; x < cols; ++x)
                    for (pixval sample : {row[size_t(x)].r, row[size_t(x)].g, row[size_t(x)].b})
                        reading.digest = (reading.digest ^ sample) * 1099511628211u;
                each_row(image, y, row.data(), cols);
            }
        } while (ppm_nextimage(input));
    });
    pm_close(input);
    if (watch >= 0) {
        reading.left_at = lseek(watch, 0, SEEK_CUR);
        close(watch);
    }
    imagestream_run.all_images = false;
    return reading;
}

void no_header(int, int, int, pixval, int)
{
}

void no_row(int, int, const pixel*, int)
{
}

// Reads bytes with kernel and with the careful reader alone, whole, and
// aborts where they differ.
void check_kernel(const TextKernel& kernel, const StreamReading& careful, const std::string& bytes,
                  bool as_file, bool all)
{
    StreamReading quick = read_stream(kernel, bytes, as_file, all, no_header, no_row);
    if (!(quick == careful))
        disagree("kernel", std::string(kernel.name) + ": " + quick.report + " | " + careful.report +
                               " | left at " + std::to_string(quick.left_at) + ", not " +
                               std::to_string(careful.left_at));
}

// Reads bytes with kernel and holds every image, every row, the report and
// where the file is left to the reference; the rows of the first image, if
// it is small, are then written and read back.
void check_with_reference(const TextKernel& kernel, const std::string& bytes, bool as_file,
                          bool all)
{
    ReferenceReader reference(bytes);
    std::vector<std::vector<pixel>> first_image;
    int first_cols = 0;
    pixval first_maxval = 0;
    bool keep = false;
    auto each_header = [&](int image, int cols, int rows, pixval maxval, int format) {
        if (image > 0 && !reference.next_image())
            disagree("an image after the last", std::to_string(image));
        if (!reference.read_header() || reference.cols != cols || reference.rows != rows ||
            reference.maxval != maxval ||
            (reference.magic != '7' &&
             layout_of_magic(reference.magic) != layout_of_format(format)))
            disagree("header", std::to_string(image));
        if (image == 0) {
            first_cols = cols;
            first_maxval = maxval;
            keep = size_t(cols) * size_t(rows) <= WRITTEN_PIXELS;
        }
    };
    auto each_row = [&](int image, int y, const pixel* row, int cols) {
        for (int x = 0; x < cols; ++x) {
            ReferencePixel expected;
            if (!reference.read_pixel(&expected) || !same(row[x], expected))
                disagree("pixel",
                         std::to_string(image) + " " + std::to_string(y) + " " + std::to_string(x));
        }
        if (image == 0 && keep)
            first_image.emplace_back(row, row + cols);
    };
    StreamReading reading = read_stream(kernel, bytes, as_file, all, each_header, each_row);

    int images = int(reading.headers.size());
    if (!reading.report.empty() && reading.failed_in_header) {
        // A refused header, or a file too short for the first row of its
        // width, which fails in the header, in row 1.
        int named = row_named(reading.report);
        if (images > 0 && !reference.next_image())
            disagree("a refused image after the last", reading.report);
        bool reference_header = reference.read_header();
        if (named < 0 && reference_header)
            disagree("header refused", reading.report);
        if (named >= 0 && (!reference_header || reference_failure_row(reference, 0) != named))
            disagree("first row", reading.report);
        return;
    }
    if (!reading.report.empty()) {
        int failing = int(reading.headers.back()[1] > 0 ? row_named(reading.report) : -1);
        if (failing < 0 || reference_failure_row(reference, failing) != failing)
            disagree("failing row", reading.report);
        return;
    }
    if (reading.headers.back()[0] > WIDEST_ROW && reading.headers.back()[1] > 0)
        return;
    if (all && reference.next_image())
        disagree("an image not read");
    // A file is left after the image read, or after the last with -all.
    long long end = all ? (long long)bytes.size() : (long long)reference.position();
    if (as_file && reading.left_at != end)
        disagree("left at", std::to_string(reading.left_at) + " " + std::to_string(end));
    if (keep)
        check_written(first_image, first_cols, first_maxval);
}

}  // namespace

// Even sizes come as a file, odd ones as a stream; sizes of 2 and 3 modulo
// 4 are read whole, as -all does, the others an image alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool as_file = size % 2 == 0;
    bool all = size % 4 >= 2;
    static const std::vector<const TextKernel*> kernels = kernels_to_compare();
    StreamReading careful =
        read_stream(careful_reader_alone, bytes, as_file, all, no_header, no_row);
    for (const TextKernel* kernel : kernels)
        check_kernel(*kernel, careful, bytes, as_file, all);
    check_with_reference(*kernels.back(), bytes, as_file, all);
    return 0;
}

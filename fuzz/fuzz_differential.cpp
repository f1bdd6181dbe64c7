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

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The most pixels whose rows are also written and read back.
constexpr size_t WRITTEN_PIXELS = 1 << 18;

[[noreturn]] void disagree(const char* what, const std::string& detail = "")
{
    fprintf(stderr, "disagreement: %s %s\n", what, detail.c_str());
    abort();
}

// The row, counted from 0, that a report names ("in row 3 of 9", "row 3,
// column 1"); -1 when it names none.
int row_named(const std::string& report)
{
    size_t at = report.find("row ");
    if (at == std::string::npos)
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
        if (processor_runs(text_kernels[k]))
            kernels.push_back(&text_kernels[k]);
#ifdef IMAGESTREAM_EMULATED_AVX512
    kernels.push_back(&emulated_avx512);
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

template <typename Call> std::string report_with(const TextKernel& kernel, Call call)
{
    use_kernel(kernel);
    return failure_report(call);
}

// Reads bytes with kernel and with the careful reader alone, row by row in
// turn, and aborts where they differ.
void check_kernel(const TextKernel& kernel, const std::string& bytes, bool as_file)
{
    FILE* quick = input_over(bytes, as_file);
    FILE* careful = input_over(bytes, as_file);
    int cols = 0, rows = 0, format = 0, careful_cols = 0, careful_rows = 0, careful_format = 0;
    pixval maxval = 0, careful_maxval = 0;
    std::string report =
        report_with(kernel, [&] { ppm_readppminit(quick, &cols, &rows, &maxval, &format); });
    std::string careful_report = report_with(careful_reader_alone, [&] {
        ppm_readppminit(careful, &careful_cols, &careful_rows, &careful_maxval, &careful_format);
    });
    if (report != careful_report || cols != careful_cols || rows != careful_rows)
        disagree("kernel header", kernel.name);
    // Rows too wide for memory are the allocator's concern, not the kernels'.
    if (report.empty() && size_t(cols) <= (size_t(1) << 22)) {
        std::vector<pixel> row(static_cast<size_t>(cols)), careful_row(row.size());
        for (int y = 0; y < rows && report.empty(); ++y) {
            report = report_with(kernel,
                                 [&] { ppm_readppmrow(quick, row.data(), cols, maxval, format); });
            careful_report = report_with(careful_reader_alone, [&] {
                ppm_readppmrow(careful, careful_row.data(), cols, maxval, format);
            });
            if (report != careful_report)
                disagree("kernel report",
                         std::string(kernel.name) + ": " + report + " | " + careful_report);
            for (int x = 0; report.empty() && x < cols; ++x)
                if (row[size_t(x)].r != careful_row[size_t(x)].r ||
                    row[size_t(x)].g != careful_row[size_t(x)].g ||
                    row[size_t(x)].b != careful_row[size_t(x)].b)
                    disagree("kernel pixel", std::string(kernel.name) + " " + std::to_string(y) +
                                                 " " + std::to_string(x));
        }
    }
    pm_close(quick);
    pm_close(careful);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool as_file = size % 2 == 0;
    static const std::vector<const TextKernel*> kernels = kernels_to_compare();
    for (const TextKernel* kernel : kernels)
        check_kernel(*kernel, bytes, as_file);
    use_kernel(*kernels.back());
    pm_setfailurehandler(unwind_with_report);
    FILE* input = input_over(bytes, as_file);
    ReferenceReader reference(bytes);
    bool reference_header = reference.read_header();

    int cols = 0, rows = 0, format = 0;
    pixval maxval = 0;
    pixel* row = nullptr;
    std::vector<std::vector<pixel>> image;
    try {
        ppm_readppminit(input, &cols, &rows, &maxval, &format);
    } catch (const ImagestreamFailure& failure) {
        // A file too short for its first row fails here, in row 1.
        int named = row_named(failure.report);
        if (named < 0 && reference_header)
            disagree("header refused", failure.report);
        if (named >= 0 && (!reference_header || reference_failure_row(reference, 0) != named))
            disagree("first row", failure.report);
        pm_close(input);
        return 0;
    }
    if (!reference_header || reference.cols != cols || reference.rows != rows ||
        reference.maxval != maxval ||
        (reference.magic != '7' && layout_of_magic(reference.magic) != layout_of_format(format)))
        disagree("header");

    try {
        row = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    } catch (const ImagestreamFailure&) {
        // A width whose rows cannot be had in memory: nothing to compare.
        pm_close(input);
        return 0;
    }
    bool keep = size_t(cols) * size_t(rows) <= WRITTEN_PIXELS;
    for (int y = 0; y < rows; ++y) {
        try {
            ppm_readppmrow(input, row, cols, maxval, format);
        } catch (const ImagestreamFailure& failure) {
            if (row_named(failure.report) != y || reference_failure_row(reference, y) != y)
                disagree("failing row", failure.report);
            break;
        }
        for (int x = 0; x < cols; ++x) {
            ReferencePixel expected;
            if (!reference.read_pixel(&expected) || !same(row[x], expected))
                disagree("pixel", std::to_string(y) + " " + std::to_string(x));
        }
        if (keep)
            image.emplace_back(row, row + cols);
    }
    pm_freerow(row);
    pm_close(input);
    if (keep)
        check_written(image, cols, maxval);
    return 0;
}

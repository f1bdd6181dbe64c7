// The text kernels' parsing alone: reads a plain image's raster into memory
// and times each kernel reading every row of it from there, as the reader
// asks for rows, the best of 30 passes. With no input or output to wait for,
// a change to a kernel shows apart from the machine's drift, which moves the
// bench's whole runs by a tenth and more.
//
//   parse_timing FILE [KERNEL...]
//
// FILE is a plain PBM, PGM or PPM without comments, as the bench makes them;
// the kernels are every one that the processor runs unless named.
#include "kernels/kernels.h"
#include "text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Raster {
    std::vector<unsigned char> text;  // a space before, and the window's margin after
    char format;                      // '1', '2' or '3'
    size_t width, height;
    pixval maxval;
};

// The header's next number at p, which moves past it.
unsigned long header_number(const std::vector<unsigned char>& file, size_t& p)
{
    while (p < file.size() && is_space(file[p]))
        ++p;
    unsigned long n = 0;
    for (; p < file.size() && is_digit(file[p]); ++p)
        n = 10 * n + (file[p] - '0');
    return n;
}

Raster read_raster(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (file.size() < 3 || file[0] != 'P' || file[1] < '1' || file[1] > '3') {
        fprintf(stderr, "parse_timing: %s is no plain PBM, PGM or PPM\n", path);
        exit(2);
    }
    Raster r;
    r.format = char(file[1]);
    size_t p = 2;
    r.width = header_number(file, p);
    r.height = header_number(file, p);
    r.maxval = r.format == '1' ? 1 : pixval(header_number(file, p));
    // The kernels look back a few bytes and read whole windows ahead.
    r.text.assign(QUICK_LOOK_BACK, ' ');
    r.text.insert(r.text.end(), file.begin() + long(p), file.end());
    r.text.insert(r.text.end(), 2 * QUICK_WINDOW_BYTES, '\0');
    return r;
}

// What the kernel leaves, the careful reader's part: one sample at p.
pixval one_sample(const unsigned char*& p)
{
    while (is_space(*p))
        ++p;
    pixval value = 0;
    for (; is_digit(*p); ++p)
        value = 10 * value + pixval(*p - '0');
    return value;
}

// One pass over every row; returns the samples (or pixels) read.
size_t read_all(const TextKernel& kernel, const Raster& r, std::vector<pixel>& row)
{
    const unsigned char* p = r.text.data() + QUICK_LOOK_BACK;
    const unsigned char* end = r.text.data() + r.text.size() - 2 * QUICK_WINDOW_BYTES;
    size_t per_row = r.format == '3' ? 3 * r.width : r.width;
    size_t total = 0;
    for (size_t y = 0; y < r.height; ++y) {
        for (size_t i = 0; i < per_row;) {
            if (r.format == '1') {
                i += kernel.read_bits(p, end, row.data() + i, per_row - i);
                if (i < per_row) {
                    while (is_space(*p))
                        ++p;
                    row[i++].r = pixval(*p++ == '0');
                }
            } else {
                pixval* samples = &row[0].r;
                i += kernel.read_samples(p, end, samples + i, per_row - i, r.maxval);
                if (i < per_row)
                    samples[i++] = one_sample(p);
            }
        }
        total += per_row;
    }
    return total;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        fprintf(stderr, "usage: parse_timing FILE [KERNEL...]\n");
        return 2;
    }
    Raster raster = read_raster(argv[1]);
    std::vector<const TextKernel*> kernels;
    for (int i = 2; i < argc; ++i) {
        const TextKernel* kernel = kernel_named(argv[i]);
        if (kernel == nullptr || !processor_runs(*kernel)) {
            fprintf(stderr, "parse_timing: this processor runs no kernel %s\n", argv[i]);
            return 2;
        }
        kernels.push_back(kernel);
    }
    if (kernels.empty())
        for (int i = 0; i < text_kernel_count; ++i)
            if (processor_runs(*text_kernels[i]))
                kernels.push_back(text_kernels[i]);
    // The kernels take turns in each pass, so that a slow spell of the
    // machine slows them alike.
    std::vector<pixel> row(raster.width + 64);
    std::vector<double> best(kernels.size(), 1e30);
    size_t samples = 0;
    for (int pass = 0; pass < 30; ++pass) {
        for (size_t k = 0; k < kernels.size(); ++k) {
            auto start = std::chrono::steady_clock::now();
            samples = read_all(*kernels[k], raster, row);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[k] = std::min(best[k], took.count());
        }
    }
    size_t bytes = raster.text.size() - QUICK_LOOK_BACK - 2 * QUICK_WINDOW_BYTES;
    for (size_t k = 0; k < kernels.size(); ++k)
        printf("%s %.3f ms %.0f MB/s %.2f ns a sample\n", kernels[k]->name, best[k] * 1e3,
               double(bytes) / best[k] / 1e6, best[k] * 1e9 / double(samples));
    return 0;
}

// Reading images through the library as the program does, from bytes that
// arrive as a regular file or as a stream of unknown size.
#pragma once

#include "images.h"
#include "imagestream.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A regular file holding bytes, whose size the reader can see.
inline FILE* file_holding(const std::string& bytes)
{
    FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    rewind(file);
    return file;
}

// A stream over bytes, which must outlive it, that is not a regular file, as a pipe would be. Where
// the C library has no memory streams, a file stands in.
inline FILE* stream_over(const std::string& bytes)
{
#ifdef _WIN32
    return file_holding(bytes);
#else
    if (bytes.empty())
        return fopen("/dev/null", "rb");
    return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
#endif
}

// Closes a stream as the library's own streams are closed, with pm_close.
struct ClosingStream {
    void operator()(FILE* file) const
    {
        pm_close(file);
    }
};

// Reads a whole image the way the program does into image, which keeps the
// rows read when the reading fails, and closes the file in either case.
inline void read_image_into(FILE* file, TestImage& image)
{
    std::unique_ptr<FILE, ClosingStream> closing(file);
    int format;
    ppm_readppminit(file, &image.cols, &image.rows, &image.maxval, &format);
    std::vector<pixel> row(size_t(image.cols));
    image.pixels.reserve(size_t(image.cols) * size_t(image.rows));
    for (int y = 0; y < image.rows; ++y) {
        ppm_readppmrow(file, row.data(), image.cols, image.maxval, format);
        for (const pixel& p : row)
            image.pixels.push_back(Sample3{p.r, p.g, p.b});
    }
}

inline TestImage read_image(FILE* file)
{
    TestImage image;
    read_image_into(file, image);
    return image;
}

inline TestImage read_bytes(const std::string& bytes)
{
    return read_image(stream_over(bytes));
}

// Reading images through the library as the program does, from bytes that
// arrive as a regular file or as a stream of unknown size.
#pragma once

#include "images.h"
#include "imagestream.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// A temporary file, open for reading and writing, which goes when it is
// closed. Windows' tmpfile names its files by a count of its own process,
// so that the tests of two processes at once could open the same file: the
// name here holds the process's id.
inline FILE* temporary_file()
{
#ifdef _WIN32
    static int count = 0;
    char folder[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof folder, folder);
    std::string path = std::string(folder, length) + "rowjitter-test-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    // D: deleted when closed.
    return fopen(path.c_str(), "w+bD");
#else
    return tmpfile();
#endif
}

// A regular file holding bytes, whose size the reader can see.
inline FILE* file_holding(const std::string& bytes)
{
    FILE* file = temporary_file();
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

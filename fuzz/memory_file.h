// The fuzz targets' input: bytes in a file of memory, read as a stream, as a
// file redirected to standard input would be.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline FILE* memory_file(const uint8_t* data, size_t size)
{
    int descriptor = memfd_create("fuzz-input", 0);
    if (descriptor < 0)
        abort();
    for (size_t done = 0; done < size;) {
        ssize_t wrote = write(descriptor, data + done, size - done);
        if (wrote <= 0)
            abort();
        done += size_t(wrote);
    }
    lseek(descriptor, 0, SEEK_SET);
    return fdopen(descriptor, "rb");
}

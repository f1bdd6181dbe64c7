// The floor of a run's input and output: reads a file in the blocks that
// rowjitter reads (64 KiB) and writes as many bytes as rowjitter's output
// to standard output in the blocks that rowjitter writes, with its pipes
// widened as rowjitter widens them. What it costs is what no filter of the
// same input and output can save; the bench shows each case against it.
//
//   io_floor INPUT OUTPUT_BYTES
#include "platform.h"
#include "streams.h"
#include "write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        fprintf(stderr, "usage: io_floor INPUT OUTPUT_BYTES\n");
        return 2;
    }
    int input = open(argv[1], O_RDONLY);
    if (input < 0) {
        perror(argv[1]);
        return 1;
    }
    unsigned long long output_left = strtoull(argv[2], nullptr, 10);
    // The library's own widening and writing, as rowjitter's.
    widen_pipe(0);
    widen_pipe(1);
    std::vector<unsigned char> read_block(READ_BLOCK_BYTES);
    std::vector<unsigned char> write_block(WRITE_BLOCK_BYTES, '0');
    size_t used = 0;
    for (ssize_t got; (got = read(input, read_block.data(), read_block.size())) > 0;) {
        // The output goes out as the input comes in, a block at a time, as
        // rowjitter's does; what it holds is no matter, and nothing is
        // copied into it.
        size_t take = size_t(got);
        while (take > 0 && output_left > 0) {
            size_t n = std::min({take, WRITE_BLOCK_BYTES - used, size_t(output_left)});
            used += n;
            take -= n;
            output_left -= n;
            if (used == WRITE_BLOCK_BYTES) {
                if (!write_descriptor(1, write_block.data(), used))
                    return 1;
                used = 0;
            }
        }
    }
    // An output larger than the input (plain text out) is written on.
    while (output_left > 0) {
        size_t n = std::min(WRITE_BLOCK_BYTES - used, size_t(output_left));
        used += n;
        output_left -= n;
        if (!write_descriptor(1, write_block.data(), used))
            return 1;
        used = 0;
    }
    if (used > 0 && !write_descriptor(1, write_block.data(), used))
        return 1;
    return 0;
}

// Whether another image follows the one read: with -all, the next is read;
// without it, a hint says that more follow, from the bytes at hand or those
// that a pipe gives in a moment.
#include "header_tokens.h"
#include "platform.h"
#include "run.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// How long the end of a run waits for the bytes after its image, to tell
// whether another image follows: a producer that writes on is seen, and one
// that closes its pipe at once, but one that holds it open without writing
// delays the end by this much.
constexpr std::chrono::milliseconds NEXT_IMAGE_WAIT{50};

// How much of what a pipe holds is looked at: white space, a comment or two
// and a magic number.
constexpr size_t LOOKED_AT_BYTES = 4096;

enum class Answer { NO, YES, NOT_YET };

// Whether n bytes go on, after white space and comments, with a magic
// number of the family; not yet known when they end first.
Answer magic_after_space(const unsigned char* bytes, size_t n)
{
    size_t next = past_space(bytes, 0, n);
    size_t have = n - next;
    if (have >= 2 || (have == 1 && bytes[next] != 'P'))
        return is_family_magic(bytes + next, have) ? Answer::YES : Answer::NO;
    return Answer::NOT_YET;
}

// Whether the input goes on with another image after white space and
// comments, as far as the bytes at hand tell, or those that the input gives
// in a moment. What is read of a regular file goes back to it for the next
// reader; what a pipe or socket holds is only looked at, and stays there
// for whoever reads it next.
bool image_follows(InputStream& stream)
{
    unsigned long long left_in_file;
    if (stream.descriptor < 0 || file_bytes_left(stream, &left_in_file)) {
        for (;;) {
            Answer answer = magic_after_space(stream.block + stream.at, stream.end - stream.at);
            if (answer != Answer::NOT_YET)
                return answer == Answer::YES;
            if (stream.end - stream.at >= READ_BLOCK_BYTES ||
                refill_block(stream, stream.at, READ_BLOCK_BYTES) == 0)
                return false;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + NEXT_IMAGE_WAIT;
    std::vector<unsigned char> seen(stream.block + stream.at, stream.block + stream.end);
    size_t at_hand = seen.size();
    seen.resize(at_hand + LOOKED_AT_BYTES);
    size_t looked = 0;
    for (;;) {
        Answer answer = magic_after_space(seen.data(), at_hand + looked);
        if (answer != Answer::NOT_YET)
            return answer == Answer::YES;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The pipe holds white space alone so far: it is looked at again
        // after a moment, for what its writer adds.
        if (looked > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        bool closed;
        long long got = peek_descriptor(stream.descriptor, seen.data() + at_hand, LOOKED_AT_BYTES,
                                        int(left.count()), &closed);
        if (got <= 0)
            return false;
        looked = size_t(got);
        // A writer that has closed the pipe adds nothing to the white space.
        if (closed && magic_after_space(seen.data(), at_hand + looked) == Answer::NOT_YET)
            return false;
    }
}

}  // namespace

bool ppm_nextimage(FILE* file)
{
    InputStream& stream = input_stream(file);
    if (!imagestream_run.all_images) {
        if (image_follows(stream))
            input_message(stream,
                          "the input holds more images after the first; -all reads them all");
        return false;
    }
    int c = skip_space_and_comments(stream);
    if (c == EOF && stream.read_error != 0)
        input_error(stream, "cannot read the input after image %d: %s", stream.image,
                    strerror(stream.read_error));
    return c != EOF;
}

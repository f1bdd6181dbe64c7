// Every text kernel of the build must read plain text exactly as the careful
// reader alone does: the same pixels and, for bad text, the same report, row
// and column included. The kernels are run on this processor where it has
// their instructions; the AVX-512 kernel also runs everywhere through
// portable forms of its instructions.
#include "failure_report.h"
#include "images.h"
#include "imagestream.h"
#include "kernels/kernels.h"
#include "kernels_under_test.h"
#include "reading.h"
#include "streams.h"
#include "unusual_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Names a kernel in the tests' messages.
void PrintTo(const TextKernel* kernel, std::ostream* out)
{
    *out << kernel->name;
}

namespace {

struct Reading {
    std::vector<Sample3> pixels;  // those read before any failure
    std::string report;
};

// Reads bytes with kernel, whole or as far as they are good, as a stream of
// unknown size.
Reading read_with(const TextKernel& kernel, const std::string& bytes)
{
    TestImage image;
    Reading reading;
    reading.report = failure_report(
        [&] { with_kernel(kernel, [&] { read_image_into(stream_over(bytes), image); }); });
    reading.pixels = image.pixels;
    return reading;
}

// A reading in brief: how many pixels, a hash of them, and the report.
struct Digest {
    size_t pixels;
    uint64_t hash;
    std::string report;
    bool operator==(const Digest& o) const
    {
        return pixels == o.pixels && hash == o.hash && report == o.report;
    }
};

Digest digest_of(const Reading& reading)
{
    uint64_t hash = 14695981039346656037u;
    for (const Sample3& p : reading.pixels)
        for (uint32_t sample : {p.r, p.g, p.b})
            hash = (hash ^ sample) * 1099511628211u;
    return Digest{reading.pixels.size(), hash, reading.report};
}

// What the careful reader makes of bytes, in brief, read once for all the
// kernels.
const Digest& careful_digest(const std::string& bytes)
{
    static std::map<std::string, Digest> digests;
    auto found = digests.find(bytes);
    if (found == digests.end())
        found = digests.emplace(bytes, digest_of(read_with(careful_reader_alone, bytes))).first;
    return found->second;
}

class Kernel : public testing::TestWithParam<const TextKernel*> {
  protected:
    void SetUp() override
    {
        if (!processor_runs(*GetParam()))
            GTEST_SKIP() << "this processor lacks the instructions of " << GetParam()->name;
    }

    // Reads bytes with the kernel under test, which must agree with the
    // careful reader; returns false when it does not, and says where.
    bool agrees_on(const std::string& bytes, const std::string& what)
    {
        Reading quick = read_with(*GetParam(), bytes);
        if (digest_of(quick) == careful_digest(bytes))
            return true;
        Reading careful = read_with(careful_reader_alone, bytes);
        EXPECT_EQ(quick.report, careful.report) << what;
        EXPECT_EQ(quick.pixels.size(), careful.pixels.size()) << what;
        for (size_t i = 0; i < quick.pixels.size() && i < careful.pixels.size(); ++i) {
            if (!(quick.pixels[i] == careful.pixels[i])) {
                ADD_FAILURE() << what << ": pixel " << i << " is " << quick.pixels[i].r << " "
                              << quick.pixels[i].g << " " << quick.pixels[i].b << ", not "
                              << careful.pixels[i].r << " " << careful.pixels[i].g << " "
                              << careful.pixels[i].b;
                break;
            }
        }
        return false;
    }
};

// A plain header, and samples from values written with separators from
// gaps, picked by a generator seeded with seed.
std::string plain_text(char magic, int cols, int rows, uint32_t maxval,
                       const std::vector<std::string>& samples,
                       const std::vector<std::string>& gaps, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text =
        std::string("P") + magic + "\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n";
    if (magic != '1')
        text += std::to_string(maxval) + "\n";
    for (const std::string& sample : samples)
        text += sample + gaps[random() % gaps.size()];
    return text;
}

std::vector<std::string> random_samples(size_t count, uint32_t maxval, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> samples;
    for (size_t i = 0; i < count; ++i)
        samples.push_back(std::to_string(random() % (maxval + 1)));
    return samples;
}

const uint32_t maxvals[] = {1, 9, 255, 999, 1000, 9999, 10000, 65535};

// Samples of every length for their maxval, between every kind of white
// space, so that they start and end at every place in a window.
TEST_P(Kernel, ReadsPlainRastersInAnyLayout)
{
    const std::vector<std::vector<std::string>> layouts = {
        {" "}, {"\n"}, {" ", "  ", "\t", "\r\n", " \n", "\n\n", "\v", "\f"}, {"   ", "\t\t\r\n"}};
    unsigned seed = 1;
    for (char magic : {'2', '3'}) {
        for (uint32_t maxval : maxvals) {
            for (const std::vector<std::string>& gaps : layouts) {
                int cols = 37, rows = 9;
                size_t count = size_t(cols * rows * (magic == '3' ? 3 : 1));
                std::string text = plain_text(magic, cols, rows, maxval,
                                              random_samples(count, maxval, seed), gaps, seed);
                ++seed;
                ASSERT_TRUE(agrees_on(text, "P" + std::string(1, magic) + " maxval " +
                                                std::to_string(maxval) + " seed " +
                                                std::to_string(seed)));
            }
        }
    }
}

// Where each sample of text, as plain_text writes it, starts.
std::vector<size_t> sample_starts(const std::string& text, const std::vector<std::string>& samples)
{
    size_t at = text.size();
    for (const std::string& sample : samples)
        at -= sample.size() + 1;
    std::vector<size_t> starts;
    for (const std::string& sample : samples) {
        starts.push_back(at);
        at += sample.size() + 1;
    }
    return starts;
}

// What the quick readers leave to the careful one, at every place in a
// window, and the end of the input.
TEST_P(Kernel, LeavesUnusualTextToTheCarefulReaderAtEveryPlace)
{
    for (uint32_t maxval : {255u, 999u, 9999u, 65535u}) {
        for (char magic : {'2', '3'}) {
            std::vector<std::string> samples = random_samples(300, maxval, maxval);
            int cols = magic == '3' ? 100 : 300;
            std::string text = plain_text(magic, cols, 1, maxval, samples, {" "}, 1);
            std::vector<size_t> starts = sample_starts(text, samples);
            for (size_t k = 0; k < 80; ++k) {
                for (const UnusualText& unusual : unusual_texts(maxval)) {
                    std::string changed = with_unusual(text, starts[k], samples[k].size(), unusual);
                    ASSERT_TRUE(agrees_on(changed, "maxval " + std::to_string(maxval) + " sample " +
                                                       std::to_string(k) + " as '" +
                                                       changed.substr(starts[k] - 1, 16) + "'"));
                }
                ASSERT_TRUE(agrees_on(text.substr(0, text.size() - 3 * (80 - k)),
                                      "cut " + std::to_string(k)));
            }
        }
    }
}

// The same where a read block ends: the unusual text is put at every place
// around the first two block ends of a long raster.
TEST_P(Kernel, LeavesUnusualTextToTheCarefulReaderAtBlockEnds)
{
    int cols = 3000, rows = 5;
    std::vector<std::string> samples = random_samples(size_t(cols * rows * 3), 255, 5);
    std::string text = plain_text('3', cols, rows, 255, samples, {" "}, 1);
    std::vector<size_t> starts = sample_starts(text, samples);
    ASSERT_GT(text.size(), 2 * READ_BLOCK_BYTES + 64);
    for (size_t block_end : {READ_BLOCK_BYTES, 2 * READ_BLOCK_BYTES}) {
        for (size_t at = block_end - 48; at < block_end + 48; at += 3) {
            size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
            for (const UnusualText& unusual : unusual_texts(255)) {
                std::string changed = with_unusual(text, starts[k], samples[k].size(), unusual);
                ASSERT_TRUE(agrees_on(changed, "'" + changed.substr(starts[k] - 1, 16) +
                                                   "' at byte " + std::to_string(starts[k])));
            }
        }
    }
}

// Text for a kernel's reader, which looks back before the text and reads a
// window past the samples that it may take.
struct PaddedText {
    std::string bytes;
    explicit PaddedText(const std::string& text)
        : bytes(std::string(8, ' ') + text + std::string(2 * 64, '\0'))
    {
    }
    unsigned char* start()
    {
        return reinterpret_cast<unsigned char*>(&bytes[8]);
    }
    const unsigned char* end()
    {
        return reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 64);
    }
};

// What a kernel's reader takes from text: how many samples, which, and
// where it leaves the text.
struct Take {
    std::vector<pixval> samples;
    ptrdiff_t left_at;
    bool operator==(const Take& o) const
    {
        return samples == o.samples && left_at == o.left_at;
    }
};

Take take_with(const TextKernel& kernel, PaddedText& text, pixval maxval)
{
    const unsigned char* p = text.start();
    Take take{std::vector<pixval>(text.bytes.size()), 0};
    take.samples.resize(
        kernel.read_samples(p, text.end(), take.samples.data(), take.samples.size(), maxval));
    take.left_at = p - text.start();
    return take;
}

// A value just above the maxval, of as many digits as the maxval has, is
// given back wherever in a window its last digit stands, after samples of
// one digit, which are taken: every one of 256 to 999 under maxval 255,
// which the byte kernels find by holding a sum at 255, every one of 257 to
// 999 under 256, the smallest maxval of the kernels' wide lanes, and every
// one of 65536 to 99999 under 65535, which they find by holding it at 65535.
TEST_P(Kernel, GivesBackEveryValueAboveTheMaxvalAtEveryPlace)
{
    for (auto [maxval, last] :
         {std::pair<pixval, pixval>{255, 999}, {256, 999}, {65535, 99999}}) {
        size_t length = std::to_string(last).size();
        // Its last digit at every byte of a window: of the first, where the
        // sample starts in it, and of the second, where it starts in the
        // first.
        for (size_t end = length - 1; end < 64 + length - 1; ++end) {
            size_t start = end + 1 - length;
            std::string text = start % 2 == 1 ? " " : "";
            while (text.size() < start)
                text += "1 ";
            text += std::string(length, '9');
            for (int i = 0; i < 30; ++i)
                text += " 1";
            PaddedText padded(text + " ");
            size_t before = start / 2;
            Take expected{std::vector<pixval>(before, 1), before > 0 ? ptrdiff_t(start - 1) : 0};
            for (pixval value = maxval + 1; value <= last; ++value) {
                std::string digits = std::to_string(value);
                memcpy(padded.start() + start, digits.data(), length);
                Take quick = take_with(*GetParam(), padded, maxval);
                if (!(quick == expected)) {
                    ADD_FAILURE() << value << " ending at byte " << end << " under maxval "
                                  << maxval << ": took " << quick.samples.size()
                                  << " samples, the last "
                                  << (quick.samples.empty() ? 0 : quick.samples.back())
                                  << ", and stopped at byte " << quick.left_at << ", not " << before
                                  << " before it";
                    return;
                }
            }
        }
    }
}

#ifdef IMAGESTREAM_COUNT_QUICK_WINDOWS
// Text of one value over and over, as an image's flat parts are (its
// saturated highlights all 65535), goes window by window through the quick
// take of a kernel that has one. A slower path would read the same samples:
// only the count of quick windows tells it.
TEST_P(Kernel, TakesWindowsOfOneValueQuickly)
{
    if (!GetParam()->takes_windows_quickly)
        GTEST_SKIP() << GetParam()->name << " has no quick take";
    const std::pair<pixval, std::string> cases[] = {{255, "255"},     {999, "999"},
                                                    {9999, "9999"},   {65535, "65535"},
                                                    {65535, "65534"}, {65535, "0"}};
    for (const auto& [maxval, value] : cases) {
        std::string text;
        while (text.size() < 40 * 64)
            text += value + " ";
        PaddedText padded(text);
        unsigned long long before = quick_windows_taken;
        Take take = take_with(*GetParam(), padded, maxval);
        EXPECT_EQ(take.samples.size(), text.size() / (value.size() + 1)) << value;
        // Every window within the text; the last, which runs into what
        // follows, is planned.
        EXPECT_GE(quick_windows_taken - before, text.size() / 64 - 1)
            << value << " under maxval " << maxval;
    }
}
#endif

// A reader writes no sample past the room that it is given, whatever its
// stores' slack: marks after the room must stay. Samples of one digit,
// then white space, end at every place of a window, in every room.
TEST_P(Kernel, WritesNoSamplePastItsRoom)
{
    const pixval mark = 0xdeadbeef;
    for (pixval maxval : {9u, 255u, 9999u, 65535u}) {
        for (size_t samples = 1; samples <= 72; ++samples) {
            std::string text;
            for (size_t i = 0; i < samples; ++i)
                text += "1 ";
            PaddedText padded(text + std::string(64, ' '));
            for (size_t room = 1; room <= samples + 17; ++room) {
                std::vector<pixval> out(room + 64, mark);
                const unsigned char* p = padded.start();
                size_t took = GetParam()->read_samples(p, padded.end(), out.data(), room, maxval);
                ASSERT_LE(took, room);
                for (size_t i = room; i < out.size(); ++i)
                    ASSERT_EQ(out[i], mark) << "maxval " << maxval << ", " << samples
                                            << " samples, room for " << room << ": wrote " << i;
            }
        }
    }
}

TEST_P(Kernel, ReadsPlainBitmapsInAnyLayout)
{
    const std::vector<std::vector<std::string>> layouts = {
        {""}, {" "}, {"\n"}, {"", " ", "  ", "\r\n", "\t"}};
    unsigned seed = 1;
    for (const std::vector<std::string>& gaps : layouts) {
        std::vector<std::string> bits = random_samples(301 * 7, 1, seed);
        std::string text = plain_text('1', 301, 7, 1, bits, gaps, seed++);
        ASSERT_TRUE(agrees_on(text, "layout " + std::to_string(seed)));
        for (size_t k = 0; k < 80; ++k) {
            for (std::string bad : {"2", "x", "#c\n", "\x01"}) {
                std::vector<std::string> changed = bits;
                changed[k] += bad;
                ASSERT_TRUE(agrees_on(plain_text('1', 301, 7, 1, changed, gaps, seed),
                                      "'" + bad + "' after bit " + std::to_string(k)));
            }
        }
    }
}

// A file read without -all is left right after the image, for the next
// reader, whatever white space follows the last sample and wherever in a
// window it ends.
TEST_P(Kernel, LeavesAFileRightAfterThePlainImage)
{
    for (char magic : {'1', '2', '3'}) {
        for (int cols = 60; cols < 124; ++cols) {
            std::vector<std::string> samples =
                random_samples(size_t(cols * (magic == '3' ? 3 : 1)), magic == '1' ? 1 : 255, 9);
            std::string image = plain_text(magic, cols, 1, 255, samples, {" "}, 1);
            image.pop_back();  // the last separator
            FILE* file = file_holding(image + "\n\n \n");
            int watch = dup(fileno(file));
            with_kernel(*GetParam(), [&] { read_image(file); });
            EXPECT_EQ(lseek(watch, 0, SEEK_CUR), off_t(image.size()))
                << "P" << magic << " of " << cols << " pixels";
            close(watch);
        }
    }
}

std::string kernel_name_of(const testing::TestParamInfo<const TextKernel*>& info)
{
    return info.param->name;
}

INSTANTIATE_TEST_SUITE_P(Every, Kernel, testing::ValuesIn(kernels_under_test()), kernel_name_of);

}  // namespace

#include "failure_report.h"
#include "images.h"
#include "imagestream.h"
#include "kernels_under_test.h"
#include "reading.h"
#include "write.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The bytes written to out, a temporary file, which is closed.
std::string contents(FILE* out)
{
    rewind(out);
    std::string bytes;
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, out)) > 0;)
        bytes.append(chunk, got);
    fclose(out);
    return bytes;
}

std::string write_image(const std::vector<pixel>& row, int rows, pixval maxval, int plain)
{
    FILE* out = temporary_file();
    ppm_writeppminit(out, int(row.size()), rows, maxval, plain);
    for (int y = 0; y < rows; ++y)
        ppm_writeppmrow(out, row.data(), int(row.size()), maxval, plain);
    return contents(out);
}

TEST(Writer, WritesRawSamplesOfOneOrTwoBytes)
{
    std::vector<pixel> row = {{1, 2, 3}, {255, 0, 128}};
    EXPECT_EQ(write_image(row, 1, 255, 0), std::string("P6\n2 1\n255\n\1\2\3\xff\0\x80", 17));
    std::vector<pixel> wide = {{258, 0, 65535}};
    EXPECT_EQ(write_image(wide, 1, 65535, 0),
              std::string("P6\n1 1\n65535\n\x01\x02\0\0\xff\xff", 19));
    EXPECT_EQ(write_image({}, 2, 1, 0), "P6\n0 2\n1\n");
}

void write_to(FILE* out, const TestImage& image, int plain)
{
    ppm_writeppminit(out, image.cols, image.rows, image.maxval, plain);
    std::vector<pixel> row(size_t(image.cols));
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const Sample3& s = image.pixels[size_t(y) * size_t(image.cols) + size_t(x)];
            row[size_t(x)] = pixel{s.r, s.g, s.b};
        }
        ppm_writeppmrow(out, row.data(), image.cols, image.maxval, plain);
    }
}

std::string write_whole(const TestImage& image, int plain)
{
    FILE* out = temporary_file();
    write_to(out, image, plain);
    return contents(out);
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// Where two texts' words first differ: "" where they are the same.
std::string first_word_difference(const std::string& got, const std::string& want)
{
    std::vector<std::string> a = words(got), b = words(want);
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    if (at == a.size() && at == b.size())
        return "";
    auto word = [at](const std::vector<std::string>& w) {
        return at < w.size() ? "'" + w[at] + "'" : std::string("the end");
    };
    return "at word " + std::to_string(at) + " of " + std::to_string(b.size()) + ": " + word(a) +
           ", not " + word(b);
}

// Rows of these widths fill the writer's block in the middle of a pixel run
// and of a row; odd widths leave partial vectors at the end of every row.
TEST(Writer, AgreesWithAPerSampleEncoderOnRandomImages)
{
    unsigned seed = 100;
    for (uint32_t maxval : {1u, 255u, 256u, 65535u}) {
        for (int cols : {1, 9, 40001, 90001}) {
            TestImage image = random_image(cols, 3, maxval, false, seed++);
            EXPECT_EQ(write_whole(image, 0), encode_image(image, '6'))
                << "maxval " << maxval << " width " << cols;
            EXPECT_EQ(first_word_difference(write_whole(image, 1), encode_image(image, '3')), "")
                << "plain, maxval " << maxval << " width " << cols;
        }
    }
}

// The plain layout, one sample at a time: each row on a new line, a sample
// on the current line while the line stays within 70 characters.
std::string plain_layout(const TestImage& image)
{
    std::string out = "P3\n" + std::to_string(image.cols) + " " + std::to_string(image.rows) +
                      "\n" + std::to_string(image.maxval) + "\n";
    for (int y = 0; y < image.rows; ++y) {
        size_t line = 0;
        for (int x = 0; x < image.cols; ++x) {
            const Sample3& p = image.pixels[size_t(y) * size_t(image.cols) + size_t(x)];
            for (uint32_t sample : {p.r, p.g, p.b}) {
                std::string text = std::to_string(sample);
                if (line > 0 && line + 1 + text.size() > 70) {
                    out += "\n";
                    line = 0;
                } else if (line > 0) {
                    out += " ";
                    ++line;
                }
                out += text;
                line += text.size();
            }
        }
        out += "\n";
    }
    return out;
}

// Where two texts first differ, with a few bytes of each from there; ""
// where they are the same.
std::string first_difference(const std::string& got, const std::string& want)
{
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    if (at == got.size() && at == want.size())
        return "";
    return "at byte " + std::to_string(at) + ": '" + got.substr(at, 20) + "', not '" +
           want.substr(at, 20) + "'";
}

// Every kernel's writer, at every length of a maxval: random samples, and
// samples of every length up to the maxval's, in rows of these widths,
// which cross the writer's block in the middle of a line, and in images of
// many rows of several lines, whose lines are broken four rows at a time,
// then two, then one, more rows than wait at once among them.
TEST(Writer, LaysOutPlainTextAsOneSampleAtATimeWould)
{
    const uint32_t maxvals[] = {1, 9, 10, 99, 100, 255, 999, 1000, 9999, 10000, 65535};
    const uint32_t lengths[] = {0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
    for (const TextKernel* kernel : kernels_under_test()) {
        if (!processor_runs(*kernel))
            continue;
        unsigned seed = 300;
        for (uint32_t maxval : maxvals) {
            for (auto [cols, rows] : {std::pair<int, int>{1, 3}, {7, 3}, {23, 3}, {30001, 3},
                                      {23, 11}, {40, 300}}) {
                TestImage image = random_image(cols, rows, maxval, false, seed++);
                for (size_t i = 0; cols == 23 && i < image.pixels.size(); ++i) {
                    uint32_t longest = lengths[i % 10] <= maxval ? lengths[i % 10] : maxval;
                    image.pixels[i] = Sample3{longest, lengths[(i + 3) % 10] % (maxval + 1),
                                              i % 7 == 0 ? maxval : 0};
                }
                std::string written = with_kernel(*kernel, [&] { return write_whole(image, 1); });
                EXPECT_EQ(first_difference(written, plain_layout(image)), "")
                    << kernel->name << ": maxval " << maxval << " " << cols << "x" << rows;
            }
        }
    }
}

// A sample beyond the maxval, by one, past 16 bits or by far, is written as
// it is by every kernel's writer, which finds it in its chunk and leaves the
// rest of the row to the slow writer: first in the row, in a vector's
// batch, in the tail after the last batch, and in a row so wide that the
// block was handed over before it.
TEST(Writer, WritesASampleBeyondTheMaxvalAsItIs)
{
    for (const TextKernel* kernel : kernels_under_test()) {
        if (!processor_runs(*kernel))
            continue;
        for (uint32_t maxval : {255u, 999u, 65535u}) {
            for (uint32_t beyond : {maxval + 1, 65536u, 4000000000u}) {
                for (auto [cols, at] : {std::pair<int, size_t>{40, 0}, {40, 45}, {40, 79},
                                        {30001, 3 * 30001 - 2}, {30001, 3 * 30001 + 5}}) {
                    TestImage above = random_image(cols, 2, maxval, false, 7);
                    uint32_t& sample = at % 3 == 0   ? above.pixels[at / 3].r
                                       : at % 3 == 1 ? above.pixels[at / 3].g
                                                     : above.pixels[at / 3].b;
                    sample = beyond;
                    std::string written =
                        with_kernel(*kernel, [&] { return write_whole(above, 1); });
                    EXPECT_EQ(first_difference(written, plain_layout(above)), "")
                        << kernel->name << ": " << beyond << " under maxval " << maxval
                        << " as sample " << at << " of " << 3 * cols;
                }
            }
        }
    }
}

// A kernel's writer stores nothing past PLAIN_SAMPLE_BYTES a sample and
// PLAIN_WRITE_SLACK after them, which is all that the block keeps free for
// it: marks after that must stay. Samples of each maxval's longest text,
// samples of mixed lengths, and samples above maxval, whose text is taken
// back, in every count up to several steps of the widest writer.
TEST(Writer, StoresNothingPastItsSlack)
{
    const unsigned char mark = 0xa5;
    for (const TextKernel* kernel : kernels_under_test()) {
        if (!processor_runs(*kernel))
            continue;
        for (pixval maxval : {9u, 255u, 999u, 65535u}) {
            for (pixval beyond : {0u, maxval + 1, 4000000000u}) {
                for (size_t n = 1; n <= 160; ++n) {
                    std::vector<pixval> samples(n, maxval);
                    for (size_t i = 0; beyond == 0 && i < n; i += 2)
                        samples[i] = pixval(i * 7919 % (maxval + 1));
                    if (beyond != 0)
                        samples[n / 2] = beyond;
                    size_t allowed = n * PLAIN_SAMPLE_BYTES + PLAIN_WRITE_SLACK;
                    std::vector<unsigned char> block(allowed + 128, mark);
                    pixval largest;
                    kernel->format_samples(samples.data(), n, maxval, block.data(), &largest);
                    for (size_t i = allowed; i < block.size(); ++i)
                        ASSERT_EQ(block[i], mark)
                            << kernel->name << ": " << n << " samples under maxval " << maxval
                            << (beyond != 0 ? ", one above it" : "") << ": wrote byte " << i;
                }
            }
        }
    }
}

// A row with a sample above maxval is written slowly, and may end within
// a kernel's slack of the block's end; the next row, written by the kernel,
// must hand the block over first. The first row of each image ends k bytes
// before the block's end: 4-byte texts ("256 ") and 5-byte ones ("1000 ")
// in the right mix, and an 11-byte one last, so that the slow writer hands
// nothing over on the way.
// The next row, of samples of the most digits, is written in chunks from
// there: none where less than the kernel's slack is left, and then a few
// samples at a time, whose stores must stay in the block (which the
// sanitized build checks).
TEST(Writer, HandsTheBlockOverAfterASlowRowThatEndsNearItsEnd)
{
    const int cols = 18000;
    const size_t header = sizeof "P3\n18000 2\n65535\n" - 1;
    const size_t count = 3 * size_t(cols);
    for (const TextKernel* kernel : kernels_under_test()) {
        if (!processor_runs(*kernel))
            continue;
        for (size_t k = 0; k <= PLAIN_WRITE_SLACK + 40 * PLAIN_SAMPLE_BYTES;
             k += k < PLAIN_WRITE_SLACK + 4 * PLAIN_SAMPLE_BYTES ? 1 : 7) {
            size_t row_bytes = WRITE_BLOCK_BYTES - k - header;
            size_t five_byte_texts = row_bytes - 11 - 4 * (count - 1);
            TestImage image;
            image.cols = cols;
            image.rows = 2;
            image.maxval = 65535;
            std::vector<uint32_t> samples(count, 256);
            std::fill(samples.begin(), samples.begin() + long(five_byte_texts), 1000);
            samples.back() = 4294967295u;
            for (size_t i = 0; i < count; i += 3)
                image.pixels.push_back(Sample3{samples[i], samples[i + 1], samples[i + 2]});
            for (int x = 0; x < cols; ++x)
                image.pixels.push_back(Sample3{65535, 10000, 65535});
            std::string written = with_kernel(*kernel, [&] { return write_whole(image, 1); });
            EXPECT_EQ(first_difference(written, plain_layout(image)), "")
                << kernel->name << ": the slow row ends " << k << " bytes before the block's end";
        }
    }
}

TEST(Writer, WritesPlainRowsInLinesOfAtMostSeventyCharacters)
{
    std::vector<pixel> row;
    for (pixval i = 0; i < 40; ++i)
        row.push_back(pixel{i * 1000, 65535 - i, i});
    std::string text = write_image(row, 2, 65535, 1);

    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "P3");
    std::getline(lines, line);
    EXPECT_EQ(line, "40 2");
    std::getline(lines, line);
    EXPECT_EQ(line, "65535");
    std::vector<pixval> samples;
    int first_samples_of_rows = 0;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 70u) << line;
        if (line.rfind("0 65535 0", 0) == 0)
            ++first_samples_of_rows;
        std::istringstream numbers(line);
        pixval value;
        while (numbers >> value)
            samples.push_back(value);
    }
    EXPECT_EQ(first_samples_of_rows, 2) << "each row starts on a line of its own";
    ASSERT_EQ(samples.size(), 240u);
    for (size_t i = 0; i < 120; ++i) {
        const pixel& p = row[i / 3];
        EXPECT_EQ(samples[i], i % 3 == 0 ? p.r : i % 3 == 1 ? p.g : p.b);
        EXPECT_EQ(samples[i + 120], samples[i]);
    }
}

// Each stream has a writer state of its own: writing two images in turn, a
// row of each, writes each whole.
TEST(Writer, WritesTwoStreamsInTurn)
{
    TestImage images[] = {random_image(20000, 30, 255, false, 80),
                          random_image(9, 30, 65535, false, 81)};
    FILE* out[] = {temporary_file(), temporary_file()};
    int plain[] = {1, 0};
    for (int k = 0; k < 2; ++k)
        ppm_writeppminit(out[k], images[k].cols, images[k].rows, images[k].maxval, plain[k]);
    for (int y = 0; y < 30; ++y) {
        for (int k = 0; k < 2; ++k) {
            std::vector<pixel> row;
            for (int x = 0; x < images[k].cols; ++x) {
                const Sample3& s = images[k].pixels[size_t(y) * size_t(images[k].cols) + size_t(x)];
                row.push_back(pixel{s.r, s.g, s.b});
            }
            ppm_writeppmrow(out[k], row.data(), images[k].cols, images[k].maxval, plain[k]);
        }
    }
    EXPECT_EQ(first_difference(contents(out[0]), plain_layout(images[0])), "");
    EXPECT_EQ(first_difference(contents(out[1]), encode_image(images[1], '6')), "");
}

TEST(Writer, ReportsAFullDevice)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    FILE* out = fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    setvbuf(out, nullptr, _IONBF, 0);
    std::vector<pixel> row(100, pixel{1, 2, 3});
    EXPECT_EQ(failure_report([&] {
                  ppm_writeppminit(out, 100, 1, 255, 0);
                  ppm_writeppmrow(out, row.data(), 100, 255, 0);
              }),
              "cannot write the image: No space left on device");
    fclose(out);
}

#ifndef _WIN32
// Whether raw bytes would go to a terminal is asked of the stream being
// written, with the flag of that call: plain text goes to a terminal, and a
// raw image goes elsewhere while standard output is a terminal. Reading a
// file decides nothing of the kind before the caller says what it writes.
TEST(Writer, RefusesARawImageOnlyOnATerminalItWritesTo)
{
    int test_side = posix_openpt(O_RDWR | O_NOCTTY);
    if (test_side < 0 || grantpt(test_side) != 0 || unlockpt(test_side) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    int program_side = open(ptsname(test_side), O_RDWR | O_NOCTTY);
    ASSERT_GE(program_side, 0);
    FILE* terminal = fdopen(program_side, "wb");
    std::vector<pixel> row = {{1, 2, 3}};
    auto write_one_pixel = [&](FILE* out, int plain) {
        return failure_report([&] {
            ppm_writeppminit(out, 1, 1, 9, plain);
            ppm_writeppmrow(out, row.data(), 1, 9, plain);
        });
    };
    EXPECT_EQ(write_one_pixel(terminal, 1), "");
    EXPECT_EQ(write_one_pixel(terminal, 0),
              "not writing a raw image to the terminal: write it to a file or a pipe, or as plain "
              "text");

    // With standard output the terminal: a raw image to another stream, and
    // an image read from a file that the caller writes there as plain
    // text, are let through; only the caller's raw image there is refused.
    fflush(stdout);
    int saved_stdout = dup(1);
    dup2(program_side, 1);
    FILE* elsewhere = temporary_file();
    std::string report = write_one_pixel(elsewhere, 0);
    FILE* input = file_holding("P3 1 1 9 1 2 3\n");
    int cols, rows, format;
    pixval maxval;
    std::string read_report =
        failure_report([&] { ppm_readppminit(input, &cols, &rows, &maxval, &format); });
    std::string plain_report = write_one_pixel(stdout, 1);
    std::string raw_report = write_one_pixel(stdout, 0);
    fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    pm_close(input);
    EXPECT_EQ(report, "");
    EXPECT_EQ(contents(elsewhere), std::string("P6\n1 1\n9\n\1\2\3", 12));
    EXPECT_EQ(read_report, "");
    EXPECT_EQ(plain_report, "");
    EXPECT_EQ(raw_report, "not writing a raw image to the terminal: redirect standard output to a "
                          "file or a pipe, or give -plain for text");
    char shown[64] = {};
    fcntl(test_side, F_SETFL, O_NONBLOCK);
    // Both plain images; the terminal ends each line with CR LF.
    EXPECT_EQ(std::string(shown, size_t(std::max<ssize_t>(read(test_side, shown, sizeof shown), 0))),
              "P3\r\n1 1\r\n9\r\n1 2 3\r\nP3\r\n1 1\r\n9\r\n1 2 3\r\n");
    fclose(terminal);
    close(test_side);
}

void ignore_signal(int)
{
}

// A signal whose handler lets system calls fail (no SA_RESTART) cuts a
// write into a full pipe short; the writer writes the rest, as it would
// after any short write.
TEST(Writer, WritesOnWhenASignalCutsAWriteShort)
{
    struct sigaction action = {}, before = {};
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &before);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FILE* out = fdopen(ends[1], "wb");
    // Far more than a pipe holds, so that the writer waits in write.
    TestImage image = random_image(1000, 200, 255, false, 30);
    pthread_t writer = pthread_self();
    std::string got;
    std::thread reader([&] {
        for (int k = 0; k < 5; ++k) {
            usleep(50000);
            pthread_kill(writer, SIGUSR1);
        }
        char chunk[65536];
        for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
            got.append(chunk, size_t(n));
    });
    std::string report = failure_report([&] { write_to(out, image, 0); });
    fclose(out);
    reader.join();
    close(ends[0]);
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_EQ(report, "");
    std::string expected = encode_image(image, '6');
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}
#endif

}  // namespace

// Test-side encoders for the pixmap family, written sample by sample and kept
// independent of the library, so that the library's readers and writers can
// be checked against them.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct Sample3 {
    uint32_t r, g, b;
    bool operator==(const Sample3& o) const
    {
        return r == o.r && g == o.g && b == o.b;
    }
};

struct TestImage {
    int cols = 0;
    int rows = 0;
    uint32_t maxval = 255;
    std::vector<Sample3> pixels;  // rows * cols, row by row
};

// Encodes image as magic "P1".."P6". Gray and bitmap formats take the red
// sample of each pixel.
inline std::string encode_image(const TestImage& image, char magic)
{
    bool bits = magic == '1' || magic == '4';
    bool gray = magic == '2' || magic == '5';
    bool plain = magic <= '3';
    std::string out = std::string("P") + magic + "\n" + std::to_string(image.cols) + " " +
                      std::to_string(image.rows) + "\n";
    if (!bits)
        out += std::to_string(image.maxval) + "\n";
    for (int y = 0; y < image.rows; ++y) {
        unsigned bitbuf = 0;
        int nbits = 0;
        for (int x = 0; x < image.cols; ++x) {
            const Sample3& p = image.pixels[size_t(y) * size_t(image.cols) + size_t(x)];
            const uint32_t samples[] = {p.r, p.g, p.b};
            int count = gray || bits ? 1 : 3;
            for (int i = 0; i < count; ++i) {
                uint32_t s = samples[i];
                if (bits && plain) {
                    out += s ? "0" : "1";
                } else if (bits) {
                    bitbuf = bitbuf << 1 | (s ? 0u : 1u);
                    if (++nbits == 8) {
                        out += char(bitbuf);
                        bitbuf = 0;
                        nbits = 0;
                    }
                } else if (plain) {
                    out += std::to_string(s) + " ";
                } else if (image.maxval > 255) {
                    out += char(s >> 8);
                    out += char(s & 0xff);
                } else {
                    out += char(s);
                }
            }
        }
        if (bits && !plain && nbits > 0)
            out += char(bitbuf << (8 - nbits));
        if (plain)
            out += "\n";
    }
    return out;
}

// Encodes image as a PAM of depth 1 to 4 with the given tuple type (none
// when empty): depths 1 and 2 take the red sample of each pixel, and depths
// 2 and 4 add an alpha sample of alpha(x, y).
inline std::string encode_pam(const TestImage& image, int depth, const std::string& tuple_type,
                              uint32_t (*alpha)(int x, int y) = nullptr)
{
    std::string out = "P7\nWIDTH " + std::to_string(image.cols) + "\nHEIGHT " +
                      std::to_string(image.rows) + "\nDEPTH " + std::to_string(depth) +
                      "\nMAXVAL " + std::to_string(image.maxval) + "\n";
    if (!tuple_type.empty())
        out += "TUPLTYPE " + tuple_type + "\n";
    out += "ENDHDR\n";
    for (int y = 0; y < image.rows; ++y) {
        for (int x = 0; x < image.cols; ++x) {
            const Sample3& p = image.pixels[size_t(y) * size_t(image.cols) + size_t(x)];
            std::vector<uint32_t> samples = {p.r};
            if (depth >= 3)
                samples = {p.r, p.g, p.b};
            if (depth == 2 || depth == 4)
                samples.push_back(alpha ? alpha(x, y) : image.maxval);
            for (uint32_t s : samples) {
                if (image.maxval > 255)
                    out += char(s >> 8);
                out += char(s & 0xff);
            }
        }
    }
    return out;
}

// A random image whose samples all lie in 0..maxval; gray when asked.
inline TestImage random_image(int cols, int rows, uint32_t maxval, bool gray, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<uint32_t> sample(0, maxval);
    TestImage image{cols, rows, maxval, {}};
    image.pixels.reserve(size_t(cols) * size_t(rows));
    for (int i = 0; i < cols * rows; ++i) {
        uint32_t r = sample(gen);
        image.pixels.push_back(gray ? Sample3{r, r, r} : Sample3{r, sample(gen), sample(gen)});
    }
    return image;
}

// The row moved by offset with the edge pixel repeated, one pixel at a time.
inline std::vector<Sample3> reference_shift(const std::vector<Sample3>& row, int offset)
{
    int cols = int(row.size());
    std::vector<Sample3> out(row.size());
    for (int i = 0; i < cols; ++i) {
        int from = offset < 0 ? std::min(i - offset, cols - 1) : std::max(i - offset, 0);
        out[size_t(i)] = row[size_t(from)];
    }
    return out;
}

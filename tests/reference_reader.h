// A second reader of the pixmap family, kept beside the tests to hold the
// library's reader and writer to: it reads one byte at a time, straight from
// the description of the format at the top of the library's reader, with no
// blocks, masks or tables. It reads a pixel at a time, so that a row of any
// width costs no memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct ReferencePixel {
    uint32_t r, g, b;
};

class ReferenceReader {
  public:
    explicit ReferenceReader(const std::string& bytes) : bytes_(bytes)
    {
    }

    char magic = 0;
    int cols = 0;
    int rows = 0;
    uint32_t maxval = 0;

    // Reads the header; false if it is not a valid one.
    bool read_header()
    {
        if (get() != 'P')
            return false;
        int m = get();
        if (m < '1' || m > '6')
            return false;
        magic = char(m);
        long long value;
        if (!header_number(2147483647, &value))
            return false;
        cols = int(value);
        if (!header_number(2147483647, &value))
            return false;
        rows = int(value);
        maxval = 1;
        if (!bitmap()) {
            if (!header_number(65535, &value) || value == 0)
                return false;
            maxval = uint32_t(value);
        }
        if (cols == 0 && rows > 0)
            return false;
        // A raw header ends in exactly one white-space character.
        if (!plain()) {
            int c = get();
            if (c != EOF && !space(c))
                return false;
        }
        return true;
    }

    // Reads the next pixel of the raster, rows from top to bottom and each
    // from left to right; false where the data is bad or ends.
    bool read_pixel(ReferencePixel* pixel)
    {
        bool ok = next_pixel(pixel);
        if (++column_ == cols) {
            column_ = 0;
            bits_left_ = 0;  // the rest of a bitmap row's last byte is padding
        }
        return ok;
    }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
    int column_ = 0;
    int byte_ = 0;
    int bits_left_ = 0;

    bool plain() const
    {
        return magic <= '3';
    }
    bool bitmap() const
    {
        return magic == '1' || magic == '4';
    }
    bool gray() const
    {
        return magic == '2' || magic == '5';
    }

    static bool space(int c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    static bool digit(int c)
    {
        return c >= '0' && c <= '9';
    }

    int peek() const
    {
        return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : EOF;
    }
    int get()
    {
        int c = peek();
        if (c != EOF)
            ++at_;
        return c;
    }

    // White space, and comments from '#' to the end of their line.
    void skip_space()
    {
        for (;;) {
            int c = peek();
            if (c == '#') {
                do
                    c = get();
                while (c != EOF && c != '\n' && c != '\r');
            } else if (space(c)) {
                get();
            } else {
                return;
            }
        }
    }

    bool header_number(long long limit, long long* value)
    {
        skip_space();
        if (!digit(peek()))
            return false;
        long long v = 0;
        while (digit(peek())) {
            v = v * 10 + (get() - '0');
            if (v > limit)
                return false;
        }
        *value = v;
        return true;
    }

    static ReferencePixel gray_pixel(uint32_t v)
    {
        return ReferencePixel{v, v, v};
    }

    bool raw_sample(uint32_t* value)
    {
        uint32_t v = 0;
        for (int i = 0; i < (maxval > 255 ? 2 : 1); ++i) {
            int c = get();
            if (c == EOF)
                return false;
            v = v * 256 + uint32_t(c);
        }
        *value = v;
        return v <= maxval;
    }

    // A bit of a raw bitmap row, first bit highest: 1 for black, 0 for white.
    bool raw_bit(uint32_t* white)
    {
        if (bits_left_ == 0) {
            byte_ = get();
            if (byte_ == EOF)
                return false;
            bits_left_ = 8;
        }
        --bits_left_;
        *white = ((byte_ >> bits_left_) & 1) == 0 ? 1 : 0;
        return true;
    }

    // A decimal sample, ended by white space, a comment or the end of the
    // data.
    bool plain_sample(uint32_t* value)
    {
        skip_space();
        if (!digit(peek()))
            return false;
        unsigned long v = 0;
        while (digit(peek())) {
            v = v * 10 + unsigned(get() - '0');
            if (v > maxval)
                v = maxval + 1ul;  // too large already; the digits only need to end
        }
        int after = peek();
        if (after != EOF && !space(after) && after != '#')
            return false;
        *value = uint32_t(v);
        return v <= maxval;
    }

    // A '0' (white) or '1' (black) of a plain bitmap; white space between
    // them is optional.
    bool plain_bit(uint32_t* white)
    {
        skip_space();
        int c = get();
        if (c != '0' && c != '1')
            return false;
        *white = c == '0' ? 1 : 0;
        return true;
    }

    bool sample(uint32_t* value)
    {
        return plain() ? plain_sample(value) : raw_sample(value);
    }

    // A bitmap's pixel is a bit, a graymap's one sample, a pixmap's three.
    bool next_pixel(ReferencePixel* pixel)
    {
        if (bitmap() || gray()) {
            uint32_t v;
            bool ok = bitmap() ? (plain() ? plain_bit(&v) : raw_bit(&v)) : sample(&v);
            if (ok)
                *pixel = gray_pixel(v);
            return ok;
        }
        return sample(&pixel->r) && sample(&pixel->g) && sample(&pixel->b);
    }
};

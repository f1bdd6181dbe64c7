// A second reader of the pixmap family, kept beside the tests to hold the
// library's reader and writer to: it reads one byte at a time, straight from
// the description of the format at the top of the library's reader, with no
// blocks, masks or tables. It reads a pixel at a time, so that a row of any
// width costs no memory.
#pragma once

#include <algorithm>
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

    // Reads the header, after the white space and comments before it; false
    // if it is not a valid one.
    bool read_header()
    {
        column_ = 0;
        row_ = 0;
        bits_left_ = 0;
        skip_space();
        if (get() != 'P')
            return false;
        int m = get();
        if (m < '1' || m > '7')
            return false;
        magic = char(m);
        if (magic == '7')
            return pam_header();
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
        // A raw header ends in exactly one white-space character, or in a
        // comment whose line break is that character; a plain one in white
        // space, a comment or the end of the data.
        if (plain()) {
            int c = peek();
            if (c != EOF && !space(c) && c != '#')
                return false;
        } else {
            int c = get();
            if (c == '#')
                do
                    c = get();
                while (c != EOF && c != '\n' && c != '\r');
            else if (c != EOF && !space(c))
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
            ++row_;
            bits_left_ = 0;  // the rest of a bitmap row's last byte is padding
        }
        return ok;
    }

    // After an image's last pixel: whether more than white space and
    // comments follows, which is then the next image's header.
    bool next_image()
    {
        skip_space();
        return peek() != EOF;
    }

    // How many bytes have been read: after an image's last pixel, where the
    // image ends.
    size_t position() const
    {
        return at_;
    }

    int depth = 0;  // samples a pixel, for PAM

  private:
    const std::string& bytes_;
    size_t at_ = 0;
    int column_ = 0;
    int row_ = 0;
    int byte_ = 0;
    int bits_left_ = 0;

    bool plain() const
    {
        return magic <= '3';
    }

    // A PAM header: after the magic, a line break, then lines of a keyword
    // and a value, comment lines that start with '#', and a last line
    // ENDHDR. Each number is given once. The tuple type, of at most 256
    // characters, says what the samples are; only gray and colour, each with
    // or without alpha, can be read. Without a tuple type, depth 1 is gray,
    // 2 gray and alpha, 3 colour and 4 colour and alpha; with one that is
    // none of those, depth 1 is gray and 3 colour.
    bool pam_header()
    {
        if (!space(get()))
            return false;
        long long width = -1, height = -1, samples = -1, largest = -1;
        std::string type;
        for (;;) {
            std::string line;
            for (int c = get(); c != '\n'; c = get()) {
                if (c == EOF)
                    return false;
                line += char(c);
            }
            size_t start = line.find_first_not_of(" \t\r\v\f");
            if (start == std::string::npos || line[start] == '#')
                continue;
            size_t end = line.find_last_not_of(" \t\r\v\f") + 1;
            size_t key_end = line.find_first_of(" \t\r\v\f", start);
            if (key_end == std::string::npos || key_end > end)
                key_end = end;
            std::string key = line.substr(start, key_end - start);
            size_t value_start = line.find_first_not_of(" \t\r\v\f", key_end);
            std::string value = value_start == std::string::npos || value_start >= end
                                    ? ""
                                    : line.substr(value_start, end - value_start);
            if (key == "ENDHDR") {
                if (!value.empty())
                    return false;
                break;
            }
            if (key == "TUPLTYPE") {
                type += type.empty() || value.empty() ? value : " " + value;
                if (type.size() > 256)
                    return false;
                continue;
            }
            long long number = 0;
            if (value.empty())
                return false;
            for (char c : value) {
                if (!digit(c))
                    return false;
                number = std::min(number * 10 + (c - '0'), 1ll << 40);
            }
            if (key == "WIDTH" && width < 0 && number <= 2147483647)
                width = number;
            else if (key == "HEIGHT" && height < 0 && number <= 2147483647)
                height = number;
            else if (key == "DEPTH" && samples < 0)
                samples = number;
            else if (key == "MAXVAL" && largest < 0 && number >= 1 && number <= 65535)
                largest = number;
            else
                return false;
        }
        if (width < 0 || height < 0 || samples < 0 || largest < 0 || (width == 0 && height > 0))
            return false;
        long long wanted = type == "BLACKANDWHITE" || type == "GRAYSCALE"               ? 1
                           : type == "RGB"                                              ? 3
                           : type == "BLACKANDWHITE_ALPHA" || type == "GRAYSCALE_ALPHA" ? 2
                           : type == "RGB_ALPHA"                                        ? 4
                                                                                        : 0;
        if (type.empty() && samples >= 1 && samples <= 4)
            wanted = samples;
        if (wanted == 0 && samples != 1 && samples != 3)
            return false;
        if (wanted != 0 && samples != wanted)
            return false;
        cols = int(width);
        rows = int(height);
        maxval = uint32_t(largest);
        depth = int(samples);
        return true;
    }

    // A PAM pixel: depth raw samples, of which the first is gray or the
    // first three colour; an alpha sample after them is checked, not kept.
    bool pam_pixel(ReferencePixel* pixel)
    {
        uint32_t s[4];
        for (int i = 0; i < depth; ++i)
            if (!raw_sample(&s[i]))
                return false;
        *pixel = depth < 3 ? gray_pixel(s[0]) : ReferencePixel{s[0], s[1], s[2]};
        return true;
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
    // data; the image's last sample by any byte that is no digit, which the
    // next image's header then starts with.
    bool plain_sample(uint32_t* value, bool last = false)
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
        if (!last && after != EOF && !space(after) && after != '#')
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

    bool sample(uint32_t* value, bool last = false)
    {
        return plain() ? plain_sample(value, last) : raw_sample(value);
    }

    bool last_pixel() const
    {
        return row_ == rows - 1 && column_ == cols - 1;
    }

    // A bitmap's pixel is a bit, a graymap's one sample, a pixmap's three.
    bool next_pixel(ReferencePixel* pixel)
    {
        if (magic == '7')
            return pam_pixel(pixel);
        if (bitmap() || gray()) {
            uint32_t v;
            bool ok =
                bitmap() ? (plain() ? plain_bit(&v) : raw_bit(&v)) : sample(&v, last_pixel());
            if (ok)
                *pixel = gray_pixel(v);
            return ok;
        }
        return sample(&pixel->r) && sample(&pixel->g) && sample(&pixel->b, last_pixel());
    }
};

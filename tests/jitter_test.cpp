/*
 * Checks the steps of moving a row of pixels sideways: reading a number from text, turning a
 * spread into a random offset, and copying the row by that offset. The draws use the C library's
 * shared rand() state, so each test that draws seeds it first and does not depend on earlier
 * tests. Expected rows are short literals or, for long rows, come from the pixel-by-pixel
 * reference_shift.
 */
#include "images.h"
#include "jitter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>

namespace {

TEST(ScanShift, TakesTheNumberAtTheFrontOfTheOperand)
{
    // rest is what follows the number, or null where there is none.
    struct Case {
        const char* operand;
        int value;
        const char* rest;
    };
    // The number is decimal, so "0x10" gives 0 and leaves "x10"; values beyond int are held at
    // INT_MAX or INT_MIN.
    const Case cases[] = {
        {"6", 6, ""},
        {"0", 0, ""},
        {"-0", 0, ""},
        {"+3", 3, ""},
        {"-1", -1, ""},
        {"  \t7", 7, ""},
        {"12px", 12, "px"},
        {"3abc", 3, "abc"},
        {"0x10", 0, "x10"},
        {"2.5", 2, ".5"},
        {"1e3", 1, "e3"},
        {"1,000", 1, ",000"},
        {"4 ", 4, " "},
        {"2147483647", INT_MAX, ""},
        {"99999999999999999999999", INT_MAX, ""},
        {"-2147483648", INT_MIN, ""},
        {"-99999999999999999999999", INT_MIN, ""},
        {"abc", 0, nullptr},
        {"", 0, nullptr},
        {"+", 0, nullptr},
        {"- 3", 0, nullptr},
        {"px12", 0, nullptr},
    };
    for (const Case& c : cases) {
        int value = 12345;
        const char* rest = scan_shift(c.operand, &value);
        ASSERT_EQ(rest != nullptr, c.rest != nullptr) << c.operand;
        if (c.rest) {
            EXPECT_EQ(value, c.value) << c.operand;
            EXPECT_STREQ(rest, c.rest) << c.operand;
        }
    }
}

TEST(DrawOffset, CoversExactlyTheRangeOfTheSpread)
{
    struct Case {
        int shift, lowest, highest;
    };
    // With n = shift + 1 the offsets run from -(n / 2) to n - 1 - n / 2: shift 3 has n = 4, hence
    // -2 to 1.
    const Case cases[] = {{1, -1, 0}, {2, -1, 1}, {3, -2, 1}, {4, -2, 2}, {5, -3, 2}, {10, -5, 5}};
    srand(7);
    for (const Case& c : cases) {
        std::set<int> seen;
        // With at most 11 possible offsets, 2000 draws are very unlikely to miss one.
        for (int i = 0; i < 2000; ++i)
            seen.insert(draw_offset(c.shift));
        EXPECT_EQ(*seen.begin(), c.lowest) << "shift " << c.shift;
        EXPECT_EQ(*seen.rbegin(), c.highest) << "shift " << c.shift;
        EXPECT_EQ(int(seen.size()), c.shift + 1) << "shift " << c.shift;
    }
}

TEST(DrawOffset, TakesOneRandomValuePerRowAndNoneForSpreadZero)
{
    srand(42);
    int first = rand(), second = rand();
    // The same seed replays first and second; if a spread of 0 used up a value, the later
    // expectations would meet the wrong one.
    srand(42);
    EXPECT_EQ(draw_offset(0), 0);
    EXPECT_EQ(draw_offset(9), first % 10 - 5);
    EXPECT_EQ(draw_offset(0), 0);
    EXPECT_EQ(draw_offset(4), second % 5 - 2);
}

TEST(DrawOffset, HandlesTheWidestSpread)
{
    srand(3);
    long long r = rand();
    srand(3);
    // INT_MAX + 1 overflows int, hence long long; rand() stays below n, so the expected offset is
    // r - 1073741824.
    long long n = (long long)INT_MAX + 1;
    EXPECT_EQ(draw_offset(INT_MAX), r % n - n / 2);
}

std::vector<pixel> letters(const char* text)
{
    std::vector<pixel> row;
    // Three different samples per pixel let shifted() notice channels that are swapped or come
    // from different pixels.
    for (const char* c = text; *c; ++c)
        row.push_back(pixel{pixval(*c), pixval(*c) + 1, pixval(*c) + 2});
    return row;
}

std::string shifted(const char* text, int offset)
{
    std::vector<pixel> in = letters(text);
    // Zeroed pixels fail the g and b checks below, so a column left unwritten shows.
    std::vector<pixel> out(in.size(), pixel{0, 0, 0});
    displace_row(in.data(), out.data(), int(in.size()), offset);
    std::string result;
    for (const pixel& p : out) {
        EXPECT_EQ(p.g, p.r + 1);
        EXPECT_EQ(p.b, p.r + 2);
        result += char(p.r);
    }
    return result;
}

TEST(DisplaceRow, MovesTheRowAndRepeatsTheEdgePixel)
{
    struct Case {
        const char* row;
        int offset;
        const char* expected;
    };
    const Case cases[] = {
        {"abcde", -2, "cdeee"}, {"abcde", 2, "aaabc"}, {"abcde", 0, "abcde"},
        {"abcde", -4, "eeeee"}, {"abcde", 4, "aaaaa"}, {"abcde", -7, "eeeee"},
        {"abcde", 9, "aaaaa"},  {"a", -1, "a"},        {"a", 1, "a"},
        {"ab", -1, "bb"},       {"ab", 1, "aa"},       {"", 0, ""},
        {"", -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shifted(c.row, c.offset), c.expected) << c.row << " by " << c.offset;
}

TEST(DisplaceRow, AgreesWithThePerPixelReferenceOnLongRows)
{
    for (int cols : {1, 3, 127, 1001}) {
        TestImage image = random_image(cols, 1, 65535, false, unsigned(cols));
        std::vector<pixel> in;
        for (const Sample3& s : image.pixels)
            in.push_back(pixel{s.r, s.g, s.b});
        // Offsets reach past the row's width on both sides, where every column must repeat one
        // edge pixel.
        for (int offset : {-cols - 1, -cols, -cols / 2, -1, 0, 1, cols / 2 + 1, cols, cols + 3}) {
            std::vector<pixel> out(in.size());
            displace_row(in.data(), out.data(), cols, offset);
            std::vector<Sample3> expected = reference_shift(image.pixels, offset);
            for (int i = 0; i < cols; ++i)
                ASSERT_EQ((Sample3{out[i].r, out[i].g, out[i].b}), expected[size_t(i)])
                    << "cols " << cols << " offset " << offset << " column " << i;
        }
    }
}

}  // namespace

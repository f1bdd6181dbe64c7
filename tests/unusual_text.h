// Unusual plain text, which the quick readers leave to the careful one: one
// table for the tests that put it at every place of a window, around the
// ends of read blocks and anywhere in a long raster, each case with the
// report that it gives.
#pragma once

#include "imagestream.h"

#include <string>
#include <vector>

struct UnusualText {
    std::string separator;      // before the sample, in place of its one space
    std::string before, after;  // around the sample's digits
    std::string instead;        // the sample's digits, in place of its own
    std::string report;         // the report before "row R, column C"; "" for none
};

// The cases for samples of maxval.
inline std::vector<UnusualText> unusual_texts(pixval maxval)
{
    std::string largest = std::to_string(maxval);
    auto above = [&](const std::string& value) -> std::string {
        if (std::stoull(value) <= maxval)
            return "";
        return "sample value " + value + " is above the maxval " + largest + " in ";
    };
    std::string nines(largest.size(), '9');
    return {
        {" # a comment\n", "", "", "", ""},
        {"\t\r\n\f\v ", "", "", "", ""},
        {" ", "0000", "", "", ""},  // leading zeros make a sample too long
        {" ", std::string(80, '0'), "", "", ""},
        {" ", "", "#a comment right after a sample\n", "", ""},
        {" ", "", "x", "", "bad character 'x' in the image data, "},
        {" ", "", "\x01", "", "bad byte 0x01 in the image data, "},
        {" -", "", "", "", "bad character '-' in the image data, "},
        {" ", "", "", std::to_string(maxval + 1), above(std::to_string(maxval + 1))},
        {" ", "", "", "1" + largest, above("1" + largest)},  // a digit too many
        {" ", "", "", nines, above(nines)},
        {" ", "", "", "12345678901",
         "sample value over 65535 is above the maxval " + largest + " in "},
    };
}

// text with the sample whose digits stand at start to start + length - 1,
// and the one character before it, changed as unusual says.
inline std::string with_unusual(const std::string& text, size_t start, size_t length,
                                const UnusualText& unusual)
{
    std::string digits = unusual.instead.empty() ? text.substr(start, length) : unusual.instead;
    return text.substr(0, start - 1) + unusual.separator + unusual.before + digits + unusual.after +
           text.substr(start + length);
}

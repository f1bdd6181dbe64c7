// The characters of the format family's text: headers, plain rasters and
// the common options.
#pragma once

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr bool is_digit(int c)
{
    return unsigned(c - '0') <= 9;
}

// The library that the unit tests link unwinds from a failure with its
// report instead of ending the process, so a test checks the report of every
// bad case in its own process.
#pragma once

#include "internal.h"

#include <string>

// The report of the failure that call ends in, or "" when it succeeds.
template <typename Call> std::string failure_report(Call call)
{
    try {
        call();
    } catch (const imagestream_failure& failure) {
        return failure.report;
    }
    return "";
}

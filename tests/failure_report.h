// The library ends a failure through its failure handler; the tests set one
// that unwinds with the report, so that a test checks the report of every
// bad case in its own process.
#pragma once

#include "imagestream.h"

#include <string>

struct ImagestreamFailure {
    std::string report;
};

[[noreturn]] inline void unwind_with_report(const char* report)
{
    throw ImagestreamFailure{report};
}

// The report of the failure that call ends in, or "" when it succeeds.
template <typename Call> std::string failure_report(Call call)
{
    pm_setfailurehandler(unwind_with_report);
    try {
        call();
    } catch (const ImagestreamFailure& failure) {
        return failure.report;
    }
    return "";
}

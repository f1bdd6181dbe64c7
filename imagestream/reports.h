// What the library's parts share for reporting.
#pragma once

#include <cstdarg>
#include <string>

// The text that printf would print for format and args.
std::string formatted(const char* format, va_list args);

// Ends the run after a failure whose report is already on standard error;
// report goes to the failure handler, if one is set.
[[noreturn]] void imagestream_end_after_report(const std::string& report);

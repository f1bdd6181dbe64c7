// What the library's parts share for reporting.
#pragma once

#include <cstdarg>
#include <string>

// The text that printf would print for format and args.
std::string formatted(const char* format, va_list args);

// Ends the run after a failure whose report is already on standard error;
// report goes to the failure handler, if one is set.
[[noreturn]] void imagestream_end_after_report(const std::string& report);

// The report of output that could not be written: "cannot write WHAT to
// NAME: REASON", without "WHAT" or "to NAME" where either is null, and with
// NAME as reports show names.
std::string cannot_write_report(const char* what, const char* name, int error);

// Ends the program from its exit, where exit may not be called again: the
// unfinished output is removed, and report is shown unless a failure has
// been reported already.
[[noreturn]] void imagestream_fail_at_exit(const std::string& report);

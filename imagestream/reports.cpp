// Reports on standard error, and how a failure ends: by default the process
// exits with status 1; a failure handler, where one is set, takes the report
// instead (the tests and the fuzz targets unwind with it).
#include "reports.h"
#include "imagestream.h"
#include "run.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pm_failurehandler failure_handler = nullptr;

void print_report(const std::string& text)
{
    fprintf(stderr, "%s: %s\n", imagestream_run.program_name, text.c_str());
}

}  // namespace

std::string formatted(const char* format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return "";
    std::string text(size_t(length) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, args);
    text.resize(size_t(length));
    return text;
}

void pm_setfailurehandler(pm_failurehandler handler)
{
    failure_handler = handler;
}

void imagestream_end_after_report(const std::string& report)
{
    imagestream_run.failing = true;
    discard_unfinished_output();
    if (failure_handler)
        failure_handler(report.c_str());
    exit(1);
}

std::string cannot_write_report(const char* what, const char* name, int error)
{
    std::string report = "cannot write ";
    if (what)
        report += what;
    if (what && name)
        report += " to ";
    if (name)
        report += pm_shownname(name);
    return report + ": " + strerror(error);
}

void imagestream_fail_at_exit(const std::string& report)
{
    discard_unfinished_output();
    if (!imagestream_run.failing)
        print_report(report);
    _Exit(1);
}

void pm_error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    // A handler receives the report in place of standard error.
    if (!failure_handler)
        print_report(text);
    imagestream_end_after_report(text);
}

void pm_message(const char* format, ...)
{
    if (imagestream_run.quiet)
        return;
    va_list args;
    va_start(args, format);
    print_report(formatted(format, args));
    va_end(args);
}

// The console's signals that end a run on Windows, and the file that they
// remove first.
#include "platform.h"

#include <io.h>
#include <windows.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

// The file that a signal removes; a fixed array, since the handler may
// only read memory.
char removed_on_signal[MAX_PATH + 1];

// Windows cannot remove a file that is still open: standard output, which
// the file is, is closed first.
void remove_and_end(int signal_number)
{
    _close(1);
    if (removed_on_signal[0])
        _unlink(removed_on_signal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

// A console's signals come on a thread of their own, and wait for nothing.
void hold_ending_signals()
{
}

void release_ending_signals()
{
}

void remove_on_signal(const std::string& path)
{
    if (path.size() >= sizeof removed_on_signal)
        return;
    memcpy(removed_on_signal, path.c_str(), path.size() + 1);
    for (int signal_number : {SIGINT, SIGTERM, SIGBREAK})
        signal(signal_number, path.empty() ? SIG_DFL : remove_and_end);
}

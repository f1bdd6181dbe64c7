// The signals that end a run on a POSIX system, and the file that they
// remove first.
#include "platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The file that a signal removes; a fixed array, since the handler may
// only read memory and call what is safe in a handler.
char removed_on_signal[4096];

const int ending_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void remove_and_end(int signal_number)
{
    if (removed_on_signal[0])
        unlink(removed_on_signal);
    // The handler has been reset to the default, which the signal now takes.
    raise(signal_number);
}

sigset_t ending_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : ending_signals)
        sigaddset(&set, signal_number);
    return set;
}

// The signals that were held before hold_ending_signals, as the program was
// started with them.
sigset_t held_before;

}  // namespace

void hold_ending_signals()
{
    sigset_t set = ending_signal_set();
    sigprocmask(SIG_BLOCK, &set, &held_before);
}

void release_ending_signals()
{
    sigprocmask(SIG_SETMASK, &held_before, nullptr);
}

void remove_on_signal(const std::string& path)
{
    if (path.size() >= sizeof removed_on_signal)
        return;
    memcpy(removed_on_signal, path.c_str(), path.size() + 1);
    for (int signal_number : ending_signals) {
        struct sigaction action, before;
        // A signal that the program was started to ignore stays ignored.
        if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
            continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = path.empty() ? SIG_DFL : remove_and_end;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

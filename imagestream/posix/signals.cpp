// The signals that end a run on a POSIX system, and the file that they
// remove first.
#include "platform.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// The file that a signal removes, read by the handler, which may only read
// memory and call what is safe in a handler: a pointer set after its text
// and cleared before it changes.
std::string removed_text;
const char* volatile removed_on_signal = nullptr;

// Every signal ends the program by default but these, which the system
// ignores, or which stop and continue it; SIGKILL cannot be caught.
bool ends_the_program(int signal_number)
{
    for (int other :
         {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGURG, SIGWINCH})
        if (signal_number == other)
            return false;
    return true;
}

#ifdef SIGRTMAX
int last_signal()
{
    return SIGRTMAX;
}
#else
int last_signal()
{
    return NSIG - 1;
}
#endif

void remove_and_end(int signal_number)
{
    const char* path = removed_on_signal;
    if (path)
        unlink(path);
    // The handler has been reset to the default, which the signal now takes.
    raise(signal_number);
}

// The signals that were held before hold_ending_signals, as the program was
// started with them.
sigset_t held_before;

}  // namespace

void hold_ending_signals()
{
    sigset_t set;
    sigfillset(&set);
    sigprocmask(SIG_BLOCK, &set, &held_before);
}

void release_ending_signals()
{
    sigprocmask(SIG_SETMASK, &held_before, nullptr);
}

// A signal that the program was started to ignore stays ignored, and one
// that the program handles itself stays its own.
void remove_on_signal(const std::string& path)
{
    removed_on_signal = nullptr;
    removed_text = path;
    if (!path.empty())
        removed_on_signal = removed_text.c_str();
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number) {
        struct sigaction action, before;
        if (!ends_the_program(signal_number) || sigaction(signal_number, nullptr, &before) != 0)
            continue;
        bool ours = before.sa_handler == remove_and_end;
        if (path.empty() ? !ours : before.sa_handler != SIG_DFL)
            continue;
        memset(&action, 0, sizeof action);
        action.sa_handler = path.empty() ? SIG_DFL : remove_and_end;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// The console's signals that end a run on Windows, and the file that they
// remove first. They come on a thread of their own while the program goes
// on: the file is only marked for deletion, which takes it when the
// program ends, and a lock keeps the mark from falling between the file's
// move onto its name and the end of its registration.
#include "platform.h"
#include "wide_names.h"

#include <string>

namespace {

CRITICAL_SECTION lock;
bool handler_set = false;
std::wstring removed_on_signal;  // "" for none; read and written under the lock

// The file is open with its deletion shared, so DeleteFile marks it; the
// program then ends as the signal's default would have ended it.
BOOL WINAPI remove_and_end(DWORD)
{
    EnterCriticalSection(&lock);
    if (!removed_on_signal.empty())
        DeleteFileW(removed_on_signal.c_str());
    LeaveCriticalSection(&lock);
    return FALSE;
}

void set_handler()
{
    if (handler_set)
        return;
    InitializeCriticalSection(&lock);
    SetConsoleCtrlHandler(remove_and_end, TRUE);
    handler_set = true;
}

}  // namespace

void hold_ending_signals()
{
    set_handler();
    EnterCriticalSection(&lock);
}

void release_ending_signals()
{
    LeaveCriticalSection(&lock);
}

void remove_on_signal(const std::string& path)
{
    set_handler();
    EnterCriticalSection(&lock);
    removed_on_signal = path.empty() ? std::wstring() : wide_name(path);
    LeaveCriticalSection(&lock);
}

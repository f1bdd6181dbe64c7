// Looking into a pipe on Windows without taking what it holds.
#define WIN32_LEAN_AND_MEAN
#include "platform.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

// A pipe cannot be waited on with a time limit: it is asked what it holds
// until the time is up. A pipe whose writer has gone holds nothing more;
// one that cannot be asked (wine's view of a Unix pipe) is not looked into.
long long peek_descriptor(int descriptor, unsigned char* to, size_t most, int milliseconds,
                          bool* closed)
{
    *closed = false;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return -1;
    DWORD start = GetTickCount();
    for (;;) {
        DWORD copied = 0;
        if (!PeekNamedPipe(handle, to, DWORD(std::min<size_t>(most, 1u << 30)), &copied, nullptr,
                           nullptr))
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        if (copied > 0)
            return copied;
        if (GetTickCount() - start >= DWORD(milliseconds))
            return 0;
        Sleep(1);
    }
}

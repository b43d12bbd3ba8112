// Named mutexes of kernel32. A named mutex belongs to the machine, so that the programs of two
// machines on one host never meet: it is an advisory lock (flock) on the file "locks/NAME" of the
// machine, which the kernel releases when its holder ends however it ends. A symbolic link at that
// file, or at the folder, is removed, never followed; a lock file that has other names too (a hard
// link of a file elsewhere) is never written but replaced by a new file, by the handle that holds its
// lock.
//
// WaitForSingleObject (Handles.h) takes it: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_ABANDONED when the
// process that held it last ended without ReleaseMutex (the wait owns it then). Here a mutex is owned
// by its handle, not by a thread: a second handle of the same name waits for the first even in the
// same thread. Injected failures: "CreateMutexW" (the name as qualifier), "WaitForSingleObject@NAME",
// "ReleaseMutex@NAME".
#pragma once

#include "WindowsStandIn/Handles.h"
#include "WindowsStandIn/Win32.h"

// `name` may start with "Local\" or "Global\" (the same object here); a name that holds "/" or "\"
// otherwise, or is empty, "." or "..", fails with ERROR_INVALID_NAME. With `initialOwner` the mutex
// is taken at once when it is free.
HANDLE CreateMutexW(LPVOID securityAttributes, BOOL initialOwner, LPCWSTR name);
// ERROR_NOT_OWNER when this handle does not hold it.
BOOL ReleaseMutex(HANDLE mutex);

// Process and thread identities of kernel32 (library WindowsStandInKernel: no Qt).
#pragma once

#include "WindowsStandIn/Handles.h"
#include "WindowsStandIn/Win32.h"

constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD SYNCHRONIZE = 0x00100000;

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
// A handle of a running process, signalled when it ends (close it with CloseHandle); null with
// ERROR_INVALID_PARAMETER when no process has that id.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

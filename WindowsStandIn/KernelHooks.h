// What the simulated machine adds to the kernel calls of WindowsStandInKernel (Files.h, Processes.h),
// which know neither Qt nor the machine: the stand-in library sets them when it loads. Without them
// (a program that links the kernel calls alone) paths are the host's, nothing is injected and no
// device exists.
#pragma once

#include "WindowsStandIn/Win32.h"

#include <string>

namespace WinSim::Detail {

struct KernelHooks {
    // The machine's path of a "C:/..." path (UTF-8, "/" separators); empty when there is none.
    std::string (*mapPath)(const std::string& path) = nullptr;
    // The failure injected into `function` for the file or object `name`, or 0.
    DWORD (*injectedFailure)(const char* function, const std::string& name) = nullptr;
    // Whether this process may delete the file at `path` (the colour directory needs elevation).
    bool (*mayDelete)(const std::string& path) = nullptr;
    // Opens the device `name` ("LCD" for "\\.\LCD"); null with the last error set when it cannot.
    HANDLE (*openDevice)(const std::string& name, DWORD creationDisposition) = nullptr;
};

void SetKernelHooks(const KernelHooks& hooks);

// Whether a test made `function` fail for the file or object `name`; the last error is set then.
bool InjectedKernelFailure(const char* function, const std::string& name);

}  // namespace WinSim::Detail

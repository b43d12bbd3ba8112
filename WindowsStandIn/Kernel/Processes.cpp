/*
 * OpenProcess checks that a host pid is alive and wraps it in a ProcessHandle. Its Wait polls
 * every 5 ms until the process is gone or the timeout passes, and CloseHandle deletes it like any
 * HandleObject.
 */
#include "WindowsStandIn/Processes.h"

#include "WindowsStandIn/KernelHooks.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

bool Runs(pid_t process)
{
    // Signal 0 only tests that the process exists; EPERM means it exists but may not be signalled.
    return ::kill(process, 0) == 0 || errno == EPERM;
}

// Signalled once the process has ended (polled: the host has no handle of another process).
class ProcessHandle final : public WinSim::Detail::HandleObject {
public:
    explicit ProcessHandle(pid_t process) : process(process) {}

    DWORD Wait(DWORD milliseconds) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (Runs(process)) {
            if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= end) {
                return WAIT_TIMEOUT;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return WAIT_OBJECT_0;
    }

private:
    const pid_t process;
};

}  // namespace

DWORD GetCurrentProcessId()
{
    return DWORD(::getpid());
}

DWORD GetCurrentThreadId()
{
    return DWORD(::gettid());
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    if (WinSim::Detail::InjectedKernelFailure("OpenProcess", std::to_string(processId))) {
        return nullptr;
    }
    // The pid_t cast catches ids above its range that turn negative; 0xFFFFFFFF becomes -1 and is
    // rejected.
    if (processId == 0 || pid_t(processId) <= 0 || !Runs(pid_t(processId))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return static_cast<WinSim::Detail::HandleObject*>(new ProcessHandle(pid_t(processId)));
}

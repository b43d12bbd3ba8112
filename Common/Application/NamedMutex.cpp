#include "Common/Application/NamedMutex.h"

#include "WindowsStandIn/Synchronization.h"

namespace Korvel::DisplayCalibration::Common {

NamedMutex::NamedMutex(const QString& name, std::uint32_t waitMilliseconds)
{
    HANDLE created = CreateMutexW(nullptr, FALSE, name.toStdWString().c_str());
    if (created == nullptr) {
        return;
    }
    // An abandoned mutex is taken all the same: its holder ended, and what it guarded is settled by
    // whoever takes it next.
    const DWORD waited = WaitForSingleObject(created, waitMilliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        mutex = created;
        return;
    }
    heldByAnother = waited == WAIT_TIMEOUT;
    CloseHandle(created);
}

NamedMutex::~NamedMutex()
{
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

}  // namespace Korvel::DisplayCalibration::Common

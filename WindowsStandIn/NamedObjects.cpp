#include "WindowsStandIn/NamedObjects.h"

#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/Synchronization.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>

namespace WinSim {

QString LocalObjectName(const QString& name)
{
    QString machine = QFileInfo(MachineDirectory()).canonicalFilePath();
    if (machine.isEmpty()) {
        machine = QFileInfo(MachineDirectory()).absoluteFilePath();
    }
    const QByteArray digest = QCryptographicHash::hash(machine.toUtf8(), QCryptographicHash::Sha1).toHex();
    return name + "." + QString::fromLatin1(digest.left(16));
}

NamedLock::NamedLock(const QString& name, int waitMilliseconds)
{
    HANDLE created = CreateMutexW(nullptr, FALSE, name.toStdWString().c_str());
    if (created == nullptr) {
        return;
    }
    const DWORD waited = WaitForSingleObject(created, DWORD(std::max(waitMilliseconds, 0)));
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        mutex = created;
        return;
    }
    heldByAnother = waited == WAIT_TIMEOUT;
    CloseHandle(created);
}

NamedLock::~NamedLock()
{
    if (mutex != nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
}

}  // namespace WinSim

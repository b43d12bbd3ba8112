// holdmutex NAME [--release]: takes the machine's named mutex NAME (waiting for it), prints what the
// wait gave ("taken", "abandoned", "failed CODE"), then holds it until standard input closes and ends,
// releasing it first only with --release (else it is left abandoned).
#include "WindowsStandIn/Synchronization.h"
#include "tests/helpers/Interactive.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        Say(QStringLiteral("usage: holdmutex NAME [--release]"));
        return 2;
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, arguments[1].toStdWString().c_str());
    if (mutex == nullptr) {
        Say(QStringLiteral("failed %1").arg(GetLastError()));
        return 1;
    }
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    Say(waited == WAIT_OBJECT_0    ? QStringLiteral("taken")
        : waited == WAIT_ABANDONED ? QStringLiteral("abandoned")
                                   : QStringLiteral("failed %1").arg(GetLastError()));
    const int result = RunUntilInputCloses(application);
    // Without --release the handle is closed holding it, as a process that ends without releasing it
    // closes its handles.
    if (arguments.contains(QStringLiteral("--release"))) {
        ReleaseMutex(mutex);
    }
    CloseHandle(mutex);
    return result;
}

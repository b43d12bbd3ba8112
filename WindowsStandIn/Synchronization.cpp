#include "WindowsStandIn/Synchronization.h"

#include "WindowsStandIn/FileStore.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The lock file of a mutex is one byte long while a handle holds it and empty once it is released:
// a holder that ends without releasing leaves it one byte long, which the next wait reports as
// WAIT_ABANDONED. Who holds the mutex is the kernel's lock alone.
class NamedMutex final : public WinSim::Detail::HandleObject {
public:
    NamedMutex(int descriptor, QString name) : descriptor(descriptor), name(std::move(name)) {}
    ~NamedMutex() override { ::close(descriptor); }
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    DWORD Wait(DWORD milliseconds) override
    {
        if (Injected("WaitForSingleObject")) {
            return WAIT_FAILED;
        }
        if (count > 0) {
            ++count;
            return WAIT_OBJECT_0;
        }
        QElapsedTimer waited;
        waited.start();
        while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                SetLastError(errno == ENOLCK ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (milliseconds != INFINITE && waited.elapsed() >= qint64(milliseconds)) {
                return WAIT_TIMEOUT;
            }
            QThread::msleep(5);
        }
        count = 1;
        struct stat status {};
        const bool abandoned = ::fstat(descriptor, &status) == 0 && status.st_size > 0;
        if (!abandoned) {
            [[maybe_unused]] const int marked = ::ftruncate(descriptor, 1);
        }
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    BOOL Release()
    {
        if (count == 0) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (Injected("ReleaseMutex")) {
            return FALSE;
        }
        if (--count == 0) {
            [[maybe_unused]] const int cleared = ::ftruncate(descriptor, 0);
            ::flock(descriptor, LOCK_UN);
        }
        return TRUE;
    }

private:
    bool Injected(const char* function) const
    {
        try {
            if (const auto code = WinSim::InjectedFailure(QString::fromLatin1(function), name)) {
                SetLastError(*code);
                return true;
            }
        } catch (const WinSim::MachineError&) {
        }
        return false;
    }

    const int descriptor;
    const QString name;
    int count = 0;  // waits taken and not released by this handle
};

QString ObjectName(LPCWSTR name)
{
    QString object = QString::fromWCharArray(name);
    for (const QString& scope : {QStringLiteral("Local\\"), QStringLiteral("Global\\")}) {
        if (object.startsWith(scope)) {
            return object.mid(scope.size());
        }
    }
    return object;
}

int OpenLockFile(const QByteArray& path)
{
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

}  // namespace

HANDLE CreateMutexW(LPVOID, BOOL initialOwner, LPCWSTR name)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const QString object = ObjectName(name);
    if (object.isEmpty() || object == "." || object == ".." || object.contains('/') || object.contains('\\') ||
        object.contains(QChar::Null)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    QString folder;
    try {
        if (const auto code = WinSim::InjectedFailure(QStringLiteral("CreateMutexW"), object)) {
            SetLastError(*code);
            return nullptr;
        }
        folder = WinSim::MachineDirectory() + "/locks";
    } catch (const WinSim::MachineError&) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    WinSim::Detail::MakeMachineFolder(folder);
    // A link at the file's name is removed as a name, never opened.
    const QByteArray path = QFile::encodeName(folder + "/" + object);
    int descriptor = OpenLockFile(path);
    if (descriptor < 0 && errno == ELOOP && ::unlink(path.constData()) == 0) {
        descriptor = OpenLockFile(path);
    }
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        descriptor = -1;
        errno = EACCES;
    }
    if (descriptor < 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* mutex = new NamedMutex(descriptor, object);
    if (initialOwner) {
        mutex->Wait(0);
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<WinSim::Detail::HandleObject*>(mutex);
}

BOOL ReleaseMutex(HANDLE mutex)
{
    auto* named = mutex == nullptr || mutex == INVALID_HANDLE_VALUE
                      ? nullptr
                      : dynamic_cast<NamedMutex*>(static_cast<WinSim::Detail::HandleObject*>(mutex));
    if (named == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return named->Release();
}

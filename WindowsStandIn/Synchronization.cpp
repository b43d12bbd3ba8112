#include "WindowsStandIn/Synchronization.h"

#include "WindowsStandIn/FileStore.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int OpenLockFile(const QByteArray& path)
{
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
}

bool SameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The kernel lock on the locks folder, which serialises the changes of its names: the replacement of
// a lock file and the removal of a link. Held while the object lives, when Held().
class FolderLock {
public:
    explicit FolderLock(const QByteArray& folder)
        : descriptor(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW))
    {
        while (descriptor >= 0 && ::flock(descriptor, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(descriptor);
                descriptor = -1;
            }
        }
    }
    ~FolderLock()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return descriptor >= 0; }

private:
    int descriptor;
};

// The lock file at `path` in `folder`, made when missing; -1 with errno when it cannot be opened or
// is no regular file. A symbolic link at the name is removed as a name, never followed.
int OpenRegularLockFile(const QByteArray& folder, const QByteArray& path)
{
    int descriptor = OpenLockFile(path);
    if (descriptor < 0 && errno == ELOOP) {
        {
            // Only while the name still is a link: once it is a file, a handle may hold that file.
            const FolderLock names(folder);
            struct stat named {};
            if (names.Held() && ::lstat(path.constData(), &named) == 0 && S_ISLNK(named.st_mode)) {
                ::unlink(path.constData());
            }
        }
        descriptor = OpenLockFile(path);
    }
    struct stat status {};
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        descriptor = -1;
        errno = EACCES;
    }
    return descriptor;
}

void SetOpenError()
{
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
}

// Where a replace of the lock file of mutex `name` makes its new file: ".new\<digest of the name>" in
// the folder, one name per mutex that no mutex's own lock file can have (names hold no "\"). Every
// replace holds the folder's lock from making it to renaming it, so under that lock a file there is
// what a replace killed in between left.
QByteArray ReplacementPath(const QByteArray& folder, const QString& name)
{
    return folder + "/.new\\" + QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
}

// The lock file of a mutex is one byte long while a handle holds it and empty once it is released:
// a holder that ends without releasing leaves it one byte long, which the next wait reports as
// WAIT_ABANDONED. Who holds the mutex is the kernel's lock alone: the holder's lock on the file that
// has the name. A lock file that has other names too (a hard link of a file elsewhere) is never
// written: the handle that holds its kernel lock puts a new file in its place (Replace). A handle
// that takes the kernel lock of a file that no longer has the name opens the one that has it and
// waits for that one. The handle that takes the mutex removes what a killed replace of it left.
class NamedMutex final : public WinSim::Detail::HandleObject {
public:
    NamedMutex(int descriptor, QString name, QByteArray folder, QByteArray path)
        : descriptor(descriptor), name(std::move(name)), folder(std::move(folder)), path(std::move(path)),
          replacement(ReplacementPath(this->folder, this->name))
    {
    }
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
        for (;;) {
            if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
                const Taken taken = Take();
                if (taken == Taken::Moved) {
                    continue;  // the file that has the name now, at once
                }
                if (taken == Taken::Failed) {
                    return WAIT_FAILED;
                }
                count = 1;
                return taken == Taken::Abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                SetLastError(errno == ENOLCK ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            if (milliseconds != INFINITE && waited.elapsed() >= qint64(milliseconds)) {
                return WAIT_TIMEOUT;
            }
            QThread::msleep(5);
        }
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
            struct stat status {};
            if (::fstat(descriptor, &status) == 0 && status.st_nlink > 1) {
                // Replaced by an empty file; when it cannot be, the file stays as it is (abandoned).
                Replace(false);
            } else {
                [[maybe_unused]] const int cleared = ::ftruncate(descriptor, 0);
            }
            ::flock(descriptor, LOCK_UN);
        }
        return TRUE;
    }

private:
    enum class Taken { Free, Abandoned, Moved, Failed };

    // With the kernel lock of the open file taken: the mutex is taken when the file has the name,
    // else the handle opens the file that has it (Moved, the lock given up).
    Taken Take()
    {
        struct stat held {};
        if (::fstat(descriptor, &held) != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            ::flock(descriptor, LOCK_UN);
            return Taken::Failed;
        }
        if (!HasTheName(held)) {
            return Reopen() ? Taken::Moved : Taken::Failed;
        }
        const bool abandoned = held.st_size > 0;
        if (held.st_nlink > 1) {
            switch (Replace(true)) {
            case Replaced::Yes:
                break;
            case Replaced::Moved:
                return Taken::Moved;
            case Replaced::No:
                ::flock(descriptor, LOCK_UN);
                return Taken::Failed;
            }
        } else {
            if (!abandoned) {
                [[maybe_unused]] const int marked = ::ftruncate(descriptor, 1);
            }
            RemoveLeftReplacement();
        }
        return abandoned ? Taken::Abandoned : Taken::Free;
    }

    // Removes the new file a killed replace of this mutex left (a replace removes it itself).
    void RemoveLeftReplacement() const
    {
        struct stat left {};
        if (::lstat(replacement.constData(), &left) != 0) {
            return;
        }
        const FolderLock names(folder);
        if (names.Held()) {
            ::unlink(replacement.constData());
        }
    }

    // Whether the open file (of status `held`) is the one at the mutex's name.
    bool HasTheName(const struct stat& held) const
    {
        struct stat named {};
        return ::lstat(path.constData(), &named) == 0 && SameFile(named, held);
    }

    // Opens the file at the name in place of the open one (whose kernel lock goes with it).
    bool Reopen()
    {
        const int opened = OpenRegularLockFile(folder, path);
        if (opened < 0) {
            SetOpenError();
            ::flock(descriptor, LOCK_UN);
            return false;
        }
        ::close(descriptor);
        descriptor = opened;
        return true;
    }

    enum class Replaced { Yes, Moved, No };

    // With the kernel lock of the open file taken: puts a new lock file (one byte long when `held`),
    // locked by this handle, in the open file's place, which it takes over. The new file is made
    // beside it and renamed over the name under the folder's lock, only while the name still is the
    // open file: no handle holds that file meanwhile (this one does), and no other file at the name
    // is ever replaced. Moved: the name was another file's already, which the handle opened instead.
    Replaced Replace(bool held)
    {
        {
            const FolderLock names(folder);
            struct stat current {};
            if (!names.Held() || ::fstat(descriptor, &current) != 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return Replaced::No;
            }
            if (HasTheName(current)) {
                return PutNewFileInPlace(held) ? Replaced::Yes : Replaced::No;
            }
        }
        // Opened with the folder's lock given up: a link at the name is removed under it.
        return Reopen() ? Replaced::Moved : Replaced::No;
    }

    // Replace's step, under the folder's lock: a new file at the mutex's replacement name (what a
    // killed replace left there removed first), locked, marked, renamed over the mutex's name and kept
    // open in the old one's place.
    bool PutNewFileInPlace(bool held)
    {
        ::unlink(replacement.constData());
        const int fresh =
            ::open(replacement.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fresh < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        if (::flock(fresh, LOCK_EX | LOCK_NB) != 0 || (held && ::ftruncate(fresh, 1) != 0) ||
            ::rename(replacement.constData(), path.constData()) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            ::unlink(replacement.constData());
            ::close(fresh);
            return false;
        }
        ::close(descriptor);
        descriptor = fresh;
        return true;
    }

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

    int descriptor;  // the lock file this handle has open
    const QString name;
    const QByteArray folder;
    const QByteArray path;
    const QByteArray replacement;  // where a replace makes its new file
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
    const QByteArray folderPath = QFile::encodeName(folder);
    const QByteArray path = QFile::encodeName(folder + "/" + object);
    const int descriptor = OpenRegularLockFile(folderPath, path);
    if (descriptor < 0) {
        SetOpenError();
        return nullptr;
    }
    auto* mutex = new NamedMutex(descriptor, object, folderPath, path);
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

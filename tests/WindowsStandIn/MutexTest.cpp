// Named mutexes of the machine (Synchronization.h): Windows' results and codes, a holder in another
// process, a holder killed or ended without releasing (abandoned, then free), a symbolic or hard link
// at the lock file, a holder killed while it replaced a lock file.
#include "WindowsStandIn/StateFile.h"
#include "WindowsStandIn/Synchronization.h"
#include "tests/fixtures/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using TestSupport::TemporaryMachine;

struct Mutex {
    explicit Mutex(const QString& name) : handle(CreateMutexW(nullptr, FALSE, name.toStdWString().c_str())) {}
    ~Mutex()
    {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    HANDLE handle;
};

// `holdmutex NAME` in another process, once it has taken the mutex (its line in `said`).
class Holder {
public:
    explicit Holder(const QString& name, const QStringList& options = {})
    {
        process.start(TestSupport::BinaryPath("holdmutex"), QStringList{name} + options);
        EXPECT_TRUE(TestSupport::WaitForLine(process, [](const QString&) { return true; }, seen));
        EXPECT_TRUE(TestSupport::WaitForLine(process, "ready", seen)) << seen.join('|').toStdString();
    }
    ~Holder() { TestSupport::EndProcess(process, TestSupport::AskToEnd::CloseInput, 10000); }
    void Kill()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        ASSERT_TRUE(TestSupport::WaitForFinished(process));
    }
    void End()
    {
        process.closeWriteChannel();
        ASSERT_TRUE(TestSupport::WaitForFinished(process));
        EXPECT_EQ(process.exitCode(), 0);
    }

    QProcess process;
    QStringList seen;
};

TEST(MutexTest, WindowsResultsAndCodes)
{
    const TemporaryMachine machine;
    const struct {
        const wchar_t* name;
        DWORD error;  // of CreateMutexW
    } names[] = {
        {L"", ERROR_INVALID_NAME},      {L".", ERROR_INVALID_NAME},       {L"..", ERROR_INVALID_NAME},
        {L"a/b", ERROR_INVALID_NAME},   {L"a\\b", ERROR_INVALID_NAME},    {L"Local\\", ERROR_INVALID_NAME},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : names) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, c.name), nullptr);
        EXPECT_EQ(GetLastError(), c.error) << (c.name == nullptr ? "null" : QString::fromWCharArray(c.name).toStdString());
    }

    const Mutex first(QStringLiteral("Local\\probe"));
    const Mutex second(QStringLiteral("Global\\probe"));  // the same object
    ASSERT_NE(first.handle, nullptr);
    ASSERT_NE(second.handle, nullptr);
    EXPECT_FALSE(ReleaseMutex(first.handle));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_EQ(WaitForSingleObject(first.handle, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.handle, 0), WAIT_OBJECT_0) << "a holder takes it again";
    EXPECT_EQ(WaitForSingleObject(second.handle, 30), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(first.handle));
    EXPECT_EQ(WaitForSingleObject(second.handle, 0), WAIT_TIMEOUT) << "taken twice, released once";
    EXPECT_TRUE(ReleaseMutex(first.handle));
    EXPECT_EQ(WaitForSingleObject(second.handle, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second.handle));
    EXPECT_FALSE(ReleaseMutex(second.handle));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_FALSE(ReleaseMutex(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Injected failures reach each call, by name.
    WinSim::SetInjectedFailure("CreateMutexW", ERROR_ACCESS_DENIED, "probe");
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, L"probe"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    WinSim::SetInjectedFailure("CreateMutexW", 0, "probe");
    WinSim::SetInjectedFailure("WaitForSingleObject", ERROR_INVALID_HANDLE, "probe");
    EXPECT_EQ(WaitForSingleObject(first.handle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    WinSim::SetInjectedFailure("WaitForSingleObject", 0, "probe");
    ASSERT_EQ(WaitForSingleObject(first.handle, 0), WAIT_OBJECT_0);
    WinSim::SetInjectedFailure("ReleaseMutex", ERROR_GEN_FAILURE, "probe");
    EXPECT_FALSE(ReleaseMutex(first.handle));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    WinSim::SetInjectedFailure("ReleaseMutex", 0, "probe");
    EXPECT_TRUE(ReleaseMutex(first.handle));
}

// Another process holds it: a wait times out. A holder that is killed, or ends without releasing
// it, leaves it abandoned: the next wait takes it with WAIT_ABANDONED, and once that one has
// released it the next takes it plainly.
TEST(MutexTest, HolderThatEndsWithoutReleasingAbandonsIt)
{
    const TemporaryMachine machine;
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        const Mutex mutex(QStringLiteral("held"));
        ASSERT_NE(mutex.handle, nullptr);
        {
            Holder holder(QStringLiteral("held"));
            EXPECT_EQ(holder.seen.value(0), "taken");
            EXPECT_EQ(WaitForSingleObject(mutex.handle, 50), WAIT_TIMEOUT);
            killed ? holder.Kill() : holder.End();
        }
        EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_ABANDONED);
        EXPECT_TRUE(ReleaseMutex(mutex.handle));
        EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex.handle));
    }

    // Released before its holder ends: free, not abandoned.
    {
        Holder holder(QStringLiteral("released"), {"--release"});
        EXPECT_EQ(holder.seen.value(0), "taken");
        holder.End();
    }
    const Mutex released(QStringLiteral("released"));
    EXPECT_EQ(WaitForSingleObject(released.handle, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(released.handle));

    // A holder that waits for a mutex abandoned meanwhile is told so.
    Mutex waited(QStringLiteral("handed"));
    ASSERT_EQ(WaitForSingleObject(waited.handle, 0), WAIT_OBJECT_0);
    QProcess next;
    next.start(TestSupport::BinaryPath("holdmutex"), {"handed"});
    ASSERT_TRUE(next.waitForStarted());
    CloseHandle(waited.handle);  // closed while held: abandoned
    waited.handle = nullptr;
    QStringList seen;
    EXPECT_TRUE(TestSupport::WaitForLine(next, "abandoned", seen)) << seen.join('|').toStdString();
    TestSupport::EndProcess(next, TestSupport::AskToEnd::CloseInput, 10000);
}

// A link at a mutex's lock file is removed as a link, never opened: the target stays as it was.
TEST(MutexTest, LinkAtTheLockFileIsNotFollowed)
{
    const TemporaryMachine machine;
    const TestSupport::OutsideFolder outside;
    const auto before = outside.Contents();
    const QString lockFile = machine.Path() + "/locks/linked";
    for (const QString& target : {outside.FilePath("kept.txt"), outside.FilePath("made.lock")}) {
        SCOPED_TRACE(target.toStdString());
        TestSupport::PlantLink(target, lockFile);
        const Mutex mutex(QStringLiteral("linked"));
        ASSERT_NE(mutex.handle, nullptr);
        EXPECT_EQ(WaitForSingleObject(mutex.handle, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(mutex.handle));
        EXPECT_FALSE(QFileInfo(lockFile).isSymLink());
        EXPECT_EQ(outside.Contents(), before);
    }
}

// A second name of the lock file, to a file outside the machine (planted before the first handle, or
// made while the mutex lies abandoned): the file is replaced as a name, never written, whoever waits
// or releases, and the mutex goes on excluding holders and reporting its abandonment. A handle opened
// on the replaced file waits for the new one.
TEST(MutexTest, LockFileWithAnotherNameIsReplacedNotWritten)
{
    const struct {
        const char* name;
        QByteArray content;
        const char* firstWait;  // what the first holder is told: a non-empty file reads as abandoned
    } outsides[] = {
        {"text", "outside text\n", "abandoned"},
        {"empty", "", "taken"},
    };
    for (const auto& c : outsides) {
        SCOPED_TRACE(c.name);
        const TemporaryMachine machine;
        const TestSupport::OutsideFolder outside;
        const QString lockFile = machine.Path() + "/locks/linked";
        TestSupport::WriteFile(outside.FilePath("lock"), c.content);
        TestSupport::PlantHardLink(outside.FilePath("lock"), lockFile);
        auto before = outside.Contents();

        Mutex mine(QStringLiteral("linked"));  // opened on the file with two names
        ASSERT_NE(mine.handle, nullptr);
        {
            Holder other(QStringLiteral("linked"));
            EXPECT_EQ(other.seen.value(0), c.firstWait);
            EXPECT_EQ(outside.Contents(), before);
            EXPECT_FALSE(TestSupport::SameFile(lockFile, outside.FilePath("lock")));
            EXPECT_EQ(WaitForSingleObject(mine.handle, 50), WAIT_TIMEOUT) << "two holders";
            other.Kill();
        }
        EXPECT_EQ(outside.Contents(), before);

        // Abandoned, then given a second name outside.
        TestSupport::PlantHardLink(lockFile, outside.FilePath("second"));
        before = outside.Contents();
        EXPECT_EQ(WaitForSingleObject(mine.handle, 0), WAIT_ABANDONED);
        const Mutex again(QStringLiteral("linked"));
        EXPECT_EQ(WaitForSingleObject(again.handle, 30), WAIT_TIMEOUT) << "two holders";
        EXPECT_TRUE(ReleaseMutex(mine.handle));
        EXPECT_EQ(outside.Contents(), before);
        {
            Holder next(QStringLiteral("linked"), {"--release"});
            EXPECT_EQ(next.seen.value(0), "taken") << "released, not abandoned";
            next.End();
        }
        EXPECT_EQ(WaitForSingleObject(again.handle, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(again.handle));
        EXPECT_EQ(outside.Contents(), before);
    }
}

// What the locks folder holds, hidden files included, by name.
QStringList Entries(const QDir& locks)
{
    return locks.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs `holdmutex NAME` under strace, killed at its first rename: the one that puts the new file of its
// replace at the lock file's name (which has a second name, `outside`). The kill must land there: the
// name still is that file, and the new file is left (the caller counts it).
void KillReplace(const QString& strace, const QDir& locks, const QString& name, const QString& outside)
{
    // LeakSanitizer cannot run under ptrace.
    QProcessEnvironment environment;
    const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
    environment.insert(QStringLiteral("ASAN_OPTIONS"), (sanitizer.isEmpty() ? QString() : sanitizer + ":") + "detect_leaks=0");
    const TestSupport::ProcessResult result =
        TestSupport::Run(strace,
                         {"-f", "-q", "-o", "/dev/null", "-e", "trace=/^rename", "-e", "inject=/^rename:signal=SIGKILL",
                          TestSupport::BinaryPath("holdmutex"), name},
                         environment);
    EXPECT_EQ(result.exitCode, -1) << result.out.toStdString() << result.err.toStdString();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.out, QString()) << "it took the mutex";
    EXPECT_TRUE(TestSupport::SameFile(locks.filePath(name), outside)) << "the replace went through";
}

// A holder killed while it replaced a lock file of two names (between making the new file and renaming
// it over the name) leaves the new file in the locks folder, as often as it is killed. The next holder
// of that lock removes what was left for it, whether it replaces the file in turn or the file has one
// name again; what a killed replace of another lock left stays.
TEST(MutexTest, NextHolderRemovesWhatKilledReplacesOfItsNameLeft)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing (scripts/common.sh installs it)";
    for (const bool twoNames : {true, false}) {
        SCOPED_TRACE(twoNames ? "two names" : "one name again");
        const TemporaryMachine machine;
        const TestSupport::OutsideFolder outside;
        const QDir locks(machine.Path() + "/locks");
        for (const QString name : {"other", "linked"}) {
            TestSupport::WriteFile(outside.FilePath(name), "");
            TestSupport::PlantHardLink(outside.FilePath(name), locks.filePath(name));
        }
        const QStringList planted = Entries(locks);
        KillReplace(strace, locks, QStringLiteral("other"), outside.FilePath("other"));
        const QStringList before = Entries(locks);
        ASSERT_EQ(before.size(), planted.size() + 1) << before.join(' ').toStdString();
        for (int kill = 0; kill < 3; ++kill) {
            KillReplace(strace, locks, QStringLiteral("linked"), outside.FilePath("linked"));
        }
        ASSERT_GT(Entries(locks).size(), before.size());
        if (!twoNames) {
            ASSERT_TRUE(QFile::remove(outside.FilePath("linked")));
        }

        const Mutex next(QStringLiteral("linked"));
        ASSERT_EQ(WaitForSingleObject(next.handle, 0), WAIT_OBJECT_0);
        EXPECT_EQ(Entries(locks), before);
        EXPECT_TRUE(ReleaseMutex(next.handle));
        EXPECT_EQ(Entries(locks), before);
    }
}

}  // namespace

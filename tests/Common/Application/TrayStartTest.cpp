// The tray program's start-up protocol run by processes of simulated machines (tests/helpers/traystart).
#include "Common/Application/MultipleInstancesGuard.h"
#include "Common/Application/Paths.h"
#include "Common/Application/Network/NewApplicationInstanceNotifier.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/NamedObjects.h"
#include "tests/fixtures/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using Korvel::DisplayCalibration::Common::Application::MultipleInstancesGuard;
using Korvel::DisplayCalibration::Common::Application::NewApplicationInstanceNotifier;
using TestSupport::BinaryPath;
using TestSupport::RunWinsim;
using TestSupport::TemporaryMachine;
using TestSupport::WaitForLine;

namespace {

const QString UserKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvel Inc\\Korvel Tintwise");

// A start of the tray program on `machine`, running while the test talks to it.
class TrayStart {
public:
    explicit TrayStart(const QString& machine, const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(WinSim::MachineVariable, machine);
        process.setProcessEnvironment(environment);
        process.start(BinaryPath("traystart"), arguments);
    }
    ~TrayStart()
    {
        process.kill();
        process.waitForFinished();
    }

    bool WaitFor(const QString& line) { return WaitForLine(process, line, seen); }
    // Printed already, or printed from now on.
    bool Printed(const QString& line) { return seen.contains(line) || WaitFor(line); }
    bool WaitForPrefix(const QString& prefix, QString* line = nullptr)
    {
        const bool found = WaitForLine(process, [&prefix](const QString& text) { return text.startsWith(prefix); }, seen);
        if (found && line != nullptr) {
            *line = seen.last();
        }
        return found;
    }
    // Ends it as the user would (standard input closed) and returns the lines it printed.
    QStringList End()
    {
        process.closeWriteChannel();
        EXPECT_TRUE(TestSupport::WaitForFinished(process));
        EXPECT_EQ(process.exitCode(), 0);
        while (process.canReadLine()) {
            seen << QString::fromUtf8(process.readLine()).trimmed();
        }
        return seen;
    }
    void Kill()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        EXPECT_TRUE(TestSupport::WaitForFinished(process));
    }

    QProcess process;
    QStringList seen;
};

// A start after the first instance ended, however it ended: it owns the instance at once.
std::unique_ptr<TrayStart> StartAfterEnd(const QString& machine)
{
    auto start = std::make_unique<TrayStart>(machine);
    start->WaitFor("ready");
    return start;
}

// A start that finds the first instance: it must end at once with exit code 0.
void SecondStart(const QString& machine, const QStringList& arguments)
{
    const auto result =
        TestSupport::Run(BinaryPath("traystart"), arguments, [&machine] {
            QProcessEnvironment environment;
            environment.insert(WinSim::MachineVariable, machine);
            return environment;
        }());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.endsWith("second instance\n")) << result.out;
}

QString Sha1Hex(const QByteArray& text)
{
    const QTemporaryDir directory;
    TestSupport::WriteFile(directory.filePath("text"), text);
    return TestSupport::Run("openssl", {"dgst", "-sha1", "-r", directory.filePath("text")}).out.section(' ', 0, 0);
}

TEST(TrayStartTest, NamesAreTheDigestsOfKeyAndApplicationName)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("Korvel Tintwise");
    const TemporaryMachine machine;
    EXPECT_EQ(MultipleInstancesGuard("Korvel Tintwise").SegmentKey(), Sha1Hex("Korvel Tintwise_sharedmemKey"));
    EXPECT_EQ(MultipleInstancesGuard("Gr\u00fcn").SegmentKey(), Sha1Hex(QString("Gr\u00fcn_sharedmemKey").toUtf8()));
    EXPECT_EQ(NewApplicationInstanceNotifier::ServerName(), Sha1Hex("Korvel Tintwise_NewApplicationInstanceNotifier"));
}

TEST(TrayStartTest, SecondStartsHandTheirWishOverAndEndTheWait)
{
    const TemporaryMachine machine;
    WinSim::SetDescriptionValue("time.waitScale", 0.01);
    TrayStart first(machine.Path());
    ASSERT_TRUE(first.WaitFor("ready")) << first.seen.join('|');
    EXPECT_EQ(first.seen.first(), "first instance");

    const struct {
        QStringList arguments;
        QString value;
    } starts[] = {
        {{"--withGUI"}, "1"},
        {{}, "0"},
        {{"--withgui", "--no-tray-notification-on-startup"}, "0"},
        {{"--no-tray-notification-on-startup", "--withGUI"}, "1"},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.arguments.join(' ').toStdString());
        SecondStart(machine.Path(), start.arguments);
        QString line;
        ASSERT_TRUE(first.WaitForPrefix("NewInstanceStarted", &line)) << first.seen.join('|');
        EXPECT_EQ(line, "NewInstanceStarted " + start.value + " 0");
    }
    // The second start ended without destructors, yet its record reached the registry and the first
    // instance's countdown saw it.
    EXPECT_EQ(RunWinsim({"reg", "get", UserKey, "OOBE"}).out.trimmed(), "user_ended_oobe");
    EXPECT_TRUE(first.Printed("OobeCompleted")) << first.seen.join('|');
    const QStringList lines = first.End();
    EXPECT_EQ(lines.count("OobeCompleted"), 1) << lines.join('|');
}

TEST(TrayStartTest, AStartAfterTheFirstEndedOwnsTheInstance)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "clean exit");
        const TemporaryMachine machine;
        {
            TrayStart first(machine.Path());
            ASSERT_TRUE(first.WaitFor("ready"));
            killed ? first.Kill() : void(first.End());
        }
        const std::unique_ptr<TrayStart> next = StartAfterEnd(machine.Path());
        ASSERT_TRUE(next->seen.contains("ready")) << next->seen.join('|');
        EXPECT_EQ(next->seen.first(), "first instance");
        SecondStart(machine.Path(), {"--withGUI"});
        EXPECT_TRUE(next->WaitFor("NewInstanceStarted 1 0")) << next->seen.join('|');
        next->End();
    }
}

// A segment still attached after its instance ended (here by the test; the system can keep an ended
// process's attachment a while) makes no start a second one.
TEST(TrayStartTest, SegmentOutlivingItsInstanceBlocksNoStart)
{
    const TemporaryMachine machine;
    QSharedMemory left(WinSim::LocalObjectName(MultipleInstancesGuard("Korvel Tintwise").SegmentKey()));
    ASSERT_TRUE(left.create(8)) << left.errorString().toStdString();
    TrayStart first(machine.Path());
    ASSERT_TRUE(first.WaitFor("ready")) << first.seen.join('|');
    EXPECT_EQ(first.seen.first(), "first instance");
    SecondStart(machine.Path(), {"--withGUI"});
    EXPECT_TRUE(first.WaitFor("NewInstanceStarted 1 0")) << first.seen.join('|');
    first.End();
}

TEST(TrayStartTest, InstancesOfTwoMachinesNeverMeet)
{
    const TemporaryMachine one;
    const TemporaryMachine other;
    TrayStart first(one.Path());
    TrayStart firstOfOther(other.Path());
    ASSERT_TRUE(first.WaitFor("ready"));
    ASSERT_TRUE(firstOfOther.WaitFor("ready"));
    EXPECT_EQ(firstOfOther.seen.first(), "first instance");

    SecondStart(one.Path(), {"--withGUI"});
    EXPECT_TRUE(first.WaitFor("NewInstanceStarted 1 0"));
    EXPECT_EQ(firstOfOther.End().filter("NewInstanceStarted"), QStringList());
    first.End();
}

// A running start waits for OOBE and counts once winsim finishes it; a killed one is forgotten.
TEST(TrayStartTest, FinishedOobeReachesRunningStartsOnly)
{
    const TemporaryMachine machine;
    WinSim::SetDescriptionValue("time.waitScale", 0.01);
    const QString countFile = Korvel::DisplayCalibration::Common::LogDirectory() + "/OobeTime.log";
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "running");
        WinSim::SetDescriptionValue("oobe.completed", false);
        const std::unique_ptr<TrayStart> start = StartAfterEnd(machine.Path());
        TrayStart& tray = *start;
        ASSERT_TRUE(tray.seen.contains("ready")) << tray.seen.join('|');
        if (killed) {
            tray.Kill();
        }
        EXPECT_EQ(RunWinsim({"event", "oobe-complete"}).out.trimmed(),
                  killed ? "delivered to 0 programs" : "delivered to 1 program");
        if (!killed) {
            EXPECT_TRUE(TestSupport::WaitUntil([&countFile] { return QFile::exists(countFile); }));
            tray.End();
        }
        EXPECT_EQ(QDir(machine.Path() + "/oobe-waits").entryList(QDir::System | QDir::Files), QStringList());
    }
}

// A start run by strace, which kills it at its `when`-th call of `call` (a rename, or a flush to the
// disk); the line of the call it was killed at in strace's log, empty when it was not killed at one.
QString KilledAt(const QString& machine, const QString& call, int when)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    EXPECT_FALSE(strace.isEmpty()) << "strace is missing (scripts/common.sh installs it)";
    QTemporaryDir work;
    const QString log = work.filePath("calls.log");
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(WinSim::MachineVariable, machine);
    // LeakSanitizer cannot run under ptrace.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0");
    start.setProcessEnvironment(environment);
    start.start(strace, {"-f", "-y", "-o", log, "-e", "trace=" + call, "-e",
                         QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(call).arg(when), BinaryPath("traystart")});
    EXPECT_TRUE(TestSupport::WaitForFinished(start)) << "not killed";
    if (start.exitStatus() != QProcess::CrashExit) {
        return QString();
    }
    // The traced process's last call of that name, cut short by the kill (" = ?"), on its line or,
    // when another thread's line came between, on its "resumed" line.
    QString killed;
    bool cut = false;
    for (const QString& line : QString::fromUtf8(TestSupport::ReadFile(log)).split('\n')) {
        const QString text = line.section(' ', 1).trimmed();
        if (text.startsWith(call + "(")) {
            killed = line;
            cut = line.endsWith(" = ?");
        } else if (text.startsWith("<... " + call + " resumed>")) {
            cut = line.endsWith(" = ?");
        }
    }
    return cut ? killed : QString();
}

// The count is written every step (here without pause, from a count that does not end): a start
// killed at any moment leaves the count of a step, never an empty or partial file, which would start
// the whole wait again; the next start removes what a killed write left beside it. Starts are killed
// at random moments and, by strace, at the count's own write: at the move of its new file over it, or
// where that file or the count's folder is written out to the disk (each such kill must land there).
TEST(TrayStartTest, KilledWhileCountingKeepsTheCount)
{
    const TemporaryMachine machine;
    WinSim::SetDescriptionValue("time.waitScale", 0);
    WinSim::SetDescriptionValue("oobe.completed", true);
    const QString countFile = Korvel::DisplayCalibration::Common::LogDirectory() + "/OobeTime.log";
    const QStringList aes = {"-aes-256-cbc", "-K", TestSupport::AesKeyHex, "-iv", TestSupport::AesIvHex, "-a", "-A"};
    TestSupport::OpenSsl openssl;
    const qint64 start = 2000000000;
    TestSupport::WriteFile(countFile, openssl(QStringList{"enc"} + aes, QByteArray::number(start) + ",0,0"));
    qint64 previous = start;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        if (round < 40) {
            const std::unique_ptr<TrayStart> tray = StartAfterEnd(machine.Path());
            ASSERT_TRUE(tray->seen.contains("ready")) << tray->seen.join('|');
            QThread::usleep(QRandomGenerator::global()->bounded(20000));
            tray->Kill();
        } else {
            // The count's rename, its file's or its folder's flush: the 5th to the 14th of them (the
            // start's own announcement comes first).
            const QString call = round % 2 == 0 ? QStringLiteral("rename") : QStringLiteral("fsync");
            const QString killed = KilledAt(machine.Path(), call, 5 + (round - 40) / 2);
            ASSERT_TRUE(killed.contains(countFile) || killed.contains(QFileInfo(countFile).path() + ">"))
                << "the kill did not land at the count's write: " << killed.toStdString();
        }
        const QStringList fields =
            QString::fromUtf8(openssl(QStringList{"enc", "-d"} + aes, TestSupport::ReadFile(countFile))).split(',');
        ASSERT_EQ(fields.size(), 3) << fields.join(',').toStdString();
        const qint64 remaining = fields[0].toLongLong();
        EXPECT_LE(remaining, previous);
        EXPECT_GT(remaining, start - 10000000);
        previous = remaining;
    }
    StartAfterEnd(machine.Path())->End();
    EXPECT_EQ(QDir(QFileInfo(countFile).path()).entryList({"OobeTime.log?*"}, QDir::Files | QDir::Hidden), QStringList());
}

// Five display changes 500 ms apart (sent by one winsim run, so that no start-up of winsim comes
// between them): profiles are aligned at each, the settings change is handled once, 2000 ms after
// the last.
TEST(TrayStartTest, DisplayChangesArriveDebounced)
{
    const TemporaryMachine machine;
    TrayStart tray(machine.Path());
    ASSERT_TRUE(tray.WaitFor("ready"));
    EXPECT_EQ(RunWinsim({"event", "display-change", "--repeat", "5", "--interval", "500"}).out.split('\n', Qt::SkipEmptyParts),
              QStringList(5, "delivered to 1 program"));
    QList<qint64> aligned;
    for (int i = 0; i < 5; ++i) {
        QString line;
        ASSERT_TRUE(tray.WaitForPrefix("alignProfiles ", &line)) << tray.seen.join('|');
        aligned << line.section(' ', 1).toLongLong();
    }
    QString line;
    ASSERT_TRUE(tray.WaitForPrefix("displaySettingsChanged ", &line)) << tray.seen.join('|');
    const qint64 changed = line.section(' ', 1).toLongLong();
    EXPECT_GE(changed - aligned.last(), 1900);
    const QStringList lines = tray.End();
    EXPECT_EQ(lines.filter("alignProfiles").size(), 5);
    EXPECT_EQ(lines.filter("displaySettingsChanged").size(), 1) << lines.join('|');
    EXPECT_EQ(lines.indexOf(line), lines.size() - 1);
}

}  // namespace

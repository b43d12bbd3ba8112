/*
 * Tests the winsim tool as separate processes: each test creates a machine in its own temporary
 * folder with "create PATH", then drives it with further calls that name that machine through
 * --machine, and checks exit codes, standard output and error, the machine's files and its
 * journal. The tests cover reading back set values, the registry, elevated runs, the colour state
 * and its interrupted writes, the clocks, the scheduled-task tool, symbolic links in the task
 * store, and the default machine. Exit code 2 marks misused commands, 1 marks refused or failed
 * operations.
 */
#include "WindowsStandIn/Machine.h"
#include "tests/fixtures/PeerArchives.h"
#include "tests/fixtures/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using TestSupport::RunWinsim;

namespace {

// Gives each test a fresh temporary folder and a machine path inside it; nothing exists at that
// path until a test runs create.
class WinsimTest : public testing::Test {
protected:
    // Removed with the fixture, so every machine and file a test makes goes with it.
    QTemporaryDir directory;
    // Must stay declared after directory: members are initialised in declaration order, and this
    // one reads directory.path().
    QString machine = directory.path() + "/m";

    // Puts --machine and this fixture's path before the arguments; create is called through
    // RunWinsim instead because it takes the path as its own argument.
    TestSupport::ProcessResult On(QStringList arguments) { return RunWinsim(QStringList{"--machine", machine} + arguments); }
};

TEST_F(WinsimTest, CreatedMachineIsReadBackByAnotherCall)
{
    const auto created = RunWinsim({"create", machine});
    ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();

    const auto shown = On({"show"});
    ASSERT_EQ(shown.exitCode, 0);
    const QJsonObject description = QJsonDocument::fromJson(shown.out.toUtf8()).object();
    EXPECT_EQ(description["lid"].toString(), "open");
    // The first display's EDID is shown as hex text; decoded it must be one 128-byte block.
    EXPECT_EQ(QByteArray::fromHex(description["displays"][0]["edid"].toString().toLatin1()).size(), 128);

    // Each set takes a dotted path, where numbers index arrays, and a JSON value.
    ASSERT_EQ(On({"set", "displays.0.hdr.enabled", "true"}).exitCode, 0);
    ASSERT_EQ(On({"set", "lid", "closed"}).exitCode, 0);
    // The value is a JSON string, so the serial number stays text and keeps its leading zeros.
    ASSERT_EQ(On({"set", "bios.serialNumber", "\"00123\""}).exitCode, 0);
    ASSERT_EQ(On({"set", "adapters.2", "{\"description\":\"Discrete\"}"}).exitCode, 0);
    const QJsonObject changed = QJsonDocument::fromJson(On({"show"}).out.toUtf8()).object();
    EXPECT_TRUE(changed["displays"][0]["hdr"]["enabled"].toBool());
    EXPECT_EQ(changed["lid"].toString(), "closed");
    EXPECT_EQ(changed["bios"]["serialNumber"].toString(), "00123");
    EXPECT_EQ(changed["adapters"][2]["description"].toString(), "Discrete");

    const QStringList journal = On({"journal"}).out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(journal.size(), 4);
    EXPECT_TRUE(journal[1].endsWith(" set lid=\"closed\"")) << journal[1].toStdString();
}

TEST_F(WinsimTest, RegistryCommands)
{
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    const QString key = "HKEY_CURRENT_USER\\Software\\Korvel Inc\\Korvel Tintwise";
    // Without --type a value is stored as REG_SZ, as the list below shows.
    ASSERT_EQ(On({"reg", "set", key, "RequiredProfiles", "sRGB,DCIP3"}).exitCode, 0);
    // A DWORD given as -1 is kept as its 32-bit pattern and listed unsigned: 2^32 - 1 =
    // 4294967295.
    ASSERT_EQ(On({"reg", "set", "--type", "REG_DWORD", key, "LastAppliedProfileDiscreteGPU", "-1"}).exitCode, 0);
    // Key and value names are matched regardless of case.
    EXPECT_EQ(On({"reg", "get", key.toLower(), "requiredprofiles"}).out, "sRGB,DCIP3\n");
    // HKCU stands for HKEY_CURRENT_USER, and a key's subkeys are listed with a trailing backslash.
    EXPECT_EQ(On({"reg", "list", "HKCU\\Software\\Korvel Inc"}).out, "Korvel Tintwise\\\n");
    // Values are listed sorted by name, one per line, with name, type and data separated by tabs.
    EXPECT_EQ(On({"reg", "list", key}).out,
              "LastAppliedProfileDiscreteGPU\tREG_DWORD\t4294967295\nRequiredProfiles\tREG_SZ\tsRGB,DCIP3\n");

    const auto missing = On({"reg", "get", key, "Nothing"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("not found"));
    // A DWORD that is not a number is refused.
    EXPECT_EQ(On({"reg", "set", "--type", "REG_DWORD", key, "Bad", "twelve"}).exitCode, 1);
    EXPECT_EQ(On({"reg", "get", "HKEY_USERS\\x", "y"}).exitCode, 1);
}

TEST_F(WinsimTest, RunMarksElevationAndJournalsIt)
{
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    // Prints the machine variable, the elevation marker or "no" when unset, and both user-name
    // variables, then exits 3 so the test sees that run returns the child's own exit code.
    const QString script = "echo \"$WINSIM_MACHINE|${WINSIM_ELEVATED:-no}|$USER|$USERNAME\"; exit 3";
    const auto plain = On({"run", "--", "sh", "-c", script});
    EXPECT_EQ(plain.exitCode, 3);
    // A plain run leaves WINSIM_ELEVATED unset and sets both user variables to the same name.
    EXPECT_EQ(plain.out.trimmed(), machine + "|no|alex|alex");
    const auto elevated = On({"run", "--elevated", "--", "sh", "-c", script});
    EXPECT_EQ(elevated.out.trimmed(), machine + "|1|alex|alex");

    const QStringList journal = On({"journal"}).out.split('\n', Qt::SkipEmptyParts);
    // Only the two runs are journaled, the elevated one under run-elevated.
    ASSERT_EQ(journal.size(), 2);
    EXPECT_TRUE(journal[0].contains(" run sh -c "));
    EXPECT_TRUE(journal[1].contains(" run-elevated sh -c "));
}

TEST_F(WinsimTest, Failures)
{
    // Before create the path holds no machine, so reading it fails.
    EXPECT_EQ(On({"show"}).exitCode, 1) << "no machine there yet";
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    // Creating over an existing machine is refused because the folder is not empty.
    const auto again = RunWinsim({"create", machine});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_TRUE(again.err.contains("not empty"));
    EXPECT_EQ(RunWinsim({"create", directory.path() + "/other", "--preset", "nosuch"}).exitCode, 1);
    // Unknown commands and missing arguments are usage errors (2); a path that runs through a text
    // value is a failed operation (1).
    EXPECT_EQ(RunWinsim({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(On({"set", "lid"}).exitCode, 2);
    EXPECT_EQ(On({"set", "lid.state", "x"}).exitCode, 1) << "lid is a text, not an object";
    // A program that cannot be started gives 127, as a shell does.
    EXPECT_EQ(On({"run", "--", directory.path() + "/no-such-program"}).exitCode, 127);
}

// A fresh machine has Windows' own sRGB profile; "per-user" switches every display's monitor.
TEST_F(WinsimTest, ColourStateAndPerUserSwitch)
{
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    // Every read also checks that exactly one profile is installed, so switching never installs
    // one.
    const auto perUser = [this] {
        const QJsonObject state = QJsonDocument::fromJson(On({"colour"}).out.toUtf8()).object();
        EXPECT_EQ(state["installed"].toArray(), QJsonArray{"sRGB Color Space Profile.icm"});
        return state["usePerUserProfiles"].toObject();
    };
    // A fresh machine has no per-user entry for any monitor.
    EXPECT_TRUE(perUser().isEmpty());
    const QString monitor = "MONITOR\\KVL4A1C\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0000";
    // After "off" the monitor keeps an entry set to false instead of losing it.
    for (const bool on : {true, false}) {
        ASSERT_EQ(On({"colour", "per-user", on ? "on" : "off"}).exitCode, 0);
        EXPECT_EQ(perUser(), (QJsonObject{{monitor, on}}));
    }
    // Only on and off are accepted.
    EXPECT_EQ(On({"colour", "per-user", "yes"}).exitCode, 2);
}

// A winsim killed while it writes the colour state (strace kills it at the rename of its temporary
// sibling) leaves the state as it was, and the next writer of the state removes what the dead one
// left beside it, as the programs' whole-file writers do with what theirs leave.
TEST_F(WinsimTest, ColourWriteKilledLeavesNothingOnceTheStateIsWrittenAgain)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing (scripts/common.sh installs it)";
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    ASSERT_EQ(On({"colour", "per-user", "off"}).exitCode, 0);
    // Hidden and System are included so dot files and leftovers would show up in the comparison
    // below.
    const QStringList files = QDir(machine).entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QByteArray state = TestSupport::ReadFile(machine + "/colour.json");

    QProcessEnvironment environment;
    // LeakSanitizer cannot run under ptrace.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0");
    // strace follows children (-f), discards its trace, and sends SIGKILL at the first
    // rename-family call, the one that would put the temporary file in place of colour.json.
    const TestSupport::ProcessResult killed = TestSupport::Run(
        strace,
        {"-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
         "inject=rename,renameat,renameat2:signal=SIGKILL:when=1", TestSupport::BinaryPath("winsim"), "--machine",
         machine, "colour", "per-user", "on"},
        environment);
    // The message treats -1 as winsim having died by the signal rather than exiting.
    EXPECT_EQ(killed.exitCode, -1) << "winsim was not killed: " << killed.err;
    // The rename never happened, so the old state is untouched.
    EXPECT_EQ(TestSupport::ReadFile(machine + "/colour.json"), state);
    EXPECT_FALSE(QDir(machine).entryList({"colour.json.tmp.*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary was left: the kill missed the colour state's write";

    // This successful write must remove the dead writer's temporary, leaving the same file list as
    // before while the content changes to per-user on.
    ASSERT_EQ(On({"colour", "per-user", "on"}).exitCode, 0);
    EXPECT_EQ(QDir(machine).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
    EXPECT_NE(TestSupport::ReadFile(machine + "/colour.json"), state);
}

TEST_F(WinsimTest, ClockCommandsMoveTheMachinesClocks)
{
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    // clock prints two lines whose second fields are read: the first is taken as nanoseconds and
    // divided to whole seconds (1500000000000 becomes 1500), the second is used as seconds.
    const auto readings = [this] {
        const QStringList lines = On({"clock"}).out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 2);
        return std::pair{lines.value(0).section(' ', 1, 1).toLongLong() / 1000000000,
                         lines.value(1).section(' ', 1, 1).toLongLong()};
    };
    const struct {
        QStringList command;
        qint64 monotonicMove;  // seconds, or -1: started again from 0
        qint64 wallMove;
    } cases[] = {
        {{"advance", "1200"}, 1200, 1200},
        {{"shift", "-3600"}, 0, -3600},
        {{"shift", "86400"}, 0, 86400},
        {{"reboot", "--after", "600"}, -1, 600},
        {{"reboot"}, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        QElapsedTimer between;
        between.start();
        const auto [monotonic, wall] = readings();
        ASSERT_EQ(On(QStringList{"clock"} + c.command).exitCode, 0);
        const auto [monotonicAfter, wallAfter] = readings();
        // The clocks also run while the three calls run: as long as they took, plus a second of
        // rounding to whole seconds.
        const qint64 slack = between.elapsed() / 1000 + 1;
        // After a reboot the monotonic clock can only have counted the time since it restarted.
        if (c.monotonicMove < 0) {
            EXPECT_LE(monotonicAfter, slack);
        } else {
            EXPECT_GE(monotonicAfter - monotonic, c.monotonicMove);
            EXPECT_LE(monotonicAfter - monotonic, c.monotonicMove + slack);
        }
        EXPECT_GE(wallAfter - wall, c.wallMove);
        EXPECT_LE(wallAfter - wall, c.wallMove + slack);
    }
    // A non-numeric shift and an unknown reboot option are usage errors.
    EXPECT_EQ(On({"clock", "shift", "soon"}).exitCode, 2);
    EXPECT_EQ(On({"clock", "reboot", "--before", "1"}).exitCode, 2);
}

TEST_F(WinsimTest, TaskToolKeepsTasksInTheMachine)
{
    ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
    // A logon-triggered task that runs echoexit; &quot; makes its arguments 0 and "two words" once
    // parsed.
    const QByteArray task = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
                            "<Task version=\"1.4\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                            "<Triggers><LogonTrigger><Enabled>true</Enabled></LogonTrigger></Triggers>"
                            "<Actions Context=\"Author\"><Exec><Command>\"" +
                            TestSupport::BinaryPath("echoexit").toUtf8() +
                            "\"</Command><Arguments>0 &quot;two words&quot;</Arguments></Exec></Actions></Task>\n";
    // Definitions in UTF-16 are made by iconv; one keeps its UTF-8 bytes under the UTF-16 declaration.
    const auto utf16 = [this](const QString& name, const QByteArray& xml) {
        // iconv reads NAME.utf8 in the temporary folder and writes the UTF-16 file NAME, whose
        // path is returned.
        TestSupport::WriteFile(directory.filePath(name + ".utf8"), xml);
        EXPECT_EQ(TestSupport::Shell(directory.path(), "iconv -f UTF-8 -t UTF-16 " + name + ".utf8 > " + name).exitCode, 0);
        return directory.filePath(name);
    };
    const QString good = utf16("good.xml", task);
    // Renames the root element so the file is well-formed XML but not a task.
    const QString notTask = utf16("other.xml", QByteArray(task).replace("<Task ", "<Job ").replace("</Task>", "</Job>"));
    // "Exec>" matches both the opening and closing tag, so the action becomes a ComHandler with no
    // Exec.
    const QString noExec = utf16("noexec.xml", QByteArray(task).replace("Exec>", "ComHandler>"));
    // Still declares UTF-16 while holding UTF-8 bytes, which must count as malformed.
    const QString utf8 = directory.filePath("good.xml.utf8");
    const QString winsim = TestSupport::BinaryPath("winsim");

    struct Step {
        bool elevated;
        QStringList arguments;
        int exitCode;
        QString output;  // contained in standard output or error
    };
    // Each step runs winsim's schtasks inside the machine, elevated when asked, and needs the
    // given exit code and the text somewhere in its output or error.
    const auto run = [&](const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE((step.elevated ? "elevated " : "") + step.arguments.join(' ').toStdString());
            const auto result = On(QStringList{"run"} + (step.elevated ? QStringList{"--elevated"} : QStringList()) +
                                   QStringList{"--", winsim, "schtasks"} + step.arguments);
            EXPECT_EQ(result.exitCode, step.exitCode) << result.out << result.err;
            EXPECT_TRUE((result.out + result.err).contains(step.output)) << result.out << result.err;
        }
    };
    // Creation needs elevation and refuses an existing name unless /F is given; switches match
    // regardless of case; a replacement with bad XML, a name with a slash or a ".tmp." part, or a
    // missing file is refused; queries ignore the name's case.
    run({
        {false, {"/Query", "/TN", "Logon"}, 1, "ERROR: The system cannot find the file specified."},
        {false, {"/Create", "/TN", "Logon", "/XML", good}, 1, "ERROR: Access is denied."},
        {true, {"/Create", "/TN", "Logon", "/XML", good}, 0, "SUCCESS: The scheduled task \"Logon\" has successfully been created."},
        {true, {"/Create", "/TN", "Logon", "/XML", good}, 1, "Cannot create a file when that file already exists."},
        {true, {"/create", "/f", "/tn", "Logon", "/xml", good}, 0, "SUCCESS"},
        {true, {"/Create", "/F", "/TN", "Logon", "/XML", utf8}, 1, "ERROR: The task XML is malformed."},
        {true, {"/Create", "/F", "/TN", "Logon", "/XML", notTask}, 1, "ERROR: The task XML is malformed."},
        {true, {"/Create", "/F", "/TN", "Logon", "/XML", noExec}, 1, "ERROR: The task XML is malformed."},
        {true, {"/Create", "/F", "/TN", "Log/on", "/XML", good}, 1, "ERROR: The filename"},
        {true, {"/Create", "/F", "/TN", "Logon.tmp.12", "/XML", good}, 1, "ERROR: The filename"},
        {true, {"/Create", "/F", "/TN", "Other", "/XML", directory.filePath("missing.xml")}, 1, "cannot find the file"},
        {false, {"/Query", "/TN", "LOGON"}, 0, "Logon                                    N/A"},
        {false, {"/Query"}, 0, "Logon "},
    });
    // The refused replacements left the stored definition as it was: logon starts its program.
    EXPECT_EQ(On({"event", "logon"}).out.trimmed(), "delivered to 1 program");
    // The journal records the program with its arguments quoted as parsed, and exactly once, so
    // only the one stored task started.
    EXPECT_EQ(On({"journal"}).out.count(" run \"" + TestSupport::BinaryPath("echoexit") + "\" 0 \"two words\""), 1);
    // Deletion accepts a leading backslash and any case, fails for a task already gone, needs /TN,
    // and /Run is not a supported switch.
    run({
        {false, {"/Delete", "/F", "/TN", "\\logon"}, 0, "SUCCESS: The scheduled task \"\\logon\" was successfully deleted."},
        {false, {"/Delete", "/F", "/TN", "Logon"}, 1, "ERROR: The system cannot find the file specified."},
        {false, {"/Delete", "/F"}, 1, "ERROR: Invalid syntax."},
        {false, {"/Run", "/TN", "Logon"}, 1, "ERROR: Invalid argument/option - '/Run'."},
    });
    EXPECT_EQ(On({"event", "logon"}).out.trimmed(), "delivered to 0 programs");
}

// A symbolic link at the task store or at a task's file shows no task, is never started at logon,
// and a creation replaces it: the link's target stays as it was.
TEST_F(WinsimTest, TaskStoreLinksAreNeitherTrustedNorWrittenThrough)
{
    // The task store inside the machine's drive folder.
    const QString tasks = machine + "/drive_c/Windows/System32/Tasks";
    // One case replaces the whole store with a link to the outside folder, the other only the
    // Logon task's file.
    const struct {
        const char* name;
        QString link;
        QString target;  // in the outside folder ("" for the folder itself)
    } cases[] = {
        {"store", tasks, ""},
        {"task", tasks + "/Logon", "Logon"},
    };
    const QString winsim = TestSupport::BinaryPath("winsim");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine each time, so the first case's link and task cannot carry into the
        // second.
        QDir(machine).removeRecursively();
        ASSERT_EQ(RunWinsim({"create", machine}).exitCode, 0);
        const TestSupport::OutsideFolder outside;
        const QByteArray task = "<?xml version=\"1.0\"?>\n"
                                "<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                                "<Triggers><LogonTrigger/></Triggers><Actions><Exec><Command>" +
                                TestSupport::BinaryPath("echoexit").toUtf8() +
                                "</Command><Arguments>0 planted</Arguments></Exec></Actions></Task>\n";
        // The planted task would be found by the query and started at logon if the link were
        // followed.
        TestSupport::WriteFile(outside.FilePath("Logon"), task);
        TestSupport::WriteFile(directory.filePath("task.xml"), task);
        // Snapshot of the outside folder, compared at the end to show creation did not write
        // through the link.
        const auto before = outside.Contents();
        TestSupport::PlantLink(c.target.isEmpty() ? outside.Path() : outside.FilePath(c.target), c.link);

        // Through the link the task does not exist.
        EXPECT_EQ(On({"run", "--", winsim, "schtasks", "/Query", "/TN", "Logon"}).exitCode, 1);
        EXPECT_EQ(On({"event", "logon"}).out.trimmed(), "delivered to 0 programs");
        const auto created = On({"run", "--elevated", "--", winsim, "schtasks", "/Create", "/F", "/TN", "Logon", "/XML",
                                 directory.filePath("task.xml")});
        EXPECT_EQ(created.exitCode, 0) << created.out << created.err;
        // Creation replaced the link itself with a real entry holding the new definition.
        EXPECT_FALSE(QFileInfo(c.link).isSymLink());
        EXPECT_EQ(TestSupport::ReadFile(tasks + "/Logon"), task);
        EXPECT_EQ(outside.Contents(), before);
    }
}

TEST_F(WinsimTest, DefaultMachineIsCreatedOnFirstUse)
{
    QProcessEnvironment environment;
    environment.insert("HOME", directory.path());
    environment.insert("XDG_DATA_HOME", directory.path() + "/data");
    // The test's own environment without the machine variable, with HOME and XDG_DATA_HOME moved
    // into the temporary folder so the default machine lands there.
    QProcessEnvironment unset = QProcessEnvironment::systemEnvironment();
    unset.remove(WinSim::MachineVariable);
    unset.insert(environment);
    QProcess process;
    process.setProcessEnvironment(unset);
    process.start(TestSupport::BinaryPath("winsim"), {"show"});
    ASSERT_TRUE(TestSupport::WaitForFinished(process));
    EXPECT_EQ(process.exitCode(), 0);
    // show with no --machine and no variable created the default machine under XDG_DATA_HOME.
    EXPECT_TRUE(QFileInfo::exists(directory.path() + "/data/korvel-winsim/default/machine.json"));
}

}  // namespace

// Tessaly's registry options, run as a process of a temporary machine.
#include "tests/fixtures/TestSupport.h"

#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/Registry.h"
#include "WindowsStandIn/StateFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace TestSupport;
namespace Registry = WinSim::Registry;

namespace {

// The panel key lies under HKEY_LOCAL_MACHINE; the unelevated cases below show that writing or
// removing values there fails with exit code 5.
const QString PanelKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Inc\\Tessaly\\PanelInfo");
// A key under HKEY_CURRENT_USER, which CurrentUserKeyNeedsNoElevation writes without the elevation
// variable.
const QString UserKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvel Inc\\Tessaly");

// The elevation variable is inserted only when elevated is true, so an unelevated run gets an
// environment in which this function set nothing.
ProcessResult RunTessaly(const QStringList& arguments, bool elevated)
{
    QProcessEnvironment environment;
    if (elevated) {
        environment.insert(QString::fromLatin1(WinSim::ElevationVariable), QStringLiteral("1"));
    }
    return Run(BinaryPath(QStringLiteral("Tessaly")), arguments, environment);
}

// Any result other than ERROR_SUCCESS gives nullopt, so a value that is absent and a read that
// failed look the same to the tests.
std::optional<QString> Stored(const QString& key, const QString& name)
{
    Registry::Value value;
    if (Registry::GetValue(key, name, value) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value.data.toString();
}

// One row of the table below; outputContains is checked with QString::contains, so an empty string
// matches any output.
struct RegistryCase {
    const char* name;
    QStringList arguments;
    bool elevated;
    int exitCode;
    const char* outputContains;
    // Expected values of the panel key afterwards (nullopt: absent). The key holds "Old" = "kept" before.
    std::map<QString, std::optional<QString>> expected;
};

// Googletest calls this to print a parameter, so failure messages show the case name instead of
// the struct's raw bytes.
void PrintTo(const RegistryCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class TessalyRegistry : public testing::TestWithParam<RegistryCase> {};

TEST_P(TessalyRegistry, StoresWhatTheOptionsName)
{
    TemporaryMachine machine;
    // Each case starts from a fresh machine whose panel key holds "Old" = "kept". The seed is
    // written with Access::Unchecked rather than through the tool under test.
    ASSERT_EQ(Registry::SetValue(PanelKey, "Old", Registry::Value{REG_SZ, QStringLiteral("kept")},
                                 Registry::Access::Unchecked),
              ERROR_SUCCESS);
    const RegistryCase& c = GetParam();
    const ProcessResult result = RunTessaly(c.arguments, c.elevated);

    EXPECT_EQ(result.exitCode, c.exitCode) << result.out;
    // Every case, including help output and denied writes, expects this banner at the very start
    // of stdout.
    EXPECT_TRUE(result.out.startsWith("Current Product Version:Windows 11")) << result.out;
    EXPECT_TRUE(result.out.contains(QString::fromUtf8(c.outputContains))) << result.out;
    EXPECT_TRUE(result.err.isEmpty()) << result.err;
    // Only the names listed in expected are checked, so cases with an empty map check the exit
    // code and output but no registry value.
    for (const auto& [name, value] : c.expected) {
        EXPECT_EQ(Stored(PanelKey, name), value) << name;
    }
}

// The shared option prefix; RemoveWithoutPathCountsAsWork leaves it out and still expects exit 0
// with "Old" untouched.
const QStringList Path{"--set-registry-path", PanelKey};

// Keys and values pair by position: K1 takes V1 and K2 takes "V 2". A key past the last value is
// skipped, and a repeated key keeps its first value. An empty value leaves the stored one as it
// was. With nothing to do, the tool exits with 160 and prints help. The last argument names each
// instance after RegistryCase::name, so names must be unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TessalyRegistry,
    testing::Values(
        RegistryCase{"PairsKeysWithValuesByPosition",
                     Path + QStringList{"--add-registry-key", "K1", "--add-registry-key", "K2", "--registry-value",
                                        "V1", "--registry-value", "V 2"},
                     true, 0, "", {{"K1", "V1"}, {"K2", "V 2"}, {"Old", "kept"}}},
        RegistryCase{"RepeatedKeyTakesItsFirstValue",
                     Path + QStringList{"--add-registry-key", "K", "--add-registry-key", "K", "--registry-value", "V1",
                                        "--registry-value", "V2"},
                     true, 0, "", {{"K", "V1"}}},
        RegistryCase{"UpdateReplacesValue",
                     Path + QStringList{"--update-registry-key", "Old", "--registry-value", "new"}, true, 0, "",
                     {{"Old", "new"}}},
        RegistryCase{"KeyWithoutValueIsSkipped",
                     Path + QStringList{"--add-registry-key", "K1", "--add-registry-key", "K2", "--registry-value",
                                        "V1"},
                     true, 0, "", {{"K1", "V1"}, {"K2", std::nullopt}}},
        RegistryCase{"EmptyValueLeavesExistingValue",
                     Path + QStringList{"--update-registry-key", "Old", "--registry-value", ""}, true, 0, "",
                     {{"Old", "kept"}}},
        RegistryCase{"AddWithoutAnyValueWritesNothing", Path + QStringList{"--add-registry-key", "K"}, true, 0, "",
                     {{"K", std::nullopt}}},
        RegistryCase{"RemoveDeletesValue", Path + QStringList{"--remove-registry-key", "Old"}, true, 0, "",
                     {{"Old", std::nullopt}}},
        RegistryCase{"RemoveWithoutPathCountsAsWork", QStringList{"--remove-registry-key", "Old"}, true, 0, "",
                     {{"Old", "kept"}}},
        RegistryCase{"NothingToDoPrintsHelp", QStringList{}, true, 160, "--install-profile <installprofile>", {}},
        RegistryCase{"UnknownCalibrationValueIsNothingToDo", QStringList{"--color-calibration", "on"}, true, 160,
                     "Options:", {}},
        RegistryCase{"UnelevatedWriteIsDenied",
                     Path + QStringList{"--add-registry-key", "K", "--registry-value", "V"}, false, 5,
                     "Failed to set registry value K.", {{"K", std::nullopt}, {"Old", "kept"}}},
        RegistryCase{"UnelevatedRemoveIsDenied", Path + QStringList{"--remove-registry-key", "Old"}, false, 5,
                     "Failed to remove registry value Old.", {{"Old", "kept"}}}),
    [](const testing::TestParamInfo<RegistryCase>& info) { return std::string(info.param.name); });

TEST(TessalyCommandLine, ParserRejectsUnknownOptionAndMissingValue)
{
    TemporaryMachine machine;
    // Parser errors exit with 1, distinct from the 160 returned when there is nothing to do.
    EXPECT_EQ(RunTessaly({"--no-such-option", "x"}, true).exitCode, 1);
    EXPECT_EQ(RunTessaly({"--install-profile"}, true).exitCode, 1);
}

TEST(TessalyCommandLine, RegistryCommandsNeedNoDisplay)
{
    TemporaryMachine machine;
    // Display enumeration and the color directory lookup are made to fail. An exit of 0 and a
    // stored value then show that the registry path needs neither.
    WinSim::SetInjectedFailure("EnumDisplayDevicesW", 31);
    WinSim::SetInjectedFailure("GetColorDirectoryA", 5);
    const ProcessResult result =
        RunTessaly({"--set-registry-path", PanelKey, "--add-registry-key", "K", "--registry-value", "V"}, true);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(Stored(PanelKey, "K"), QStringLiteral("V"));
}

TEST(TessalyCommandLine, CurrentUserKeyNeedsNoElevation)
{
    TemporaryMachine machine;
    const ProcessResult result = RunTessaly(
        {"--set-registry-path", UserKey, "--add-registry-key", "Choice", "--registry-value", "sRGB"}, false);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(Stored(UserKey, "Choice"), QStringLiteral("sRGB"));
}

// Registry commands on a machine that is not there, or whose machine hive is damaged, fail and
// change nothing.
TEST(TessalyCommandLine, RegistryCommandsNeedAnIntactMachine)
{
    // Both halves of the test run this same write, which must fail in each.
    const QStringList write{"--set-registry-path", PanelKey, "--add-registry-key", "K", "--registry-value", "V"};
    QTemporaryDir nowhere;
    // The folder inside the temporary directory is never created, so the machine variable points
    // at nothing.
    const QString missing = nowhere.path() + "/machine";
    {
        // The override lasts only for this block, so the TemporaryMachine below is not affected by
        // it.
        const ScopedEnvironment machine(WinSim::MachineVariable, missing.toUtf8().constData());
        const ProcessResult result = RunTessaly(write, true);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.out.contains("no simulated machine in " + missing)) << result.out;
    }
    // The failed run must not have created the machine folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(missing));

    TemporaryMachine machine;
    const QString hive = Registry::HiveFile(Registry::Hive::LocalMachine);
    QFile file(hive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Reading half and resizing to that length leaves the hive as exactly its first half, which
    // `cut` keeps for the final comparison.
    const QByteArray cut = file.read(file.size() / 2);
    ASSERT_TRUE(file.resize(cut.size()));
    file.close();
    const ProcessResult result = RunTessaly(write, true);
    // Only the low 8 bits of the error code survive as a process exit status, hence the mask.
    EXPECT_EQ(result.exitCode, int(ERROR_BADDB & 0xFF)) << result.out;
    EXPECT_TRUE(result.out.contains("Failed to set registry value K.")) << result.out;
    EXPECT_TRUE(result.out.contains("The configuration registry database is corrupt.")) << result.out;
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The damaged hive must be byte-for-byte as it was left, so the failed write did not rewrite
    // it.
    EXPECT_EQ(file.readAll(), cut);
}

// A registry command killed at any of its file operations (strace kills it at the k-th call of one
// of them, and each kill must land) leaves nothing behind: the next one, started at once, ends within
// seconds, stores its value and leaves only the hives in their folder.
TEST(TessalyCommandLine, RegistryCommandKilledAnywhereDoesNotHoldUpTheNext)
{
    // strace is looked up on PATH; without it the test fails instead of skipping.
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing (scripts/common.sh installs it)";
    TemporaryMachine machine;
    // These are the calls that change files, so killing at each one interrupts a write,
    // truncation, removal, rename or link of the hives or their helpers.
    const QString operations = QStringLiteral("write,ftruncate,unlink,unlinkat,rename,renameat,renameat2,link,linkat");
    // Each run updates the same value K, so the value stored afterwards shows which run wrote
    // last.
    const auto write = [](const QString& value) {
        return QStringList{"--set-registry-path", PanelKey, "--update-registry-key", "K", "--registry-value", value};
    };
    QProcessEnvironment elevated;
    elevated.insert(QString::fromLatin1(WinSim::ElevationVariable), QStringLiteral("1"));
    // LeakSanitizer cannot run under ptrace.
    elevated.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0");

    QTemporaryDir work;
    const QString log = work.filePath("calls.log");
    // A first, unkilled run records the sequence of these calls; -f follows child processes and -o
    // sends the trace to the log.
    ASSERT_EQ(TestSupport::Run(strace, QStringList{"-f", "-o", log, "-e", "trace=" + operations, BinaryPath("Tessaly")} +
                              write("first"),
                  elevated)
                  .exitCode,
              0);
    QStringList calls;
    // With -f and -o, each line begins with a process id; the capture is the call name. Lines not
    // of the form "pid name(", such as exit notices, add nothing.
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+(\\w+)\\("));
    for (const QString& line : QString::fromUtf8(ReadFile(log)).split('\n')) {
        if (const QRegularExpressionMatch match = call.match(line); match.hasMatch()) {
            calls << match.captured(1);
        }
    }
    ASSERT_FALSE(calls.isEmpty());

    // One killed run per recorded call, in the order the first run made them.
    for (qsizetype k = 0; k < calls.size(); ++k) {
        SCOPED_TRACE(QStringLiteral("killed at call %1 (%2)").arg(k + 1).arg(calls[k]).toStdString());
        // `when` counts how often calls[k] occurs up to and including position k. For calls write,
        // rename, write and k = 2 it is 2, so strace kills at the second write, which is the k-th
        // call overall.
        const int when = int(calls.mid(0, k + 1).count(calls[k]));
        const ProcessResult killed = TestSupport::Run(
            strace,
            QStringList{"-f", "-o", "/dev/null", "-e", "trace=" + operations, "-e",
                        QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(calls[k]).arg(when),
                        BinaryPath("Tessaly")} +
                write("killed " + QString::number(k)),
            elevated);
        // The kill landed: strace ends as its tracee did, by the signal, not by a timeout.
        EXPECT_FALSE(killed.timedOut) << "Tessaly did not end: " << killed.out.toStdString();
        // The test takes -1 from Run as the sign of a process ended by a signal, which strace
        // passes on from its tracee.
        EXPECT_EQ(killed.exitCode, -1) << "Tessaly was not killed: " << killed.out.toStdString();
        QElapsedTimer took;
        took.start();
        const QString value = "next " + QString::number(k);
        const ProcessResult next = RunTessaly(write(value), true);
        // Ten seconds bounds the wait; a lock or partial file left by the killed run must not
        // stall the next one.
        EXPECT_LT(took.elapsed(), 10000) << "the next command waited for a dead writer's lock";
        EXPECT_EQ(next.exitCode, 0) << next.out;
        // The next run's value must be the one stored, so neither the first run's value nor the
        // killed run's replaces it.
        EXPECT_EQ(Stored(PanelKey, "K"), value);
        // Hidden and system entries are listed too, so lock or temporary files a killed run left
        // beside the hives would show up.
        const QStringList left = QFileInfo(Registry::HiveFile(Registry::Hive::LocalMachine))
                                     .dir()
                                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // entryList sorts by name by default, so this fixed order matches only when exactly the
        // two hive files remain.
        EXPECT_EQ(left, QStringList({"HKCU.json", "HKLM.json"})) << "left over";
    }
}

}  // namespace

// The machine's files: a damaged one is reported by every reader and left byte for byte as it was by
// every writer; writers leave no temporary files behind; paths of drive C stay inside it.
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/Handles.h"
#include "WindowsStandIn/Registry.h"
#include "WindowsStandIn/RegistrySettings.h"
#include "WindowsStandIn/Services.h"
#include "WindowsStandIn/SimulatedUser.h"
#include "WindowsStandIn/StateFile.h"
#include "WindowsStandIn/Synchronization.h"
#include "tests/fixtures/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <unistd.h>

using TestSupport::ReadFile;
using TestSupport::RunWinsim;
using TestSupport::TemporaryMachine;
using TestSupport::WriteFile;

namespace {

// User-hive key that the hive tests populate and the linked-file cases write the value "Added" to.
const QString UserKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvel Inc\\Korvel Tintwise");
// Machine-hive key; the CurrentBuildNumber value read from it must be present in a new machine's
// hive.
const QString MachineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");

// A winsim command that must fail with a message naming the damaged file.
void ExpectWinsimNames(const QStringList& arguments, const QString& file)
{
    const TestSupport::ProcessResult result = RunWinsim(arguments);
    EXPECT_EQ(result.exitCode, 1) << arguments.join(' ') << result.out;
    EXPECT_TRUE(result.err.contains(file + " is damaged")) << arguments.join(' ') << ": " << result.err;
}

// Runs `call`, which must throw WinSim::DamagedFileError with a message that contains the file's
// path. If it returns normally, the test records a failure.
template <typename Call>
void ExpectDamagedFileError(Call call, const QString& file)
{
    try {
        call();
        ADD_FAILURE() << "no DamagedFileError for " << file;
    } catch (const WinSim::DamagedFileError& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(file)) << error.what();
    }
}

// A settings write that must be refused.
void ExpectSettingsWriteRefused(const QString& keyPath)
{
    // The refusal shows as a status other than NoError after sync(), not as an exception.
    auto settings = WinSim::OpenRegistrySettings(keyPath);
    settings->setValue(QStringLiteral("Added"), QStringLiteral("new"));
    settings->sync();
    EXPECT_NE(settings->status(), QSettings::NoError);
}

// One machine file and the calls that use it. `populate` gives the file content on a new machine.
// `read` and `write` run against each damaged form, and `empty` tells whether that form is the
// empty file.
struct MachineFile {
    const char* name;
    QString file;                    // below the machine directory
    std::function<void()> populate;  // makes the file exist, with content
    std::function<void(const QString& path, bool empty)> read;
    std::function<void(const QString& path)> write;
};

// Lets gtest print a parameter by its name.
void PrintTo(const MachineFile& file, std::ostream* stream)
{
    *stream << file.name;
}

// Every way of reading a hive reports it damaged; `stored` is a value of `key` in the whole hive.
void ReadHive(HKEY root, const wchar_t* subKey, const QString& key, const QString& stored, const QString& path,
              bool empty)
{
    // Both the store's ListValues and RegOpenKeyExW must report the damage as ERROR_BADDB.
    QStringList names;
    EXPECT_EQ(WinSim::Registry::ListValues(key, names), ERROR_BADDB);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, subKey, 0, KEY_READ, &opened), LSTATUS(ERROR_BADDB));
    // An empty file too, which QSettings itself hands to no reader: it would read as no values.
    auto settings = WinSim::OpenRegistrySettings(key);
    EXPECT_FALSE(settings->value(stored).isValid());
    // The status must be FormatError for both an empty hive and one cut short, so `empty` labels
    // which one failed.
    EXPECT_EQ(settings->status(), QSettings::FormatError) << (empty ? "empty" : "cut short");
    ExpectWinsimNames({"reg", "list", key}, path);
}

void WriteHive(const QString& key, const QString& path)
{
    // Access::Unchecked skips the access checks, so ERROR_BADDB can only come from the damaged
    // file.
    EXPECT_EQ(WinSim::Registry::SetValue(key, QStringLiteral("Added"), {REG_SZ, QStringLiteral("new")},
                                         WinSim::Registry::Access::Unchecked),
              ERROR_BADDB);
    EXPECT_EQ(WinSim::Registry::DeleteKey(key, WinSim::Registry::Access::Unchecked), ERROR_BADDB);
    ExpectSettingsWriteRefused(key);
    ExpectWinsimNames({"reg", "set", key, "Added", "new"}, path);
}

// The files the damage test covers. An empty `populate` relies on the file already having content
// in a new machine, which the test asserts before damaging it.
const MachineFile Files[] = {
    {"Description", "machine.json", [] {},
     [](const QString& path, bool) {
         ExpectDamagedFileError([] { WinSim::DescriptionValue(QStringLiteral("lid")); }, path);
         ExpectWinsimNames({"show"}, path);
     },
     [](const QString& path) {
         ExpectDamagedFileError([] { WinSim::SetDescriptionValue(QStringLiteral("lid"), QStringLiteral("closed")); },
                                path);
         ExpectWinsimNames({"set", "lid", "closed"}, path);
     }},
    {"MachineHive", "registry/HKLM.json", [] {},
     [](const QString& path, bool empty) {
         WinSim::Registry::Value value;
         EXPECT_EQ(WinSim::Registry::GetValue(MachineKey, QStringLiteral("CurrentBuildNumber"), value), ERROR_BADDB);
         ReadHive(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft", MachineKey, QStringLiteral("CurrentBuildNumber"), path,
                  empty);
     },
     [](const QString& path) {
         // Elevated, so that a refusal of the machine-hive writes through settings or winsim comes
         // from the damage and not from a missing elevation.
         const TestSupport::ScopedEnvironment elevated(WinSim::ElevationVariable, "1");
         WriteHive(MachineKey, path);
     }},
    {"UserHive", "registry/HKCU.json",
     [] { WinSim::Registry::SetValue(UserKey, QStringLiteral("LastAppliedProfileIntegratedGPU"), {REG_DWORD, 3u}); },
     [](const QString& path, bool empty) {
         ReadHive(HKEY_CURRENT_USER, L"Software", UserKey, QStringLiteral("LastAppliedProfileIntegratedGPU"), path,
                  empty);
     },
     [](const QString& path) { WriteHive(UserKey, path); }},
    {"ColourState", "colour.json",
     [] { WcsSetUsePerUserProfiles(L"\\\\.\\DISPLAY1", CLASS_MONITOR, TRUE); },
     [](const QString& path, bool) {
         // Colour-state reads fail with FALSE and ERROR_FILE_CORRUPT instead of throwing.
         BOOL enabled = FALSE;
         EXPECT_FALSE(WcsGetCalibrationManagementState(&enabled));
         EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
         EXPECT_FALSE(WcsGetUsePerUserProfiles(L"\\\\.\\DISPLAY1", CLASS_MONITOR, &enabled));
         EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
         ExpectWinsimNames({"colour"}, path);
     },
     [](const QString&) {
         EXPECT_FALSE(WcsSetUsePerUserProfiles(L"\\\\.\\DISPLAY1", CLASS_MONITOR, FALSE));
         EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
         // The calibration-state write runs elevated, so the error it must give is the corrupt
         // file, not a missing elevation.
         const TestSupport::ScopedEnvironment elevated(WinSim::ElevationVariable, "1");
         EXPECT_FALSE(WcsSetCalibrationManagementState(TRUE));
         EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
     }},
    {"Services", "services.json",
     [] { WinSim::SetServiceState(QStringLiteral("DisplayEnhancementService"), QStringLiteral("running")); },
     [](const QString& path, bool) {
         // Connecting to the manager still works; only opening the service, which reads
         // services.json, fails.
         SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
         ASSERT_NE(manager, nullptr);
         EXPECT_EQ(OpenServiceA(manager, "DisplayEnhancementService", SERVICE_QUERY_STATUS), nullptr);
         EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
         CloseServiceHandle(manager);
         ExpectWinsimNames({"service", "DisplayEnhancementService"}, path);
     },
     [](const QString& path) {
         ExpectDamagedFileError(
             [] { WinSim::SetServiceState(QStringLiteral("DisplayEnhancementService"), QStringLiteral("stopped")); },
             path);
         ExpectWinsimNames({"service", "DisplayEnhancementService", "stopped"}, path);
     }},
    {"InjectedFailures", "failures.json", [] { WinSim::SetInjectedFailure(QStringLiteral("GetMonitorInfoA"), 31); },
     [](const QString& path, bool) {
         // Even looking up an injected failure throws once failures.json is damaged.
         ExpectDamagedFileError([] { WinSim::InjectedFailure(QStringLiteral("GetMonitorInfoA")); }, path);
     },
     [](const QString& path) { ExpectWinsimNames({"fail", "GetMonitorInfoA", "0"}, path); }},
    {"UserAnswers", "user.json", [] { WinSim::User::QueueAnswer(QJsonObject{{"button", "Yes"}}); },
     [](const QString& path, bool) { ExpectDamagedFileError([] { WinSim::User::QueuedAnswers(); }, path); },
     [](const QString& path) {
         ExpectDamagedFileError([] { WinSim::User::QueueAnswer(QJsonObject{{"button", "No"}}); }, path);
         ExpectWinsimNames({"user", "answer", "No"}, path);
     }},
};

class DamagedMachineFile : public testing::TestWithParam<MachineFile> {};

TEST_P(DamagedMachineFile, IsReportedAndNeverWrittenOver)
{
    const MachineFile& file = GetParam();
    const TemporaryMachine machine;
    const QString path = machine.Path() + "/" + file.file;
    // `whole` is the file's intact content; the first damage below is derived from it.
    file.populate();
    const QByteArray whole = ReadFile(path);
    ASSERT_FALSE(whole.isEmpty());
    // The damaged forms: the first half of the file (a 200-byte file keeps 100 bytes), nothing at
    // all, the bytes of an ICC profile as non-JSON, and a JSON array where an object belongs.
    const struct {
        const char* name;
        QByteArray content;
    } damages[] = {
        {"cut", whole.left(whole.size() / 2)},
        {"empty", QByteArray()},
        {"not JSON", ReadFile(QStringLiteral("/usr/share/color/icc/colord/sRGB.icc"))},
        {"not an object", QByteArrayLiteral("[1, 2]\n")},
    };
    // The ICC file must be readable, or the "not JSON" form would be the same as the empty one.
    ASSERT_FALSE(damages[2].content.isEmpty());
    // Each form is written, every read must report it, every write must be refused, and afterwards
    // the file must be byte for byte the damaged form.
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        WriteFile(path, damage.content);
        file.read(path, damage.content.isEmpty());
        file.write(path);
        EXPECT_EQ(ReadFile(path), damage.content);
    }
}

// Names each instance after `name` instead of an index.
INSTANTIATE_TEST_SUITE_P(Files, DamagedMachineFile, testing::ValuesIn(Files),
                         [](const testing::TestParamInfo<MachineFile>& info) { return std::string(info.param.name); });

TEST(MachineFilesTest, WritersRemoveTheTemporaryFilesOfDeadWriters)
{
    const TemporaryMachine machine;
    // Running `true` to the end yields the pid of a process known to have ended, for the stale
    // temporary name.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QString hive = WinSim::Registry::HiveFile(WinSim::Registry::Hive::CurrentUser);
    // Temporary siblings are named "<hive>.tmp.<pid>".
    const QString stale = hive + ".tmp." + QString::number(pid);
    const QString live = hive + ".tmp.1";  // init runs as long as the system
    WriteFile(stale, "{\"keys\": {");
    WriteFile(live, "{\"keys\": {");

    // A successful write removes the sibling of the ended process and keeps the one whose pid is
    // still running.
    ASSERT_EQ(WinSim::Registry::SetValue(UserKey, QStringLiteral("A"), {REG_SZ, QStringLiteral("a")}), ERROR_SUCCESS);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(live));
    QFile::remove(live);
    // With the live sibling removed, only the two hive files remain, so the write itself left no
    // temporary file.
    EXPECT_EQ(QDir(machine.Path() + "/registry").entryList(QDir::Files), (QStringList{"HKCU.json", "HKLM.json"}));
}

// A machine file that is a symbolic link to a file outside the machine: a write replaces the link
// by a regular file of the machine and leaves the target as it was.
struct LinkedFile {
    const char* name;
    QString (*file)();
    // Writes, calling `link` when the file is to become the link; returns whether the write shows.
    std::function<bool(const std::function<void()>& link)> write;
};

void PrintTo(const LinkedFile& c, std::ostream* stream)
{
    *stream << c.name;
}

QString UserHive()
{
    return WinSim::Registry::HiveFile(WinSim::Registry::Hive::CurrentUser);
}

// True only when "Added" reads back through the registry store as "new".
bool StoredAdded()
{
    WinSim::Registry::Value value;
    return WinSim::Registry::GetValue(UserKey, QStringLiteral("Added"), value) == ERROR_SUCCESS &&
           value.data.toString() == QLatin1String("new");
}

// Success needs both a NoError status and the value visible through the registry store, so a write
// that went to the link's target does not count.
bool SettingsWrite()
{
    auto settings = WinSim::OpenRegistrySettings(UserKey);
    settings->setValue(QStringLiteral("Added"), QStringLiteral("new"));
    settings->sync();
    return settings->status() == QSettings::NoError && StoredAdded();
}

const LinkedFile LinkedFiles[] = {
    {"HiveThroughSettings", UserHive,
     [](const std::function<void()>& link) {
         link();
         return SettingsWrite();
     }},
    // QSettings' save file has taken the link's target when the write comes: that write is refused
    // and the next one goes to the machine's file.
    {"HiveBecomingLinkWhileOpen", UserHive,
     [](const std::function<void()>& link) {
         // Reading a value before the link is planted makes the settings object use the file as it
         // was then.
         auto settings = WinSim::OpenRegistrySettings(UserKey);
         settings->value(QStringLiteral("Other"));
         link();
         settings->setValue(QStringLiteral("Refused"), QStringLiteral("once"));
         settings->sync();
         // The first sync must fail with AccessError, and a later write from a new settings object
         // must then reach the machine's hive.
         return settings->status() == QSettings::AccessError && SettingsWrite();
     }},
    {"HiveThroughStore", UserHive,
     [](const std::function<void()>& link) {
         link();
         return WinSim::Registry::SetValue(UserKey, QStringLiteral("Added"), {REG_SZ, QStringLiteral("new")}) ==
                    ERROR_SUCCESS &&
                StoredAdded();
     }},
    {"Description", [] { return WinSim::DescriptionFile(); },
     [](const std::function<void()>& link) {
         link();
         WinSim::SetDescriptionValue(QStringLiteral("time.waitScale"), 0);
         // toInt(-1) gives -1 when there is no value, so only a stored 0 passes.
         return WinSim::DescriptionValue(QStringLiteral("time.waitScale")).toInt(-1) == 0;
     }},
    {"Journal", [] { return WinSim::JournalFile(); },
     [](const std::function<void()>& link) {
         // A line is written before the link, so the link's target holds it. Both lines must then
         // read back from the machine's file, in order.
         WinSim::Journal(QStringLiteral("before"), QString());
         link();
         WinSim::Journal(QStringLiteral("probe"), QStringLiteral("through a link"));
         const QStringList lines = WinSim::ReadJournal();
         // endsWith is used because each journal line carries a prefix before the text.
         return lines.size() == 2 && lines[0].endsWith(" before") && lines[1].endsWith(" probe through a link");
     }},
};

class LinkedMachineFile : public testing::TestWithParam<LinkedFile> {};

TEST_P(LinkedMachineFile, WriteReplacesTheLinkNotItsTarget)
{
    const TemporaryMachine machine;
    QTemporaryDir outside;
    const QString file = GetParam().file();
    const QString target = outside.filePath("target");
    QByteArray targetBefore;
    // Copies the machine file to `target` outside, removes it and puts a symbolic link to `target`
    // at its name. An ASSERT here returns only from this lambda.
    const auto link = [&] {
        ASSERT_TRUE(QFile::copy(file, target));
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(target, file));
    };
    // `targetBefore` is read right after linking, so the comparison covers only what the write
    // does to the target.
    EXPECT_TRUE(GetParam().write([&] {
        link();
        targetBefore = ReadFile(target);
    }));
    EXPECT_EQ(ReadFile(target), targetBefore);
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    // Only "target" may stand in the outside folder, hidden entries included, so no temporary or
    // other file was made there.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"target"});
}

INSTANTIATE_TEST_SUITE_P(Files, LinkedMachineFile, testing::ValuesIn(LinkedFiles),
                         [](const testing::TestParamInfo<LinkedFile>& info) { return std::string(info.param.name); });

// A hard link of a file outside the machine standing at the name of a writer's own temporary
// sibling (a name anyone can foresee): the write makes a new file and the outside file stays as it was.
struct HardLinkedSibling {
    const char* name;
    QString (*sibling)();  // the temporary name of this process's write
    bool (*write)();
};

void PrintTo(const HardLinkedSibling& c, std::ostream* stream)
{
    *stream << c.name;
}

// The profile the InstalledProfile case installs; the test asserts it exists before running.
const QString IccProfile = QStringLiteral("/usr/share/color/icc/sRGB.icc");

const HardLinkedSibling HardLinkedSiblings[] = {
    {"Hive", [] { return UserHive() + ".tmp." + QString::number(QCoreApplication::applicationPid()); },
     [] { return WinSim::Registry::SetValue(UserKey, QStringLiteral("Added"), {REG_SZ, QStringLiteral("new")}) ==
                 ERROR_SUCCESS; }},
    {"InstalledProfile",
     [] {
         // The temporary name an install uses is hidden, ".sRGB.icc.tmp.<pid>", beside the
         // installed file.
         return WinSim::ColorDirectory() + "/.sRGB.icc.tmp." + QString::number(QCoreApplication::applicationPid());
     },
     [] {
         const TestSupport::ScopedEnvironment elevated(WinSim::ElevationVariable, "1");
         return InstallColorProfileA(nullptr, QFile::encodeName(IccProfile).constData()) != FALSE;
     }},
};

class HardLinkedTemporary : public testing::TestWithParam<HardLinkedSibling> {};

TEST_P(HardLinkedTemporary, IsNotWrittenThrough)
{
    ASSERT_TRUE(QFileInfo::exists(IccProfile)) << "icc-profiles-free is not installed";
    const TemporaryMachine machine;
    // Placed beside the machine so that ::link can make a hard link; a hard link cannot span two
    // file systems.
    QTemporaryDir outside(machine.Path() + "/../outside-XXXXXX");  // the same file system
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath("target");
    WriteFile(target, "kept as it was");
    const QString sibling = GetParam().sibling();
    // A hard link at the sibling's name. A writer that opened this name instead of making a new
    // file would write into `target`.
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(sibling).constData()), 0)
        << std::strerror(errno);

    EXPECT_TRUE(GetParam().write());
    EXPECT_EQ(ReadFile(target), QByteArray("kept as it was"));
    // The sibling name must be gone after the write, so neither the planted link nor a temporary
    // file is left.
    EXPECT_FALSE(QFileInfo::exists(sibling));
}

INSTANTIATE_TEST_SUITE_P(Files, HardLinkedTemporary, testing::ValuesIn(HardLinkedSiblings),
                         [](const testing::TestParamInfo<HardLinkedSibling>& info) {
                             return std::string(info.param.name);
                         });

// A symbolic link at the machine's locks folder is replaced by a folder: the lock is taken in the
// machine and the link's target stays as it was.
TEST(MachineFilesTest, LinkedLocksFolderIsReplaced)
{
    const TestSupport::TemporaryMachine machine;
    const TestSupport::OutsideFolder outside;
    const auto before = outside.Contents();
    // The locks folder is replaced by a symbolic link to the outside folder before any lock is
    // made.
    TestSupport::PlantLink(outside.Path(), machine.Path() + "/locks");
    // A named mutex keeps a file named after it in the machine's locks folder, as the check below
    // shows.
    HANDLE lock = CreateMutexW(nullptr, FALSE, L"linked");
    ASSERT_NE(lock, nullptr);
    // A wait of 0 returns at once; WAIT_OBJECT_0 means this handle now holds the lock.
    EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(QFileInfo(machine.Path() + "/locks").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(machine.Path() + "/locks/linked"));
    EXPECT_EQ(outside.Contents(), before);
    ReleaseMutex(lock);
    CloseHandle(lock);
}

// MapWindowsPath resolves "." and ".." and never climbs above drive_c. "C:\\..\\..\\machine.json"
// maps to drive_c/machine.json and not to the machine's own machine.json. A lower-case drive
// letter, forward slashes and a bare "C:" are accepted.
TEST(MachineFilesTest, DriveCPathsStayInDriveC)
{
    const TemporaryMachine machine;
    const QString drive = machine.Path() + "/drive_c";
    const struct {
        const char* windows;
        QString mapped;
    } cases[] = {
        {"C:\\..", drive},
        {"C:\\..\\..\\machine.json", drive + "/machine.json"},
        {"c:/Windows/../../registry/HKLM.json", drive + "/registry/HKLM.json"},
        {"C:\\Users\\.\\alex\\..\\alex\\AppData", drive + "/Users/alex/AppData"},
        {"C:", drive},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WinSim::MapWindowsPath(QString::fromLatin1(c.windows)), c.mapped) << c.windows;
    }
}

}  // namespace

/*
 * Tests a simulated Windows registry from three sides: the store functions under WinSim::Registry,
 * the Win32 Reg* calls on top of them, and QSettings objects returned by
 * WinSim::OpenRegistrySettings. Each test runs on its own TemporaryMachine, and several start
 * helper binaries (regwriter, and winsim through RunWinsim) in other processes. These check that
 * writes are seen at once, that no update is lost, and that machine-hive writes need elevation.
 * The last two tests inspect the hive file itself: its modification time after same-size rewrites,
 * and, by parsing an strace log with ReadTracedRenames, the flush and rename order of each
 * replace.
 */
#include "WindowsStandIn/Registry.h"
#include "WindowsStandIn/RegistrySettings.h"
#include "tests/fixtures/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace Registry = WinSim::Registry;
using TestSupport::ScopedEnvironment;
using TestSupport::TemporaryMachine;

namespace {

// AppKey lies in the user hive, which any process may write. MachineKey lies in the local machine
// hive, whose writes the tests expect to be refused unless elevated.
const QString AppKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvel Inc\\Korvel Tintwise");
const QString MachineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Inc\\Korvel Tintwise\\PanelInfo");

QString Text(const QString& key, const QString& name)
{
    Registry::Value value;
    return Registry::GetValue(key, name, value) == ERROR_SUCCESS ? Registry::ValueToText(value) : QStringLiteral("<none>");
}

// Key paths match in any case, and the HKCU short form with forward slashes also resolves. Names
// keep the spelling of their first write.
TEST(RegistryStoreTest, NamesAreCaseInsensitiveAndCasePreserving)
{
    const TemporaryMachine machine;
    ASSERT_EQ(Registry::SetValue(AppKey, "LastApplied", {REG_DWORD, QVariant::fromValue(7u)}), ERROR_SUCCESS);
    EXPECT_EQ(Text("hkcu/SOFTWARE/korvel inc/KORVEL TINTWISE", "lastapplied"), "7");
    // The second write names the value in upper case, so it overwrites the first value instead of
    // adding one, and the listing still shows "LastApplied".
    ASSERT_EQ(Registry::SetValue("HKCU\\software\\KORVEL INC\\korvel tintwise", "LASTAPPLIED",
                                 {REG_DWORD, QVariant::fromValue(8u)}),
              ERROR_SUCCESS);
    QStringList names;
    ASSERT_EQ(Registry::ListValues(AppKey, names), ERROR_SUCCESS);
    EXPECT_EQ(names, QStringList{"LastApplied"});
    QStringList keys;
    // The parent key "Korvel Inc" was created implicitly by the first SetValue, and the listing
    // returns it with that spelling.
    ASSERT_EQ(Registry::ListSubkeys("HKEY_CURRENT_USER\\Software", keys), ERROR_SUCCESS);
    EXPECT_EQ(keys, QStringList{"Korvel Inc"});
    EXPECT_EQ(Text(AppKey, "LastApplied"), "8");
}

TEST(RegistryStoreTest, MissingAndInvalidPaths)
{
    const TemporaryMachine machine;
    Registry::Value value;
    EXPECT_EQ(Registry::GetValue(AppKey, "Absent", value), ERROR_FILE_NOT_FOUND);
    // A root outside the simulated hives is a malformed path (ERROR_INVALID_PARAMETER), which
    // differs from a well-formed path that is merely absent (ERROR_FILE_NOT_FOUND).
    EXPECT_EQ(Registry::GetValue("HKEY_CLASSES_ROOT\\x", "y", value), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Registry::DeleteValue(AppKey, "Absent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Registry::DeleteKey(AppKey), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(Registry::KeyExists(AppKey));
    EXPECT_EQ(Registry::CreateKey(AppKey), ERROR_SUCCESS);
    EXPECT_TRUE(Registry::KeyExists(AppKey));
    // Deleting an ancestor takes the whole subtree with it, so AppKey, two levels below, no longer
    // exists.
    EXPECT_EQ(Registry::DeleteKey("HKEY_CURRENT_USER\\Software"), ERROR_SUCCESS);
    EXPECT_FALSE(Registry::KeyExists(AppKey));
}

TEST(RegistryStoreTest, MachineHiveNeedsElevation)
{
    const TemporaryMachine machine;
    // For this scope the elevation variable is given nullptr, and machine-hive writes and key
    // creation are then refused without leaving a key behind.
    const ScopedEnvironment notElevated(WinSim::ElevationVariable, nullptr);
    EXPECT_EQ(Registry::SetValue(MachineKey, "HdrSupported", {REG_SZ, "x"}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Registry::CreateKey(MachineKey), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Registry::KeyExists(MachineKey));
    // Access::Unchecked lets this one write skip the elevation check, which seeds a value. The
    // delete that follows uses the default access and is still refused until the variable is "1".
    EXPECT_EQ(Registry::SetValue(MachineKey, "HdrSupported", {REG_SZ, "x"}, Registry::Access::Unchecked), ERROR_SUCCESS);
    EXPECT_EQ(Registry::DeleteValue(MachineKey, "HdrSupported"), ERROR_ACCESS_DENIED);

    const ScopedEnvironment elevated(WinSim::ElevationVariable, "1");
    EXPECT_EQ(Registry::DeleteValue(MachineKey, "HdrSupported"), ERROR_SUCCESS);
}

// The read-only flag covers the key's own values, any subkey path below it (even one that does not
// exist yet), and deleting the key. Clearing the flag makes the same write succeed.
TEST(RegistryStoreTest, ReadOnlyKeyRefusesWritesBelowIt)
{
    const TemporaryMachine machine;
    ASSERT_EQ(Registry::SetValue(AppKey, "Kept", {REG_SZ, "old"}), ERROR_SUCCESS);
    ASSERT_EQ(Registry::SetKeyReadOnly(AppKey, true), ERROR_SUCCESS);
    EXPECT_EQ(Registry::SetValue(AppKey, "Kept", {REG_SZ, "new"}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Registry::SetValue(AppKey + "\\Sub", "x", {REG_SZ, "new"}), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Registry::DeleteKey(AppKey), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Text(AppKey, "Kept"), "old");
    ASSERT_EQ(Registry::SetKeyReadOnly(AppKey, false), ERROR_SUCCESS);
    EXPECT_EQ(Registry::SetValue(AppKey, "Kept", {REG_SZ, "new"}), ERROR_SUCCESS);
}

// The test relies on a fresh machine's local machine hive already holding the CurrentVersion key
// and these values.
TEST(RegistryApiTest, QueryValueReportsTypesSizesAndMissingKeys)
{
    const TemporaryMachine machine;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_READ, &key),
              LSTATUS(ERROR_SUCCESS));

    wchar_t text[16];
    DWORD size = sizeof text;
    DWORD type = REG_NONE;
    // The value name is matched in any case. The returned size is in bytes and includes the
    // terminating null: "24H2" is 4 characters plus the null, so 5 wchar_t, or 10 bytes.
    ASSERT_EQ(RegQueryValueExW(key, L"displayversion", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::wstring(text), L"24H2");
    EXPECT_EQ(size, 5 * sizeof(wchar_t));

    DWORD number = 0;
    size = sizeof number;
    ASSERT_EQ(RegQueryValueExW(key, L"CurrentMajorVersionNumber", nullptr, &type, reinterpret_cast<LPBYTE>(&number), &size),
              LSTATUS(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 10u);

    // The buffer is 2 wchar_t (4 bytes), less than the 10 needed. The call fails with
    // ERROR_MORE_DATA and writes the required size back into size.
    wchar_t tiny[2];
    size = sizeof tiny;
    EXPECT_EQ(RegQueryValueExW(key, L"DisplayVersion", nullptr, nullptr, reinterpret_cast<LPBYTE>(tiny), &size),
              LSTATUS(ERROR_MORE_DATA));
    EXPECT_EQ(size, 5 * sizeof(wchar_t));
    // Both the data pointer and the type pointer may be null. A missing value is still reported as
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(RegQueryValueExW(key, L"NoSuchValue", nullptr, nullptr, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegCloseKey(key), LSTATUS(ERROR_SUCCESS));

    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NoSuchKey", 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
}

TEST(RegistrySettingsTest, ReadsAndWritesTheStoreWithKeyPathsInAnyCase)
{
    const TemporaryMachine machine;
    ASSERT_EQ(Registry::SetValue(AppKey, "RequiredProfiles", {REG_SZ, "sRGB,AdobeRGB"}), ERROR_SUCCESS);
    ASSERT_EQ(Registry::CreateKey(AppKey + "\\EmptyKey"), ERROR_SUCCESS);
    {
        // The path is given in a case different from AppKey's, yet it must reach the same key that
        // SetValue wrote.
        auto settings = WinSim::OpenRegistrySettings("HKEY_CURRENT_USER\\SOFTWARE\\korvel inc\\Korvel Tintwise");
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->value("RequiredProfiles").toString(), "sRGB,AdobeRGB");
        settings->setValue("LastAppliedProfileIntegratedGPU", -1);
        settings->setValue("AlignProfilesOnDDSModeChange", true);
        settings->setValue("Group/Nested", "n");
        settings->sync();
        EXPECT_EQ(settings->status(), QSettings::NoError);
    }
    Registry::Value value;
    ASSERT_EQ(Registry::GetValue(AppKey, "LastAppliedProfileIntegratedGPU", value), ERROR_SUCCESS);
    EXPECT_EQ(value.type, REG_DWORD);
    // An int of -1 is stored as a REG_DWORD whose 32 bits read back as unsigned 0xFFFFFFFF.
    // Reading it through QSettings with toInt gives -1 again.
    EXPECT_EQ(value.data.toUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Text(AppKey, "AlignProfilesOnDDSModeChange"), "true");
    // The QSettings group separator "/" becomes a subkey, so "Group/Nested" is the value Nested
    // under the key Group.
    EXPECT_EQ(Text(AppKey + "\\Group", "Nested"), "n");
    EXPECT_TRUE(Registry::KeyExists(AppKey + "\\EmptyKey")) << "a write through QSettings keeps empty keys";

    // A value name in another case replaces the stored value and keeps its spelling.
    auto renamer = WinSim::OpenRegistrySettings(AppKey);
    // The name differs from the stored one only in case.
    renamer->setValue("requiredPROFILES", "DCIP3");
    renamer->sync();
    QStringList names;
    ASSERT_EQ(Registry::ListValues(AppKey, names), ERROR_SUCCESS);
    EXPECT_EQ(names.filter("required", Qt::CaseInsensitive), QStringList{"RequiredProfiles"});
    EXPECT_EQ(Text(AppKey, "RequiredProfiles"), "DCIP3");

    auto reader = WinSim::OpenRegistrySettings(AppKey);
    EXPECT_EQ(reader->value("LastAppliedProfileIntegratedGPU").toInt(), -1);
    EXPECT_TRUE(reader->value("AlignProfilesOnDDSModeChange").toBool());
    EXPECT_EQ(reader->childGroups(), QStringList{"Group"});
    // Removing a group deletes the subkey and everything in it, and it leaves values beside the
    // group, such as RequiredProfiles, untouched.
    reader->remove("Group");
    reader->sync();
    EXPECT_FALSE(Registry::KeyExists(AppKey + "\\Group\\Nested"));
    EXPECT_EQ(Text(AppKey, "RequiredProfiles"), "DCIP3");
}

TEST(RegistrySettingsTest, RefusedWritesLeaveTheHiveUnchanged)
{
    const TemporaryMachine machine;
    const ScopedEnvironment notElevated(WinSim::ElevationVariable, nullptr);
    // A byte snapshot of the machine hive lets the test check that a refused sync rewrote nothing
    // at all, not just that the value is absent.
    QFile hive(Registry::HiveFile(Registry::Hive::LocalMachine));
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    const QByteArray before = hive.readAll();
    hive.close();

    auto settings = WinSim::OpenRegistrySettings(MachineKey);
    settings->setValue("HdrSupported", "1");
    settings->sync();
    // The refusal appears only as AccessError after sync, because setValue itself has no result.
    EXPECT_EQ(settings->status(), QSettings::AccessError);
    ASSERT_TRUE(hive.open(QIODevice::ReadOnly));
    EXPECT_EQ(hive.readAll(), before);

    ASSERT_EQ(Registry::SetKeyReadOnly(AppKey, true), ERROR_SUCCESS);
    auto user = WinSim::OpenRegistrySettings(AppKey);
    user->setValue("LastAppliedProfileDiscreteGPU", 3);
    user->sync();
    EXPECT_EQ(user->status(), QSettings::AccessError);
    EXPECT_EQ(Text(AppKey, "LastAppliedProfileDiscreteGPU"), "<none>");
}

TEST(RegistrySettingsTest, OtherProcessesSeeWritesAtOnce)
{
    const TemporaryMachine machine;
    auto settings = WinSim::OpenRegistrySettings(AppKey);
    // Each round tests both directions. Another process writes and this QSettings must see it
    // after sync. Then this process writes and another process must read it back.
    for (int round = 0; round < 5; ++round) {
        const QString data = QString::number(round);
        ASSERT_EQ(TestSupport::RunWinsim({"reg", "set", AppKey, "Counter", data}).exitCode, 0);
        // Without this sync the QSettings object could still answer from what it read before the
        // other process wrote.
        settings->sync();
        EXPECT_EQ(settings->value("Counter").toString(), data);

        settings->setValue("Echo", "e" + data);
        settings->sync();
        const auto read = TestSupport::RunWinsim({"reg", "get", AppKey, "Echo"});
        EXPECT_EQ(read.out.trimmed(), "e" + data);
    }
}

TEST(RegistrySettingsTest, ConcurrentWritersLoseNoUpdate)
{
    const TemporaryMachine machine;
    std::vector<std::unique_ptr<QProcess>> writers;
    // Two writers use QSettings and two use the store directly, and they run at once against the
    // same key.
    const QStringList modes = {"settings", "store", "settings", "store"};
    for (int i = 0; i < modes.size(); ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(TestSupport::BinaryPath("regwriter"), {modes[i], AppKey, "w" + QString::number(i) + "_", "15"});
        writers.push_back(std::move(process));
    }
    for (auto& process : writers) {
        ASSERT_TRUE(TestSupport::WaitForFinished(*process));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    QStringList names;
    ASSERT_EQ(Registry::ListValues(AppKey, names), ERROR_SUCCESS);
    // Each writer gets its own prefix (w0_ to w3_) and the count 15, so 4 × 15 = 60 distinct names
    // are expected. A write based on a stale copy of the hive would drop another writer's names
    // and leave fewer.
    EXPECT_EQ(names.size(), 60);
}

TEST(RegistrySettingsTest, MachineHiveWriteFromProcessNeedsElevation)
{
    const TemporaryMachine machine;
    const QString writer = TestSupport::BinaryPath("regwriter");
    for (const QString mode : {"settings", "store"}) {
        // The plain run uses prefix "v", so a refusal must leave no v0. The elevated run uses the
        // mode as its prefix, so each mode's value name is separate and the previous mode's write
        // cannot satisfy the check.
        const auto plain = TestSupport::RunWinsim({"run", "--", writer, mode, MachineKey, "v", "1"});
        EXPECT_EQ(plain.exitCode, 5) << mode.toStdString();
        EXPECT_EQ(Text(MachineKey, "v0"), "<none>");
        const auto elevated = TestSupport::RunWinsim({"run", "--elevated", "--", writer, mode, MachineKey, mode, "1"});
        EXPECT_EQ(elevated.exitCode, 0) << elevated.err.toStdString();
        EXPECT_EQ(Text(MachineKey, mode + "0"), "v0");
    }
}

// Readers that cache a hive by size and time (QSettings in other processes) see a same-size rewrite
// only when its time moved on: every writer makes the time later than the replaced file's, even when
// that one lies ahead of the clock.
TEST(RegistrySettingsTest, SameSizeRewritesAdvanceTheHiveTime)
{
    const TemporaryMachine machine;
    ASSERT_EQ(Registry::SetValue(AppKey, "Counter", {REG_SZ, "0"}), ERROR_SUCCESS);
    const QString hive = Registry::HiveFile(Registry::Hive::CurrentUser);
    const std::function<void(const QString&)> writers[] = {
        [](const QString& data) { ASSERT_EQ(Registry::SetValue(AppKey, "Counter", {REG_SZ, data}), ERROR_SUCCESS); },
        [](const QString& data) {
            auto settings = WinSim::OpenRegistrySettings(AppKey);
            settings->setValue("Counter", data);
            settings->sync();
            ASSERT_EQ(settings->status(), QSettings::NoError);
        },
    };
    int round = 0;
    for (const auto& write : writers) {
        QFile file(hive);
        // Pushing the hive's time an hour ahead of the clock tests the case where taking the
        // current time would move it backwards.
        const QDateTime ahead = QDateTime::currentDateTimeUtc().addSecs(3600);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(ahead, QFileDevice::FileModificationTime));
        file.close();
        const qint64 size = QFileInfo(hive).size();
        // Writing "1" and then "2" over "0" keeps the value at one character, which keeps the
        // hive's size equal so only the time can reveal the rewrite.
        write(QString::number(++round));
        const QFileInfo after(hive);
        EXPECT_EQ(after.size(), size);
        EXPECT_GT(after.lastModified().toUTC(), ahead) << "writer " << round;
    }
}

// A rename into place in a run traced with `strace -f -y -e trace=fsync,fdatasync,rename,renameat,
// renameat2,linkat`: whether the renamed file was written out before (flushed under that name, or
// flushed unnamed and then linked at that name, as QSaveFile's unnamed file is) and its folder after.
struct TracedRename {
    // This is the source path of the rename, and to is its destination.
    QString from;
    QString to;
    // Set when the source name was flushed, or was linked from a flushed unnamed file, at any
    // point before the rename line.
    bool flushedBefore = false;
    // Set by a flush of the destination's folder that appears after the rename line. Earlier
    // flushes do not count.
    bool folderFlushedAfter = false;
};

// Only successful calls (" = 0") match. Paths come from strace's -y annotations. Lines are read in
// log order, which sets both flags. For example, fsync(5</m/hive.tmp>), then rename("/m/hive.tmp",
// "/m/hive"), then fsync(6</m>) gives flushedBefore true and folderFlushedAfter true, because the
// path of /m/hive is /m.
QList<TracedRename> ReadTracedRenames(const QString& log)
{
    static const QRegularExpression flush(QStringLiteral("^\\d+ +f(?:data)?sync\\((\\d+)<([^>]*)>(?:\\(deleted\\))?\\) += 0$"));
    static const QRegularExpression link(QStringLiteral(
        "^\\d+ +linkat\\(\\w+(?:<[^>]*>)?, \"/proc/self/fd/(\\d+)\", \\w+(?:<[^>]*>)?, \"([^\"]*)\", \\w+\\) += 0$"));
    static const QRegularExpression rename(QStringLiteral("^\\d+ +rename(?:at2?)?\\((?:\\w+(?:<[^>]*>)?, )?\"([^\"]*)\", "
                                                          "(?:\\w+(?:<[^>]*>)?, )?\"([^\"]*)\"(?:, \\w+)?\\) += 0$"));
    QSet<QString> flushed;                 // names written out
    QHash<QString, QString> flushedThrough;  // descriptor -> what its last flush wrote out
    QList<TracedRename> renames;
    for (const QString& line : QString::fromUtf8(TestSupport::ReadFile(log)).split('\n')) {
        if (const auto match = flush.match(line); match.hasMatch()) {
            flushed.insert(match.captured(2));
            // The descriptor's latest flushed path is remembered so that a later linkat of
            // /proc/self/fd/N can credit the flush to the new name.
            flushedThrough.insert(match.captured(1), match.captured(2));
            for (TracedRename& renamed : renames) {
                // A flush may satisfy several earlier renames into the same folder, and once set
                // the flag stays set.
                renamed.folderFlushedAfter = renamed.folderFlushedAfter || QFileInfo(renamed.to).path() == match.captured(2);
            }
        } else if (const auto linked = link.match(line); linked.hasMatch()) {
            if (flushedThrough.value(linked.captured(1)).contains('#')) {  // an unnamed file, written out
                flushed.insert(linked.captured(2));
            }
        } else if (const auto moved = rename.match(line); moved.hasMatch()) {
            // flushedBefore is taken from the flushed set as it stands at this line, so flushes
            // that come after the rename do not count.
            renames.append({moved.captured(1), moved.captured(2), flushed.contains(moved.captured(1)), false});
        }
    }
    return renames;
}

// Each write of a hive, through QSettings or through the store, writes the new file out to the disk
// before it is renamed over the hive and the folder after, as the product's whole-file replaces do:
// after a power cut the hive holds the old values or the new ones.
TEST(RegistrySettingsTest, HiveReplacesAreWrittenOutBeforeAndAfterTheirMove)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    // The test fails rather than skips when strace is absent, so a missing tool cannot pass
    // silently.
    ASSERT_FALSE(strace.isEmpty()) << "strace is missing (scripts/common.sh installs it)";
    const TemporaryMachine machine;
    const QString hive = Registry::HiveFile(Registry::Hive::CurrentUser);
    QProcessEnvironment environment;
    // LeakSanitizer cannot run under ptrace.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0");
    for (const QString mode : {"settings", "store"}) {
        SCOPED_TRACE(mode.toStdString());
        QTemporaryDir work;
        const QString log = work.filePath("calls.log");
        // The -f option follows child processes and threads. The -y option adds the descriptor
        // paths that the three patterns capture.
        const TestSupport::ProcessResult result = TestSupport::Run(
            strace,
            {"-f", "-y", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2,linkat",
             TestSupport::BinaryPath("regwriter"), mode, AppKey, mode, "2"},
            environment);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        int replaced = 0;
        for (const TracedRename& renamed : ReadTracedRenames(log)) {
            // Renames to other destinations are ignored, and only moves over the user hive are
            // checked.
            if (renamed.to != hive) {
                continue;
            }
            ++replaced;
            EXPECT_TRUE(renamed.flushedBefore) << renamed.from << " was not written out before its move";
            EXPECT_TRUE(renamed.folderFlushedAfter) << "the folder was not written out after " << renamed.from << "'s move";
        }
        // The test expects exactly two hive replaces for a run with the count "2", and the value
        // read back afterwards shows that the writes landed.
        EXPECT_EQ(replaced, 2);
        EXPECT_EQ(Text(AppKey, mode + "1"), "v1");
    }
}

}  // namespace

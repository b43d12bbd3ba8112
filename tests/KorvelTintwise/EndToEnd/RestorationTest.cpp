// Restoring the panel's profile set from the local profile server, run for real: KorvelTintwise under
// an Xvfb of its own with trayer, the server serving archives made by the archive maker, the real
// Tessaly installing them, the simulated user answering.
#include "WindowsStandIn/Machine.h"
#include "tests/fixtures/ProfileServer.h"
#include "tests/fixtures/TrayMachine.h"

#include <QDir>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

// The computer's identity in the default preset: "1S" + model + BIOS serial.
const QString Identity = QStringLiteral("1S21KV0012USPF4KVQ7T");
const QStringList FactoryEntries{"Adobe RGB", "DCI-P3", "sRGB", "Default", "Not calibrated"};
const QString Removed = QStringLiteral("KVL_4A1C_sRGB.icm");

enum class Archive { None, Signed, Tampered };

struct RestorationCase {
    const char* name;
    Archive archive = Archive::Signed;
    std::function<void(TrayMachine&)> prepare = [](TrayMachine&) {};
    // A profile of the set is removed once the program runs.
    bool removeAfterStart = false;
    // Queued before the user acts.
    QStringList answers = {};
    std::function<void(TrayMachine&, TrayProgram&)> act;
    // The boxes shown (icon and part of the text), in order.
    QList<QPair<QString, QString>> boxes;
    // The identities the server was asked for.
    QStringList asked;
    bool restored = false;
    // The program ends by itself (with 0) after the boxes; else the user quits.
    bool ends = false;
};

void PrintTo(const RestorationCase& item, std::ostream* stream)
{
    *stream << item.name;
}

QStringList InstalledProfiles()
{
    QStringList names;
    for (const QJsonValue& value : ColourState()["installed"].toArray()) {
        const QString name = value.isObject() ? value["name"].toString() : value.toString();
        if (name.startsWith(QLatin1String("KVL_4A1C_")) && name.endsWith(QLatin1String(".icm"))) {
            names << name;
        }
    }
    names.sort();
    return names;
}

void Uninstall(const QString& name)
{
    ASSERT_EQ(RunWinsim({"run", "--elevated", "--", BinaryPath("Tessaly"), "--uninstall-profile", name}).exitCode, 0);
}

// The panel's set as the server serves it: made like the installed one, signed, or changed after signing.
QString MakeArchive(const QString& folder, Archive kind)
{
    const QString archive = MakeServedArchive(folder);
    if (kind == Archive::Tampered) {
        QByteArray bytes = ReadFile(archive);
        bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x5a);
        WriteFile(archive, bytes);
    }
    return archive;
}

// The "sn" values of the server's lookups, in order.
QStringList Asked(const ProfileServer& server)
{
    QStringList identities;
    for (const QJsonObject& request : server.Requests()) {
        if (request["phase"].toString() == QLatin1String("lookup")) {
            identities << QUrlQuery(QUrl(request["path"].toString()).query()).queryItemValue("sn");
        }
    }
    return identities;
}

void RestoreFromPreferences(TrayMachine&, TrayProgram& program)
{
    ASSERT_EQ(User({"trigger", "Preferences..."}).exitCode, 0);
    ASSERT_EQ(User({"click", "Settings_Button"}).exitCode, 0);
    ASSERT_EQ(User({"click", "RestoreFromCloud_SettingsPage_PushButton"}).exitCode, 0);
    (void)program;
}

// Picks a profile while one of the set is missing: the program asks to restore the set.
void Pick(TrayMachine&, TrayProgram&)
{
    ASSERT_EQ(User({"trigger", "Adobe RGB"}).exitCode, 0);
}

const RestorationCase Cases[] = {
    {.name = "RemovedProfileComesBackFromTheServer",
     .removeAfterStart = true,
     .answers = {"Yes"},
     .act = Pick,
     .boxes = {{"question", "The ICC profiles customized for your display are missing from your system."}},
     .asked = {Identity, Identity + "_HDR"},
     .restored = true},
    {.name = "TamperedArchiveInstallsNothing",
     .archive = Archive::Tampered,
     .removeAfterStart = true,
     .answers = {"Yes", "Ok"},
     .act = Pick,
     .boxes = {{"question", "missing from your system"},
               {"critical", "Failed to restore the ICC profiles customized for your display."}},
     .asked = {Identity},
     .ends = true},
    {.name = "FailedRestorationFromPreferencesRunsOnWithTheSet",
     .archive = Archive::None,
     .answers = {"Ok"},
     .act = RestoreFromPreferences,
     .boxes = {{"critical", "Korvel Tintwise will continue to work with the existing ICC profiles"}},
     .asked = {Identity}},
    {.name = "RestorationWithHdrOnIsRefused",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "displays.0.hdr.enabled", "true"}).exitCode, 0); },
     .answers = {"Ok"},
     .act = RestoreFromPreferences,
     .boxes = {{"critical", "cannot be restored when HDR is turned on."}},
     .asked = {}},
    // Started with the out-of-box wait over, the program asks at the detector's next report, 5 s
    // (scaled) after its start: the user sees the tray icon before the box.
    {.name = "MissingSetAtStartIsAskedForLater",
     .prepare =
         [](TrayMachine&) {
             Uninstall(Removed);
             ScaleProgramWaitsWithLoad();
         },
     .answers = {"Yes"},
     .act = [](TrayMachine&, TrayProgram&) {},
     .boxes = {{"question", "missing from your system"}},
     .asked = {Identity, Identity + "_HDR"},
     .restored = true},
};

class RestorationTest : public testing::TestWithParam<RestorationCase> {};

TEST_P(RestorationTest, EndsAsExpected)
{
    const RestorationCase& item = GetParam();
    TrayMachine machine;
    const QStringList factorySet = InstalledProfiles();
    QTemporaryDir files;
    QStringList archives;
    if (item.archive != Archive::None) {
        archives << "--archive" << Identity + "=" + MakeArchive(files.path(), item.archive);
    }
    ProfileServer server(archives);
    ASSERT_TRUE(server.Started());
    server.ConfigureMachine();
    item.prepare(machine);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    const TrayDesktop desktop;
    ASSERT_TRUE(desktop.Ready());
    machine.MarkJournal();
    TrayProgram program(desktop, machine);
    const QJsonObject started =
        program.WaitForView([](const QJsonObject& shown) { return MenuTexts(TrayMenuOf(shown)).contains("Quit"); });
    ASSERT_FALSE(started.isEmpty()) << program.ErrorOutput();
    if (item.removeAfterStart) {
        Uninstall(Removed);
    }
    const QStringList beforeRestoration = InstalledProfiles();
    for (const QString& answer : item.answers) {
        ASSERT_EQ(User({"answer", answer}).exitCode, 0);
    }
    item.act(machine, program);

    // The outcome: the boxes answered, the set back in the menu and the colour directory, or not.
    machine.WaitForEvents("message-box", int(item.boxes.size()));
    if (item.restored) {
        const QJsonObject shown = program.WaitForView([](const QJsonObject& shown) {
            return InstalledProfiles().size() == 5 && MenuTexts(TrayMenuOf(shown)).contains("sRGB");
        });
        EXPECT_FALSE(shown.isEmpty()) << machine.MainLog().right(3000);
        for (const QString& entry : FactoryEntries) {
            EXPECT_TRUE(MenuTexts(TrayMenuOf(shown)).contains(entry)) << entry;
        }
        EXPECT_EQ(InstalledProfiles(), factorySet);
    } else {
        EXPECT_EQ(InstalledProfiles(), beforeRestoration);
    }
    if (!item.ends) {
        ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    }
    EXPECT_EQ(program.WaitForExit(), 0) << program.ErrorOutput().right(2000);

    // No box at start: the tray icon is painted before the first box shows.
    const QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype painted = FindEvent(events, "tray-icon-painted");
    EXPECT_GE(painted, 0);
    if (const qsizetype box = FindEvent(events, "message-box-shown"); box >= 0) {
        EXPECT_LT(painted, box) << events[box].details;
    }
    const QStringList boxes = machine.Events("message-box");
    ASSERT_EQ(boxes.size(), item.boxes.size()) << boxes.join('\n');
    for (int i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(boxes[i].startsWith("icon=" + item.boxes[i].first)) << boxes[i];
        EXPECT_TRUE(boxes[i].contains(item.boxes[i].second)) << boxes[i];
    }
    EXPECT_EQ(Asked(server), item.asked);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestorationTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<RestorationCase>& info) {
                             return std::string(info.param.name);
                         });

// --- An archive that the server holds back -------------------------------------------------------

// The program on a machine with the factory set; the local profile server holds the computer's
// archive back until the test releases it.
template <class Case>
class HeldArchiveTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        server = std::make_unique<ProfileServer>(QStringList{
            "--archive", Identity + "=" + MakeArchive(files.path(), Archive::Signed), "--hold", "archive=" + released});
        ASSERT_TRUE(server->Started());
        server->ConfigureMachine();
        ASSERT_TRUE(desktop.Ready());
        program = std::make_unique<TrayProgram>(desktop, machine);
        ASSERT_FALSE(program->WaitForTrayMenu().isEmpty()) << program->ErrorOutput();
    }

    // Whether the restorer has asked the server for the archive `count` times.
    bool ArchiveAsked(int count = 1) const
    {
        return WaitUntil([this, count] {
            const QList<QJsonObject> requests = server->Requests();
            return std::count_if(requests.begin(), requests.end(), [](const QJsonObject& request) {
                       return request["phase"].toString() == "archive";
                   }) >= count;
        });
    }

    void Release() { WriteFile(released, QByteArray()); }

    TrayMachine machine;
    const QStringList factorySet = InstalledProfiles();
    QTemporaryDir files;
    const QString released = files.filePath("released");
    std::unique_ptr<ProfileServer> server;
    TrayDesktop desktop;
    std::unique_ptr<TrayProgram> program;
};

// --- An archive that arrives while a question is open ------------------------------------------

// The restoration question answered Yes, the server holds the archive back; meanwhile calibration
// management is switched off and a pick asks to enable it. The archive, released while that question
// is open, waits: no step of the restoration (the switch to sRGB, the elevated install) comes before
// the answer. After a Yes the set is restored, its default applied and marked; a No ends the program
// with nothing of the restoration done.
struct WaitingArchiveCase {
    const char* name;
    QStringList answers;
    // The program ends by itself with this code; -1: it runs on and the user quits.
    int exitCode = -1;
};

void PrintTo(const WaitingArchiveCase& item, std::ostream* stream)
{
    *stream << item.name;
}

const WaitingArchiveCase WaitingArchiveCases[] = {
    {"CalibrationQuestionAccepted", {"Yes"}},
    {"CalibrationQuestionRefused", {"No", "OK"}, 1},
};

class WaitingArchiveTest : public HeldArchiveTest<WaitingArchiveCase> {};

TEST_P(WaitingArchiveTest, NoStepOfTheRestorationBeforeTheAnswer)
{
    const WaitingArchiveCase& item = GetParam();
    Uninstall(Removed);
    ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
    ASSERT_EQ(User({"trigger", "Adobe RGB"}).exitCode, 0);
    // The restoration has asked for the archive, which the server holds.
    ASSERT_TRUE(ArchiveAsked());
    ASSERT_EQ(RunWinsim({"run", "--elevated", "--", BinaryPath("Tessaly"), "--color-calibration", "disabled"}).exitCode,
              0);
    const QStringList beforeRestoration = InstalledProfiles();
    machine.MarkJournal();
    ASSERT_EQ(User({"trigger", "sRGB"}).exitCode, 0);
    ASSERT_EQ(machine.WaitForEvents("message-box-shown", 1).size(), 1);
    Release();
    // The program has the archive: it waits for the answer (or, wrongly, asks for elevation).
    ASSERT_TRUE(WaitUntil([&] {
        return machine.MainLog().contains("The downloaded archive waits for the user's answer") ||
               !machine.Events("elevation-prompt").isEmpty();
    })) << machine.MainLog().right(3000);
    for (const QString& answer : item.answers) {
        ASSERT_EQ(User({"answer", answer}).exitCode, 0);
    }
    const QString defaultMarked = QStringLiteral("text=\"Default\" checked=true");
    if (item.exitCode >= 0) {
        EXPECT_EQ(program->WaitForExit(), item.exitCode);
    } else {
        // The road's end: the default marked, the HDR10 download's failure logged.
        EXPECT_TRUE(WaitUntil([&] {
            return machine.Events("menu-check").contains(defaultMarked) &&
                   machine.MainLog().contains("Failed to restore HDR10 profiles");
        })) << machine.MainLog().right(3000);
        ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
        EXPECT_EQ(program->WaitForExit(), 0);
    }

    const QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype shown = FindEvent(events, "message-box-shown");
    const qsizetype answered = FindEvent(events, "message-box");
    ASSERT_GE(shown, 0);
    ASSERT_GT(answered, shown);
    EXPECT_TRUE(events[answered].details.startsWith("icon=question") &&
                events[answered].details.contains("The Windows display calibration is disabled"))
        << events[answered].details;
    // Nothing elevated and no default changed while the question is open.
    for (const char* name : {"elevation-prompt", "run-elevated", "colour-default"}) {
        EXPECT_EQ(FindEvent(events, name, shown), FindEvent(events, name, answered)) << name;
    }
    if (item.exitCode >= 0) {
        EXPECT_EQ(FindEvent(events, "run-elevated"), -1);
        EXPECT_EQ(FindEvent(events, "colour-default"), -1);
        EXPECT_EQ(InstalledProfiles(), beforeRestoration);
        return;
    }
    // After the answer: calibration enabled, Windows' sRGB profile, the set installed, its default
    // applied, then marked.
    const qsizetype enabled = FindEvent(events, "run-elevated", answered, "--color-calibration");
    const qsizetype srgb = FindEvent(events, "colour-default", answered, "sRGB Color Space Profile.icm");
    const qsizetype installed = FindEvent(events, "run-elevated", srgb, "--install-profile");
    const qsizetype applied = FindEvent(events, "colour-default", installed, "KVL_4A1C_Default.icm");
    EXPECT_GT(enabled, answered);
    EXPECT_GT(srgb, answered);
    EXPECT_GT(installed, srgb);
    EXPECT_GT(applied, installed);
    EXPECT_GT(FindEvent(events, "menu-check", applied, defaultMarked), applied);
    EXPECT_EQ(InstalledProfiles(), factorySet);
}

INSTANTIATE_TEST_SUITE_P(Cases, WaitingArchiveTest, testing::ValuesIn(WaitingArchiveCases),
                         [](const testing::TestParamInfo<WaitingArchiveCase>& info) {
                             return std::string(info.param.name);
                         });

// --- The end of the out-of-box wait while a restoration runs --------------------------------------

// A restoration is asked for, the server holds its archive back, and meanwhile the out-of-box wait
// ends. The out-of-box slot (its correction, which installs corrected copies of the set, and its
// update check) waits for the restoration as it waits for an answer: the restorer installs the set
// it was asked for from, with no failure box, and only then does the slot go on.
struct CorrectionDuringRestorationCase {
    const char* name;
    // The restoration question for a missing profile, answered Yes at a pick; else the preferences
    // window's restore button, with the whole set installed.
    bool missingProfile;
};

void PrintTo(const CorrectionDuringRestorationCase& item, std::ostream* stream)
{
    *stream << item.name;
}

class CorrectionDuringRestorationTest : public HeldArchiveTest<CorrectionDuringRestorationCase> {
protected:
    void SetUp() override
    {
        // The out-of-box wait ends when the test sends its end.
        WinSim::SetDescriptionValue(QStringLiteral("oobe.completed"), false);
        HeldArchiveTest::SetUp();
    }
};

TEST_P(CorrectionDuringRestorationTest, WaitsForTheRestoration)
{
    const CorrectionDuringRestorationCase& item = GetParam();
    machine.MarkJournal();
    if (item.missingProfile) {
        Uninstall(Removed);
        ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
        ASSERT_EQ(User({"trigger", "sRGB"}).exitCode, 0);
    } else {
        for (const QStringList& step :
             {QStringList{"trigger", "Preferences..."}, QStringList{"click", "Settings_Button"},
              QStringList{"click", "RestoreFromCloud_SettingsPage_PushButton"}}) {
            const ProcessResult done = User(QStringList{step.first(), "--timeout", "60000"} + step.mid(1));
            ASSERT_EQ(done.exitCode, 0) << step.join(' ') << ": " << done.err;
        }
    }
    ASSERT_TRUE(ArchiveAsked());
    ASSERT_EQ(RunWinsim({"event", "oobe-complete"}).exitCode, 0);
    // The slot has heard the end: it waits (or, wrongly, went on without the restoration's set).
    ASSERT_TRUE(WaitUntil([&] {
        const QString log = machine.MainLog();
        return log.contains("OOBE completion waits for the running profile restoration") ||
               log.contains("Something happend with Loading of profile") || !machine.Events("run-elevated").isEmpty() ||
               !machine.Events("vesperon-check").isEmpty();
    })) << machine.MainLog().right(3000);
    Release();
    // The restoration's end, then the slot's update check.
    EXPECT_TRUE(WaitUntil([&] {
        return machine.MainLog().contains("Customized ICC profiles for your display are restored successfully.") ||
               !machine.Events("message-box-shown").filter("icon=critical").isEmpty();
    })) << machine.MainLog().right(3000);
    // The detector reports the end twice: each report the slot handles checks once.
    const QStringList checks = machine.WaitForEvents("vesperon-check", 1);
    ASSERT_FALSE(checks.isEmpty()) << machine.MainLog().right(3000);
    EXPECT_EQ(checks.first(), "0");
    ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    EXPECT_EQ(program->WaitForExit(), 0);

    // In order: the restorer's install, then whatever the slot corrects and its update check; the
    // only box is the restoration question.
    const QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype installed = FindEvent(events, "run-elevated", 0, "--install-profile");
    ASSERT_GE(installed, 0) << machine.MainLog().right(3000);
    const qsizetype corrected = FindEvent(events, "run-elevated", 0, "--replace-profile");
    EXPECT_TRUE(corrected < 0 || corrected > installed) << events[corrected].details;
    EXPECT_GT(FindEvent(events, "vesperon-check"), installed);
    const QStringList boxes = machine.Events("message-box");
    ASSERT_EQ(boxes.size(), item.missingProfile ? 1 : 0) << boxes.join('\n');
    if (item.missingProfile) {
        EXPECT_TRUE(boxes.first().startsWith("icon=question")) << boxes.first();
    }
    EXPECT_EQ(InstalledProfiles(), factorySet);
}

INSTANTIATE_TEST_SUITE_P(Cases, CorrectionDuringRestorationTest,
                         testing::Values(CorrectionDuringRestorationCase{"AskedForInThePreferences", false},
                                         CorrectionDuringRestorationCase{"AskedForAMissingProfile", true}),
                         [](const testing::TestParamInfo<CorrectionDuringRestorationCase>& info) {
                             return std::string(info.param.name);
                         });

// --- A profile server that never answers ----------------------------------------------------------

// The server never answers one phase of the download. The restoration's guard (130 s, scaled by the
// machine's wait scale as Quillon's is) ends it as a failed download: the failure logged with its
// reason, the restoration's box, and the out-of-box work that waited for the restoration (its update
// check) goes on. The restore button works again, and its restoration ends the same way.
struct StalledServerCase {
    const char* name;
    const char* phase;
};

void PrintTo(const StalledServerCase& item, std::ostream* stream)
{
    *stream << item.name;
}

class StalledServerTest : public testing::TestWithParam<StalledServerCase> {};

TEST_P(StalledServerTest, GuardEndsTheRestorationAndTheWaitingWorkGoesOn)
{
    const StalledServerCase& item = GetParam();
    TrayMachine machine;
    // The out-of-box wait ends when the test sends its end.
    WinSim::SetDescriptionValue(QStringLiteral("oobe.completed"), false);
    QTemporaryDir files;
    ProfileServer server(
        {"--archive", Identity + "=" + MakeArchive(files.path(), Archive::Signed), "--stall", item.phase});
    ASSERT_TRUE(server.Started());
    server.ConfigureMachine();
    const TrayDesktop desktop;
    ASSERT_TRUE(desktop.Ready());
    TrayProgram program(desktop, machine);
    ASSERT_FALSE(program.WaitForTrayMenu().isEmpty()) << program.ErrorOutput();
    // A guard of some seconds, longer under load: the out-of-box end is heard while it runs.
    WinSim::SetDescriptionValue(QStringLiteral("time.waitScale"), 0.05 * LoadFactor());
    const auto guarded = [] { return Patience(ProgramPatienceMs, 130000); };
    const auto stalled = [&server, &item] {
        const QList<QJsonObject> requests = server.Requests();
        return int(std::count_if(requests.begin(), requests.end(), [&item](const QJsonObject& request) {
            return request["phase"].toString() == QLatin1String(item.phase);
        }));
    };
    machine.MarkJournal();
    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);
    RestoreFromPreferences(machine, program);
    ASSERT_TRUE(WaitUntil([&] { return stalled() == 1; }));
    ASSERT_EQ(RunWinsim({"event", "oobe-complete"}).exitCode, 0);

    // The guard's failure, then the update check that waited for the restoration.
    const QStringList checks = machine.WaitForEvents("vesperon-check", 1, guarded());
    ASSERT_FALSE(checks.isEmpty()) << machine.MainLog().right(3000);
    EXPECT_EQ(checks.first(), "0");
    const QString mainLog = machine.MainLog();
    const qsizetype waited = mainLog.indexOf("OOBE completion waits for the running profile restoration");
    const qsizetype failed = mainLog.indexOf("Failed to restore the ICC profiles customized for your display. Reason: "
                                             "No answer from the profile server within");
    EXPECT_GE(waited, 0) << mainLog.right(3000);
    EXPECT_GT(failed, waited) << mainLog.right(3000);
    QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype shown = FindEvent(events, "message-box-shown", 0, "icon=critical");
    ASSERT_GE(shown, 0);
    EXPECT_GT(FindEvent(events, "vesperon-check"), shown);

    // Asked for again, the restoration runs: the server is asked once more, and the guard ends it.
    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);
    ASSERT_EQ(User({"click", "RestoreFromCloud_SettingsPage_PushButton"}).exitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return stalled() == 2; }));
    EXPECT_EQ(machine.WaitForEvents("message-box", 2, guarded()).size(), 2) << machine.MainLog().right(3000);
    ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    EXPECT_EQ(program.WaitForExit(), 0);

    const QString restoration = QStringLiteral("icon=critical title=\"Korvel Tintwise\" text=\"Failed to restore the ICC "
                                               "profiles customized for your display.");
    for (const QString& box : machine.Events("message-box")) {
        EXPECT_TRUE(box.startsWith(restoration)) << box;
        EXPECT_TRUE(box.contains("Korvel Tintwise will continue to work with the existing ICC profiles")) << box;
    }
    EXPECT_EQ(machine.Events("colour-default"), QStringList());
    EXPECT_EQ(FindEvent(machine.JournalSinceMark(), "run-elevated", 0, "--install-profile"), -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledServerTest,
                         testing::Values(StalledServerCase{"AddressNeverAnswered", "lookup"},
                                         StalledServerCase{"ArchiveNeverAnswered", "archive"}),
                         [](const testing::TestParamInfo<StalledServerCase>& info) {
                             return std::string(info.param.name);
                         });

// --- A read that fails while the restoration ends -------------------------------------------------

// A read that fails at the restoration's end: the program reports it and runs on with the profile of
// before in force again and marked, never with the restoration's midway sRGB; once the read works
// again, the set is restored (or, restored already, a pick applies).
struct FailedReadDuringRestorationCase {
    const char* name;
    const char* function;
    const char* code;
    // The restoration fails: an installed profile cannot be read, and its handler then cannot tell
    // whether the set is whole (its failure box comes first). Else the set is installed and only
    // the activation of its default cannot read what it needs.
    bool restorationFails;
    // What could not be read, as the box says it.
    QString reason;
};

void PrintTo(const FailedReadDuringRestorationCase& item, std::ostream* stream)
{
    *stream << item.name;
}

const FailedReadDuringRestorationCase FailedReadDuringRestorationCases[] = {
    // 3: the colour engine's read error; 4 (no profile) of a file read as one is a failed read too.
    {"InstalledProfileCannotBeRead", "KVIsTagInProfile", "3", true, "Failed to read the metadata of the profile "},
    {"InstalledProfileCannotBeOpened", "KVProfileFromPathCreate", "4", true,
     "Failed to read the metadata of the profile "},
    // The scheme the restored default's brightness is written to; the panel's device key.
    {"ActivePowerSchemeCannotBeRead", "PowerGetActiveScheme", "5", false, "Error using PowerGetActiveScheme."},
    {"PanelValuesCannotBeEnumerated", "RegEnumValueA", "5", false, "Failed to obtain Monitor Edid."},
};

class FailedReadDuringRestorationTest : public HeldArchiveTest<FailedReadDuringRestorationCase> {};

TEST_P(FailedReadDuringRestorationTest, ReportsItAndRunsOn)
{
    const FailedReadDuringRestorationCase& item = GetParam();
    ASSERT_EQ(User({"trigger", "Adobe RGB"}).exitCode, 0);
    ASSERT_EQ(program->WaitForChecked({"Adobe RGB"}), QStringList{"Adobe RGB"});
    Uninstall(Removed);
    machine.MarkJournal();
    ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
    ASSERT_EQ(User({"trigger", "sRGB"}).exitCode, 0);
    ASSERT_TRUE(ArchiveAsked(1));
    ASSERT_EQ(RunWinsim({"fail", item.function, item.code}).exitCode, 0);
    const int failureBoxes = item.restorationFails ? 2 : 1;
    for (int i = 0; i < failureBoxes; ++i) {
        ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);
    }
    Release();
    const QStringList boxes = machine.WaitForEvents("message-box", 1 + failureBoxes);
    ASSERT_EQ(boxes.size(), 1 + failureBoxes) << machine.MainLog().right(3000).toStdString();
    if (item.restorationFails) {
        EXPECT_TRUE(
            boxes[1].startsWith("icon=critical title=\"Korvel Tintwise\" text=\"Failed to restore the ICC profiles"))
            << boxes[1];
    }
    EXPECT_TRUE(boxes.last().startsWith("icon=critical title=\"Korvel Tintwise\" text=\"Unexpected error occurred:<br>" +
                                        item.reason))
        << boxes.last();
    for (const QString& box : boxes) {
        EXPECT_FALSE(box.contains("shutdown")) << box;
    }
    // The profile of before is in force again and marked: before the restoration's failure is
    // shown, or after the failed activation's box.
    const QString adobeMarked = QStringLiteral("text=\"Adobe RGB\" checked=true");
    ASSERT_TRUE(WaitUntil([&] { return machine.Events("menu-check").contains(adobeMarked); }))
        << machine.MainLog().right(3000);
    QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype srgb = FindEvent(events, "colour-default", 0, "sRGB Color Space Profile.icm");
    const qsizetype putBack = FindEvent(events, "colour-default", srgb, "KVL_4A1C_AdobeRGB.icm");
    ASSERT_GE(srgb, 0);
    ASSERT_GT(putBack, srgb);
    const qsizetype marked = FindEvent(events, "menu-check", putBack, adobeMarked);
    EXPECT_GT(marked, putBack);
    EXPECT_EQ(FindEvent(events, "colour-default", putBack + 1), -1) << "nothing applied after it";
    if (item.restorationFails) {
        const qsizetype failed = FindEvent(events, "message-box", FindEvent(events, "message-box") + 1);
        EXPECT_LT(putBack, failed);
        EXPECT_LT(marked, failed);
    } else {
        EXPECT_EQ(InstalledProfiles(), factorySet);
    }

    ASSERT_EQ(RunWinsim({"fail", item.function, "0"}).exitCode, 0);
    machine.MarkJournal();
    if (!item.restorationFails) {
        ASSERT_EQ(User({"trigger", "sRGB"}).exitCode, 0);
        EXPECT_EQ(program->WaitForChecked({"sRGB"}), QStringList{"sRGB"}) << machine.MainLog().right(3000);
        ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
        EXPECT_EQ(program->WaitForExit(), 0);
        EXPECT_EQ(machine.Events("colour-default"), QStringList{"currentUser RGB_WORKING_SPACE KVL_4A1C_sRGB.icm"});
        return;
    }
    ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
    ASSERT_EQ(User({"trigger", "sRGB"}).exitCode, 0);
    ASSERT_TRUE(ArchiveAsked(2));
    const QString defaultMarked = QStringLiteral("text=\"Default\" checked=true");
    EXPECT_TRUE(WaitUntil([&] { return machine.Events("menu-check").contains(defaultMarked); }))
        << machine.MainLog().right(3000);
    ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    EXPECT_EQ(program->WaitForExit(), 0);
    EXPECT_EQ(InstalledProfiles(), factorySet);
    events = machine.JournalSinceMark();
    const qsizetype installed = FindEvent(events, "run-elevated", 0, "--install-profile");
    EXPECT_GE(installed, 0);
    EXPECT_GT(FindEvent(events, "menu-check", installed, defaultMarked), installed);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReadDuringRestorationTest, testing::ValuesIn(FailedReadDuringRestorationCases),
                         [](const testing::TestParamInfo<FailedReadDuringRestorationCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// An update killed once it has made Windows' sRGB profile the display's default: the tray program's
// restoration or Quillon's update, run for real on a machine with the factory set, the user's pick
// and an advanced-colour default; the local profile server serving the set again. The next start of
// the tray program or of Quillon puts the display's defaults of before back, and the tray menu marks
// the profile in force again, and removes the working folders its own killed run left; a start while
// another program's update runs changes nothing. A tray program that runs while Quillon is killed
// puts them back before its next pick or display change.
#include "Common/Application/Paths.h"
#include "Common/Profile/DefaultProfiles.h"
#include "Common/Profile/ProfileHelper.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"
#include "WindowsStandIn/Win32.h"
#include "tests/fixtures/FailedUpdates.h"
#include "tests/fixtures/ProfileServer.h"
#include "tests/fixtures/TrayMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

using namespace TestSupport;

namespace {

// The computer's identity in the default preset, and the replacement panel's serial typed in Quillon.
const QString Identity = QStringLiteral("1S21KV0012USPF4KVQ7T");
const QString Serial = QStringLiteral("8S0123456789AAAABBBB123");
const QString Picked = QStringLiteral("KVL_4A1C_AdobeRGB.icm");
const QString AdvancedColor = QStringLiteral("KVL_4A1C_Native.icm");
const QString Srgb = QStringLiteral("sRGB Color Space Profile.icm");
const QString Adapter = QStringLiteral("0:58123:0");
// Long enough that a program paused after its switch to sRGB is still paused when the kill comes.
const QString HoldingScale = QStringLiteral("3000");

enum class Program { Tray, Quillon };

QString NameOf(Program program)
{
    return program == Program::Tray ? QStringLiteral("KorvelTintwise") : QStringLiteral("Quillon");
}

// The display's SDR and advanced-colour defaults in `winsim colour`.
QStringList Defaults()
{
    const QJsonObject colour = ColourState();
    const QJsonObject monitors = colour["defaults"]["currentUser"].toObject();
    const QString sdr = monitors.isEmpty() ? QString() : monitors.begin()->toObject()["RGB_WORKING_SPACE"].toString();
    return {sdr, colour["displayAssociations"]["currentUser"][Adapter]["defaults"]["EXTENDED_DISPLAY_COLOR_MODE"]
                     .toString()};
}

// The folder a program's update works in, below the data root.
QString WorkingFolder(Program program)
{
    return Korvel::DisplayCalibration::Common::ApplicationDataDirectory() + "/" +
           (program == Program::Tray ? "DisplayProfiles" : "ReplacementProfiles");
}

// A folder with a file, as a run killed a little later than the switch leaves its working folder
// (with the archive) or the tray program's correction leaves its temporary folder.
QString LeaveFolder(const QString& folder, const QString& file)
{
    EXPECT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + "/" + file, "left by a killed run");
    return folder;
}

// The record of the programs' user (the machine's), as the programs keep it.
bool RecordStands()
{
    return QFileInfo::exists(MachineUsersDefaultsRecordPath());
}

// Makes `function` fail with `code` for the record's file alone (0: work again).
void FailOnRecord(const QString& function, DWORD code)
{
    WinSim::SetInjectedFailure(function, code, QFileInfo(MachineUsersDefaultsRecordPath()).fileName());
}

// A step of the simulated user in `program`.
void Step(Program program, const QStringList& step)
{
    const ProcessResult done = User(QStringList{step.first(), "--program", NameOf(program)} + step.mid(1));
    EXPECT_EQ(done.exitCode, 0) << step.join(' ') << ": " << done.err;
}

// Quillon as a program of the machine; killed if it still runs at the end.
class QuillonProgram {
public:
    QuillonProgram(const TrayDesktop& desktop, const TrayMachine& machine)
    {
        process.setProcessEnvironment(desktop.Environment(machine));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(BinaryPath("winsim"), {"run", "--", BinaryPath("Quillon")});
        EXPECT_TRUE(process.waitForStarted(Patience(10000).RemainingMs())) << process.errorString();
    }
    ~QuillonProgram() { EndProcess(process, AskToEnd::Terminate, 5000); }

    void Submit()
    {
        Step(Program::Quillon, {"type", "lineEditPanelID", Serial});
        Step(Program::Quillon, {"click", "pushButtonUpdateProfiles"});
    }
    // Closes the dialog; its exit code.
    int Close()
    {
        Step(Program::Quillon, {"click", "pushButtonCancel"});
        return WaitForFinished(process) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void Kill()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        EXPECT_TRUE(WaitForFinished(process));
    }

private:
    QProcess process;
};

// The factory set installed, the user's pick the SDR default and the native profile the
// advanced-colour default, the per-user list on; the server holds the set for both programs.
class KilledUpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        const QString archive = MakeServedArchive(files.path());
        server = std::make_unique<ProfileServer>(
            QStringList{"--archive", Identity + "=" + archive, "--archive", Serial + "=" + archive});
        ASSERT_TRUE(server->Started());
        server->ConfigureMachine();
        ASSERT_EQ(RunWinsim({"colour", "per-user", "on"}).exitCode, 0);
        Korvel::DisplayCalibration::Common::Profile::ProfileHelper helper;
        helper.ActivateProfile(Picked, false);
        helper.ActivateProfile(AdvancedColor, true);
        ASSERT_EQ(Defaults(), (QStringList{Picked, AdvancedColor}));
        ASSERT_TRUE(desktop.Ready());
        machine.MarkJournal();
    }

    void SetWaitScale(const QString& scale) { ASSERT_EQ(RunWinsim({"set", "time.waitScale", scale}).exitCode, 0); }

    // Waits for the update's switch to sRGB after the mark; false when it did not come.
    bool WaitForSwitchToSrgb() const
    {
        return WaitUntil([this] {
            return FindEvent(machine.JournalSinceMark(), "colour-default", 0, Srgb) >= 0;
        });
    }

    // Starts the update in `program` and kills it once it has switched the display to sRGB: it is
    // then paused before its next step.
    void KillUpdateAfterSwitch(Program program)
    {
        const QString advancedColor = Defaults()[1];
        if (program == Program::Tray) {
            TrayProgram tray(desktop, machine);
            ASSERT_TRUE(tray.WaitForMenu()) << tray.ErrorOutput();
            SetWaitScale(HoldingScale);
            Step(Program::Tray, {"trigger", "Preferences..."});
            Step(Program::Tray, {"click", "Settings_Button"});
            Step(Program::Tray, {"click", "RestoreFromCloud_SettingsPage_PushButton"});
            ASSERT_TRUE(WaitForSwitchToSrgb());
            ::kill(pid_t(tray.Pid()), SIGKILL);
            EXPECT_EQ(tray.WaitForExit(), -1);
        } else {
            QuillonProgram quillon(desktop, machine);
            SetWaitScale(HoldingScale);
            quillon.Submit();
            ASSERT_TRUE(WaitForSwitchToSrgb());
            quillon.Kill();
        }
        SetWaitScale("0");
        ASSERT_EQ(Defaults(), (QStringList{Srgb, advancedColor}));
    }

    TrayMachine machine;
    TrayDesktop desktop;
    QTemporaryDir files;
    std::unique_ptr<ProfileServer> server;
};

struct KillCase {
    Program killed;
    Program started;
};

void PrintTo(const KillCase& c, std::ostream* stream)
{
    *stream << NameOf(c.killed).toStdString() << " killed, " << NameOf(c.started).toStdString() << " started";
}

class KilledUpdate : public KilledUpdateTest, public testing::WithParamInterface<KillCase> {};

// Once the started program is up: it has removed its own killed run's working folder; the other
// program's folder is that program's own and stays.
void ExpectOwnFolderRemoved(const KillCase& c)
{
    EXPECT_EQ(QFileInfo::exists(WorkingFolder(c.killed)), c.killed != c.started) << WorkingFolder(c.killed).toStdString();
}

TEST_P(KilledUpdate, NextStartPutsThePreviousDefaultsBack)
{
    const KillCase& c = GetParam();
    KillUpdateAfterSwitch(c.killed);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(RecordStands());
    LeaveFolder(WorkingFolder(c.killed), "ProfileArchive.zip");
    const int from = int(WinSim::ReadJournal().size());

    if (c.started == Program::Tray) {
        const QString temporary = LeaveFolder(
            Korvel::DisplayCalibration::Common::ApplicationDataDirectory() + "/Temp", "KVL_4A1C_Default.icm");
        // And the logon task's definition, as a start killed at the end of switching "Run on startup" on
        // leaves it.
        const QString definition = QFileInfo(machine.LogFolder()).path() + "/scripts/KorvelTintwiseStartup.xml";
        LeaveFolder(QFileInfo(definition).path(), QFileInfo(definition).fileName());
        TrayProgram tray(desktop, machine);
        const QString marked = QStringLiteral("text=\"Adobe RGB\" checked=true");
        ASSERT_TRUE(WaitUntil([&] { return FindEvent(ReadJournalEvents(from), "menu-check", 0, marked) >= 0; }))
            << tray.ErrorOutput();
        // The pick is in force again before the menu marks it.
        const QList<JournalEvent> events = ReadJournalEvents(from);
        const qsizetype putBack = FindEvent(events, "colour-default", 0, Picked);
        ASSERT_GE(putBack, 0);
        EXPECT_LT(putBack, FindEvent(events, "menu-check", 0, marked));
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_FALSE(QFileInfo::exists(definition));
        ExpectOwnFolderRemoved(c);
        Step(Program::Tray, {"trigger", "Quit"});
        EXPECT_EQ(tray.WaitForExit(), 0);
    } else {
        QuillonProgram quillon(desktop, machine);
        Step(Program::Quillon, {"type", "lineEditPanelID", Serial});  // its dialog is up
        ExpectOwnFolderRemoved(c);
        EXPECT_EQ(quillon.Close(), 0);
        EXPECT_GE(FindEvent(ReadJournalEvents(from), "colour-default", 0, Picked), 0);
    }
    EXPECT_EQ(Defaults(), (QStringList{Picked, AdvancedColor}));
    EXPECT_FALSE(RecordStands());
}

INSTANTIATE_TEST_SUITE_P(Cases, KilledUpdate,
                         testing::Values(KillCase{Program::Tray, Program::Tray},
                                         KillCase{Program::Quillon, Program::Tray},
                                         KillCase{Program::Quillon, Program::Quillon}),
                         [](const testing::TestParamInfo<KillCase>& info) {
                             return NameOf(info.param.killed).toStdString() + "KilledThen" +
                                    NameOf(info.param.started).toStdString() + "Starts";
                         });

// Quillon is killed after its switch to sRGB; Quillon's next start cannot open its record: the record,
// the only place the user's defaults are known, stays as it is, and nothing is put over sRGB. The start
// after that puts the defaults back.
TEST_F(KilledUpdateTest, RecordThatCannotBeReadNowStaysAndTheNextStartPutsTheDefaultsBack)
{
    const QString failing = QStringLiteral("CreateFileW");
    KillUpdateAfterSwitch(Program::Quillon);
    if (HasFatalFailure()) {
        return;
    }
    const QByteArray recorded = ReadFile(MachineUsersDefaultsRecordPath());
    ASSERT_FALSE(recorded.isEmpty());
    FailOnRecord(failing, ERROR_ACCESS_DENIED);
    int from = int(WinSim::ReadJournal().size());
    {
        QuillonProgram quillon(desktop, machine);
        Step(Program::Quillon, {"type", "lineEditPanelID", Serial});  // its dialog is up
        EXPECT_EQ(quillon.Close(), 0);
    }
    EXPECT_EQ(FindEvent(ReadJournalEvents(from), "colour-default"), -1);
    EXPECT_EQ(Defaults(), (QStringList{Srgb, AdvancedColor}));
    EXPECT_EQ(ReadFile(MachineUsersDefaultsRecordPath()), recorded);

    FailOnRecord(failing, 0);
    from = int(WinSim::ReadJournal().size());
    {
        TrayProgram tray(desktop, machine);
        const QString marked = QStringLiteral("text=\"Adobe RGB\" checked=true");
        ASSERT_TRUE(WaitUntil([&] { return FindEvent(ReadJournalEvents(from), "menu-check", 0, marked) >= 0; }))
            << tray.ErrorOutput();
        Step(Program::Tray, {"trigger", "Quit"});
        EXPECT_EQ(tray.WaitForExit(), 0);
    }
    EXPECT_GE(FindEvent(ReadJournalEvents(from), "colour-default", 0, Picked), 0);
    EXPECT_EQ(Defaults(), (QStringList{Picked, AdvancedColor}));
    EXPECT_FALSE(RecordStands());
}

// The running tray program's pick, its next display change and its next start, in that order: the pick
// applies DCI-P3, and nothing puts the recorded SDR default back over it afterwards. The start marks
// the profile in force when it can read it (`marksAtStart`: not without a hardware adapter).
void ExpectPickHolds(const TrayDesktop& desktop, const TrayMachine& machine, bool marksAtStart = true)
{
    const QString picked = QStringLiteral("KVL_4A1C_DCIP3.icm");
    int from = int(WinSim::ReadJournal().size());
    auto tray = std::make_unique<TrayProgram>(desktop, machine);
    ASSERT_TRUE(tray->WaitForMenu()) << tray->ErrorOutput();
    Step(Program::Tray, {"trigger", "DCI-P3"});
    ASSERT_TRUE(WaitUntil([&] { return FindEvent(ReadJournalEvents(from), "colour-default", 0, picked) >= 0; }))
        << machine.MainLog().right(3000);
    const qsizetype pick = FindEvent(ReadJournalEvents(from), "colour-default", 0, picked);
    ASSERT_EQ(RunWinsim({"event", "display-change"}).exitCode, 0);
    ASSERT_TRUE(machine.WaitForLogged("Active profile index after display change event"))
        << machine.MainLog().right(3000);
    QList<JournalEvent> events = ReadJournalEvents(from);
    EXPECT_EQ(FindEvent(events, "colour-default", pick + 1, Picked), -1);
    EXPECT_EQ(FindEvent(events, "message-box"), -1);
    EXPECT_EQ(Defaults()[0], picked);
    EXPECT_FALSE(RecordStands());
    Step(Program::Tray, {"trigger", "Quit"});
    EXPECT_EQ(tray->WaitForExit(), 0);

    from = int(WinSim::ReadJournal().size());
    tray = std::make_unique<TrayProgram>(desktop, machine);
    // Its menu is up once the start has put back what there was to put back.
    ASSERT_TRUE(tray->WaitForMenu()) << tray->ErrorOutput();
    if (marksAtStart) {
        EXPECT_EQ(tray->WaitForChecked({"DCI-P3"}), QStringList{"DCI-P3"}) << tray->ErrorOutput();
    }
    events = ReadJournalEvents(from);
    EXPECT_EQ(FindEvent(events, "colour-default", 0, Picked), -1);
    EXPECT_EQ(FindEvent(events, "message-box"), -1);
    EXPECT_EQ(Defaults()[0], picked);
    Step(Program::Tray, {"trigger", "Quit"});
    EXPECT_EQ(tray->WaitForExit(), 0);
}

// Quillon is killed after its switch to sRGB; the tray program that starts next cannot read the record:
// it stays, and the user's pick applies all the same and supersedes it, through a display change and
// the next start.
TEST_F(KilledUpdateTest, PickWhileTheRecordCannotBeReadAppliesAndHolds)
{
    KillUpdateAfterSwitch(Program::Quillon);
    if (HasFatalFailure()) {
        return;
    }
    const QByteArray recorded = ReadFile(MachineUsersDefaultsRecordPath());
    ASSERT_FALSE(recorded.isEmpty());
    FailOnRecord(QStringLiteral("ReadFile"), ERROR_ACCESS_DENIED);
    ExpectPickHolds(desktop, machine);
    FailOnRecord(QStringLiteral("ReadFile"), 0);
    EXPECT_TRUE(machine.WaitForLogged("cannot be read now")) << machine.MainLog().right(3000);
    EXPECT_TRUE(machine.WaitForLogged("superseded by the user's pick; it is removed")) << machine.MainLog().right(3000);
}

// What keeps a killed update's advanced-colour default from coming back for good.
enum class AdvancedColorLoss { SoftwareAdaptersOnly, ProfileUninstalled };
// What the user does next.
enum class NextRoad { QuillonUpdates, PickHolds };

struct LossCase {
    AdvancedColorLoss loss;
    NextRoad road;
};

void PrintTo(const LossCase& c, std::ostream* stream)
{
    *stream << int(c.loss) << "/" << int(c.road);
}

class AdvancedColorDefaultLost : public KilledUpdateTest, public testing::WithParamInterface<LossCase> {};

// Quillon is killed after its switch to sRGB; its recorded advanced-colour default can then never be
// put back (the display adapters became software ones, or that profile was uninstalled), its SDR one
// can. The record ends once its SDR default is in force again: Quillon's next update goes through and
// leaves no record; the user's pick holds through a display change and a start.
TEST_P(AdvancedColorDefaultLost, RecordEndsWithItsSdrDefaultInForce)
{
    const LossCase& c = GetParam();
    const QString extra = QStringLiteral("KV Extra.icm");
    if (c.loss == AdvancedColorLoss::ProfileUninstalled) {
        // A profile of the user's own beside the factory set (a file of the colour directory is an
        // installed profile), as the advanced-colour default.
        ASSERT_TRUE(QFile::copy("/usr/share/color/icc/colord/AppleRGB.icc", WinSim::ColorDirectory() + "/" + extra));
        Korvel::DisplayCalibration::Common::Profile::ProfileHelper().ActivateProfile(extra, true);
        ASSERT_EQ(Defaults(), (QStringList{Picked, extra}));
    }
    KillUpdateAfterSwitch(Program::Quillon);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_TRUE(RecordStands());
    if (c.loss == AdvancedColorLoss::SoftwareAdaptersOnly) {
        ASSERT_EQ(RunWinsim({"set", "adapters.0.software", "true"}).exitCode, 0);
    } else {
        const ProcessResult removed =
            RunWinsim({"run", "--elevated", "--", BinaryPath("Tessaly"), "--uninstall-profile", extra});
        ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
    }

    if (c.road == NextRoad::PickHolds) {
        ExpectPickHolds(desktop, machine, c.loss != AdvancedColorLoss::SoftwareAdaptersOnly);
        return;
    }
    // Quillon's guard runs on the machine's clock: a scale of 0 would end the update at once.
    SetWaitScale("1");
    const int from = int(WinSim::ReadJournal().size());
    QuillonProgram quillon(desktop, machine);
    quillon.Submit();
    const QStringList boxes = WaitForEvents("message-box-shown", 1, from);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains("Profile archive updated successfully!")) << boxes.first();
    ASSERT_EQ(User({"answer", "--program", "Quillon", "OK"}).exitCode, 0);
    EXPECT_EQ(quillon.Close(), 0);
    EXPECT_EQ(Defaults()[0], "KVL_4A1C_Default.icm");
    EXPECT_FALSE(RecordStands());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdvancedColorDefaultLost,
    testing::Values(LossCase{AdvancedColorLoss::SoftwareAdaptersOnly, NextRoad::QuillonUpdates},
                    LossCase{AdvancedColorLoss::SoftwareAdaptersOnly, NextRoad::PickHolds},
                    LossCase{AdvancedColorLoss::ProfileUninstalled, NextRoad::QuillonUpdates},
                    LossCase{AdvancedColorLoss::ProfileUninstalled, NextRoad::PickHolds}),
    [](const testing::TestParamInfo<LossCase>& info) {
        return std::string(info.param.loss == AdvancedColorLoss::SoftwareAdaptersOnly ? "SoftwareAdaptersOnly"
                                                                                       : "ProfileUninstalled") +
               (info.param.road == NextRoad::QuillonUpdates ? "QuillonUpdates" : "PickHolds");
    });

// Quillon is killed after its switch to sRGB; the tray program's start puts its defaults back but cannot
// remove its record: the log says so.
TEST_F(KilledUpdateTest, RecordPutBackButNotRemovedIsLogged)
{
    KillUpdateAfterSwitch(Program::Quillon);
    if (HasFatalFailure()) {
        return;
    }
    FailOnRecord(QStringLiteral("DeleteFileW"), ERROR_ACCESS_DENIED);
    TrayProgram tray(desktop, machine);
    ASSERT_TRUE(tray.WaitForMenu()) << tray.ErrorOutput();
    EXPECT_TRUE(machine.WaitForLogged("were put back (SDR " + Picked + ", advanced colour " + AdvancedColor +
                                      "); the record could not be removed: Access is denied. (5)"))
        << machine.MainLog().right(3000);
    FailOnRecord(QStringLiteral("DeleteFileW"), 0);
    EXPECT_EQ(Defaults(), (QStringList{Picked, AdvancedColor}));
    Step(Program::Tray, {"trigger", "Quit"});
    EXPECT_EQ(tray.WaitForExit(), 0);
}

// The defaults a killed update recorded are its user's: another user's start of Quillon neither puts
// them back nor removes their record; the user's own next start does.
TEST_F(KilledUpdateTest, AnotherUsersStartLeavesTheRecordToItsUser)
{
    KillUpdateAfterSwitch(Program::Quillon);
    if (HasFatalFailure()) {
        return;
    }
    EXPECT_TRUE(RecordStands());
    const int from = int(WinSim::ReadJournal().size());
    // Another user of the machine.
    ASSERT_EQ(RunWinsim({"set", "user.name", "bob"}).exitCode, 0);
    {
        QuillonProgram other(desktop, machine);
        Step(Program::Quillon, {"type", "lineEditPanelID", Serial});  // its dialog is up
        EXPECT_EQ(other.Close(), 0);
    }
    ASSERT_EQ(RunWinsim({"set", "user.name", machine.UserName()}).exitCode, 0);
    EXPECT_EQ(FindEvent(ReadJournalEvents(from), "colour-default"), -1);
    EXPECT_EQ(Defaults(), (QStringList{Srgb, AdvancedColor}));
    EXPECT_TRUE(RecordStands());

    QuillonProgram own(desktop, machine);
    Step(Program::Quillon, {"type", "lineEditPanelID", Serial});
    EXPECT_EQ(own.Close(), 0);
    EXPECT_GE(FindEvent(ReadJournalEvents(from), "colour-default", 0, Picked), 0);
    EXPECT_EQ(Defaults(), (QStringList{Picked, AdvancedColor}));
    EXPECT_FALSE(RecordStands());
}

// Quillon's update waits for its user's answer about the per-user list (switched off), its record
// standing: a start of the tray program then leaves the defaults and the record alone, and the
// update, answered, ends as it would have and removes its record.
TEST_F(KilledUpdateTest, StartDuringAnotherProgramsUpdateChangesNothing)
{
    ASSERT_EQ(RunWinsim({"colour", "per-user", "off"}).exitCode, 0);
    SetWaitScale("3");
    QuillonProgram quillon(desktop, machine);
    quillon.Submit();
    ASSERT_FALSE(machine.WaitForEvents("message-box-shown", 1).isEmpty());
    EXPECT_TRUE(RecordStands());
    const QStringList during = Defaults();
    const int from = int(WinSim::ReadJournal().size());

    TrayProgram tray(desktop, machine);
    ASSERT_TRUE(WaitUntil([&] { return FindEvent(ReadJournalEvents(from), "tray-icon-painted") >= 0; }))
        << tray.ErrorOutput();
    EXPECT_EQ(FindEvent(ReadJournalEvents(from), "colour-default"), -1);
    EXPECT_EQ(Defaults(), during);
    EXPECT_TRUE(RecordStands());

    ASSERT_EQ(User({"answer", "--program", "Quillon", "OK"}).exitCode, 0);  // the per-user list
    ASSERT_EQ(User({"answer", "--program", "Quillon", "OK"}).exitCode, 0);  // the outcome
    EXPECT_EQ(quillon.Close(), 0);
    EXPECT_EQ(Defaults()[0], "KVL_4A1C_Default.icm");
    EXPECT_FALSE(RecordStands());
    Step(Program::Tray, {"trigger", "Quit"});
    EXPECT_EQ(tray.WaitForExit(), 0);
}

// What the user's running tray program does next once Quillon's update is killed: a display change,
// a pick, or a pick once the user has switched the per-user list off again.
enum class NextWork { DisplayChange, Pick, PickWithTheListOff };

class RunningTrayProgram : public KilledUpdateTest, public testing::WithParamInterface<NextWork> {};

// Quillon's update has installed its set and applied its "Default" profile and waits for its user's
// answer about the per-user list (switched off), its record standing, when the tray program starts
// (which switches the list on without asking): the menu checks Default, and a display change then
// leaves the update's record alone. Quillon is killed at its question. The tray program's next pick or
// display change first puts the defaults of before the update back and marks the profile in force; a
// pick then asks about the per-user list only when it is off again, and applies its own profile,
// which the program's next start keeps.
TEST_P(RunningTrayProgram, PutsBackAKilledUpdatesDefaultsBeforeItsNextWork)
{
    const QString markedPicked = QStringLiteral("text=\"Adobe RGB\" checked=true");
    ASSERT_EQ(RunWinsim({"colour", "per-user", "off"}).exitCode, 0);
    SetWaitScale("3");
    QuillonProgram quillon(desktop, machine);
    quillon.Submit();
    ASSERT_EQ(machine.WaitForEvents("message-box-shown", 1).value(0).section(' ', 0, 0), "icon=question");
    ASSERT_TRUE(RecordStands());

    int from = int(WinSim::ReadJournal().size());
    auto tray = std::make_unique<TrayProgram>(desktop, machine);
    ASSERT_FALSE(tray->WaitForTrayMenu().isEmpty()) << tray->ErrorOutput();
    ASSERT_EQ(RunWinsim({"event", "display-change"}).exitCode, 0);
    ASSERT_TRUE(machine.WaitForLogged("Active profile index after display change event"))
        << machine.MainLog().right(3000);
    EXPECT_EQ(FindEvent(ReadJournalEvents(from), "colour-default"), -1);
    EXPECT_EQ(FindEvent(ReadJournalEvents(from), "menu-check", 0, markedPicked), -1);
    EXPECT_TRUE(RecordStands());
    EXPECT_EQ(ColourState()["usePerUserProfiles"].toObject().begin()->toBool(), true);

    quillon.Kill();
    SetWaitScale("0");
    from = int(WinSim::ReadJournal().size());
    if (GetParam() == NextWork::DisplayChange) {
        ASSERT_EQ(RunWinsim({"event", "display-change"}).exitCode, 0);
        ASSERT_TRUE(WaitUntil([&] { return FindEvent(ReadJournalEvents(from), "menu-check", 0, markedPicked) >= 0; }))
            << machine.MainLog().right(3000);
        const QList<JournalEvent> events = ReadJournalEvents(from);
        const qsizetype putBack = FindEvent(events, "colour-default", 0, Picked);
        ASSERT_GE(putBack, 0);
        EXPECT_LT(putBack, FindEvent(events, "menu-check", 0, markedPicked));
        EXPECT_EQ(Defaults(), (QStringList{Picked, AdvancedColor}));
    } else {
        const bool listOff = GetParam() == NextWork::PickWithTheListOff;
        if (listOff) {
            ASSERT_EQ(RunWinsim({"colour", "per-user", "off"}).exitCode, 0);
            ASSERT_EQ(User({"answer", "--program", "KorvelTintwise", "Yes"}).exitCode, 0);
        }
        const QString picked = QStringLiteral("KVL_4A1C_DCIP3.icm");
        Step(Program::Tray, {"trigger", "DCI-P3"});
        ASSERT_TRUE(WaitUntil([&] { return FindEvent(ReadJournalEvents(from), "colour-default", 0, picked) >= 0; }))
            << machine.MainLog().right(3000);
        const QList<JournalEvent> events = ReadJournalEvents(from);
        const qsizetype putBack = FindEvent(events, "colour-default", 0, Picked);
        ASSERT_GE(putBack, 0);
        const qsizetype marked = FindEvent(events, "menu-check", 0, markedPicked);
        EXPECT_LT(putBack, marked);
        const qsizetype question = FindEvent(events, "message-box", 0, "Use my settings for this device");
        EXPECT_EQ(question >= 0, listOff);
        EXPECT_EQ(FindEvent(events, "message-box", question + 1), -1);
        if (listOff) {
            EXPECT_LT(marked, question);
            EXPECT_TRUE(events[question].details.startsWith("icon=question ")) << events[question].details;
            EXPECT_LT(question, FindEvent(events, "colour-default", 0, picked));
        }
        EXPECT_LT(marked, FindEvent(events, "colour-default", 0, picked));
        EXPECT_EQ(Defaults()[0], picked);
        EXPECT_EQ(ColourState()["usePerUserProfiles"].toObject().begin()->toBool(), true);
        EXPECT_FALSE(RecordStands());

        // The next start finds nothing to put back over the pick.
        Step(Program::Tray, {"trigger", "Quit"});
        EXPECT_EQ(tray->WaitForExit(), 0);
        from = int(WinSim::ReadJournal().size());
        tray = std::make_unique<TrayProgram>(desktop, machine);
        EXPECT_EQ(tray->WaitForChecked({"DCI-P3"}), QStringList{"DCI-P3"}) << tray->ErrorOutput();
        EXPECT_EQ(FindEvent(ReadJournalEvents(from), "colour-default"), -1);
        EXPECT_EQ(Defaults()[0], picked);
    }
    EXPECT_FALSE(RecordStands());
    Step(Program::Tray, {"trigger", "Quit"});
    EXPECT_EQ(tray->WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunningTrayProgram,
                         testing::Values(NextWork::DisplayChange, NextWork::Pick, NextWork::PickWithTheListOff),
                         [](const testing::TestParamInfo<NextWork>& info) {
                             return std::string(info.param == NextWork::DisplayChange ? "DisplayChange"
                                                : info.param == NextWork::Pick     ? "Pick"
                                                                                   : "PickWithTheListOff");
                         });

}  // namespace

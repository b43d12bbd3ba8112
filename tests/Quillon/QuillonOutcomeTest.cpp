// What Quillon's user is told, and what Windows holds, when an update does not go through: the real
// Quillon under an Xvfb of its own, driven through `winsim user`, on a machine calibrated with an
// earlier panel's set; the local profile server serving the new panel's archive.
#include "Common/Application/MultipleInstancesGuard.h"
#include "Common/Profile/ProfileHelper.h"
#include "Quillon/Constants.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"
#include "WindowsStandIn/Win32.h"
#include "tests/fixtures/FailedUpdates.h"
#include "tests/fixtures/ProfileServer.h"
#include "tests/fixtures/TrayMachine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace TestSupport;

namespace {

const QString Identity = QStringLiteral("1S21KV0012USPF4KVQ7T");
const QString Serial = QStringLiteral("8S0123456789AAAABBBB123");
const QString Format = QStringLiteral("KVL_4A1C_{ProfileName}.icm");
const QString SixKinds = QStringLiteral("sRGB,AdobeRGB,REC709,DCIP3,Default,Native");
const QStringList NewPanel = {"--format", Format, "--profiles", SixKinds, "--hdr", "--brightness", "70"};
// The earlier panel's defaults.
const QString PreviousDefault = QStringLiteral("KVL_4A1C_Default.icm");
const QString PreviousAdvancedColor = QStringLiteral("KVL_4A1C_Native.icm");

const QString Failed = QStringLiteral("Profile installation failed!<br>Reason: ");
const QString NotRestored = QStringLiteral(
    "Failed to restore the ICC profiles customized for your display. Quillon cannot work properly without the ICC "
    "profile customized for your display.<br>");
const QString StillInUse = QStringLiteral("<br><br>The previously active ICC profile remains in use.");

// Quillon as a program of the current machine on `display`, with `extra` in its environment; killed
// if it still runs at the end.
class Quillon {
public:
    explicit Quillon(const VirtualDisplay& display, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        environment.insert("DISPLAY", display.Name());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(BinaryPath("winsim"), {"run", "--", BinaryPath("Quillon")});
        EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString();
    }
    ~Quillon() { EndProcess(process, AskToEnd::Terminate, 5000); }

    // Types the serial, submits it, and closes the dialog once the outcome's box has been answered.
    int Submit(const QString& serial)
    {
        Start(serial);
        return Close();
    }
    // Types the serial and submits it.
    void Start(const QString& serial)
    {
        for (const QStringList& step : {QStringList{"type", "--timeout", "20000", "lineEditPanelID", serial},
                                        QStringList{"click", "--timeout", "20000", "pushButtonUpdateProfiles"}}) {
            const ProcessResult done = User(step);
            EXPECT_EQ(done.exitCode, 0) << step.join(' ') << ": " << done.err;
        }
    }
    // Closes the dialog once the outcome's box has been answered; the exit code.
    int Close()
    {
        const ProcessResult done = User({"click", "--timeout", "90000", "pushButtonCancel"});
        EXPECT_EQ(done.exitCode, 0) << done.err;
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process.exitCode();
    }

private:
    QProcess process;
};

// The display's default SDR profile in what ColourDefaults shows (one monitor).
QString SdrDefault(const QJsonObject& colour)
{
    const QJsonObject monitors = colour["defaults"]["currentUser"].toObject();
    return monitors.isEmpty() ? QString() : monitors.begin()->toObject()["RGB_WORKING_SPACE"].toString();
}

class QuillonOutcomeTest : public testing::Test {
protected:
    // The message boxes shown since the machine was prepared.
    QStringList Boxes() const { return JournalEvents("message-box", mark); }

    // Serves the new panel's archive, as make_panel_archive.py makes it, to the machine; `reply` is
    // handed on to the server.
    void ServeNewPanel(const QStringList& reply = {})
    {
        const QString archive = files.filePath("new.zip");
        const ProcessResult made = TestSupport::Run(
            "python3", {BinaryPath("make_panel_archive.py"), "--output", archive, "--format", Format, "--profiles",
                        SixKinds, "--hdr", "--brightness", "60"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        server.emplace(QStringList{"--archive", Serial + "=" + archive} + reply);
        ASSERT_TRUE(server->Started());
        server->ConfigureMachine();
    }

    TemporaryMachine machine;
    VirtualDisplay display;
    QTemporaryDir files;
    int mark = 0;
    std::optional<ProfileServer> server;
};

struct FailureCase {
    UpdateFailure failure;
    // The text of Quillon's one box; "text...text": it begins and ends so (the middle names a path).
    QString text;
};

void PrintTo(const FailureCase& c, std::ostream* stream)
{
    *stream << Name(c.failure);
}

// The machine as an earlier panel's update left it: its set installed, "Default" the display's
// default, another profile its advanced-colour default, the per-user list on.
class QuillonEarlierSet : public QuillonOutcomeTest {
protected:
    void SetUp() override
    {
        const ProcessResult made =
            TestSupport::Run("python3", {BinaryPath("make_panel_archive.py"), "--folder", files.filePath("earlier"),
                                         "--format", Format, "--profiles", SixKinds, "--hdr", "--brightness", "50"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        QStringList paths;
        for (const QString& name : QDir(files.filePath("earlier")).entryList({"*.icm"})) {
            paths << files.filePath("earlier/" + name);
        }
        TrayMachine::Install(paths);
        ASSERT_EQ(RunWinsim({"colour", "per-user", "on"}).exitCode, 0);
        Korvel::DisplayCalibration::Common::Profile::ProfileHelper helper;
        helper.ActivateProfile(PreviousDefault, false);
        helper.ActivateProfile(PreviousAdvancedColor, true);
    }

    // Serves the new panel's archive, as WriteServedArchive makes it for `failure`, to the machine.
    void Serve(UpdateFailure failure)
    {
        const QString archive = files.filePath("new.zip");
        WriteServedArchive(failure, archive, NewPanel, "KVL_4A1C_Default.icm");
        server.emplace(QStringList{"--archive", Serial + "=" + archive});
        ASSERT_TRUE(server->Started());
        server->ConfigureMachine();
    }
    // Serves the new panel's archive as made.
    void ServeWholeArchive() { Serve(UpdateFailure::InstallFailure); }

    // The critical box's text matches `text` ("text...text": it begins and ends so).
    static void ExpectFailureBox(const QString& box, const QString& text)
    {
        const QString start = "icon=critical title=\"Quillon\" text=\"";
        const QString end = "\" answer=\"OK\"";
        if (text.contains("...")) {
            EXPECT_TRUE(box.startsWith(start + text.section("...", 0, 0))) << box;
            EXPECT_TRUE(box.endsWith(text.section("...", 1) + end)) << box;
        } else {
            EXPECT_EQ(box, start + text + end);
        }
    }

    // Runs an update on the machine as prepared, the journal marked as it starts, its box answered;
    // the boxes shown.
    QStringList RunUpdate()
    {
        mark = int(WinSim::ReadJournal().size());
        EXPECT_EQ(User({"answer", "OK"}).exitCode, 0);
        Quillon quillon(display);
        EXPECT_EQ(quillon.Submit(Serial), 0);
        return Boxes();
    }

    // RunUpdate, which ends with one box, `text` (as ExpectFailureBox takes it).
    void ExpectUpdateEndingWith(const QString& text)
    {
        const QStringList boxes = RunUpdate();
        ASSERT_EQ(boxes.size(), 1) << boxes.join('\n');
        ExpectFailureBox(boxes[0], text);
    }

    // ExpectUpdateEndingWith on a machine whose default is the earlier one: Windows' sRGB profile was
    // the default for the run, then the earlier one came back.
    void ExpectFailedUpdate(const QString& text)
    {
        const QJsonObject before = ColourDefaults();
        ASSERT_EQ(SdrDefault(before), PreviousDefault);
        ExpectUpdateEndingWith(text);
        EXPECT_EQ(JournalEvents("colour-default", mark),
                  (QStringList{"currentUser RGB_WORKING_SPACE sRGB Color Space Profile.icm",
                               "currentUser RGB_WORKING_SPACE " + PreviousDefault}));
        EXPECT_EQ(ColourDefaults(), before);
    }
};

class QuillonFailedUpdate : public QuillonEarlierSet, public testing::WithParamInterface<FailureCase> {};

TEST_P(QuillonFailedUpdate, LeavesThePreviousProfilesInUseAndSaysSo)
{
    const FailureCase& c = GetParam();
    ASSERT_FALSE(display.Name().isEmpty());
    Serve(c.failure);
    PrepareMachine(c.failure, "KVL_4A1C_REC709.icm");
    ExpectFailedUpdate(c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuillonFailedUpdate,
    testing::Values(
        FailureCase{UpdateFailure::BadSignature,
                    Failed + "Failed to restore the ICC profiles customized for your display.<br>Reason: Profile "
                             "archive does not have valid digital signature" + StillInUse},
        FailureCase{UpdateFailure::TruncatedArchive,
                    Failed + NotRestored + "Failed to extract the profiles.<br>Reason: ..." + StillInUse},
        FailureCase{UpdateFailure::MissingProfile,
                    Failed + NotRestored +
                        "Profiles are missing from the downloaded archive.<br>Downloaded archive is missing the "
                        "following profiles: Default." + StillInUse},
        FailureCase{UpdateFailure::ElevationRefused,
                    Failed + "Failed to restore the ICC profiles customized for your display.<br>Reason: "
                             "Administrator privileges not granted by user." + StillInUse},
        // Tessaly's output (the profiles it went through) stays out of the box.
        FailureCase{UpdateFailure::InstallFailure,
                    Failed + NotRestored + "Failed to install the profiles.<br>Reason: Access is denied." +
                        StillInUse},
        // Without a "Reason: " line the whole text is the reason (the journal quotes its line breaks).
        FailureCase{UpdateFailure::InstallFailureWithoutReason,
                    Failed + NotRestored +
                        "Failed to install the profiles.<br>Reason: Profile KVL_4A1C_REC709.icm does not exist.\\n "
                        "(4294967295)" +
                        StillInUse},
        // Tessaly's instruction comes with the reason: the user is to stop the service.
        FailureCase{UpdateFailure::ServiceStopRefused,
                    Failed + NotRestored +
                        "Failed to install the profiles.<br>Reason: Failed to stop \\\"Display Enhancement "
                        "Service\\\". Please stop it manually.<br>Access is denied." +
                        StillInUse}),
    [](const testing::TestParamInfo<FailureCase>& info) { return Name(info.param.failure); });

// The saved archive cannot be read: the update fails with the read's reason, never "Not a ZIP
// archive", before it installs anything.
TEST_F(QuillonEarlierSet, UnreadArchiveNamesTheReadsReason)
{
    ASSERT_FALSE(display.Name().isEmpty());
    ServeWholeArchive();
    ASSERT_EQ(RunWinsim({"fail", "ReadFile@ProfileArchive.zip", "5"}).exitCode, 0);
    // The middle is the saved archive's folder.
    ExpectFailedUpdate(Failed + NotRestored +
                       "Failed to extract the profiles.<br>Reason: Failed to read the archive: "
                       ".../ProfileArchive.zip.\\nAccess is denied. (5)" +
                       StillInUse);
    EXPECT_EQ(JournalEvents("run-elevated", mark), QStringList());
}

struct UnreadCase {
    const char* name;
    const char* failing;  // the default-reading call that fails
    QString text;         // of Quillon's one box; "text...text": it begins and ends so (the middle is
                          // the system's text of the failure's code)
};

void PrintTo(const UnreadCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class QuillonUnreadDefault : public QuillonEarlierSet, public testing::WithParamInterface<UnreadCase> {};

// An update that cannot read a default it would change could not put it back: it changes nothing
// (no switch to sRGB, no install) and fails with that reason.
TEST_P(QuillonUnreadDefault, ChangesNothingAndSaysWhy)
{
    const UnreadCase& c = GetParam();
    ASSERT_FALSE(display.Name().isEmpty());
    ServeWholeArchive();
    const QJsonObject before = ColourDefaults();
    WinSim::SetInjectedFailure(c.failing, ERROR_ACCESS_DENIED);
    ExpectUpdateEndingWith(c.text);
    for (const char* change : {"colour-default", "colour-display-default", "run-elevated"}) {
        EXPECT_EQ(JournalEvents(change, mark), QStringList()) << change;
    }
    WinSim::SetInjectedFailure(c.failing, 0);
    EXPECT_EQ(ColourDefaults(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuillonUnreadDefault,
    testing::Values(
        UnreadCase{"Sdr", "WcsGetDefaultColorProfile",
                   Failed + "Failed to restore the ICC profiles customized for your display.<br>Reason: The "
                            "display's default profile cannot be read...(5)"},
        // The SDR default that was read is in force: the box says so.
        UnreadCase{"AdvancedColor", "ColorProfileGetDisplayDefault",
                   Failed + "Failed to restore the ICC profiles customized for your display.<br>Reason: The "
                            "display's advanced-colour default profile cannot be read...(5)" +
                       StillInUse}),
    [](const testing::TestParamInfo<UnreadCase>& info) { return std::string(info.param.name); });

struct AdvancedColorUnreadCase {
    const char* name;
    QStringList panel;  // make_panel_archive.py's options for the new panel besides its set
    bool setsAdvancedColor;
};

void PrintTo(const AdvancedColorUnreadCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class QuillonUnreadAdvancedColorDefault : public QuillonEarlierSet,
                                          public testing::WithParamInterface<AdvancedColorUnreadCase> {};

// The advanced-colour default cannot be read. An update that sets none (its panel information says
// the panel has no HDR) goes through as it would otherwise; one that would set one (HDR, or no panel
// information, where the native HDR profile is set) changes nothing and says why.
TEST_P(QuillonUnreadAdvancedColorDefault, StopsOnlyAnUpdateThatWouldSetOne)
{
    const AdvancedColorUnreadCase& c = GetParam();
    ASSERT_FALSE(display.Name().isEmpty());
    const QString archive = files.filePath("new.zip");
    const ProcessResult made = TestSupport::Run(
        "python3", QStringList{BinaryPath("make_panel_archive.py"), "--output", archive, "--format", Format,
                               "--profiles", SixKinds, "--brightness", "70"} +
                       c.panel);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    server.emplace(QStringList{"--archive", Serial + "=" + archive});
    ASSERT_TRUE(server->Started());
    server->ConfigureMachine();
    const QJsonObject before = ColourDefaults();
    WinSim::SetInjectedFailure("ColorProfileGetDisplayDefault", ERROR_ACCESS_DENIED);
    const QStringList boxes = RunUpdate();
    WinSim::SetInjectedFailure("ColorProfileGetDisplayDefault", 0);

    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n');
    EXPECT_EQ(JournalEvents("colour-display-default", mark), QStringList());
    if (c.setsAdvancedColor) {
        ExpectFailureBox(boxes[0], Failed +
                                       "Failed to restore the ICC profiles customized for your display.<br>Reason: "
                                       "The display's advanced-colour default profile cannot be read...(5)" +
                                       StillInUse);
        EXPECT_EQ(JournalEvents("colour-default", mark), QStringList());
        EXPECT_EQ(JournalEvents("run-elevated", mark), QStringList());
        EXPECT_EQ(ColourDefaults(), before);
    } else {
        EXPECT_TRUE(boxes[0].startsWith("icon=information")) << boxes[0];
        // Windows' sRGB profile first, the new set's profiles in turn, its "Default" last.
        const QStringList set = JournalEvents("colour-default", mark);
        ASSERT_FALSE(set.isEmpty());
        EXPECT_EQ(set.first(), "currentUser RGB_WORKING_SPACE sRGB Color Space Profile.icm");
        EXPECT_EQ(set.last(), "currentUser RGB_WORKING_SPACE KVL_4A1C_Default.icm");
        EXPECT_EQ(SdrDefault(ColourDefaults()), "KVL_4A1C_Default.icm");
        EXPECT_EQ(ColourDefaults()["displayAssociations"], before["displayAssociations"]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuillonUnreadAdvancedColorDefault,
    testing::Values(AdvancedColorUnreadCase{"PanelWithoutHdr", {}, false},
                    AdvancedColorUnreadCase{"PanelWithHdr", {"--hdr"}, true},
                    AdvancedColorUnreadCase{"NoPanelInformation", {"--no-panel-info"}, true}),
    [](const testing::TestParamInfo<AdvancedColorUnreadCase>& info) { return std::string(info.param.name); });

// The update set its own advanced-colour default, then the user declined the per-user list: the SDR
// default of before comes back, the advanced-colour one cannot (no adapter to be found any more). The
// box says what is true: the previous profile is in use; the record ends with the SDR default in force.
TEST_F(QuillonEarlierSet, AdvancedColorDefaultNotPutBackKeepsThePreviousProfileInUse)
{
    ASSERT_FALSE(display.Name().isEmpty());
    ServeWholeArchive();
    ASSERT_EQ(RunWinsim({"colour", "per-user", "off"}).exitCode, 0);
    const QJsonObject before = ColourDefaults();
    mark = int(WinSim::ReadJournal().size());

    Quillon quillon(display);
    quillon.Start(Serial);
    const QStringList question = WaitForEvents("message-box-shown", 1, mark);
    ASSERT_EQ(question.size(), 1);
    ASSERT_TRUE(question[0].startsWith("icon=question")) << question[0];
    WinSim::SetInjectedFailure("CreateDXGIFactory2", 0x80004005);
    ASSERT_EQ(User({"answer", "--close"}).exitCode, 0);  // the open question
    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);       // the outcome
    EXPECT_EQ(quillon.Close(), 0);

    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join('\n');
    ExpectFailureBox(boxes[1], Failed +
                                   "The ICC profiles cannot be applied if \\\"Use my settings for this device\\\" "
                                   "option is disabled." +
                                   StillInUse);
    // The update's advanced-colour default, then its "Default" (the name of the one before) stays.
    const QStringList advancedColor = JournalEvents("colour-display-default", mark);
    ASSERT_FALSE(advancedColor.isEmpty());
    EXPECT_EQ(advancedColor.last(), "0:58123:0 EXTENDED_DISPLAY_COLOR_MODE KVL_4A1C_Native_HDR.icm");
    WinSim::SetInjectedFailure("CreateDXGIFactory2", 0);
    EXPECT_EQ(SdrDefault(ColourDefaults()), SdrDefault(before));

    // The SDR default of before is in force again: the record ends there, and the advanced-colour default
    // that could not be put back is left as the update made it, also by Quillon's next start.
    EXPECT_FALSE(QFileInfo::exists(MachineUsersDefaultsRecordPath()));
    const int nextStart = int(WinSim::ReadJournal().size());
    Quillon next(display);
    ASSERT_EQ(User({"type", "--timeout", "20000", "lineEditPanelID", Serial}).exitCode, 0);  // its dialog is up
    EXPECT_EQ(next.Close(), 0);
    EXPECT_EQ(JournalEvents("colour-display-default", nextStart), QStringList());
    EXPECT_EQ(ColourDefaults()["defaults"], before["defaults"]);
}

// The machine's named mutexes a successful update takes, by their lock file's name.
struct LinkedLockCase {
    const char* name;
    QString (*lockName)();
};

void PrintTo(const LinkedLockCase& c, std::ostream* stream)
{
    *stream << c.name;
}

QString UserDataFolder()
{
    return QFileInfo(MachineUsersDefaultsRecordPath()).path();
}

const LinkedLockCase LinkedLocks[] = {
    {"Instance",
     [] { return Korvel::DisplayCalibration::Common::Application::MultipleInstancesGuard(InstanceGuardKey).SegmentKey(); }},
    {"DefaultsRecord", [] { return "previous-default-profiles-" + QFileInfo(UserDataFolder()).fileName(); }},
    {"ElevatedRuns",
     [] {
         const QByteArray folder = (UserDataFolder() + "/scripts").toUtf8();
         return "scripts." + QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16));
     }},
    {"ProfileInstall", [] { return QStringLiteral("profile-install"); }},
};

class QuillonLinkedLock : public QuillonEarlierSet, public testing::WithParamInterface<LinkedLockCase> {};

// A lock file that is a second name of a file outside the machine: the update takes the lock all the
// same (its file replaced by one of the machine) and goes through, and the outside file keeps its
// content.
TEST_P(QuillonLinkedLock, UpdateGoesThroughAndTheOutsideFileKeepsItsContent)
{
    ASSERT_FALSE(display.Name().isEmpty());
    ServeWholeArchive();
    const OutsideFolder outside;
    const QString lockFile = machine.Path() + "/locks/" + GetParam().lockName();
    PlantHardLink(outside.FilePath("kept.txt"), lockFile);
    const auto contents = outside.Contents();
    mark = int(WinSim::ReadJournal().size());

    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);
    Quillon quillon(display);
    EXPECT_EQ(quillon.Submit(Serial), 0);

    EXPECT_EQ(Boxes(), QStringList{"icon=information title=\"Quillon\" text=\"Profile archive updated successfully!\" "
                                   "answer=\"OK\""});
    EXPECT_EQ(outside.Contents(), contents);
    EXPECT_FALSE(SameFile(lockFile, outside.FilePath("kept.txt"))) << "the lock was not taken through its name";
}

INSTANTIATE_TEST_SUITE_P(Locks, QuillonLinkedLock, testing::ValuesIn(LinkedLocks),
                         [](const testing::TestParamInfo<LinkedLockCase>& info) { return std::string(info.param.name); });

// A server that answers the upload with HTTP 200 and "Status": false has stored nothing: the user is
// told so, and the tray program's download for this computer finds no archive.
TEST_F(QuillonOutcomeTest, UploadRefusedByTheServerIsAFailure)
{
    ASSERT_FALSE(display.Name().isEmpty());
    ASSERT_NO_FATAL_FAILURE(ServeNewPanel({"--reply", "upload=200,json"}));

    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);  // the per-user list
    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);  // the outcome
    Quillon quillon(display);
    EXPECT_EQ(quillon.Submit(Serial), 0);

    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join('\n');
    EXPECT_EQ(boxes[1],
              "icon=critical title=\"Quillon\" text=\"Archive upload failed!<br>Reason: Status is false!.\" "
              "answer=\"OK\"");
    EXPECT_EQ(server->Requests().last()["phase"].toString(), "upload");
    const ProcessResult download =
        TestSupport::Run(BinaryPath("downloadarchive"), {Identity, files.filePath("downloaded.zip")});
    EXPECT_NE(download.exitCode, 0) << download.out;
}

// Qt's network thread can still be ending when the program exits. Whatever the order of its end and
// the program's exit handlers (the preload chooses the one that freed the thread's cryptography
// state twice), Quillon ends with its own exit code.
TEST_F(QuillonOutcomeTest, NetworkThreadEndingAtExitLeavesTheExitCode)
{
    ASSERT_FALSE(display.Name().isEmpty());
    ASSERT_NO_FATAL_FAILURE(ServeNewPanel());

    QProcessEnvironment preload;
    preload.insert("LD_PRELOAD", BinaryPath("threadexitorder.so"));
    preload.insert("THREAD_EXIT_ORDER_PROGRAM", "Quillon");
    // A sanitizer build's runtime then stands after the preload.
    preload.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);  // the per-user list
    ASSERT_EQ(User({"answer", "OK"}).exitCode, 0);  // the outcome
    Quillon quillon(display, preload);
    EXPECT_EQ(quillon.Submit(Serial), 0);

    const QStringList boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2) << boxes.join('\n');
    EXPECT_TRUE(boxes[1].startsWith("icon=information")) << boxes[1].toStdString();
}

}  // namespace

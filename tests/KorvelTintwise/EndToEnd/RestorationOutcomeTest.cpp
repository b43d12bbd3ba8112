// How a restoration from the profile server ends, run for real: KorvelTintwise under an Xvfb of its
// own with trayer, on a machine with the generated factory set and a profile the user picked; the
// local profile server serving this computer's archive (damaged, or an HDR-capable set with its HDR10
// set); the real Tessaly; the simulated user. What the user is told, what Windows then holds and
// what the tray menu marks.
#include "Common/Application/Constants.h"
#include "Common/Application/Paths.h"
#include "Common/Profile/ProfileHelper.h"
#include "ProfileData/ProfileCorrection.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"
#include "WindowsStandIn/Win32.h"
#include "tests/fixtures/FailedUpdates.h"
#include "tests/fixtures/PeerArchives.h"
#include "tests/fixtures/ProfileServer.h"
#include "tests/fixtures/TrayMachine.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

// The computer's identity in the default preset: "1S" + model + BIOS serial.
const QString Identity = QStringLiteral("1S21KV0012USPF4KVQ7T");
const QString Picked = QStringLiteral("KVL_4A1C_AdobeRGB.icm");
const QString SdrDefault = QStringLiteral("currentUser RGB_WORKING_SPACE ");

QStringList ArchiveOptions()
{
    const FactorySet set;
    return {"--format", set.format, "--profiles", set.profiles.join(','), "--color-space", set.colorSpace,
            "--brightness", "60"};
}

// Runs `make_panel_archive.py` with `options`; the archive's path.
QString MakeArchive(const QString& path, const QStringList& options)
{
    const ProcessResult made =
        TestSupport::Run("python3", QStringList{BinaryPath("make_panel_archive.py"), "--output", path} + options);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
}

// How long a step of the simulated user may wait for its target, start-up of the program included.
const QString StepTimeout = QStringLiteral("90000");

// True once `done` holds (90 s at most); it reads the journal, which the programs write as they go.
bool WaitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(90000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

// The tray program on a machine whose user picked Adobe RGB, with the server's archives configured.
class RestorationOutcome {
public:
    explicit RestorationOutcome(const QStringList& archives, const FactorySet& set = FactorySet())
        : machine(set), server(archives)
    {
        EXPECT_TRUE(server.Started());
        server.ConfigureMachine();
    }

    // Starts the program, picks Adobe RGB unless `pick` is false (then waits for its menu) and marks
    // the journal; false when that did not work.
    bool Start(bool pick = true)
    {
        if (!desktop.Ready()) {
            return false;
        }
        program = std::make_unique<TrayProgram>(desktop, machine);
        const int from = int(WinSim::ReadJournal().size());
        if (!pick) {
            if (!program->WaitForMenu()) {
                return false;
            }
        } else if (User({"trigger", "--timeout", StepTimeout, "Adobe RGB"}).exitCode != 0 ||
                   !WaitUntil([from] { return JournalEvents("colour-default", from).contains(SdrDefault + Picked); })) {
            // The step waits until the menu holds the entry.
            return false;
        }
        machine.MarkJournal();
        return true;
    }

    // Asks for the restoration from the settings page of the preferences window; `beforeRequest` runs
    // once the page shows.
    void Restore(const std::function<void()>& beforeRequest = {})
    {
        for (const QStringList& step : {QStringList{"trigger", "--timeout", StepTimeout, "Preferences..."},
                                        QStringList{"click", "--timeout", StepTimeout, "Settings_Button"}}) {
            EXPECT_EQ(User(step).exitCode, 0) << step.join(' ');
        }
        if (beforeRequest) {
            beforeRequest();
        }
        EXPECT_EQ(User({"click", "--timeout", StepTimeout, "RestoreFromCloud_SettingsPage_PushButton"}).exitCode, 0);
    }

    // The checked entries of the tray menu once they are `checked` (90 s at most), else as last seen.
    QStringList CheckedOnceThey(const QStringList& checked)
    {
        QStringList shown;
        WaitUntil([&] {
            shown = CheckedTexts(TrayMenuOf(program->WaitForView([](const QJsonObject&) { return true; })));
            return shown == checked;
        });
        return shown;
    }

    int Quit()
    {
        EXPECT_EQ(User({"trigger", "--timeout", StepTimeout, "Quit"}).exitCode, 0);
        return program->WaitForExit();
    }

    TrayMachine machine;
    ProfileServer server;
    TrayDesktop desktop;
    std::unique_ptr<TrayProgram> program;
};

// `text` as the journal quotes it (JSON), without the quotes around it.
QString JsonQuoted(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(2, array.size() - 4));
}

// The set the restoration is for: the installed set whole (a restoration the user asks for), or one
// of its profiles missing (the program asks to restore it and ends after a failure).
enum class Set { Whole, Incomplete };
// The display's SDR default as the restoration is asked for: the user's pick, none, or one that
// cannot be read.
enum class InForce { Picked, None, Unreadable };

struct FailureCase {
    UpdateFailure failure;
    Set set;
    InForce inForce;
};

std::string Name(const FailureCase& c)
{
    const char* inForce = c.inForce == InForce::Picked ? ""
                          : c.inForce == InForce::None ? "WithoutDefault"
                                                       : "WithUnreadableDefault";
    return Name(c.failure) + (c.set == Set::Whole ? "" : "OfIncompleteSet") + inForce;
}

void PrintTo(const FailureCase& c, std::ostream* stream)
{
    *stream << Name(c);
}

QList<FailureCase> FailureCases()
{
    QList<FailureCase> cases;
    for (const Set set : {Set::Whole, Set::Incomplete}) {
        for (const UpdateFailure failure : AllUpdateFailures()) {
            cases.append({failure, set, InForce::Picked});
        }
    }
    // Nothing is changed before a download that fails: what is in force stays, if anything is.
    cases.append({UpdateFailure::NoArchive, Set::Whole, InForce::None});
    cases.append({UpdateFailure::NoArchive, Set::Whole, InForce::Unreadable});
    cases.append({UpdateFailure::NoArchive, Set::Incomplete, InForce::None});
    return cases;
}

class FailedRestoration : public testing::TestWithParam<FailureCase> {};

// The box gives the restoration's reason and, only where it is true, that the profile of before is in
// use; the program runs on with the old set, or ends when the set is not whole.
TEST_P(FailedRestoration, ShowsItsReasonAndPutsTheDefaultBack)
{
    const FailureCase& c = GetParam();
    QTemporaryDir files;
    const QString archive = files.filePath("archive.zip");
    WriteServedArchive(c.failure, archive, ArchiveOptions(), "KVL_4A1C_Default.icm");
    const bool served = c.failure != UpdateFailure::NoArchive;
    FactorySet set;
    if (c.set == Set::Incomplete) {
        set.notInstalled = {"DCIP3"};
    }
    RestorationOutcome outcome(served ? QStringList{"--archive", Identity + "=" + archive} : QStringList(), set);
    const bool whole = c.set == Set::Whole;
    if (!whole && c.inForce == InForce::Picked) {
        // Picked while the set was whole.
        Korvel::DisplayCalibration::Common::Profile::ProfileHelper().ActivateProfile(Picked, false);
    }
    ASSERT_TRUE(outcome.Start(whole && c.inForce != InForce::None)) << outcome.program->ErrorOutput();
    PrepareMachine(c.failure, "KVL_4A1C_sRGB.icm");
    const QJsonObject before = ColourDefaults();

    if (whole) {
        ASSERT_EQ(User({"answer", "Ok"}).exitCode, 0);
        outcome.Restore([&c] {
            if (c.inForce == InForce::Unreadable) {
                WinSim::SetInjectedFailure(QStringLiteral("WcsGetDefaultColorProfile"), ERROR_ACCESS_DENIED);
            }
        });
    } else {
        // Asked whether to restore the missing profiles.
        ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
        ASSERT_EQ(User({"answer", "Ok"}).exitCode, 0);
        ASSERT_EQ(User({"trigger", "--timeout", StepTimeout, "Preferences..."}).exitCode, 0);
    }
    const auto failureBoxes = [&outcome] {
        return outcome.machine.Events("message-box").filter(QRegularExpression("^icon=critical "));
    };
    ASSERT_TRUE(WaitUntil([&] { return !failureBoxes().isEmpty(); })) << outcome.machine.MainLog().right(3000);

    const QString link = Korvel::DisplayCalibration::Common::SupportPageLink();
    const QString generic = "Failed to restore the ICC profiles customized for your display. Please restart the "
                            "computer and try it again. If problem remains, please contact support at " +
                            link + ".";
    const QString elevation = QStringLiteral("Administrator privileges not granted by user.");
    const QString inUse = c.inForce == InForce::Picked ? "<br><br>The previously active ICC profile remains in use."
                                                       : QString();
    QString text;
    if (whole) {
        text = (c.failure == UpdateFailure::ElevationRefused ? elevation : generic) + inUse +
               "<br><br>Korvel Tintwise will continue to work with the existing ICC profiles customized for your "
               "display.";
    } else {
        text = generic + (c.failure == UpdateFailure::ElevationRefused ? "<br><br>" + elevation : QString()) + inUse +
               "<br><br>We are sorry for the inconvenience. Please contact support at " + link +
               ".<br>Korvel Tintwise will shutdown.";
    }
    EXPECT_EQ(failureBoxes(), QStringList{"icon=critical title=\"Korvel Tintwise\" text=\"" + JsonQuoted(text) +
                                          "\" answer=\"OK\""});
    // Windows' sRGB profile was the default while the restoration ran, then the one of before came back.
    QStringList defaults;
    if (served) {
        defaults << SdrDefault + "sRGB Color Space Profile.icm";
        if (c.inForce == InForce::Picked) {
            defaults << SdrDefault + Picked;
        }
    }
    EXPECT_EQ(outcome.machine.Events("colour-default"), defaults);
    if (!whole) {
        EXPECT_EQ(outcome.program->WaitForExit(), 0);
        EXPECT_EQ(ColourDefaults(), before);
        return;
    }
    WinSim::SetInjectedFailure(QStringLiteral("WcsGetDefaultColorProfile"), 0);
    EXPECT_EQ(ColourDefaults(), before);
    if (c.inForce != InForce::Unreadable) {
        const QStringList checked = c.inForce == InForce::Picked ? QStringList{"Adobe RGB"} : QStringList();
        EXPECT_EQ(outcome.CheckedOnceThey(checked), checked);
    }
    EXPECT_EQ(outcome.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailedRestoration, testing::ValuesIn(FailureCases()),
                         [](const testing::TestParamInfo<FailureCase>& info) { return Name(info.param); });

// The display's default cannot be read during a restoration the user asked for: from the request on
// (the SDR default the road records, or the default the menus are marked from, which the road records
// for advanced colour), or from the moment the road has switched to sRGB (its install then refused).
// The road changes nothing for good and fails; the pick of before stays in force and checked.
struct UnreadDefaultCase {
    const char* name;
    const char* function;
    bool afterSwitch;
    // The archive's panel information says HDR: the road would set an advanced-colour default.
    bool hdrPanel = false;
};

void PrintTo(const UnreadDefaultCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class RestorationWithUnreadDefault : public testing::TestWithParam<UnreadDefaultCase> {};

TEST_P(RestorationWithUnreadDefault, LeavesThePickInForceAndChecked)
{
    const UnreadDefaultCase& c = GetParam();
    QTemporaryDir files;
    const QString archive = files.filePath("archive.zip");
    WriteServedArchive(UpdateFailure::ElevationRefused, archive,
                       ArchiveOptions() + (c.hdrPanel ? QStringList{"--hdr"} : QStringList()), QString());
    RestorationOutcome outcome({"--archive", Identity + "=" + archive});
    ASSERT_TRUE(outcome.Start()) << outcome.program->ErrorOutput();
    const QJsonObject before = ColourDefaults();
    const auto unreadable = [&c] { WinSim::SetInjectedFailure(QString::fromLatin1(c.function), ERROR_ACCESS_DENIED); };
    if (c.afterSwitch) {
        PrepareMachine(UpdateFailure::ElevationRefused, QString());
        // Its steps after the switch take seconds: the failure is in place long before the road ends (a
        // later one could only leave the read working).
        WinSim::SetDescriptionValue(QStringLiteral("time.waitScale"), 20);
    }
    ASSERT_EQ(User({"answer", "Ok"}).exitCode, 0);
    outcome.Restore(c.afterSwitch ? std::function<void()>() : unreadable);
    if (c.afterSwitch) {
        ASSERT_TRUE(WaitUntil([&outcome] {
            return FindEvent(outcome.machine.JournalSinceMark(), "colour-default", 0, "sRGB Color Space Profile.icm") >= 0;
        })) << outcome.machine.MainLog().right(3000);
        unreadable();
    }
    ASSERT_TRUE(WaitUntil([&outcome] { return !outcome.machine.Events("message-box").isEmpty(); }))
        << outcome.machine.MainLog().right(3000);
    const QStringList boxes = outcome.machine.Events("message-box");
    ASSERT_EQ(boxes.size(), 1) << boxes.join('\n');
    EXPECT_TRUE(boxes.first().startsWith("icon=critical ")) << boxes.first();
    EXPECT_FALSE(boxes.first().contains("shutdown")) << boxes.first();

    // The box shows once the marks are made: whatever unchecked the pick checked it again.
    QStringList marks;
    for (const QString& event : outcome.machine.Events("menu-check")) {
        if (event.startsWith("text=\"Adobe RGB\" ")) {
            marks << event;
        }
    }
    EXPECT_TRUE(marks.isEmpty() || marks.last().endsWith("checked=true")) << marks.join('\n');
    WinSim::SetInjectedFailure(QString::fromLatin1(c.function), 0);
    EXPECT_EQ(ColourDefaults(), before);
    EXPECT_EQ(outcome.CheckedOnceThey({"Adobe RGB"}), QStringList{"Adobe RGB"});
    EXPECT_EQ(outcome.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestorationWithUnreadDefault,
    testing::Values(UnreadDefaultCase{"SdrDefaultFromTheRequest", "WcsGetDefaultColorProfile", false},
                    UnreadDefaultCase{"DisplayDefaultFromTheRequest", "ColorProfileGetDisplayDefault", false, true},
                    UnreadDefaultCase{"SdrDefaultOnceSwitched", "WcsGetDefaultColorProfile", true},
                    UnreadDefaultCase{"DisplayDefaultOnceSwitched", "ColorProfileGetDisplayDefault", true}),
    [](const testing::TestParamInfo<UnreadDefaultCase>& info) { return std::string(info.param.name); });

// A profile of the set went missing after the start and a pick asks to restore it; a read fails from
// then on. The restoration fails as a failed read: its box says what could not be read and whether the
// pick of before is known to be in use, without the shutdown note. The program runs on with the set
// still incomplete and the pick of before in force and checked; the next pick asks again and, the read
// working again, the set is restored.
struct FailedReadOfIncompleteSetCase {
    const char* name;
    const char* function;  // winsim fail FUNCTION CODE
    const char* code;
    // What the failure box says after the restoration text; "{archive}" stands for the saved archive.
    QString failure;
    // The standard default stays readable: the pick of before is known to be in use.
    bool pickKnownInUse;
    // The road switched to sRGB before the read failed (and then put the pick of before back).
    bool switched;
    // The archive's panel information says HDR: the road would set an advanced-colour default.
    bool hdrPanel = false;
};

void PrintTo(const FailedReadOfIncompleteSetCase& c, std::ostream* stream)
{
    *stream << c.name;
}

std::string NameOf(const testing::TestParamInfo<FailedReadOfIncompleteSetCase>& info)
{
    return info.param.name;
}

// " Please restart the computer ..." after the failure texts.
QString TryAgainTail()
{
    return " Please restart the computer and try it again. If problem remains, please contact support at " +
           Korvel::DisplayCalibration::Common::SupportPageLink() + ".";
}

void RunsOnAfterTheFailedReadAndAsksAgain(const FailedReadOfIncompleteSetCase& c)
{
    QTemporaryDir files;
    const QString archive = MakeArchive(files.filePath("archive.zip"),
                                        ArchiveOptions() + (c.hdrPanel ? QStringList{"--hdr"} : QStringList()));
    RestorationOutcome outcome({"--archive", Identity + "=" + archive});
    ASSERT_TRUE(outcome.Start()) << outcome.program->ErrorOutput();
    ASSERT_EQ(RunWinsim({"run", "--elevated", "--", BinaryPath("Tessaly"), "--uninstall-profile", "KVL_4A1C_sRGB.icm"})
                  .exitCode,
              0);
    outcome.machine.MarkJournal();
    const QJsonObject before = ColourDefaults();
    ASSERT_EQ(RunWinsim({"fail", c.function, c.code}).exitCode, 0);
    for (const char* answer : {"Yes", "OK"}) {
        ASSERT_EQ(User({"answer", answer}).exitCode, 0);
    }
    ASSERT_EQ(User({"trigger", "--timeout", StepTimeout, "DCI-P3"}).exitCode, 0);
    QStringList boxes = outcome.machine.WaitForEvents("message-box", 2);
    ASSERT_EQ(boxes.size(), 2) << outcome.machine.MainLog().right(3000);

    const QString question = QStringLiteral("icon=question title=\"Korvel Tintwise\" text=\"The ICC profiles customized "
                                            "for your display are missing from your system.");
    EXPECT_TRUE(boxes[0].startsWith(question)) << boxes[0];
    const QString path = Korvel::DisplayCalibration::Common::ApplicationDataDirectory() + "/" +
                         Korvel::DisplayCalibration::Common::DisplayProfilesFolder + "/" +
                         Korvel::DisplayCalibration::Common::ProfileArchiveFileName;
    const QString text = "Failed to restore the ICC profiles customized for your display." + TryAgainTail() +
                         QString(c.failure).replace("{archive}", path) +
                         (c.pickKnownInUse ? "<br><br>The previously active ICC profile remains in use." : "");
    EXPECT_EQ(boxes[1], "icon=critical title=\"Korvel Tintwise\" text=\"" + JsonQuoted(text) + "\" answer=\"OK\"");
    // The failure is logged with its reason, as the box gives it.
    EXPECT_TRUE(outcome.machine.MainLog().contains(text)) << outcome.machine.MainLog().right(3000);
    // Nothing was installed; the pick of before is in force (again, after sRGB when the road had
    // switched) and, whatever unchecked it, checked again.
    const QStringList switched{SdrDefault + "sRGB Color Space Profile.icm", SdrDefault + Picked};
    EXPECT_EQ(outcome.machine.Events("colour-default"), c.switched ? switched : QStringList());
    EXPECT_EQ(outcome.machine.Events("run-elevated"), QStringList());
    const QStringList marks = outcome.machine.Events("menu-check").filter(QRegularExpression("^text=\"Adobe RGB\" "));
    EXPECT_TRUE(marks.isEmpty() || marks.last().endsWith("checked=true")) << marks.join('\n');
    ASSERT_EQ(RunWinsim({"fail", c.function, "0"}).exitCode, 0);
    EXPECT_EQ(ColourDefaults(), before);

    ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
    ASSERT_EQ(User({"trigger", "--timeout", StepTimeout, "DCI-P3"}).exitCode, 0);
    const QString applied = SdrDefault + "KVL_4A1C_Default.icm";
    EXPECT_TRUE(TestSupport::WaitUntil([&outcome, &applied] {
        return outcome.machine.Events("colour-default").contains(applied);
    })) << outcome.machine.MainLog().right(3000);
    EXPECT_EQ(outcome.CheckedOnceThey({"Default"}), QStringList{"Default"});
    EXPECT_EQ(outcome.Quit(), 0);

    boxes = outcome.machine.Events("message-box");
    ASSERT_EQ(boxes.size(), 3) << boxes.join('\n');
    EXPECT_TRUE(boxes[2].startsWith(question)) << boxes[2];
    const QList<JournalEvent> events = outcome.machine.JournalSinceMark();
    const qsizetype failed = FindEvent(events, "message-box", 0, "icon=critical");
    ASSERT_GT(failed, 0);
    const qsizetype askedAgain = FindEvent(events, "message-box", failed + 1);
    EXPECT_GT(askedAgain, failed);
    EXPECT_GT(FindEvent(events, "run-elevated", 0, "--install-profile"), askedAgain);
}

// The display's default cannot be read: the restoration changes nothing (no switch to sRGB, no
// install).
class IncompleteSetRestorationWithUnreadDefault : public testing::TestWithParam<FailedReadOfIncompleteSetCase> {};

TEST_P(IncompleteSetRestorationWithUnreadDefault, RunsOnAndAsksAgain)
{
    RunsOnAfterTheFailedReadAndAsksAgain(GetParam());
}

QList<FailedReadOfIncompleteSetCase> UnreadDefaultCases()
{
    const QString activeProfile = "<br><br>Failed to determine the active profile." + TryAgainTail();
    return {FailedReadOfIncompleteSetCase{"SdrDefaultAccessDenied", "WcsGetDefaultColorProfile", "5", activeProfile,
                                          false, false, false},
            // Not found is "no default" only for the file it names (2): this code leaves it unknown.
            FailedReadOfIncompleteSetCase{"SdrDefaultElementNotFound", "WcsGetDefaultColorProfile", "1168",
                                          activeProfile, false, false, false},
            FailedReadOfIncompleteSetCase{"DisplayDefaultAccessDenied", "ColorProfileGetDisplayDefault", "0x80070005",
                                          activeProfile, true, false, true}};
}

INSTANTIATE_TEST_SUITE_P(Cases, IncompleteSetRestorationWithUnreadDefault, testing::ValuesIn(UnreadDefaultCases()),
                         NameOf);

// The saved archive cannot be read (opened, or its bytes): the road has switched to sRGB, puts the
// pick of before back and names the read's reason, never "Not a ZIP archive".
class IncompleteSetRestorationWithUnreadArchive : public testing::TestWithParam<FailedReadOfIncompleteSetCase> {};

TEST_P(IncompleteSetRestorationWithUnreadArchive, RunsOnAndAsksAgain)
{
    RunsOnAfterTheFailedReadAndAsksAgain(GetParam());
}

QList<FailedReadOfIncompleteSetCase> UnreadArchiveCases()
{
    const QString failure = "<br>Failed to extract the profiles.<br>Reason: %1.\n%2 (%3)";
    const QString unread = QStringLiteral("Failed to read the archive: {archive}");
    return {FailedReadOfIncompleteSetCase{"ReadAccessDenied", "ReadFile@ProfileArchive.zip", "5",
                                          failure.arg(unread, "Access is denied.", "5"), true, true, false},
            FailedReadOfIncompleteSetCase{
                "ReadDeviceError", "ReadFile@ProfileArchive.zip", "1117",
                failure.arg(unread, "The request could not be performed because of an I/O device error.", "1117"), true,
                true, false},
            FailedReadOfIncompleteSetCase{"OpenAccessDenied", "CreateFileW@ProfileArchive.zip", "5",
                                          failure.arg("cannot open zip file", "Access is denied.", "5"), true, true,
                                          false}};
}

INSTANTIATE_TEST_SUITE_P(Cases, IncompleteSetRestorationWithUnreadArchive, testing::ValuesIn(UnreadArchiveCases()),
                         NameOf);

// The advanced-colour default cannot be read all along, and the panel information says the panel has
// no HDR: the restoration sets no advanced-colour default, so it goes through as it would otherwise,
// the "Default" profile applied and marked, the advanced-colour state as it was.
TEST(RestorationWithUnreadAdvancedColorDefault, OfAPanelWithoutHdrGoesThrough)
{
    QTemporaryDir files;
    const QString archive = MakeArchive(files.filePath("archive.zip"), ArchiveOptions());
    RestorationOutcome outcome({"--archive", Identity + "=" + archive});
    ASSERT_TRUE(outcome.Start()) << outcome.program->ErrorOutput();
    const QJsonObject advancedColorBefore = ColourState()["displayAssociations"].toObject();
    outcome.Restore([] { ASSERT_EQ(RunWinsim({"fail", "ColorProfileGetDisplayDefault", "0x80070005"}).exitCode, 0); });
    const QString applied = SdrDefault + "KVL_4A1C_Default.icm";
    EXPECT_TRUE(WaitUntil([&outcome, &applied] { return outcome.machine.Events("colour-default").contains(applied); }))
        << outcome.machine.MainLog().right(3000);
    EXPECT_EQ(outcome.CheckedOnceThey({"Default"}), QStringList{"Default"});
    ASSERT_EQ(RunWinsim({"fail", "ColorProfileGetDisplayDefault", "0"}).exitCode, 0);
    EXPECT_EQ(outcome.Quit(), 0);
    EXPECT_EQ(outcome.machine.Events("colour-default"),
              (QStringList{SdrDefault + "sRGB Color Space Profile.icm", applied}));
    EXPECT_EQ(outcome.machine.Events("message-box"), QStringList());
    EXPECT_EQ(outcome.machine.Events("colour-display-default"), QStringList());
    EXPECT_EQ(ColourState()["displayAssociations"].toObject(), advancedColorBefore);
}

// The native HDR profile's white luminance in the archive, whether the generic profile takes its
// place, and whether the server holds an HDR10 archive too (Quillon uploads none).
struct HdrCase {
    const char* name;
    QString luminance;
    bool replaced;
    bool hdr10Archive;
};

void PrintTo(const HdrCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class HdrRestoration : public testing::TestWithParam<HdrCase> {};

// An HDR-capable panel whose set and HDR10 profile were installed a while ago: the set comes back
// from the server and the road ends as the SDR one does, the "Default" profile applied and marked,
// the native HDR profile the advanced-colour default.
TEST_P(HdrRestoration, EndsWithTheDefaultProfileAppliedAndMarked)
{
    const HdrCase& c = GetParam();
    QTemporaryDir files;
    FactorySet set;
    set.makerArguments = {"--hdr"};
    set.hdr10Profiles = {"Korvel_HDR10"};
    const QString sdr = MakeArchive(files.filePath("sdr.zip"),
                                    ArchiveOptions() + QStringList{"--hdr", "--luminance", "Native=" + c.luminance});
    QStringList archives{"--archive", Identity + "=" + sdr};
    if (c.hdr10Archive) {
        archives << "--archive"
                 << Identity + "_HDR=" +
                        MakeArchive(files.filePath("hdr10.zip"), {"--format", set.format, "--profiles", "Korvel_HDR10",
                                                                  "--hdr10", "--brightness", "60"});
    }
    RestorationOutcome outcome(archives, set);
    const QString colourDirectory = WinSim::MapWindowsPath("C:/Windows/System32/spool/drivers/color");
    Shell(colourDirectory, "touch -d '-10 min' KVL_4A1C_*.icm");
    ASSERT_TRUE(outcome.Start()) << outcome.program->ErrorOutput();

    outcome.Restore();
    const QString nativeHdr = QStringLiteral("KVL_4A1C_Native_HDR.icm");
    const QString applied = "colour-default " + SdrDefault + "KVL_4A1C_Default.icm";
    const QString advanced = "colour-display-default 0:58123:0 EXTENDED_DISPLAY_COLOR_MODE " + nativeHdr;
    QStringList road{"colour-default " + SdrDefault + "sRGB Color Space Profile.icm", applied, advanced};
    if (c.hdr10Archive) {
        road << applied;  // the HDR10 road's end
    }
    const auto colourRoad = [&outcome] {
        QStringList events;
        for (const QString& event : outcome.machine.Events("colour-default")) {
            events << "colour-default " + event;
        }
        for (const QString& event : outcome.machine.Events("colour-display-default")) {
            events << "colour-display-default " + event;
        }
        return events;
    };
    ASSERT_TRUE(WaitUntil([&] { return colourRoad().size() >= road.size(); })) << outcome.machine.MainLog().right(3000);
    EXPECT_EQ(outcome.CheckedOnceThey({"Default"}), QStringList{"Default"});
    const QJsonObject colour = ColourState();
    EXPECT_EQ(colour["displayAssociations"]["currentUser"]["0:58123:0"]["defaults"]["EXTENDED_DISPLAY_COLOR_MODE"]
                  .toString(),
              nativeHdr);
    EXPECT_EQ(outcome.Quit(), 0);

    // In the journal's order, once the program has ended.
    QStringList events;
    for (const QString& line : WinSim::ReadJournal()) {
        const QString event = line.section(' ', 2);
        if (event.startsWith("colour-default ") || event.startsWith("colour-display-default ")) {
            events << event;
        }
    }
    EXPECT_EQ(events.mid(events.lastIndexOf("colour-default " + SdrDefault + Picked) + 1), road);
    EXPECT_EQ(outcome.machine.Events("message-box"), QStringList());

    // A native HDR profile under 550 cd/m² is replaced by the generic one; at 550 the archive's native
    // profile stays (the installed "Native" profile itself gets the Default profile's colorants).
    const QString generic = files.filePath("generic.icm");
    WriteFile(generic, ReadFile(ProfileCorrection::GenericNativeHdrResource));
    Shell(files.path(), "unzip -q sdr.zip KVL_4A1C_Native.icm");
    const QList<QList<double>> native = TransiccPrimariesAndWhite(files.filePath("KVL_4A1C_Native.icm"));
    ASSERT_NE(native, TransiccPrimariesAndWhite(generic));
    EXPECT_EQ(TransiccPrimariesAndWhite(colourDirectory + "/" + nativeHdr),
              c.replaced ? TransiccPrimariesAndWhite(generic) : native);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HdrRestoration,
    testing::Values(HdrCase{"DimNativeProfileIsReplaced", "549.9", true, true},
                    HdrCase{"NativeProfileAt550StaysWithoutHdr10Archive", "550", false, false}),
    [](const testing::TestParamInfo<HdrCase>& info) { return std::string(info.param.name); });

}  // namespace

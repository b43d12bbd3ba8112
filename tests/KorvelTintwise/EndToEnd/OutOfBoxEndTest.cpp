// What the running tray program does when the out-of-box wait has ended: the detector reports it a
// second time shortly after a start whose wait is over, and the program then corrects the installed
// profiles' tags (installing them once) and checks for updates through Vesperon.
#include "WindowsStandIn/Machine.h"
#include "tests/KorvelTintwise/TintwiseFixtures.h"
#include "tests/fixtures/ProfileServer.h"
#include "tests/fixtures/TrayMachine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace TestSupport;

namespace {

const QString Feed = QStringLiteral("/downloads/autoupdate/KorvelTintwise/Vantrel/KorvelTintwise_win64_appcast.xml");

// The detector's second report comes 5 s (scaled) after the start.
constexpr qint64 DetectorStepMs = 5000;

class OutOfBoxEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.Ready());
        // The detector's report comes 5 s (scaled) after the start; one due before the start-up
        // has connected to it is lost.
        ScaleProgramWaitsWithLoad();
    }

    // Starts the program and waits for its two start-up update checks: the start's and the
    // out-of-box slot's.
    std::unique_ptr<TrayProgram> StartAndWaitForTheSlot()
    {
        machine.MarkJournal();
        auto program = std::make_unique<TrayProgram>(desktop, machine);
        EXPECT_FALSE(program->WaitForTrayMenu().isEmpty()) << program->ErrorOutput();
        EXPECT_EQ(machine.WaitForEvents("vesperon-check", 2, Patience(ProgramPatienceMs, DetectorStepMs)),
                  QStringList({"0", "0"}));
        return program;
    }

    void Quit(TrayProgram& program)
    {
        ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
        EXPECT_EQ(program.WaitForExit(), 0);
    }

    TrayMachine machine;
    TrayDesktop desktop;
};

// The generated set's descriptions do not hold the panel identity: they are corrected and the set
// installed once; the next start finds nothing to do.
TEST_F(OutOfBoxEndTest, CorrectsOnceAndChecksForUpdates)
{
    {
        const std::unique_ptr<TrayProgram> program = StartAndWaitForTheSlot();
        const QStringList initialized = machine.Events("vesperon-initialize");
        ASSERT_EQ(initialized.size(), 1);
        EXPECT_TRUE(initialized.first().endsWith(Feed + " 0")) << initialized.first();
        const QStringList runs = machine.Events("run-elevated");
        ASSERT_EQ(runs.size(), 1);
        EXPECT_EQ(runs.first().count("--replace-profile"), FactorySet().profiles.size()) << runs.first();
        // The corrected files keep their associations and defaults: nothing is uninstalled.
        EXPECT_EQ(machine.Events("colour-uninstall"), QStringList());

        ASSERT_EQ(User({"trigger", "Preferences..."}).exitCode, 0);
        ASSERT_EQ(User({"click", "About_Button"}).exitCode, 0);
        ASSERT_EQ(User({"click", "CheckForUpdates_AboutPage_PushButton"}).exitCode, 0);
        EXPECT_EQ(machine.WaitForEvents("vesperon-check", 3), QStringList({"0", "0", "1"}));
        EXPECT_EQ(machine.Events("vesperon-initialize").size(), 1);
        Quit(*program);
    }
    const QString colour = ColourState()["colorDirectory"].toString();
    for (const QString& key : FactorySet().profiles) {
        EXPECT_EQ(TintwiseTest::ProfileDescription(colour + "/KVL_4A1C_" + key + ".icm"), "KVL4A1C_" + key);
    }

    Quit(*StartAndWaitForTheSlot());
    EXPECT_TRUE(machine.Events("run-elevated").isEmpty());
    EXPECT_TRUE(machine.MainLog().contains("CorrectTagsForAllProfiles() failed or not required"));
}

// A set whose descriptions name the panel, installed an hour before: the correction replaces only the
// profiles whose colorants it corrects. The set stays one set (its files keep one time), so the next
// pick applies its profile and asks nothing.
TEST(OutOfBoxPartialCorrectionTest, KeepsTheSetWhole)
{
    FactorySet set;
    set.makerArguments = {"--panel-id", "KVL4A1C"};
    TrayMachine machine(set);
    const TrayDesktop desktop;
    ASSERT_TRUE(desktop.Ready());
    ScaleProgramWaitsWithLoad();
    const QDir colour(ColourState()["colorDirectory"].toString());
    for (const QString& name : colour.entryList({"KVL_4A1C_*.icm"}, QDir::Files)) {
        QFile file(colour.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << name;
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    machine.MarkJournal();
    TrayProgram program(desktop, machine);
    ASSERT_FALSE(program.WaitForTrayMenu().isEmpty()) << program.ErrorOutput();
    ASSERT_EQ(machine.WaitForEvents("vesperon-check", 2, Patience(ProgramPatienceMs, DetectorStepMs)),
              QStringList({"0", "0"}));
    const ProcessResult picked = User({"trigger", "--timeout", "60000", "sRGB"});
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    // The pick's outcome: its profile applied, or a box.
    ASSERT_TRUE(WaitUntil([&] {
        return !machine.Events("message-box-shown").isEmpty() ||
               FindEvent(machine.JournalSinceMark(), "colour-default", 0, "KVL_4A1C_sRGB.icm") >= 0;
    })) << machine.MainLog().right(3000);
    ASSERT_EQ(machine.Events("message-box-shown"), QStringList());
    EXPECT_EQ(program.WaitForChecked({"sRGB"}), QStringList{"sRGB"});
    ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    EXPECT_EQ(program.WaitForExit(), 0);

    // In order: the correction of some of the set, then the pick applied; no box.
    const QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype corrected = FindEvent(events, "run-elevated", 0, "--replace-profile");
    ASSERT_GE(corrected, 0) << machine.MainLog().right(3000);
    const qsizetype replaced = events[corrected].details.count("--replace-profile");
    EXPECT_GE(replaced, 1);
    EXPECT_LT(replaced, set.profiles.size()) << events[corrected].details;
    EXPECT_GT(FindEvent(events, "colour-default", corrected, "KVL_4A1C_sRGB.icm"), corrected);
}

TEST_F(OutOfBoxEndTest, FailedUpdateCheckerInitialisationIsLoggedAndTheChecksAreMade)
{
    ASSERT_EQ(RunWinsim({"fail", "VesperonInitialize", "1460"}).exitCode, 0);
    Quit(*StartAndWaitForTheSlot());
    const QStringList initialized = machine.Events("vesperon-initialize");
    ASSERT_EQ(initialized.size(), 1);
    EXPECT_TRUE(initialized.first().endsWith(" 1460")) << initialized.first();
    EXPECT_TRUE(machine.MainLog().contains("WARN MainWindow <> - Failed to initialize Vesperon. Status: 1460"))
        << machine.MainLog().right(3000);
}

// --- The end of the out-of-box wait after a start that did not complete ---------------------------

// A model without a profiles filter, whose machine has the factory set, a profile of no factory set
// named "Native_Old" (it carries no brightness mark), and no panel values. Start-up rebuilds the
// values from the installed files, so they name that profile: the profile data cannot be built, the
// set does not count as whole, start-up asks to restore it and ends there, incomplete. What it put
// off is done once its road has run: the end of the out-of-box wait brings the slot's correction,
// update check and device-id registration, and a display change's alignment is acted on.
struct UnfinishedStartCase {
    const char* name;
    // What the user does about the restoration question; returns once its outcome is known.
    std::function<void(TrayMachine&)> answer;
};

void PrintTo(const UnfinishedStartCase& item, std::ostream* stream)
{
    *stream << item.name;
}

const QString UnfinishedStartModel = QStringLiteral("21KV0099US");

const UnfinishedStartCase UnfinishedStartCases[] = {
    // Restored from the server: the set's own panel values replace the rebuilt ones.
    {"Restored",
     [](TrayMachine& machine) {
         ASSERT_EQ(User({"answer", "Yes"}).exitCode, 0);
         ASSERT_TRUE(machine.WaitForLogged("Customized ICC profiles for your display are restored successfully."))
             << machine.MainLog().right(3000);
         ASSERT_TRUE(machine.WaitForLogged("Failed to restore HDR10 profiles")) << machine.MainLog().right(3000);
     }},
    // Another program writes the set's panel values (without the display device id) while the question
    // is open: the answer finds the set whole and restores nothing.
    {"PanelValuesWrittenMeanwhile",
     [](TrayMachine& machine) {
         ASSERT_EQ(machine.WaitForEvents("message-box-shown", 1).size(), 1) << machine.MainLog().right(3000);
         TrayMachine::WritePanelValues(FactorySet(), QString());
         const ProcessResult removed =
             RunWinsim({"run", "--elevated", "--", BinaryPath("Tessaly"), "--set-registry-path",
                        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Inc\\Korvel Tintwise\\PanelInfo",
                        "--remove-registry-key", "DisplayDeviceId"});
         ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
         ASSERT_EQ(User({"answer", "No"}).exitCode, 0);
         ASSERT_TRUE(machine.WaitForLogged("nothing is to restore")) << machine.MainLog().right(3000);
     }},
};

class UnfinishedStartTest : public testing::TestWithParam<UnfinishedStartCase> {};

TEST_P(UnfinishedStartTest, OutOfBoxEndAndAlignmentAreHandled)
{
    FactorySet set;
    set.panelValues = false;
    set.notInstalled = set.profiles;
    TrayMachine machine(set);
    const QDir folder(machine.SetFolder());
    QStringList paths;
    for (const QString& key : set.profiles) {
        paths << folder.filePath(QString(set.format).replace("{ProfileName}", key));
    }
    paths << folder.filePath("KVL_4A1C_Native_Old.icm");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/share/color/icc/colord/sRGB.icc"), paths.last()));
    TrayMachine::Install(paths);
    WinSim::SetDescriptionValue(QStringLiteral("bios.model"), UnfinishedStartModel);
    // The out-of-box wait ends when the test sends its end.
    WinSim::SetDescriptionValue(QStringLiteral("oobe.completed"), false);
    QTemporaryDir files;
    ProfileServer server({"--archive", "1S" + UnfinishedStartModel + "PF4KVQ7T=" + MakeServedArchive(files.path())});
    ASSERT_TRUE(server.Started());
    server.ConfigureMachine();
    const TrayDesktop desktop;
    ASSERT_TRUE(desktop.Ready());
    machine.MarkJournal();
    TrayProgram program(desktop, machine);
    GetParam().answer(machine);
    if (HasFatalFailure()) {
        return;
    }

    ASSERT_EQ(RunWinsim({"event", "oobe-complete"}).exitCode, 0);
    // The detector reports the end twice: each report the slot handles checks once.
    const QStringList checks = machine.WaitForEvents("vesperon-check", 1);
    ASSERT_FALSE(checks.isEmpty()) << machine.MainLog().right(3000);
    EXPECT_EQ(checks.first(), "0");
    const QString handled = QStringLiteral("Current Active Profile ");
    const int changes = int(machine.MainLog().count(handled));
    const qsizetype logged = machine.MainLog().size();
    ASSERT_EQ(RunWinsim({"event", "display-change"}).exitCode, 0);
    // The alignment comes at once, the change itself after the filter's 2 s.
    ASSERT_TRUE(machine.WaitForLogged(handled, changes + 1)) << machine.MainLog().right(3000);
    const QString after = machine.MainLog().mid(logged);
    const qsizetype aligned = after.indexOf("DDS alignment options are hidden");
    EXPECT_GE(aligned, 0) << after.toStdString();
    EXPECT_LT(aligned, after.indexOf(handled)) << after.toStdString();
    EXPECT_FALSE(machine.MainLog().contains("alignProfiles signal was ignored"));
    ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    EXPECT_EQ(program.WaitForExit(), 0);

    // In order: the question answered, the out-of-box slot's update check, then the device id
    // registered with the panel values that lack it.
    const QList<JournalEvent> events = machine.JournalSinceMark();
    const qsizetype answered = FindEvent(events, "message-box", 0, "icon=question");
    ASSERT_GE(answered, 0);
    const qsizetype checked = FindEvent(events, "vesperon-check", answered);
    EXPECT_GT(checked, answered);
    if (QByteArray(GetParam().name) == "PanelValuesWrittenMeanwhile") {
        EXPECT_GT(FindEvent(events, "registry-set", checked, "DisplayDeviceId="), checked);
    }
    EXPECT_EQ(machine.Events("message-box").size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfinishedStartTest, testing::ValuesIn(UnfinishedStartCases),
                         [](const testing::TestParamInfo<UnfinishedStartCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

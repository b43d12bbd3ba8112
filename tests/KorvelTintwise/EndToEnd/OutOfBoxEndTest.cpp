// What the running tray program does when the out-of-box wait has ended: the detector reports it a
// second time shortly after a start whose wait is over, and the program then corrects the installed
// profiles' tags (installing them once) and checks for updates through Vesperon.
#include "WindowsStandIn/Machine.h"
#include "tests/KorvelTintwise/TintwiseFixtures.h"
#include "tests/fixtures/TrayMachine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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

}  // namespace

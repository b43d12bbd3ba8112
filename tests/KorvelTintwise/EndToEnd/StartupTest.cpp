// The tray program's start-up, run for real: on a machine with the generated factory set, under an
// Xvfb of its own with trayer as tray host (or without one), driven by the simulated user. One
// table of cases: what the machine holds, what the user answers, the exit code, the boxes shown,
// the journal and the logs.
#include "Common/Profile/ProfileHelper.h"
#include "WindowsStandIn/Machine.h"
#include "tests/KorvelTintwise/GuiTestSupport.h"
#include "tests/fixtures/TrayMachine.h"

#include <QDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace TestSupport;

namespace {

// Runs the tray program's real start-up as a parameterized gtest, one run per StartCase. For each
// case the test builds a FactorySet and lets `set` alter it, then builds a TrayMachine and lets
// `prepare` alter that. It queues the user's answers, starts the program on a TrayDesktop and lets
// `act` drive it. EndsAsExpected then checks the exit code, the message-box events in order,
// required and forbidden journal events, and texts in the main and start-up logs. A separate
// locale test checks that Qt's own button texts follow a German locale while the program's texts
// stay English.
const QString Panel = QStringLiteral("KVL_4A1C_");
// WaitForMenu compares this list whole and in order, so adding, removing or reordering a factory
// entry fails every case that uses it.
const QStringList FactoryMenu{"Korvel Tintwise", "Quick Selection", "Adobe RGB", "DCI-P3", "sRGB", "Default",
                              "Not calibrated", "Preferences...", "Quit"};

// A box the journal shows: its icon and a part of its text.
struct Box {
    // The word that follows "icon=" in a message-box event, such as "critical" or "question". It
    // is matched at the very start of the event, together with the title.
    QString icon;
    // May appear anywhere in the event, so a short distinctive fragment is enough.
    QString text;
};

// A journal event and a part of its details.
struct Event {
    // The event kind passed to machine.Events.
    QString name;
    // Matched with QStringList::filter, so any event of that kind containing it passes. An empty
    // part, as in {"power-unregister", ""}, only requires that such an event exists.
    QString part;
};

// Every field except the name has a default: an unchanged set and machine, a tray host, no
// answers, exit 0 and no boxes. Because box counts are compared exactly, leaving `boxes` empty
// means no box may be shown at all.
struct StartCase {
    const char* name;
    // Runs on the FactorySet before the TrayMachine is built from it.
    std::function<void(FactorySet&)> set = [](FactorySet&) {};
    // Passed to the TrayMachine constructor. The cases that set it false also call SetWaitScale(1)
    // in `prepare`.
    bool outOfBoxWaitOver = true;
    // Changes the machine after the set is installed, before the start.
    std::function<void(TrayMachine&)> prepare = [](TrayMachine&) {};
    // False starts the desktop without a tray host; NoTrayHostEndsWith1 then expects exit 1.
    bool trayHost = true;
    QStringList arguments = {};
    // Queued before the start, in order.
    QStringList answers = {};
    // What the user does while the program runs; by default the menu is checked and Quit chosen.
    std::function<void(TrayMachine&, const TrayDesktop&, TrayProgram&)> act = {};
    int exitCode = 0;
    // Compared with the message-box events by count and by position, so order matters.
    QList<Box> boxes = {};
    // Journal events that must be there, and events that must not.
    QList<Event> journal = {};
    // Event kinds of which no event may appear.
    QStringList notJournalled = {};
    // Texts of the main and start-up logs, and texts they must not hold.
    QStringList logged = {};
    QStringList notLogged = {};
    // The start-up log ends with the separator line of a closed log.
    bool initLogClosed = true;
};

// gtest finds this by argument-dependent lookup in the same anonymous namespace as StartCase.
// Failure messages then show the case name instead of the struct's raw bytes.
void PrintTo(const StartCase& start, std::ostream* stream)
{
    *stream << start.name;
}

void SetWaitScale(int scale)
{
    // Writes the value into the simulator's machine description. Cases that keep the out-of-box
    // wait running set it to 1.
    WinSim::SetDescriptionValue(QStringLiteral("time.waitScale"), scale);
}

// Waits until the tray menu's entries are `texts`, nothing checked; whether they came.
bool WaitForMenu(TrayProgram& program, const QStringList& texts)
{
    // WaitForView returns an empty object when no view matched, hence the negation. Both
    // conditions must hold in the same view, so a menu with an entry checked does not count.
    return !program
                .WaitForView([&texts](const QJsonObject& shown) {
                    return MenuTexts(TrayMenuOf(shown)) == texts && CheckedTexts(TrayMenuOf(shown)).isEmpty();
                })
                .isEmpty();
}

// The default user: the factory menu shows with nothing checked, then Quit.
void CheckMenuAndQuit(TrayMachine&, const TrayDesktop&, TrayProgram& program)
{
    EXPECT_TRUE(WaitForMenu(program, FactoryMenu)) << program.ErrorOutput();
    // This exit code belongs to the simulated user's command, not to the tray program; the
    // program's own exit code is checked later by WaitForExit.
    EXPECT_EQ(User({"trigger", "Quit"}).exitCode, 0);
}

// A second start while the first runs: it ends with 0 and the first reacts.
void StartAgain(const TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& first, const QStringList& arguments)
{
    // A failed ASSERT here returns only from StartAgain, not from the calling lambda. Without a
    // tray menu the second start is skipped, but the caller's later steps still run.
    ASSERT_FALSE(first.WaitForTrayMenu().isEmpty()) << first.ErrorOutput();
    // Uses the same desktop and machine as the first start, so both processes see one session.
    TrayProgram second(desktop, machine, arguments);
    EXPECT_EQ(second.WaitForExit(), 0);
    // By this point the user's registry key must hold this OOBE value; the test reads it back
    // through winsim.
    EXPECT_EQ(RunWinsim({"reg", "get", "HKCU\\Software\\Korvel Inc\\Korvel Tintwise", "OOBE"}).out.trimmed(),
              QStringLiteral("user_ended_oobe"));
}

// The advanced-colour associations and defaults of the internal display's adapter.
QJsonObject AdvancedColourState()
{
    // Reads the simulator's current colour state once per call.
    const QJsonObject colour = ColourState();
    const QJsonObject users = colour["displayAssociations"]["currentUser"].toObject();
    // QJsonObject keeps its keys sorted, so this takes the first association by key order. With
    // none present it returns an empty object, and every lookup on that object comes back empty.
    return users.isEmpty() ? QJsonObject() : users.begin()->toObject();
}

// Each entry becomes its own test, named by its `name` through the generator passed to
// INSTANTIATE_TEST_SUITE_P.
const StartCase Cases[] = {
    {.name = "StartShowsTheMenuAndQuits",
     .act = CheckMenuAndQuit,
     .journal = {{"power-register", "BA3E0F4D-B817-4094-A2D1-D56379E6A0F3"}, {"power-unregister", ""}},
     .logged = {"INFO: Timer single shot called.", "Korvel Tintwise has started."}},
    {.name = "SecondStartWithGuiShowsThePreferences",
     .act =
         [](TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& program) {
             // The second start asks for the GUI, so the first start is expected to bring up the
             // preferences dialog and journal a find-window lookup.
             StartAgain(machine, desktop, program, {"--withGUI"});
             EXPECT_FALSE(program
                              .WaitForView([](const QJsonObject& shown) {
                                  return ShowsWindow(shown, "PreferencesDialog");
                              })
                              .isEmpty());
             EXPECT_EQ(User({"trigger", "Quit"}).exitCode, 0);
         },
     .journal = {{"find-window", "class=null title=\"Korvel Tintwise\""}},
     .logged = {"Show GUI on the screen since the new runtime attempt requested it."}},
    {.name = "SecondStartWithoutGuiShowsTheNotice",
     .act =
         [](TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& program) {
             StartAgain(machine, desktop, program, {});
             // What is shown is read once the first start has handled the second.
             EXPECT_TRUE(WaitUntil([&machine] {
                 // WaitUntil polls the main log until the first start reports the notice, so the
                 // view read below comes after the second start has been handled.
                 return machine.MainLog().contains("Notification message about new runtime attempt occurrence shown.");
             }));
             EXPECT_FALSE(
                 ShowsWindow(program.WaitForView([](const QJsonObject&) { return true; }), "PreferencesDialog"));
             EXPECT_EQ(User({"trigger", "Quit"}).exitCode, 0);
         },
     .notJournalled = {"find-window"},
     .logged = {"Korvel Tintwise is already running."}},
    {.name = "NoTrayHostEndsWith1",
     .trayHost = false,
     .answers = {"Ok"},
     .exitCode = 1,
     .boxes = {{"critical", "System tray not detected."}},
     .logged = {"INFO: QEN log successfully initialized.\n"},
     .notLogged = {"System tray availability checked."}},
    {.name = "ClosedLidEndsWith0",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "lid", "closed"}).exitCode, 0); },
     .answers = {"Ok"},
     .boxes = {{"information", "The lid must be opened to apply color profiles"}},
     .logged = {"ERROR: Laptop lid detected as closed.", "[Details: Internal panel is not available.]"}},
    {.name = "ClosedLidDuringTheOutOfBoxWaitShowsNoBox",
     .outOfBoxWaitOver = false,
     .prepare =
         [](TrayMachine&) {
             SetWaitScale(1);
             // The lid is closed while the out-of-box wait still runs. The case then expects the
             // lid error in the log but no box at all.
             ASSERT_EQ(RunWinsim({"set", "lid", "closed"}).exitCode, 0);
         },
     .logged = {"ERROR: Laptop lid detected as closed."}},
    {.name = "UnwritableStartupLogEndsWith0",
     .prepare = [](TrayMachine& machine) { ASSERT_TRUE(QDir().mkpath(machine.LogFolder() + "/Init.log")); },
     .answers = {"Ok"},
     .boxes = {{"critical", "Unexpected error occurred:<br>Failure to open initialization log file."}},
     .initLogClosed = false},
    {.name = "NoInternalPanelEndsWith0",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "displays.0.outputTechnology", "10"}).exitCode, 0); },
     .answers = {"Ok"},
     .boxes = {{"information", "internal display is not available"}},
     .logged = {"ERROR: Unexpected error occurred: Korvel Tintwise is currently disabled"}},
    {.name = "CloneEndsWith1",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "topology", "clone"}).exitCode, 0); },
     .answers = {"Ok"},
     .exitCode = 1,
     .boxes = {{"critical", "cannot be started when internal display is turned off or displays are in clone"}},
     .logged = {"Application will shutdown."}},
    {.name = "CloneExtendedBeforeTheAnswerGoesOn",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "topology", "clone"}).exitCode, 0); },
     .act =
         [](TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& program) {
             // Waits until a box is actually open before switching to extend, so the topology
             // changes while the program is waiting for an answer.
             ASSERT_FALSE(program.WaitForView(ShowsMessageBox).isEmpty()) << program.ErrorOutput();
             ASSERT_EQ(RunWinsim({"set", "topology", "extend"}).exitCode, 0);
             // Answering Ok after the switch lets start-up continue. The case then expects exit 0
             // with only the one critical box.
             ASSERT_EQ(User({"answer", "Ok"}).exitCode, 0);
             CheckMenuAndQuit(machine, desktop, program);
         },
     .boxes = {{"critical", "cannot be started when internal display is turned off"}}},
    {.name = "CalibrationOffYesSwitchesItOn",
     .set = [](FactorySet& set) { set.calibrationManagement = false; },
     .answers = {"Yes"},
     .act =
         [](TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& program) {
             CheckMenuAndQuit(machine, desktop, program);
             // After the Yes, calibration management must be on in the colour state, turned on
             // through the run-elevated call the journal must show.
             EXPECT_TRUE(ColourState()["calibrationManagement"].toBool());
         },
     .boxes = {{"question", "The Windows display calibration is disabled on your system."}},
     .journal = {{"run-elevated", "--color-calibration"}}},
    {.name = "CalibrationOffNoEndsWith1",
     .set = [](FactorySet& set) { set.calibrationManagement = false; },
     .answers = {"No", "Ok"},
     .exitCode = 1,
     .boxes = {{"question", "The Windows display calibration is disabled"},
               {"critical", "Korvel Tintwise cannot work if Windows display calibration is disabled."}},
     .notJournalled = {"run-elevated"}},
    {.name = "MissingSetNoEndsWith1",
     .set = [](FactorySet& set) { set.notInstalled = {"sRGB"}; },
     .outOfBoxWaitOver = false,
     .prepare = [](TrayMachine&) { SetWaitScale(1); },
     .answers = {"No", "Ok"},
     .exitCode = 1,
     .boxes = {{"question", "The ICC profiles customized for your display are missing from your system."},
               {"critical", "cannot work without the ICC profiles customized for your display."}}},
    {.name = "MissingSetNoAsksAboutTheLogonTask",
     .set = [](FactorySet& set) { set.notInstalled = {"sRGB"}; },
     .outOfBoxWaitOver = false,
     .prepare =
         [](TrayMachine&) {
             SetWaitScale(1);
             // Enables the logon task first, so that after No and Ok a third box asks about it.
             // The Yes answer then leads to the SchTasks /Delete journal event.
             ASSERT_EQ(Run(BinaryPath("logontask"), {"enable"}).exitCode, 0);
         },
     .answers = {"No", "Ok", "Yes"},
     .exitCode = 1,
     .boxes = {{"question", "missing from your system"},
               {"critical", "cannot work without the ICC profiles"},
               {"question", "Would you like to disable \\\"Run on computer startup\\\" option"}},
     .journal = {{"run-elevated", "SchTasks /Delete"}}},
    {.name = "MissingSetWithHdrOnEndsWith1",
     .set = [](FactorySet& set) { set.notInstalled = {"sRGB"}; },
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "displays.0.hdr.enabled", "true"}).exitCode, 0); },
     .answers = {"Ok"},
     .exitCode = 1,
     .boxes = {{"critical", "HDR is turned on and ICC profiles customized for your display are missing"}}},
    {.name = "StartAtLogonWithMissingSetIsSilent",
     .set = [](FactorySet& set) { set.notInstalled = {"sRGB"}; },
     .outOfBoxWaitOver = false,
     .prepare = [](TrayMachine&) { SetWaitScale(1); },
     .arguments = {"--no-tray-notification-on-startup"},
     .act =
         [](TrayMachine&, const TrayDesktop&, TrayProgram& program) {
             // With sRGB missing and start-up notifications turned off, the menu shows no profile
             // entries. No box may be shown and "has started." may not be logged.
             EXPECT_TRUE(WaitForMenu(program, {"Korvel Tintwise", "Quick Selection", "Preferences...", "Quit"}))
                 << program.ErrorOutput();
             EXPECT_EQ(User({"trigger", "Quit"}).exitCode, 0);
         },
     .notLogged = {"has started."}},
    {.name = "AdvancedColourBefore24H2ActivatesAndChecksTheDefault",
     .prepare =
         [](TrayMachine&) {
             SetDisplayVersion23H2();
             // Sets AdvancedColorEnabled to 1 under the internal display's monitor data store key,
             // on a machine reporting 23H2.
             ASSERT_EQ(RunWinsim({"reg", "set", "--type", "REG_DWORD",
                                  "HKLM\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers\\MonitorDataStore\\"
                                  "KVL4A1C0_0C_07E6_3B",
                                  "AdvancedColorEnabled", "1"})
                           .exitCode,
                       0);
         },
     .act =
         [](TrayMachine& machine, const TrayDesktop&, TrayProgram& program) {
             // WaitForChecked returns the checked entries once they match, so a mismatch prints
             // what was actually checked.
             EXPECT_EQ(program.WaitForChecked({"Default"}), QStringList({"Default"})) << program.ErrorOutput();
             // Exactly one default-setting event is expected; a second one would mean the default
             // was applied twice.
             ASSERT_EQ(machine.WaitForEvents("colour-display-default", 1).size(), 1);
             const QJsonObject state = AdvancedColourState();
             // The expected value is Panel + "Default.icm", that is "KVL_4A1C_Default.icm", the
             // same name the journal entry of this case expects.
             EXPECT_EQ(state["defaults"]["EXTENDED_DISPLAY_COLOR_MODE"].toString(), Panel + "Default.icm")
                 << RunWinsim({"colour"}).out;
             EXPECT_EQ(User({"trigger", "Quit"}).exitCode, 0);
         },
     .journal = {{"colour-display-default", "EXTENDED_DISPLAY_COLOR_MODE KVL_4A1C_Default.icm"}},
     .logged = {"IsAdvancedProfileActivated:1", "Profile with index 3 marked as active."}},
    {.name = "AutomaticColourManagementLosesTheDefaultsAdvancedAssociation",
     .prepare =
         [](TrayMachine&) {
             // Associates the Default profile before the start with the helper's second argument
             // set to true. The next line checks that exactly one advanced-colour association
             // exists, so the later empty list shows the program removed it.
             Korvel::DisplayCalibration::Common::Profile::ProfileHelper().ActivateProfile(Panel + "Default.icm", true);
             ASSERT_EQ(AdvancedColourState()["advancedColorProfiles"].toArray().size(), 1);
         },
     .act =
         [](TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& program) {
             CheckMenuAndQuit(machine, desktop, program);
             EXPECT_TRUE(AdvancedColourState()["advancedColorProfiles"].toArray().isEmpty());
         },
     .journal = {{"colour-display-disassociate", "advancedColorProfiles KVL_4A1C_Default.icm"}},
     .logged = {"Is ACM supported: 1"}},
    // Without a hardware adapter the association cannot be removed: start-up logs that and ends, and
    // the program runs on (a pick made after start-up applies).
    {.name = "SoftwareAdaptersOnlyLogTheFailedDisassociationAndRunOn",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "adapters.0.software", "true"}).exitCode, 0); },
     .act =
         [](TrayMachine& machine, const TrayDesktop&, TrayProgram& program) {
             // Shows the last 3000 characters of the main log on failure, since the message is
             // long and the log may be large.
             ASSERT_TRUE(machine.WaitForLogged(
                 "ERROR MainWindow <> - MainWindow : Failed to disassociate KVL_4A1C_Default.icmerror : "))
                 << machine.MainLog().right(3000).toStdString();
             EXPECT_TRUE(WaitForMenu(program, FactoryMenu)) << program.ErrorOutput();
             // Counts the default events already there, so the wait below looks only for the one
             // caused by picking sRGB. For example, with 2 events so far, the wait is for a third.
             const int applied = int(machine.Events("colour-default").size());
             ASSERT_EQ(User({"trigger", "sRGB"}).exitCode, 0);
             const QStringList defaults = machine.WaitForEvents("colour-default", applied + 1);
             ASSERT_EQ(defaults.size(), applied + 1);
             // The newest default event must name the sRGB profile, showing that a pick made after
             // the failed start-up still applies.
             EXPECT_TRUE(defaults.last().endsWith("KVL_4A1C_sRGB.icm")) << defaults.last();
             EXPECT_EQ(program.WaitForChecked({"sRGB"}), QStringList{"sRGB"});
             EXPECT_EQ(User({"trigger", "Quit"}).exitCode, 0);
         },
     .notJournalled = {"colour-display-disassociate"}},
    {.name = "MissingPanelValuesAreWrittenOnce",
     .set =
         [](FactorySet& set) {
             set.panelValues = false;
             // With both missing, the first run must write them through exactly one run-elevated
             // call.
             set.deviceId = false;
         },
     .act =
         [](TrayMachine& machine, const TrayDesktop& desktop, TrayProgram& program) {
             CheckMenuAndQuit(machine, desktop, program);
             // The first program must have exited before the second starts on the same machine.
             // The outer test waits on this program again afterwards.
             ASSERT_EQ(program.WaitForExit(), 0);
             EXPECT_EQ(machine.Events("run-elevated").size(), 1);
             TrayProgram again(desktop, machine);
             CheckMenuAndQuit(machine, desktop, again);
             EXPECT_EQ(again.WaitForExit(), 0);
             // The count is still 1 after the second run, so the values written by the first run
             // were found and not written again.
             EXPECT_EQ(machine.Events("run-elevated").size(), 1);
         },
     .journal = {{"registry-set", "DisplayDeviceId=MONITOR"}}},
    {.name = "RefusedDeviceIdPromptRunsOn",
     .set = [](FactorySet& set) { set.deviceId = false; },
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"set", "elevation.prompt", "refuse"}).exitCode, 0); },
     .act = CheckMenuAndQuit,
     .journal = {{"elevation-prompt", "refuse"}},
     .logged = {"Failed to register the display device id."}},
    {.name = "FailingUnregisterEndsCleanly",
     .prepare = [](TrayMachine&) { ASSERT_EQ(RunWinsim({"fail", "UnregisterPowerSettingNotification", "5"}).exitCode, 0); },
     .act = CheckMenuAndQuit,
     .notJournalled = {"power-unregister"},
     .logged = {"Failure to unregister from power settings notification.", "Power settings changed event filter uninitialized."}},
};

// Carries no state of its own; each test reads everything it needs from GetParam().
class StartupTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartupTest, EndsAsExpected)
{
    const StartCase& start = GetParam();
    FactorySet set;
    start.set(set);
    // The machine is built from the set as it is after `set`, so `set` changes must be complete by
    // this line.
    TrayMachine machine(set, start.outOfBoxWaitOver);
    start.prepare(machine);
    // An ASSERT inside `prepare` returns only from that lambda, so its fatal failure is checked
    // here and the run stops before the program starts.
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    // Answers are queued in order before the start and used one per box. For example, {"No", "Ok"}
    // answers a question box and then a critical box.
    for (const QString& answer : start.answers) {
        ASSERT_EQ(User({"answer", answer}).exitCode, 0);
    }
    // Built after the answers are queued; `trayHost` decides whether a tray host runs on it.
    const TrayDesktop desktop(start.trayHost);
    ASSERT_TRUE(desktop.Ready());
    // Marked after preparation and just before the start.
    machine.MarkJournal();
    TrayProgram program(desktop, machine, start.arguments);
    if (start.act) {
        start.act(machine, desktop, program);
    }
    // Only the last 2000 characters of the error output are printed, to keep failure messages
    // short.
    EXPECT_EQ(program.WaitForExit(), start.exitCode) << program.ErrorOutput().right(2000).toStdString();

    const QStringList boxes = machine.Events(QStringLiteral("message-box"));
    ASSERT_EQ(boxes.size(), start.boxes.size()) << boxes.join('\n');
    for (int i = 0; i < boxes.size(); ++i) {
        // For example, {"critical", "..."} needs the event to begin with icon=critical
        // title="Korvel Tintwise".
        EXPECT_TRUE(boxes[i].startsWith("icon=" + start.boxes[i].icon + " title=\"Korvel Tintwise\"")) << boxes[i];
        EXPECT_TRUE(boxes[i].contains(start.boxes[i].text)) << boxes[i];
    }
    // Read only to print the whole journal when an expected event is missing.
    const QString journal = WinSim::ReadJournal().join('\n');
    for (const Event& event : start.journal) {
        EXPECT_FALSE(machine.Events(event.name).filter(event.part).isEmpty()) << event.name << " " << event.part << "\n"
                                                                            << journal;
    }
    for (const QString& event : start.notJournalled) {
        EXPECT_TRUE(machine.Events(event).isEmpty()) << event;
    }
    // Joined once, so each text may come from either log.
    const QString logs = machine.MainLog() + machine.InitLog();
    for (const QString& text : start.logged) {
        EXPECT_TRUE(logs.contains(text)) << text << "\n" << machine.InitLog();
    }
    for (const QString& text : start.notLogged) {
        EXPECT_FALSE(logs.contains(text)) << text;
    }
    if (start.initLogClosed) {
        // Checks that the start-up log ends with its closing separator line.
        EXPECT_TRUE(machine.InitLog().endsWith("  =-=-=-=-=-=-=-=-=-=-=-=-=\n")) << machine.InitLog().right(300);
    }
}

// gtest needs each generated name to be unique and to contain only letters, digits and
// underscores, so case names must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, StartupTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace

// Under a German locale Qt's own texts are German (its translations stand in the program folder's
// "translations"), the program's own stay English.
TEST(StartupLocaleTest, QtTextsFollowTheUsersLocale)
{
    FactorySet set;
    // With calibration management off, the first box is the Yes/No question, whose buttons come
    // from Qt's own texts.
    set.calibrationManagement = false;
    TrayMachine machine(set);
    const TrayDesktop desktop;
    ASSERT_TRUE(desktop.Ready());
    machine.MarkJournal();
    // Set only after the desktop is up, just before the program starts.
    const ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
    const ScopedEnvironment language("LANGUAGE", nullptr);
    TrayProgram program(desktop, machine);
    const QJsonObject shown = program.WaitForView(ShowsMessageBox);
    ASSERT_FALSE(shown.isEmpty()) << program.ErrorOutput();
    // Takes the newest window's message box, which is the question asked at start-up.
    const QJsonObject box = shown["windows"].toArray().last()["messageBox"].toObject();
    QStringList buttons;
    for (const QJsonValue& button : box["buttons"].toArray()) {
        buttons << button.toString();
    }
    // Qt's standard buttons are expected in German, while the box text below stays in the
    // program's English.
    EXPECT_EQ(buttons, QStringList({"Ja", "Nein"}));
    EXPECT_TRUE(box["text"].toString().startsWith("The Windows display calibration is disabled")) << box["text"].toString();
    // The answer is given by the button's German text, "Ja".
    ASSERT_EQ(User({"answer", "Ja"}).exitCode, 0);
    ASSERT_FALSE(program.WaitForTrayMenu().isEmpty());
    ASSERT_EQ(User({"trigger", "Quit"}).exitCode, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    const QStringList boxes = machine.Events("message-box");
    ASSERT_EQ(boxes.size(), 1);
    // The single box event records the answer given, so it must end with answer="Ja".
    EXPECT_TRUE(boxes[0].endsWith(" answer=\"Ja\"")) << boxes[0];
}

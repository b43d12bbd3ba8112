/*
 * Tests OobeCompletedDetection on a simulated machine. Each test creates a TemporaryMachine, then
 * shapes OOBE state, registry, clocks and the countdown file through WinSim description values or
 * the winsim tool. It then constructs the detector and checks its captured log lines, IsCompleted,
 * the OobeCompleted signal and the file left behind. The countdown file is "remaining,monotonic
 * nanoseconds,wall seconds", encrypted and Base64-encoded by the openssl command, so the tests
 * write and read it without the class under test. SetUp makes a QCoreApplication per test, and
 * RunEventsUntil drives its event loop for the timer-driven steps.
 */
#include "Common/Application/OobeCompletedDetection.h"
#include "Common/Application/Paths.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/Time.h"
#include "tests/fixtures/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Korvel::DisplayCalibration::Common::LogDirectory;
using Korvel::DisplayCalibration::Common::Application::OobeCompletedDetection;
using TestSupport::LogCapture;
using TestSupport::OpenSsl;
using TestSupport::ReadFile;
using TestSupport::RunWinsim;
using TestSupport::TemporaryMachine;

namespace {

// The user settings key in the form the winsim reg commands take; UserEndedOobe writes its "OOBE"
// value, and the "user ended the wait" cases plant it.
const QString UserKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvel Inc\\Korvel Tintwise");
// Shared by encryption and decryption: AES-256-CBC with the support key and IV as hex, and "-a -A"
// for Base64 on one line, so the file is a single line of text.
const QStringList AesArguments = {"-aes-256-cbc", "-K", TestSupport::AesKeyHex, "-iv", TestSupport::AesIvHex, "-a", "-A"};

QString CountFile()
{
    return LogDirectory() + "/OobeTime.log";
}

// The countdown file as the openssl command encrypts `plain`.
void WriteCount(const QString& plain)
{
    // The UTF-8 bytes of `plain` are encrypted and the result replaces any earlier file, so a case
    // can write any text, including a malformed one.
    OpenSsl openssl;
    TestSupport::WriteFile(CountFile(), openssl(QStringList{"enc"} + AesArguments, plain.toUtf8()));
}

// "R,S,W" made of the current clock readings.
QString CountNow(qint64 remaining, qint64 secondsAgo = 0)
{
    // The monotonic reading goes back by secondsAgo in nanoseconds, the wall reading in seconds;
    // with readings 900000000000 and 1000, CountNow(5000, 5) gives "5000,895000000000,995", a
    // count saved 5 seconds ago on both clocks.
    return QStringLiteral("%1,%2,%3")
        .arg(remaining)
        .arg(WinSim::MonotonicNanoseconds() - secondsAgo * 1000000000)
        .arg(WinSim::WallClockSeconds() - secondsAgo);
}

// The file's fields as the openssl command decrypts them.
QStringList ReadCount()
{
    OpenSsl openssl;
    // Splits without skipping empty parts, so an empty plain text yields one empty field and a
    // two-field text yields two, which the size check after a step catches.
    return QString::fromUtf8(openssl(QStringList{"enc", "-d"} + AesArguments, ReadFile(CountFile()))).split(',');
}

void Winsim(const QStringList& arguments)
{
    const auto result = RunWinsim(arguments);
    // ASSERT_EQ in a void helper returns only from the helper; the failure is still recorded, but
    // the calling test keeps running.
    ASSERT_EQ(result.exitCode, 0) << arguments.join(' ') << ": " << result.err;
}

// Runs the event loop until `done` holds or a Patience of `milliseconds` ends.
bool RunEventsUntil(const std::function<bool()>& done, int milliseconds = 10000)
{
    // Polls every 10 ms because `done` is an arbitrary predicate with no signal to wait on; either
    // the predicate or the expired Patience quits the loop.
    const TestSupport::Patience patience(milliseconds);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || patience.Expired()) {
            loop.quit();
        }
    });
    poll.start(10);
    // Checked once before exec so a condition that already holds does not wait for the first tick.
    if (!done()) {
        loop.exec();
    }
    // A fresh check, so an expired wait returns false unless the condition came true at the very
    // end.
    return done();
}

bool Logged(const LogCapture& capture, const std::string& text)
{
    // Matches substrings, so expected texts may be prefixes of a message, as in "Current OOBE wait
    // time: 499", which accepts 4995 or 4994.
    for (const auto& line : capture.Lines()) {
        if (line.message.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class OobeCompletedDetectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Static because QCoreApplication keeps references to argc and argv, which must stay valid
        // for as long as the application object lives.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        // One application per test; the fixture's unique_ptr destroys it at teardown, so the next
        // test can create its own.
        application = std::make_unique<QCoreApplication>(argc, argv);
        QCoreApplication::setOrganizationName("Korvel Inc");
        QCoreApplication::setApplicationName("Korvel Tintwise");
    }

    std::unique_ptr<QCoreApplication> application;
};

// One step of the countdown from a given file and clock history.
TEST_F(OobeCompletedDetectionTest, OneStepOfTheCountdown)
{
    // Each case prepares the file and machine and then runs one SaveRemainingOOBETime. The saved
    // remaining time must lie in [remaining - tolerance, remaining]; for example, "regular step"
    // goes 100 to 95 and "steps of the last second" goes 4 to -1, because the step takes 5 off
    // even past zero without completing.
    const struct {
        const char* name;
        std::function<void()> prepare;
        std::optional<qint64> remaining;  // after the step; none: the wait completes, the file stays
        qint64 tolerance;                 // a second boundary crossed during the step
        std::vector<std::string> logged;
    } cases[] = {
        {"no file", [] {}, 10800, 0, {"Starting the OOBE timer for 3 hours"}},
        {"empty file", [] { TestSupport::WriteFile(CountFile(), {}); }, 10800, 0, {"Starting the OOBE timer for 3 hours"}},
        {"regular step", [] { WriteCount(CountNow(100)); }, 95, 0, {}},
        {"steps of the last second", [] { WriteCount(CountNow(4)); }, -1, 0, {}},
        {"used up", [] { WriteCount(CountNow(0)); }, std::nullopt, 0, {"OOBE was completed"}},
        {"overdrawn", [] { WriteCount(CountNow(-20)); }, std::nullopt, 0, {"OOBE was completed"}},
        {"remaining time not a number", [] { WriteCount("soon,1,2"); }, std::nullopt, 0, {"OOBE was completed"}},
        {"user ended the wait",
         [] {
             // With 5000 seconds left, the exact registry text still completes the wait at once.
             WriteCount(CountNow(5000));
             Winsim({"reg", "set", UserKey, "OOBE", "user_ended_oobe"});
         },
         std::nullopt, 0, {"OOBE was completed"}},
        {"another settings text",
         [] {
             WriteCount(CountNow(5000));
             // A trailing space makes the value differ, so the step runs normally, 5000 to 4995.
             Winsim({"reg", "set", UserKey, "OOBE", "user_ended_oobe "});
         },
         4995, 0, {}},
        {"wall clock one hour ahead while running",
         [] {
             // The count is saved 5 seconds ago on both clocks, and then only the wall clock jumps
             // an hour; the expected 4995 (4994 across a second boundary) shows the hour is not
             // counted, only logged.
             WriteCount(CountNow(5000, 5));
             Winsim({"clock", "shift", "3600"});
         },
         4995, 1, {"A time or time zone change was detected", "Previous OOBE wait time: 5000 secs Current OOBE wait time: 499"}},
        {"wall clock one hour back while running",
         [] {
             WriteCount(CountNow(5000, 5));
             Winsim({"clock", "shift", "-3600"});
         },
         4995, 1, {"A time or time zone change was detected"}},
        {"program closed for 20 minutes",
         [] {
             WriteCount(CountNow(5000));
             // Both readings fall 1200 seconds behind, and the expected 3800 is 5000 minus those
             // 1200, with no further 5 taken off.
             Winsim({"clock", "advance", "1200"});
         },
         3800, 1, {"Application restart was detected", "Previous OOBE wait time: 5000 secs Current OOBE wait time: 3"}},
        {"machine off for 10 minutes",
         [] {
             WriteCount(CountNow(5000));
             // The reboot is logged as a system restart, and the 600 seconds off are subtracted:
             // 5000 - 600 = 4400.
             Winsim({"clock", "reboot", "--after", "600"});
         },
         4400, 1, {"System restart was detected", "Previous OOBE wait time: 5000 secs Current OOBE wait time: 4"}},
        // Random bytes of no whole number of cipher blocks: whole blocks would decrypt, by chance, to a
        // text with valid padding about once in 256 runs.
        {"not encrypted",
         [] {
             // On each decryption or format failure the count restarts at 10800, and the same step
             // already takes 5 off, hence 10795.
             TestSupport::WriteFile(CountFile(),
                                    TestSupport::Run("openssl", {"rand", "-base64", "47"}).out.toLatin1());
         },
         10795, 0, {"Decryption of OOBE file failed", "Re-starting the OOBE timer for 3 hours"}},
        {"not Base64", [] { TestSupport::WriteFile(CountFile(), "10000,1,2"); }, 10795, 0,
         {"Decryption of OOBE file failed", "Re-starting the OOBE timer for 3 hours"}},
        {"two fields", [] { WriteCount("5000,12"); }, 10795, 0,
         {"OOBE file holds fewer than three values", "Re-starting the OOBE timer for 3 hours"}},
        {"nothing encrypted", [] { WriteCount(""); }, 10795, 0, {"OOBE file holds fewer than three values"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine per case, so files, registry values and clocks from one case cannot leak
        // into the next.
        const TemporaryMachine machine;
        // With OOBE unfinished the constructor runs no step, as the later test's "one step runs at
        // once" check shows, so only the explicit SaveRemainingOOBETime call steps.
        WinSim::SetDescriptionValue("oobe.completed", false);
        c.prepare();
        // Taken before the step so completion can be checked to leave the file byte for byte as it
        // was.
        const QByteArray before = ReadFile(CountFile());
        // Created after prepare, so only the detector's own messages are captured.
        const LogCapture log("OobeCompletedDetection");
        OobeCompletedDetection detection;
        int completions = 0;
        QObject::connect(&detection, &OobeCompletedDetection::OobeCompleted, [&completions] { ++completions; });

        // The clock readings bracket the step, so the readings saved in the file must lie between
        // them.
        const qint64 steadyBefore = WinSim::MonotonicNanoseconds();
        const qint64 wallBefore = WinSim::WallClockSeconds();
        detection.SaveRemainingOOBETime();
        const qint64 steadyAfter = WinSim::MonotonicNanoseconds();
        const qint64 wallAfter = WinSim::WallClockSeconds();

        for (const std::string& text : c.logged) {
            EXPECT_TRUE(Logged(log, text)) << text;
        }
        EXPECT_EQ(detection.IsCompleted(), !c.remaining.has_value());
        // Completion must be reported exactly once, and not at all when the count goes on.
        EXPECT_EQ(completions, c.remaining ? 0 : 1);
        if (!c.remaining) {
            EXPECT_EQ(ReadFile(CountFile()), before);
            continue;
        }
        const QStringList fields = ReadCount();
        // An ASSERT inside the loop ends the whole test, so later cases do not run after a
        // malformed file.
        ASSERT_EQ(fields.size(), 3) << fields.join(',');
        EXPECT_LE(fields[0].toLongLong(), *c.remaining);
        EXPECT_GE(fields[0].toLongLong(), *c.remaining - c.tolerance);
        EXPECT_GE(fields[1].toLongLong(), steadyBefore);
        EXPECT_LE(fields[1].toLongLong(), steadyAfter);
        EXPECT_GE(fields[2].toLongLong(), wallBefore);
        EXPECT_LE(fields[2].toLongLong(), wallAfter);
    }
}

TEST_F(OobeCompletedDetectionTest, UnreadableFileStopsTheCountdown)
{
    const TemporaryMachine machine;
    WinSim::SetDescriptionValue("time.waitScale", 0.01);
    // Creating a subfolder makes the count's path a non-empty directory; the detector must log
    // both failures, leave the directory in place and not complete.
    ASSERT_TRUE(QDir().mkpath(CountFile() + "/x"));
    const LogCapture log("OobeCompletedDetection");
    OobeCompletedDetection detection;
    EXPECT_TRUE(Logged(log, "App start time could not be logged! File creation failed!"));
    EXPECT_TRUE(Logged(log, "Reading from OOBE file failed!"));
    EXPECT_TRUE(QFileInfo(CountFile()).isDir());
    EXPECT_FALSE(detection.IsCompleted());
}

// What stands at the count's name and is no count of ours is neither read whole nor read through: it
// is logged and removed (the count stops, as for an unreadable file), and the next start counts afresh.
TEST_F(OobeCompletedDetectionTest, FileThatIsNoCountIsRemovedAndTheNextStartCountsAfresh)
{
    // A folder outside the log directory, so the link case can check that the link's target is
    // left untouched.
    const QTemporaryDir outside;
    const QString elsewhere = outside.filePath("count");
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"larger than any count",
         [] {
             QFile file(CountFile());
             // 1 << 30 is 1073741824 bytes, far beyond any real count's size.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30));
         }},
        {"link to a count",
         [&elsewhere] {
             WriteCount(CountNow(5000));
             // The real count moves away, and a symbolic link takes its name; the detector must
             // remove the link but not change the target.
             ASSERT_TRUE(QFile::rename(CountFile(), elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, CountFile()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryMachine machine;
        WinSim::SetDescriptionValue("time.waitScale", 0.01);
        ASSERT_TRUE(QDir().mkpath(LogDirectory()));
        c.plant();
        const QByteArray outsideBefore = ReadFile(elsewhere);
        {
            const LogCapture log("OobeCompletedDetection");
            const OobeCompletedDetection detection;
            EXPECT_TRUE(Logged(log, "OOBE file is damaged: "));
            EXPECT_TRUE(Logged(log, "Reading from OOBE file failed!"));
            // isSymLink is checked too because exists() follows a link and is false for a dangling
            // one.
            EXPECT_FALSE(QFileInfo(CountFile()).exists() || QFileInfo(CountFile()).isSymLink());
            EXPECT_EQ(ReadFile(elsewhere), outsideBefore);
        }
        const LogCapture log("OobeCompletedDetection");
        const OobeCompletedDetection detection;
        EXPECT_TRUE(Logged(log, "Starting the OOBE timer for 3 hours"));
        // The second start in the same machine writes exactly 10800, with nothing yet taken off.
        EXPECT_EQ(ReadCount().value(0), "10800");
    }
}

TEST_F(OobeCompletedDetectionTest, CountingStartsWhenOobeIsOrBecomesFinished)
{
    const struct {
        const char* name;
        bool finished;
        const char* injected;
        std::vector<std::string> logged;
        // Whether the countdown ever starts; for "registration fails though finished", an injected
        // error stops it even though OOBE is done.
        bool counts;
    } cases[] = {
        {"already finished", true, nullptr,
         {"Failure to register OOBE completed callback. Error code: 5023; Description: The group or resource is not "
          "in the correct state to perform the requested operation.",
          "OOBE already finished. No need for registration of OOBE notification handler."},
         true},
        {"finished later", false, nullptr, {"Callback successfully registered. 3h timer will be started after OOBE completion."},
         true},
        {"registration fails", false, "5", {"Failure to register OOBE notification handler [err code: 5]"}, false},
        {"registration fails though finished", true, "1168",
         {"Error code: 1168; Description: Element not found.", "Failure to register OOBE notification handler [err code: 1168]"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryMachine machine;
        WinSim::SetDescriptionValue("oobe.completed", c.finished);
        WinSim::SetDescriptionValue("time.waitScale", 0.01);
        if (c.injected != nullptr) {
            // Makes the registration call fail with the given error code, which the expected log
            // lines repeat.
            Winsim({"fail", "RegisterWaitUntilOOBECompleted", c.injected});
        }
        const LogCapture log("OobeCompletedDetection");
        OobeCompletedDetection detection;
        for (const std::string& text : c.logged) {
            EXPECT_TRUE(Logged(log, text)) << text;
        }
        // Only an already finished OOBE with working registration writes the file during
        // construction.
        EXPECT_EQ(QFileInfo::exists(CountFile()), c.finished && c.counts) << "one step runs at once";
        // The simulated event reaches only programs with a registered handler: none when OOBE had
        // already finished or registration failed.
        const auto completed = RunWinsim({"event", "oobe-complete"});
        EXPECT_EQ(completed.out.trimmed(),
                  c.finished || !c.counts ? "delivered to 0 programs" : "delivered to 1 program");
        if (!c.counts) {
            // A short 200 ms wait, since the file is expected never to appear.
            EXPECT_FALSE(RunEventsUntil([] { return QFileInfo::exists(CountFile()); }, 200));
            continue;
        }
        // The first step, then the timer's steps.
        EXPECT_TRUE(RunEventsUntil([] { return QFileInfo::exists(CountFile()); }));
        // Reaching 10790 means at least 10 seconds have been taken off 10800, beyond the first
        // step, so the timer keeps stepping.
        EXPECT_TRUE(RunEventsUntil([] { return ReadCount().value(0).toInt() <= 10790; })) << ReadCount().join(',');
        EXPECT_FALSE(detection.IsCompleted());
    }
}

// After the wait, every start completes in its first step, before anyone has connected; the timer
// started after that step completes once more, one step later, and that is what listeners hear.
TEST_F(OobeCompletedDetectionTest, ListenersHearTheSecondCompletionOneStepLater)
{
    const TemporaryMachine machine;
    WinSim::SetDescriptionValue("time.waitScale", 0.01);
    // A count already used up, so the constructor's first step completes before any connection
    // exists.
    WriteCount(CountNow(0));
    OobeCompletedDetection detection;
    EXPECT_TRUE(detection.IsCompleted());
    int heard = 0;
    QObject::connect(&detection, &OobeCompletedDetection::OobeCompleted, [&heard] { ++heard; });
    // Exactly one completion is heard, from the timer's step, and none follows within 300 ms.
    EXPECT_TRUE(RunEventsUntil([&heard] { return heard == 1; }));
    EXPECT_FALSE(RunEventsUntil([&heard] { return heard > 1; }, 300));
}

TEST_F(OobeCompletedDetectionTest, UserEndedOobeIsInTheRegistryAtOnce)
{
    const TemporaryMachine machine;
    WinSim::SetDescriptionValue("oobe.completed", false);
    const LogCapture log("OobeCompletedDetection");
    // A temporary detector suffices because the registry write happens at once, within the call.
    OobeCompletedDetection().UserEndedOobe();
    EXPECT_EQ(RunWinsim({"reg", "get", UserKey, "OOBE"}).out.trimmed(), "user_ended_oobe");
    EXPECT_TRUE(Logged(log, "Registry Added: User ended OOBE timer by clicking the application"));

    // A key that refuses writes: the failure is logged, not reported as added.
    Winsim({"reg", "delete", UserKey, "OOBE"});
    Winsim({"reg", "readonly", UserKey, "on"});
    const LogCapture refused("OobeCompletedDetection");
    OobeCompletedDetection().UserEndedOobe();
    EXPECT_FALSE(Logged(refused, "Registry Added"));
    EXPECT_TRUE(Logged(refused, "Registry write failed"));
    // The nonzero exit of "reg get" shows that no value was written to the read-only key.
    EXPECT_NE(RunWinsim({"reg", "get", UserKey, "OOBE"}).exitCode, 0);
}

}  // namespace

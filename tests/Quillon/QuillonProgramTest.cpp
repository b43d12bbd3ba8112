// The real Quillon on temporary machines, driven as its user through `winsim user`: the whole road
// from a typed serial to the upload that the tray program's download then returns, and the start-up
// refusals.
#include "Common/Profile/DefaultProfiles.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"
#include "tests/Quillon/QuillonFixtures.h"
#include "tests/fixtures/FailedUpdates.h"
#include "tests/fixtures/ProfileServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>

using QuillonTest::JournalEvents;
using TestSupport::RunWinsim;

namespace {

const QString Identity = QStringLiteral("1S21KV0012USPF4KVQ7T");
const QString Serial = QStringLiteral("8S0123456789AAAABBBB123");
const QString InvalidSerial = QStringLiteral(
    "Entered Panel SN is NOT valid!<br>Entered value should be 23 characters long and it should start with "
    "\u201c8S\u201d.<br>For example: \\n8S0123456789AAAABBBB123.<br>Please, try again.");

// Quillon started as a program of the current machine; killed if it still runs at the end.
class Quillon {
public:
    Quillon()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(TestSupport::BinaryPath("winsim"), {"run", "--", TestSupport::BinaryPath("Quillon")});
        EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString();
    }
    ~Quillon()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Its exit code once it has ended (-1 when it did not end in time or crashed).
    int ExitCode()
    {
        if (!TestSupport::WaitForFinished(process) || process.exitStatus() != QProcess::NormalExit) {
            return -1;
        }
        return process.exitCode();
    }
    QString Pid() const { return QString::number(process.processId()); }

    QProcess process;
};

// One step of the simulated user on Quillon; fails the test when it fails.
void User(const QStringList& arguments)
{
    const TestSupport::ProcessResult result = TestSupport::User(arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments.join(' ') << ": " << result.err;
}

QString Box(const QString& icon, const QString& text)
{
    return "message-box icon=" + icon + " title=\"Quillon\" text=\"" + text + "\" answer=\"OK\"";
}

class QuillonProgramTest : public testing::Test {
protected:
    // A panel's set of the six kinds with HDR, served for the replacement panel's serial.
    void ServeSixKinds()
    {
        archive = archives.Write("A.zip", archives.Make({"--profiles", QuillonTest::SixKinds, "--hdr"}));
        server = std::make_unique<TestSupport::ProfileServer>(QStringList{"--archive", Serial + "=" + archive});
        ASSERT_TRUE(server->Started());
        server->ConfigureMachine();
    }

    TestSupport::TemporaryMachine machine;
    QuillonTest::Archives archives;
    QString archive;
    std::unique_ptr<TestSupport::ProfileServer> server;
};

TEST_F(QuillonProgramTest, InstallsAPanelsArchiveAndUploadsItForThisComputer)
{
    ServeSixKinds();
    if (HasFatalFailure()) {
        return;
    }

    // The refusal of a mistyped serial, the question about the per-user list, then the outcome.
    User({"answer", "OK"});
    User({"answer", "OK"});
    User({"answer", "OK"});
    Quillon quillon;
    // A character short: refused. Typed on to it, the right serial would give a wrong one of 23.
    User({"type", "lineEditPanelID", Serial.toLower().chopped(1)});
    User({"click", "pushButtonUpdateProfiles"});
    User({"type", "--replace", "lineEditPanelID", Serial.toLower()});
    User({"click", "pushButtonUpdateProfiles"});
    User({"click", "pushButtonCancel"});
    EXPECT_EQ(quillon.ExitCode(), 0);

    EXPECT_EQ(JournalEvents({"message-box"}),
              (QStringList{Box("critical", InvalidSerial),
                           Box("question", "\\\"Use my settings for this device\\\" option in Color Management is "
                                           "disabled. The ICC profiles cannot be applied if \\\"Use my settings for "
                                           "this device\\\" option is disabled.<br><br>Would you like to enable "
                                           "\\\"Use my settings for this device\\\" option?"),
                           Box("information", "Profile archive updated successfully!")}));
    EXPECT_EQ(JournalEvents({"run-elevated"}).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(WinSim::MapWindowsPath("C:/ProgramData/Korvel Inc/Korvel Tintwise/ReplacementProfiles")));

    // The colour system as `winsim colour` shows it.
    const TestSupport::ProcessResult shown = RunWinsim({"colour"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const QJsonObject colour = QJsonDocument::fromJson(shown.out.toUtf8()).object();
    EXPECT_EQ(colour["installed"].toArray(),
              (QJsonArray{"KVL_4A1C_AdobeRGB.icm", "KVL_4A1C_DCIP3.icm", "KVL_4A1C_Default.icm", "KVL_4A1C_Native.icm",
                          "KVL_4A1C_Native_HDR.icm", "KVL_4A1C_REC709.icm", "KVL_4A1C_sRGB.icm",
                          "sRGB Color Space Profile.icm"}));
    const QString monitor = colour["usePerUserProfiles"].toObject().keys().value(0);
    EXPECT_TRUE(colour["usePerUserProfiles"][monitor].toBool());
    EXPECT_EQ(colour["defaults"]["currentUser"][monitor]["RGB_WORKING_SPACE"].toString(), "KVL_4A1C_Default.icm");
    EXPECT_EQ(colour["displayAssociations"]["currentUser"]["0:58123:0"]["defaults"]["EXTENDED_DISPLAY_COLOR_MODE"]
                  .toString(),
              "KVL_4A1C_Native_HDR.icm");
    EXPECT_FALSE(colour["associations"]["currentUser"][monitor].toArray().contains("sRGB Color Space Profile.icm"));

    // The machine-wide panel values, as the tray program reads them.
    EXPECT_EQ(QuillonTest::PanelValues(),
              (QMap<QString, QString>{{"HdrSupported", "1"},
                                      {"DefaultProfileColorSpace", "sRGB"},
                                      {"DefaultProfileGamma", "2.2"},
                                      {"RequiredProfiles", "\"sRGB, AdobeRGB, REC709, DCIP3, Default, Native\""},
                                      {"ProfileFormat", "KVL_4A1C_"}}));

    // The server saw the serial in upper case, then the upload; it accepted the upload's token.
    const QList<QJsonObject> requests = server->Requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0]["path"].toString(), "/v3/ColorCalibration/GetFileBySn?sn=" + Serial);
    EXPECT_EQ(requests[2]["phase"].toString(), "upload");
    EXPECT_EQ(requests[2]["parts"].toArray(), (QJsonArray{"updateFile", "sn", "timestamp", "updateToken"}));
    EXPECT_EQ(requests[2]["filename"].toString(), "ProfileArchive.zip");
    EXPECT_EQ(requests[2]["sn"].toString(), Identity);

    // The tray program's download for this computer now returns the archive, byte for byte.
    const QString downloaded = archives.Path("downloaded.zip");
    const TestSupport::ProcessResult download =
        TestSupport::Run(TestSupport::BinaryPath("downloadarchive"), {Identity, downloaded});
    ASSERT_EQ(download.exitCode, 0) << download.err;
    EXPECT_EQ(TestSupport::ReadFile(downloaded), TestSupport::ReadFile(archive));
}

// The question about the per-user list is open when another program switches the list on; the user
// then closes the box. There is nothing left to decline: the update goes through and says so.
TEST_F(QuillonProgramTest, QuestionClosedAfterTheListWasSwitchedOnIsNoRefusal)
{
    ServeSixKinds();
    if (HasFatalFailure()) {
        return;
    }
    const int mark = int(TestSupport::ReadJournalEvents().size());

    Quillon quillon;
    User({"type", "lineEditPanelID", Serial.toLower()});
    User({"click", "pushButtonUpdateProfiles"});
    ASSERT_EQ(TestSupport::WaitForEvents("message-box-shown", 1, mark).size(), 1);
    ASSERT_EQ(RunWinsim({"colour", "per-user", "on"}).exitCode, 0);
    User({"answer", "--close"});
    ASSERT_EQ(TestSupport::WaitForEvents("message-box-shown", 2, mark).size(), 2);
    User({"answer", "OK"});
    User({"click", "pushButtonCancel"});
    EXPECT_EQ(quillon.ExitCode(), 0);

    // In order: the question, closed; then the outcome, a success, after the default is set.
    const QList<TestSupport::JournalEvent> events = TestSupport::ReadJournalEvents(mark);
    const qsizetype asked = TestSupport::FindEvent(events, "message-box", 0, "icon=question");
    ASSERT_GE(asked, 0);
    EXPECT_TRUE(events[asked].details.endsWith("answer=\"closed\"")) << events[asked].details;
    const qsizetype outcome = TestSupport::FindEvent(events, "message-box", asked + 1);
    ASSERT_GT(outcome, asked);
    EXPECT_EQ("message-box " + events[outcome].details, Box("information", "Profile archive updated successfully!"));
    EXPECT_EQ(TestSupport::FindEvent(events, "colour-default", asked), -1);
    EXPECT_GE(TestSupport::FindEvent(events, "colour-default", 0, "KVL_4A1C_Default.icm"), 0);

    const TestSupport::ProcessResult shown = RunWinsim({"colour"});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    const QJsonObject colour = QJsonDocument::fromJson(shown.out.toUtf8()).object();
    const QString monitor = colour["usePerUserProfiles"].toObject().keys().value(0);
    EXPECT_EQ(colour["defaults"]["currentUser"][monitor]["RGB_WORKING_SPACE"].toString(), "KVL_4A1C_Default.icm");
    EXPECT_EQ(colour["displayAssociations"]["currentUser"]["0:58123:0"]["defaults"]["EXTENDED_DISPLAY_COLOR_MODE"]
                  .toString(),
              "KVL_4A1C_Native_HDR.icm");
    EXPECT_FALSE(colour["associations"]["currentUser"][monitor].toArray().contains("sRGB Color Space Profile.icm"));
}

struct StartCase {
    const char* name;
    std::function<void()> prepare;
    QString box;   // the critical box shown; "text...": it begins so; empty: the dialog opens
    int exitCode;
};

void PrintTo(const StartCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class QuillonStart : public QuillonProgramTest, public testing::WithParamInterface<StartCase> {};

TEST_P(QuillonStart, RefusesOrOpensTheDialog)
{
    const StartCase& c = GetParam();
    c.prepare();
    if (!c.box.isEmpty()) {
        User({"answer", "OK"});
    }
    Quillon quillon;
    if (c.box.isEmpty()) {
        User({"click", "pushButtonCancel"});
    }
    EXPECT_EQ(quillon.ExitCode(), c.exitCode);
    const QStringList boxes = JournalEvents({"message-box"});
    if (c.box.isEmpty()) {
        EXPECT_EQ(boxes, QStringList());
        EXPECT_EQ(JournalEvents({"dialog"}).value(0).section(' ', 0, 2), "dialog class=QuillonDialog object=\"QuillonDialog\"");
    } else {
        ASSERT_EQ(boxes.size(), 1);
        const QString start = "message-box icon=critical title=\"Quillon\" text=\"";
        EXPECT_TRUE(boxes[0].startsWith(start + (c.box.endsWith("...") ? c.box.chopped(3) : c.box + "\""))) << boxes[0];
    }
}

const QString TopologyRefused = QStringLiteral(
    "Display is not in \\\"PC screen only\\\" mode. Please switch display to \\\"PC screeen only\\\" and restart "
    "application!");

INSTANTIATE_TEST_SUITE_P(
    Cases, QuillonStart,
    testing::Values(
        StartCase{"HdrOn", [] { WinSim::SetDescriptionValue("displays.0.hdr.enabled", true); },
                  "HDR mode is turned on. Please turn off HDR mode and restart application.", 0},
        StartCase{"Cloned", [] { WinSim::SetDescriptionValue("topology", QStringLiteral("clone")); }, TopologyRefused, 0},
        StartCase{"ExternalOnly", [] { WinSim::SetDescriptionValue("topology", QStringLiteral("external")); },
                  TopologyRefused, 0},
        StartCase{"Extended", [] { WinSim::SetDescriptionValue("topology", QStringLiteral("extend")); }, "", 0},
        // An external connection only: no internal panel.
        StartCase{"NoInternalPanel", [] { WinSim::SetDescriptionValue("displays.0.outputTechnology", 10); },
                  "Korvel Tintwise is currently disabled because internal display is not available.\\n\\nIn case the lid "
                  "is closed...",
                  0},
        StartCase{"PanelQueryFails", [] { WinSim::SetInjectedFailure("IWbemServices::ExecQuery", 0x80041001); },
                  "Query execution failed....", 1}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// A second start ends at once with 0 and shows nothing; the first goes on.
TEST_F(QuillonProgramTest, SecondStartEndsSilently)
{
    Quillon first;
    User({"type", "--program", first.Pid(), "lineEditPanelID", "8S"});
    Quillon second;
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);
    EXPECT_EQ(JournalEvents({"message-box", "dialog"}), QStringList());
    User({"click", "--program", first.Pid(), "pushButtonCancel"});
    EXPECT_EQ(first.ExitCode(), 0);
}

// What stands at the name of the record of a killed update's defaults and is no record (a FIFO, a
// file over 1 MiB, a folder, a link, a file that is not JSON) is logged and removed at Quillon's start,
// without waiting for a writer and without reading a large file whole: Quillon opens its dialog, and
// nothing else changes (the colour state, what a link or the folder pointed to).
struct NoRecordCase {
    const char* name;
    std::function<void(const QString& record, const TestSupport::OutsideFolder& outside)> plant;
};

void PrintTo(const NoRecordCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class LeftRecordThatIsNoRecord : public QuillonProgramTest, public testing::WithParamInterface<NoRecordCase> {};

// The most memory the process `pid` has held so far, in KiB.
qint64 PeakMemoryKiB(qint64 pid)
{
    const QString status = QString::fromLatin1(TestSupport::ReadFile(QStringLiteral("/proc/%1/status").arg(pid)));
    const qsizetype at = status.indexOf(QStringLiteral("VmHWM:"));
    return at < 0 ? -1 : status.mid(at + 6).section('k', 0, 0).trimmed().toLongLong();
}

TEST_P(LeftRecordThatIsNoRecord, IsLoggedAndRemovedAndQuillonRunsOn)
{
    const QString record = TestSupport::MachineUsersDefaultsRecordPath();
    const TestSupport::OutsideFolder outside;
    QDir().mkpath(QFileInfo(record).path());
    GetParam().plant(record, outside);
    const auto contents = outside.Contents();
    const QJsonObject colour = WinSim::ColorSystemState();

    QProcess quillon;
    quillon.start(TestSupport::BinaryPath("winsim"), {"run", "--", TestSupport::BinaryPath("Quillon")});
    ASSERT_TRUE(quillon.waitForStarted(10000)) << quillon.errorString();
    const QString pid = QString::number(quillon.processId());
    User({"type", "--program", pid, "lineEditPanelID", "8S"});
    // Far less than the 1.5 GB file: it was not read.
    const qint64 peak = PeakMemoryKiB(quillon.processId());
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 1 << 20) << "KiB at most held by Quillon";
    User({"click", "--program", pid, "pushButtonCancel"});
    ASSERT_TRUE(TestSupport::WaitForFinished(quillon));
    EXPECT_EQ(quillon.exitCode(), 0);
    const QString errors = QString::fromUtf8(quillon.readAllStandardError());
    EXPECT_TRUE(errors.contains("A record of default profiles that does not read was removed (" + record + ": "))
        << errors.toStdString();

    const QFileInfo left(record);
    EXPECT_FALSE(left.exists() || left.isSymLink());
    EXPECT_EQ(outside.Contents(), contents);
    EXPECT_EQ(WinSim::ColorSystemState(), colour);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftRecordThatIsNoRecord,
    testing::Values(
        NoRecordCase{"Fifo",
                     [](const QString& record, const TestSupport::OutsideFolder&) {
                         ASSERT_EQ(::mkfifo(QFile::encodeName(record).constData(), 0600), 0);
                     }},
        NoRecordCase{"OverOneMebibyte",
                     [](const QString& record, const TestSupport::OutsideFolder&) {
                         QFile file(record);
                         ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(1500) << 20));
                     }},
        NoRecordCase{"Folder",
                     [](const QString& record, const TestSupport::OutsideFolder& outside) {
                         QDir().mkpath(record + "/inside");
                         TestSupport::PlantLink(outside.FilePath("kept.txt"), record + "/inside/link");
                     }},
        NoRecordCase{"Link",
                     [](const QString& record, const TestSupport::OutsideFolder& outside) {
                         TestSupport::WriteFile(outside.FilePath("record.json"), R"({"sdr": "KV_Picked.icm"})");
                         TestSupport::PlantLink(outside.FilePath("record.json"), record);
                     }},
        NoRecordCase{"NotJson",
                     [](const QString& record, const TestSupport::OutsideFolder&) {
                         TestSupport::WriteFile(record, "sdr=KV_Picked.icm");
                     }}),
    [](const testing::TestParamInfo<NoRecordCase>& info) { return std::string(info.param.name); });

}  // namespace

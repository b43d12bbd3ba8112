// The profile restorer end to end: a simulated machine, the local profile server serving sets made by
// the archive maker, the real Tessaly and the tray menu offscreen.
#include "Common/Application/CheckedConnection.h"
#include "Common/Application/Constants.h"
#include "Common/Archive/ProfileArchiver.h"
#include "Common/HardwareInfo/BiosTools.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/HardwareInfo/InternalPanelObtainer.h"
#include "Common/Logging/Loggable.h"
#include "Common/Network/IArchiveDownloader.h"
#include "Common/Network/TwoPhaseArchiveDownloaderFactory.h"
#include "Common/Profile/DefaultProfiles.h"
#include "Common/Profile/ProfileHelper.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Common/Profile/ProfileModifier.h"
#include "Common/Security/DecrypterFactory.h"
#include "Common/Security/EncrypterFactory.h"
#include "Common/Security/SymmetricDecrypter.h"
#include "Common/Settings/LogConfiguration.h"
#include "Common/Spectrine/Resource.h"
#include "Gui/TrayMenu.h"
#include "ProfileData/ProfileDataObtainer.h"
#include "ProfileData/ProfileRestorer.h"
#include "ProfileData/ProfileRestorerExceptions.h"
#include "WindowsStandIn/CertificateStore.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"
#include "tests/KorvelTintwise/TintwiseFixtures.h"
#include "tests/fixtures/PeerArchives.h"
#include "tests/fixtures/ProfileServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace TintwiseTest;
using namespace Korvel::DisplayCalibration::Common;
using Profile::ColorantMatrix;
using Profile::PanelInfo;
using TestSupport::ReadFile;
using TestSupport::Shell;

// Lookup identity under which Serve registers the SDR archive. Other archives are registered under
// this identity plus a suffix ("_HDR", "2"), and the tests ask the server for the matching lookup
// URL.
const QString Identity = QStringLiteral("1S21KV0012USPF4KVQ7T");
// File-name pattern shared by the maker, the configuration and the restorer. SetUp requires the
// configuration's Refresh to return exactly this string. File() fills the placeholder: for example
// "sRGB" becomes "KVL_4A1C_sRGB.icm".
const QString Format = QStringLiteral("KVL_4A1C_{ProfileName}.icm");
// The nine SDR profile keys handed to the maker with --profiles. The first test also splits this
// string on commas to build the list of names it expects to find installed.
const QString SdrProfiles =
    QStringLiteral("sRGB,AdobeRGB,REC709,DCIP3,DisplayP3,DICOM_Office,DICOM_Dim,Default,Native");
// The configured support page, as every other box links to it.
const QString Generic = "Failed to restore the ICC profiles customized for your display. Please restart the computer "
                        "and try it again. If problem remains, please contact support at " +
                        Korvel::DisplayCalibration::Common::SupportPageLink() + ".";
// What a failure's report adds when the SDR default of before is in force again.
const QString StillInUse = QStringLiteral("<br><br>The previously active ICC profile remains in use.");
// Exact text of InvalidDigitalSignatureException::what(). It is compared with the thrown
// exception, searched for in the restorer's log, and matched at the start of the verify-archive
// tool's line for a bad file.
const QString InvalidSignature = QStringLiteral("Profile archive does not have valid digital signature");

// Stands for the tray program's controller: its slots, connected by signature strings.
class Controller : public QObject {
    Q_OBJECT

public:
    // The message of each error report, in arrival order. Its size counts towards Reports().
    QStringList errors;
    // Panel information of each SDR success. The first test reads its panel values and required
    // profiles from the first entry.
    QList<PanelInfo> successes;
    QList<PanelInfo> hdrSuccesses;
    // Profile lists of both SDR and HDR10 successes, in arrival order. After an SDR-then-HDR10
    // run, the first entry is therefore the SDR list.
    QList<QVector<std::shared_ptr<ProfileData>>> lists;
    // Every index passed to ActivateProfile. Failure cases expect it to stay empty, and the
    // clone-topology step expects it unchanged.
    QList<int> activations;
    QStringList notifications;  // "<level>:<text>"
    // Counts MarkProfileIfActive emissions; the SDR-then-HDR10 run expects 2.
    int marks = 0;
    // Counts AskUserToEnableUserProfileList emissions. The slot writes `answer` back to the
    // restorer through the bool reference.
    int questions = 0;
    bool answer = true;
    // Called on an SDR success, as the controller starts the HDR10 set then.
    std::function<void()> onSuccess;

    // Wires every restorer signal to the matching slot with string-based SIGNAL/SLOT signatures
    // through Application::ConnectChecked. The type text in each pair, including the fully
    // qualified PanelInfo, has to match the declared signal and slot. Called again by MakeRestorer
    // for each new restorer, always with this same controller.
    void Connect(QObject* restorer)
    {
        // Captures this by reference, so every connection targets this controller as the receiver.
        const auto connect = [&](const char* signal, const char* slot) {
            Application::ConnectChecked(restorer, signal, this, slot);
        };
        connect(SIGNAL(ReportProfileRestorationError(const QString&, bool)),
                SLOT(OnReportProfileRestorationError(const QString&, bool)));
        connect(SIGNAL(ReportProfileRestorationSuccess(QVector<std::shared_ptr<ProfileData>>,
                                                       Korvel::DisplayCalibration::Common::Profile::PanelInfo)),
                SLOT(OnReportProfileRestorationSuccess(QVector<std::shared_ptr<ProfileData>>,
                                                       Korvel::DisplayCalibration::Common::Profile::PanelInfo)));
        connect(SIGNAL(ReportProfileRestorationSuccessHdr(QVector<std::shared_ptr<ProfileData>>,
                                                          Korvel::DisplayCalibration::Common::Profile::PanelInfo)),
                SLOT(OnReportProfileRestorationSuccessHdr(QVector<std::shared_ptr<ProfileData>>,
                                                          Korvel::DisplayCalibration::Common::Profile::PanelInfo)));
        connect(SIGNAL(ActivateProfile(int)), SLOT(OnActivateProfile(int)));
        // The level type is used as its name is spelled, and the message is a non-const reference
        // on both sides, so the signature strings match.
        connect(SIGNAL(ShowTrayNotification(TrayNotificatioLevel, QString&)),
                SLOT(OnShowTrayNotification(TrayNotificatioLevel, QString&)));
        // The slot writes into the bool. When the connection is direct, the emitter reads the
        // test's answer once the emit returns.
        connect(SIGNAL(AskUserToEnableUserProfileList(bool&)), SLOT(OnAskUserToEnableUserProfileList(bool&)));
        connect(SIGNAL(MarkProfileIfActive()), SLOT(OnMarkProfileIfActive()));
    }

    // Counts only outcome reports: errors, SDR successes and HDR10 successes. Notifications,
    // activations and marks are left out, so a WaitUntil on Reports() ends at the first outcome.
    int Reports() const { return int(errors.size() + successes.size() + hdrSuccesses.size()); }

public slots:
    // Every restoration failure in these tests must leave the program running. A request to exit
    // fails the test, but the message is still recorded.
    void OnReportProfileRestorationError(const QString& message, bool shouldPerformAppExit)
    {
        EXPECT_FALSE(shouldPerformAppExit);
        errors << message;
    }
    // Records the panel information and list, then runs onSuccess. In the first test that starts
    // the HDR10 restoration from inside this slot, the way the real controller chains the two
    // sets.
    void OnReportProfileRestorationSuccess(QVector<std::shared_ptr<ProfileData>> profilesData,
                                           Korvel::DisplayCalibration::Common::Profile::PanelInfo panelInfo)
    {
        successes << panelInfo;
        lists << profilesData;
        if (onSuccess) {
            onSuccess();
        }
    }
    // Does not run onSuccess, so the SDR-to-HDR10 chain stops after one HDR10 restoration.
    void OnReportProfileRestorationSuccessHdr(QVector<std::shared_ptr<ProfileData>> profilesData,
                                              Korvel::DisplayCalibration::Common::Profile::PanelInfo panelInfo)
    {
        hdrSuccesses << panelInfo;
        lists << profilesData;
    }
    void OnActivateProfile(int index) { activations << index; }
    void OnShowTrayNotification(TrayNotificatioLevel level, QString& message)
    {
        // Stored as "<level>:<text>" with the enum value as a number. For example, a level-1
        // success becomes "1:Customized ICC profiles for your display are restored successfully.".
        notifications << QString::number(level) + ":" + message;
    }
    void OnAskUserToEnableUserProfileList(bool& wasEnabled)
    {
        ++questions;
        wasEnabled = answer;
    }
    void OnMarkProfileIfActive() { ++marks; }
};

// Joins, with newlines, the messages of the captured lines at exactly `level`. The result is empty
// when there are none, which the failure test's WaitUntil relies on.
QString TextOf(const TestSupport::LogCapture& log, int level)
{
    QStringList lines;
    for (const auto& line : log.Lines()) {
        if (line.level == level) {
            lines << QString::fromStdString(line.message);
        }
    }
    return lines.join('\n');
}

// Number of captured lines at exactly `level`. The failure cases require exactly one warning.
int Count(const TestSupport::LogCapture& log, int level)
{
    const auto lines = log.Lines();
    return int(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.level == level; }));
}

// File name -> contents of a folder's files.
std::map<QString, QByteArray> Snapshot(const QString& folder)
{
    // Only regular files are read (QDir::Files), so subfolders are ignored. Comparing two
    // snapshots with std::map equality catches any added, removed or changed file.
    std::map<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        files[name] = ReadFile(folder + "/" + name);
    }
    return files;
}

// Reads the profile's RGB XYZ tag values. A failed read is recorded as a test failure naming the
// path, and the zero-initialised matrix is returned, so later distance checks still run.
ColorantMatrix Colorants(const QString& path)
{
    ColorantMatrix matrix{};
    EXPECT_TRUE(Profile::ProfileModifier().GetRgbXyzTagValues(path, matrix)) << path;
    return matrix;
}

// Largest absolute difference over the nine entries. For example, matrices that differ by 0.003 in
// one entry and 0.007 in another give 0.007, which is above ColorantTolerance.
double Distance(const ColorantMatrix& a, const ColorantMatrix& b)
{
    double distance = 0;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            distance = std::max(distance, std::abs(a[row][column] - b[row][column]));
        }
    }
    return distance;
}

// The modifier leaves colorants that differ by up to 0.005.
constexpr double ColorantTolerance = 0.005;

// Converts the path to UTF-8 and wraps the engine's string in Spectrine::UniString. The wrapper
// owns the string for the caller's full expression.
Spectrine::UniString EnginePath(const QString& path)
{
    return Spectrine::UniString(KVUniStringCreateFromUtf8(path.toUtf8().constData()));
}

// Opens the profile through the engine and asks for its description only if the open gave a
// profile. Returns an empty QString when either step gives nothing, so a contains() check on it
// then fails.
QString Description(const QString& path)
{
    KVStatus status = KVSuccess;
    const Spectrine::Profile profile(KVProfileFromPathCreate(EnginePath(path).Get(), &status));
    const Spectrine::UniString text(profile ? KVProfileGetDescription(profile.Get(), &status) : nullptr);
    return text ? QString::fromUtf8(KVUniStringToUtf8(text.Get())) : QString();
}

// The profile helper, with installations that can be made to fail in a way of the test's choosing.
class TestProfileHelper : public Profile::ProfileHelper {
public:
    // Runs at the start of each SDR and HDR10 installation, before the real one. It may throw to
    // make the installation fail, or change files and return so the real installation goes ahead
    // on the changed files.
    std::function<void()> installFailure;

    void InstallProfilesWithPanelInfo(const QStringList& paths, const QString& hdrSupported,
                                      const QString& defaultProfileColorSpace, const QString& defaultProfileGamma,
                                      const QString& requiredProfiles, const QString& profileFormat,
                                      const Profile::PreparedFrom& preparedFrom) override
    {
        // An empty std::function is skipped, so tests that set nothing install normally.
        if (installFailure) {
            installFailure();
        }
        ProfileHelper::InstallProfilesWithPanelInfo(paths, hdrSupported, defaultProfileColorSpace, defaultProfileGamma,
                                                    requiredProfiles, profileFormat, preparedFrom);
    }
    void InstallHdr10ProfilesWithPanelInfo(const QStringList& paths, const QString& hdr10Supported,
                                           const QString& requiredProfilesHdr10) override
    {
        if (installFailure) {
            installFailure();
        }
        ProfileHelper::InstallHdr10ProfilesWithPanelInfo(paths, hdr10Supported, requiredProfilesHdr10);
    }
};

// A simulated machine with the tray program's real services and a restorer over them.
class RestorerMachine : public testing::Test {
protected:
    // Order matters here. The working directory is switched before the configuration reads its
    // file. The panel id is needed before the display helper is created. The configuration,
    // downloader and decrypter must exist before MakeRestorer hands them over. The colour
    // directory is taken from the helper last.
    void SetUp() override
    {
        TintwiseTest::Application();
        // Set to 0 for every test. The LateAnswer cases raise it to 0.004 so that the
        // restoration's guard ends within a test.
        WinSim::SetDescriptionValue(QStringLiteral("time.waitScale"), 0);
        // A model the shipped configuration has no profiles filter for: every profile of a set is offered.
        WinSim::SetDescriptionValue(QStringLiteral("bios.model"), QStringLiteral("21KV0099US"));
        // The configuration file is named relative to the program folder, as the programs run there.
        previousDirectory = QDir::currentPath();
        // The application folder becomes the current directory; TearDown restores the previous
        // one.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        // ASSERT inside SetUp stops the test before any service is built when the machine reports
        // no internal panel.
        panelId = HardwareInfo::InternalPanelObtainer().GetInternalPanelId();
        ASSERT_FALSE(panelId.isEmpty());
        // The factories return raw pointers; ownership passes to the fixture's unique_ptrs here.
        bios.reset(HardwareInfo::BiosToolsFactory().Create());
        display.reset(HardwareInfo::DisplayHelperFactory().Create(panelId));
        helper = std::make_unique<TestProfileHelper>();
        configuration = std::make_unique<Settings::LogConfiguration>(bios.get(), display.get());
        // Refresh(false) returns the profile format the configuration selects. It must equal
        // Format, or the file names the tests compute would not match the installed ones.
        ASSERT_EQ(configuration->Refresh(false), Format);
        downloader = Network::TwoPhaseArchiveDownloaderFactory().Create();
        // The public key comes from the Qt resource system and becomes the decrypter the restorer
        // checks archive signatures with.
        QFile key(QStringLiteral(":/digitalsignature/public_key"));
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        decrypter = Security::DecrypterFactory().CreateDecrypter(key.readAll(), false);
        // The tray menu is built over the fixture's recording notifier factory.
        trayMenu = std::make_unique<TrayMenu>(&notifiers, nullptr);
        MakeRestorer();
        colorDirectory = helper->ColorDirectory();
        // Windows' own sRGB profile, which every machine's colour directory holds.
        ASSERT_TRUE(QFileInfo::exists(colorDirectory + "/sRGB Color Space Profile.icm"));
    }

    // Puts the working directory back so later tests in the same process start from where they
    // began.
    void TearDown() override { QDir::setCurrent(previousDirectory); }

    // A new restorer (its texts in the language installed now), connected to the controller.
    void MakeRestorer()
    {
        // Replaces any previous restorer (the unique_ptr destroys it) and connects the new one to
        // the same controller. The translation test calls this again after installing its
        // translator.
        restorer = std::make_unique<ProfileRestorer>(configuration.get(), trayMenu.get(), bios.get(), display.get(),
                                                     helper.get(), downloader.get(), &archiver, decrypter.get(),
                                                     Format);
        controller.Connect(restorer.get());
    }

    // The maker's set under `name`: "<name>.zip" (signed unless `edit` is given: then `edit` runs in
    // the folder of the unsigned "<name>.zip" and the result is signed) and the folder "<name>".
    QString MakeArchive(const QString& name, const QStringList& options, const QString& edit = QString())
    {
        // Builds the set into folder `name` and the archive beside it, in the temporary folder.
        // With an edit, the maker is told --unsigned, the edit runs in the temporary folder, and
        // signarchive then signs the edited zip. The failure cases' edits all name "set.zip", so
        // they are only used with the name "set".
        const QString archive = files.filePath(name + ".zip");
        MakeProfileSet(files.filePath(name), QStringList{"--output", archive, "--format", Format} + options +
                                                 (edit.isEmpty() ? QStringList() : QStringList{"--unsigned"}));
        if (!edit.isEmpty()) {
            Shell(files.path(), edit);
            Shell(files.path(), TestSupport::BinaryPath("signarchive") + " " + name + ".zip");
        }
        return archive;
    }

    // Serves `archives` (identity -> file) and points the machine at the server.
    void Serve(const std::map<QString, QString>& archives, const QStringList& switches = {})
    {
        // Each archive becomes "--archive identity=file", appended after the switches. The
        // std::map iterates in identity order.
        QStringList arguments = switches;
        for (const auto& [identity, file] : archives) {
            arguments << "--archive" << identity + "=" + file;
        }
        // A fresh server per call. The previous one, if any, is destroyed by the unique_ptr.
        server = std::make_unique<TestSupport::ProfileServer>(arguments);
        ASSERT_TRUE(server->Started());
        // Points the simulated machine at the server, then applies the simulated machine's trusted
        // root certificates.
        server->ConfigureMachine();
        WinSim::ApplyTrustedRootCertificates();
    }

    // Runs the event loop until `done` holds, then a little longer so that a second report shows.
    void WaitUntil(const std::function<bool()>& done)
    {
        // ASSERT, so a timeout ends the calling test with "no outcome". The two numbers are passed
        // to RunEventsUntil as they stand.
        ASSERT_TRUE(TestSupport::RunEventsUntil(done, 300, 120000)) << "no outcome";
    }

    // Runs "winsim colour" and parses its standard output as one JSON object. A nonzero exit is a
    // test failure, and output that does not parse gives an empty object.
    QJsonObject ColourState()
    {
        const TestSupport::ProcessResult result = TestSupport::RunWinsim({"colour"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return QJsonDocument::fromJson(result.out.toUtf8()).object();
    }

    // The profiles in the colour directory.
    QStringList InstalledNames()
    {
        QStringList names;
        // Entries may be plain names or objects with a "name" field. Only .icm names are kept, and
        // the list is sorted so it can be compared with a sorted expectation.
        for (const QJsonValue value : ColourState().value("installed").toArray()) {
            const QString name = value.isObject() ? value.toObject().value("name").toString() : value.toString();
            if (name.endsWith(".icm")) {
                names << name;
            }
        }
        names.sort();
        return names;
    }

    // A panel value of the machine hive, decrypted.
    QString PanelValue(const QString& name)
    {
        // Reads a value under the PanelInfo key of the machine hive with "winsim reg get". The
        // output is base64 of encrypted bytes, so it is trimmed, decoded and decrypted before
        // comparison.
        const TestSupport::ProcessResult result = TestSupport::RunWinsim(
            {"reg", "get", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Inc\\KorvelTintwise\\PanelInfo", name});
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.err;
        Security::SymmetricDecrypter decrypter;
        return QString::fromUtf8(decrypter.Decrypt(QByteArray::fromBase64(result.out.trimmed().toLatin1())));
    }

    // For example, "Native_HDR" gives "KVL_4A1C_Native_HDR.icm".
    QString File(const QString& key) const { return QString(Format).replace("{ProfileName}", key); }
    // For example, "sRGB" gives "KVL_4A1C_sRGB_Quality.txt".
    QString Report(const QString& key) const { return File(key).replace(".icm", "_Quality.txt"); }
    QString Installed(const QString& key) const { return colorDirectory + "/" + File(key); }
    // True while the restorer's working directory still exists. Every outcome, success or failure,
    // is expected to have removed it.
    bool WorkingDirectoryLeft() const { return QFileInfo::exists(restorer->WorkingDirectory()); }
    // The previews' folder beside the working directory.
    QString ImagesDirectory() const { return QFileInfo(restorer->WorkingDirectory()).dir().filePath("images"); }

    // First member, so it is constructed before any service and destroyed after all of them. The
    // restorer is declared after everything it is given pointers to, so it is destroyed before
    // those services.
    TestSupport::TemporaryMachine machine;
    QTemporaryDir files;
    QString previousDirectory;
    QString panelId;
    std::unique_ptr<HardwareInfo::IBiosTools> bios;
    std::unique_ptr<HardwareInfo::IDisplayHelper> display;
    std::unique_ptr<TestProfileHelper> helper;
    std::unique_ptr<Settings::LogConfiguration> configuration;
    std::unique_ptr<Network::IArchiveDownloader> downloader;
    Archive::ProfileArchiver archiver;
    std::unique_ptr<Security::IDecrypter> decrypter;
    RecordingNotifierFactory notifiers;
    std::unique_ptr<TrayMenu> trayMenu;
    std::unique_ptr<ProfileRestorer> restorer;
    Controller controller;
    std::unique_ptr<TestSupport::ProfileServer> server;
    QString colorDirectory;
};

// End to end: the SDR set with HDR support and an MHC2 DCIP3 profile, then the HDR10 set started
// from the SDR success. Checks the reports, panel registry values, installed names, defaults,
// corrected profile contents, previews and quality reports.
TEST_F(RestorerMachine, RestoresTheSdrSetThenTheHdr10Set)
{
    // DCIP3 is the default colour space and gets an MHC2 profile. REC709 carries a measured gamma
    // of 2.2, Native a luminance of 549.9, and Default a brightness of 80.
    const QString sdr = MakeArchive("sdr", {"--profiles", SdrProfiles, "--color-space", "DCIP3", "--hdr", "--mhc2",
                                            "DCIP3", "--measured-gamma", "REC709=2.2", "--luminance", "Native=549.9",
                                            "--brightness", "Default=80"});
    // The HDR10 set holds only Korvel_HDR10 and is served under the identity with "_HDR" appended.
    const QString hdr10 = MakeArchive("hdr10", {"--hdr10", "--profiles", "Korvel_HDR10"});
    Serve({{Identity, sdr}, {Identity + "_HDR", hdr10}});
    // A report the user already has stays as it is.
    TestSupport::WriteFile(colorDirectory + "/" + Report("AdobeRGB"), "kept");
    const QString url = server->LookupUrl(Identity);
    // Relies on the HDR10 lookup URL being the SDR one with the same "_HDR" suffix that the served
    // identity carries.
    controller.onSuccess = [&] { restorer->RestoreHdrProfiles(url + "_HDR"); };
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(url);
    // The HDR10 success is the last report of a good run, so waiting for it, or for any error,
    // covers both sets.
    WaitUntil([&] { return controller.errors.size() + controller.hdrSuccesses.size() > 0; });

    EXPECT_EQ(controller.errors, QStringList()) << TextOf(log, Logging::WarnLevel);
    ASSERT_EQ(controller.successes.size(), 1);
    ASSERT_EQ(controller.hdrSuccesses.size(), 1);
    EXPECT_EQ(controller.notifications,
              (QStringList{"1:Customized ICC profiles for your display are restored successfully.",
                           "1:Customized HDR ICC profiles for your display are restored successfully."}));
    // Both the restorer's working directory and the program's Temp folder on the simulated machine
    // must be gone after a success.
    EXPECT_FALSE(WorkingDirectoryLeft());
    EXPECT_FALSE(QFileInfo::exists(WinSim::MapWindowsPath("C:/ProgramData/Korvel Inc/Korvel Tintwise/Temp")));

    // Panel information as read from the archive, and the values handed to the machine.
    const PanelInfo& panel = controller.successes.first();
    // The maker was given --hdr, so the panel information read from the archive says HDR is
    // supported.
    EXPECT_TRUE(panel.IsHdrSupported());
    EXPECT_EQ(panel.GetProfileFormat(), "KVL_4A1C_");
    EXPECT_EQ(controller.hdrSuccesses.first().GetRequiredProfilesHdr10(), QStringList{"Korvel_HDR10"});
    // Each registry value is decrypted before comparison. The gamma comes out as "2.2" and the
    // required profiles as the panel's list joined by commas.
    EXPECT_EQ(PanelValue("HdrSupported"), "1");
    EXPECT_EQ(PanelValue("DefaultProfileColorSpace"), "DCIP3");
    EXPECT_EQ(PanelValue("DefaultProfileGamma"), "2.2");
    EXPECT_EQ(PanelValue("RequiredProfiles"), panel.GetRequiredProfiles().join(","));
    EXPECT_EQ(PanelValue("ProfileFormat"), "KVL_4A1C_");
    EXPECT_EQ(PanelValue("Hdr10Supported"), "1");
    EXPECT_EQ(PanelValue("RequiredProfilesHdr10"), "Korvel_HDR10");

    // Windows' own sRGB profile, plus the nine SDR files, plus Native_HDR and Korvel_HDR10: twelve
    // names, sorted to match InstalledNames().
    QStringList expected{"sRGB Color Space Profile.icm"};
    for (const QString& key : SdrProfiles.split(',') + QStringList{"Native_HDR", "Korvel_HDR10"}) {
        expected << File(key);
    }
    expected.sort();
    EXPECT_EQ(InstalledNames(), expected);

    // The controller is asked to activate Default after each set; the restorer itself activated
    // sRGB first, then Native_HDR and the HDR10 profile as advanced-colour profiles.
    const auto& list = controller.lists.first();
    // The index of Default in the SDR list. Both activations, one after each set, are expected to
    // carry this same index.
    const auto defaultEntry = std::find_if(list.begin(), list.end(), [](const auto& p) { return p->GetName() == "Default"; });
    ASSERT_NE(defaultEntry, list.end());
    EXPECT_EQ(controller.activations, (QList<int>{int(defaultEntry - list.begin()), int(defaultEntry - list.begin())}));
    // One mark per set; the user-profile-list question is asked only once over both sets.
    EXPECT_EQ(controller.marks, 2);
    EXPECT_EQ(controller.questions, 1);
    const QJsonObject colour = ColourState();
    const QJsonObject defaults = colour["defaults"]["currentUser"].toObject();
    ASSERT_EQ(defaults.size(), 1);
    // The current user's single display default is the Windows sRGB profile the restorer switched
    // to first.
    EXPECT_EQ(defaults.begin()->toObject()["RGB_WORKING_SPACE"].toString(), "sRGB Color Space Profile.icm");
    const QJsonObject adapters = colour["displayAssociations"]["currentUser"].toObject();
    ASSERT_EQ(adapters.size(), 1);
    const QJsonObject advancedColour = adapters.begin()->toObject();
    // Native_HDR and then Korvel_HDR10 are registered as advanced-colour profiles, in that order.
    // Korvel_HDR10 becomes the extended display colour mode default.
    EXPECT_EQ(advancedColour["advancedColorProfiles"].toArray(),
              (QJsonArray{File("Native_HDR"), File("Korvel_HDR10")}));
    EXPECT_EQ(advancedColour["defaults"]["EXTENDED_DISPLAY_COLOR_MODE"].toString(), File("Korvel_HDR10"));

    // What the profiles hold after the corrections.
    const auto obtainer =
        std::make_unique<ProfileDataObtainer>(configuration.get(), bios.get(), trayMenu.get(), helper.get(), panel, Format);
    const QString folder = files.filePath("sdr");
    // REC709 had a measured gamma of 2.2 in the archive, and the installed file reads back as
    // BT1886.
    EXPECT_EQ(ProfileDataObtainer::GammaToString(obtainer->FetchGamma(EnginePath(Installed("REC709")).Get())),
              "BT1886");
    ColorantMatrix p3{};
    // p3 is the reference matrix the modifier returns for this argument, used to measure the DCIP3
    // correction.
    ASSERT_TRUE(Profile::ProfileModifier().getChromaticity(3, p3));
    // The maker's DCIP3 colorants lie further than the tolerance from the reference, while the
    // installed ones lie within it. So the installed MHC2 profile was corrected, not copied.
    EXPECT_GT(Distance(Colorants(folder + "/" + File("DCIP3")), p3), ColorantTolerance);
    EXPECT_LE(Distance(Colorants(Installed("DCIP3")), p3), ColorantTolerance) << "MHC2 profile";
    // Native starts further than the tolerance from the installed Default and ends within it after
    // installation.
    EXPECT_GT(Distance(Colorants(folder + "/" + File("Native")), Colorants(Installed("Default"))), ColorantTolerance);
    EXPECT_LE(Distance(Colorants(Installed("Native")), Colorants(Installed("Default"))), ColorantTolerance)
        << "native profile";
    // The sRGB profile's colorants are installed exactly as the archive had them (distance 0).
    EXPECT_EQ(Distance(Colorants(Installed("sRGB")), Colorants(folder + "/" + File("sRGB"))), 0.0) << "matrix profile";
    // The archive gave 549.9 cd/m², and the installed Native_HDR reads 1000. The test that follows
    // shows that exactly 550 is kept as it is.
    EXPECT_EQ(obtainer->FetchLuminance(EnginePath(Installed("Native_HDR")).Get()), 1000.0) << "the generic profile";
    for (const QString& key : SdrProfiles.split(',') + QStringList{"Native_HDR", "Korvel_HDR10"}) {
        // Position of the second underscore. For "KVL_4A1C_Native_HDR.icm", the first is at 3 and
        // the second at 8, so mid(9).chopped(4) gives "Native_HDR" and the expected descriptor is
        // panelId + "_Native_HDR".
        const qsizetype second = File(key).indexOf('_', File(key).indexOf('_') + 1);
        const QString descriptor = panelId + "_" + File(key).mid(second + 1).chopped(4);
        EXPECT_TRUE(Description(Installed(key)).contains(descriptor)) << Description(Installed(key));
    }
    // From the maker's --brightness Default=80.
    EXPECT_EQ(helper->ReadProfileBrightness(Installed("Default")), 80);
    // Every profile in the SDR list carries a preview image.
    for (const auto& data : controller.lists.first()) {
        EXPECT_FALSE(data->GetPreviewImage().isNull()) << data->GetName().toStdString();
    }
    // The transformed preview for DCIP3 was written into the images folder beside the working
    // directory.
    EXPECT_TRUE(QFileInfo::exists(ImagesDirectory() + "/TransformedPreview_DCIP3.jpeg"));

    // Quality reports: copied beside their profiles, none for DICOM, none over an existing one.
    EXPECT_EQ(ReadFile(colorDirectory + "/" + Report("sRGB")),
              ReadFile(folder + "/" + Report("sRGB")));
    // The quality report written before the run is not overwritten by the archive's copy.
    EXPECT_EQ(ReadFile(colorDirectory + "/" + Report("AdobeRGB")), "kept");
    EXPECT_FALSE(QFileInfo::exists(colorDirectory + "/" + Report("DICOM_Office")));
    EXPECT_FALSE(QFileInfo::exists(colorDirectory + "/" + Report("DICOM_Dim")));
}


// Profiles whose inputs are incomplete are installed as the archive has them: REC709 without
// measurements or without luminance, and Native_HDR at exactly 550. The second request also runs
// under clone topology, where nothing is activated.
TEST_F(RestorerMachine, KeepsProfilesItCannotImprove)
{
    // REC709 is rebuilt only from measurements with a white and a luminance: here without measurements,
    // then with measurements but without luminance. Native_HDR at exactly 550 cd/m² stays. The same
    // restorer serves both requests, each answered once.
    const QString noMeasurements = MakeArchive("first", {"--profiles", "sRGB,REC709,Default,Native", "--hdr",
                                                         "--no-measurements", "--luminance", "Native=550",
                                                         "--panel-id", panelId});
    // This set has measurements for REC709 but none of the luminance it needs to be rebuilt.
    const QString noLuminance = MakeArchive("second", {"--profiles", "sRGB,REC709,Default,Native",
                                                       "--measured-gamma", "REC709=2.2", "--no-luminance",
                                                       "--panel-id", panelId});
    Serve({{Identity, noMeasurements}, {Identity + "2", noLuminance}});
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });
    ASSERT_EQ(controller.successes.size(), 1) << TextOf(log, Logging::WarnLevel);
    // Byte-for-byte equal to the archive's REC709, so no rebuild happened.
    EXPECT_EQ(ReadFile(Installed("REC709")), ReadFile(files.filePath("first/" + File("REC709"))));
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains("No measurements in ")) << TextOf(log, Logging::WarnLevel);
    EXPECT_TRUE(TextOf(log, Logging::InfoLevel).contains("Native HDR profile is not modified"));
    const auto obtainer = std::make_unique<ProfileDataObtainer>(configuration.get(), bios.get(), trayMenu.get(),
                                                                helper.get(), controller.successes.first(), Format);
    // 550 stays 550. In the first test, 549.9 was replaced by 1000.
    EXPECT_EQ(obtainer->FetchLuminance(EnginePath(Installed("Native_HDR")).Get()), 550.0);

    // With the displays cloned the set is installed, and not activated.
    const QList<int> activations = controller.activations;
    WinSim::SetDescriptionValue(QStringLiteral("topology"), QStringLiteral("clone"));
    restorer->RestoreProfiles(server->LookupUrl(Identity + "2"));
    WaitUntil([&] { return controller.Reports() > 1; });
    EXPECT_EQ(controller.errors, QStringList()) << TextOf(log, Logging::WarnLevel);
    EXPECT_EQ(controller.successes.size(), 2);
    EXPECT_EQ(controller.activations, activations);
    // A level-0 notification about clone mode is the last one, in place of the activation.
    EXPECT_TRUE(controller.notifications.last().startsWith("0:Displays are in clone mode.")) << controller.notifications.last();
    EXPECT_EQ(ReadFile(Installed("REC709")), ReadFile(files.filePath("second/" + File("REC709"))));
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains("No white point or luminance in "));
    EXPECT_FALSE(WorkingDirectoryLeft());
}

// The SDR road installs the panel's installed HDR10 profile again, from a copy. Another program
// replaces that profile after the copy was made (just before each installation, as many times as
// the case says): the copy never replaces the other program's file. The road copies it again once;
// a file that changes again fails the restoration as a failed installation.
struct ReplacedHdr10Case {
    // Name used for the generated test name and the PrintTo output.
    const char* name;
    // How many times the HDR10 profile is swapped before installations; each swap uses the next
    // peer file.
    int replacements;
    // Whether the restoration is expected to succeed.
    bool restored;
};

// Lets gtest print the case by its name rather than its bytes.
void PrintTo(const ReplacedHdr10Case& item, std::ostream* stream)
{
    *stream << item.name;
}

class KeptHdr10Replaced : public RestorerMachine, public testing::WithParamInterface<ReplacedHdr10Case> {};

TEST_P(KeptHdr10Replaced, NeverOverwritesTheOtherProgramsFile)
{
    // Each case runs a plain SDR set with no HDR10 profile in it. The HDR10 profile comes only
    // from the colour directory.
    const ReplacedHdr10Case& item = GetParam();
    Serve({{Identity, MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native"})}});
    // Installs an HDR10 profile at luminance 120 into the colour directory as the set the panel
    // already had. The maker's PanelInfoHdr.xml is removed so only the profile remains.
    MakeProfileSet(colorDirectory, {"--format", Format, "--profiles", "Korvel_HDR10", "--hdr10", "--luminance", "120"});
    QFile::remove(colorDirectory + "/PanelInfoHdr.xml");
    // What the other program installs, once and then again.
    QStringList peers;
    // Two other-program versions of the same file, at 400 and then 500 cd/m², kept in separate
    // folders.
    for (const char* luminance : {"400", "500"}) {
        const QString folder = files.filePath(QStringLiteral("peer%1").arg(luminance));
        MakeProfileSet(folder, {"--format", Format, "--profiles", "Korvel_HDR10", "--hdr10", "--luminance", luminance});
        peers << folder + "/" + File("Korvel_HDR10");
    }
    int replaced = 0;
    // Before each installation, while replacements remain, the installed file is removed and the
    // next peer copied in. With 1 only peers[0] is used; with 2, peers[0] and then peers[1].
    helper->installFailure = [&] {
        if (replaced < item.replacements) {
            ASSERT_TRUE(QFile::remove(Installed("Korvel_HDR10")));
            ASSERT_TRUE(QFile::copy(peers[replaced++], Installed("Korvel_HDR10")));
        }
    };
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });

    EXPECT_EQ(controller.successes.size(), item.restored ? 1 : 0) << TextOf(log, Logging::WarnLevel);
    EXPECT_EQ(controller.errors.size(), item.restored ? 0 : 1);
    // Both cases log the copy-again warning, because the first replacement always happens.
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains("changed since they were copied; they are copied again"));
    // The other program's last version is what stays: peers[0] for one replacement, peers[1] for
    // two.
    EXPECT_EQ(ReadFile(Installed("Korvel_HDR10")), ReadFile(peers[item.replacements - 1]));
    // The SDR profiles are present only when the restoration succeeded.
    EXPECT_EQ(QFileInfo::exists(Installed("sRGB")), item.restored);
    EXPECT_FALSE(WorkingDirectoryLeft());
}

// Two cases: one replacement is absorbed by copying again; a second replacement fails the
// installation.
INSTANTIATE_TEST_SUITE_P(Cases, KeptHdr10Replaced,
                         testing::Values(ReplacedHdr10Case{"OnceIsCopiedAgain", 1, true},
                                         ReplacedHdr10Case{"AgainFailsTheInstallation", 2, false}),
                         [](const testing::TestParamInfo<ReplacedHdr10Case>& info) {
                             return std::string(info.param.name);
                         });

// While the hold the controller hands it stands (an answer is pending), a downloaded archive waits:
// no step of its road runs (no switch to sRGB, nothing installed, nothing reported) until the hold
// is lifted and the archive is handed on.
class HeldArchive : public RestorerMachine, public testing::WithParamInterface<bool> {};

TEST_P(HeldArchive, RunsNoStepUntilHandedOnAfterTheHold)
{
    // True runs the HDR10 road with an HDR10-only set; false runs the SDR road.
    const bool hdr10 = GetParam();
    Serve({{Identity, hdr10 ? MakeArchive("set", {"--hdr10", "--profiles", "Korvel_HDR10"})
                            : MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native"})}});
    bool answerPending = true;
    // The predicate is read by the restorer; setting answerPending false later lifts the hold
    // without a new call.
    restorer->HoldArchivesWhile([&] { return answerPending; });
    const auto before = Snapshot(colorDirectory);
    // Journal length before the request, so only entries written afterwards are checked.
    const qsizetype journalled = WinSim::ReadJournal().size();

    const QString url = server->LookupUrl(Identity);
    hdr10 ? restorer->RestoreHdrProfiles(url) : restorer->RestoreProfiles(url);
    // Waits for the download to arrive and be held, not for a report.
    WaitUntil([&] { return restorer->HasHeldArchive(); });
    // Handed on while the answer is still pending, it waits on.
    restorer->HandleHeldArchive();
    EXPECT_TRUE(restorer->HasHeldArchive());
    EXPECT_EQ(controller.Reports(), 0);
    EXPECT_EQ(WinSim::ReadJournal().mid(journalled), QStringList());
    EXPECT_TRUE(Snapshot(colorDirectory) == before) << "the colour directory changed";
    EXPECT_FALSE(WorkingDirectoryLeft());

    // No WaitUntil follows: the road is expected to have run to its report by the time
    // HandleHeldArchive returns.
    answerPending = false;
    restorer->HandleHeldArchive();
    EXPECT_FALSE(restorer->HasHeldArchive());
    EXPECT_EQ(controller.errors, QStringList());
    EXPECT_EQ((hdr10 ? controller.hdrSuccesses : controller.successes).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(Installed(hdr10 ? "Korvel_HDR10" : "AdobeRGB")));
}

INSTANTIATE_TEST_SUITE_P(Roads, HeldArchive, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Hdr10" : "Sdr"; });

struct FailureCase {
    // Name used for the generated test name and PrintTo.
    const char* name;
    bool hdr10;              // the HDR10 road
    // For example {"fail", "InstallColorProfileA", "5"} makes that call fail. An empty list runs
    // nothing.
    QStringList winsim;      // winsim arguments run before the restoration
    QStringList switches;    // of the profile server
    QString edit;            // shell command on the unsigned "set.zip"
    QString emitted;         // empty: the controller is not told
    QString logged;          // the one warning
    // True when the failure comes before installing. Then the colour directory must be unchanged
    // and no images folder may exist.
    bool beforeInstallation;
    // Every profile installed before is still there.
    bool keepsInstalled = true;
    // Copied into the helper's installFailure. Empty installs normally.
    std::function<void()> installFailure = {};
    // Reported as a failed read (ReportedReadFailure).
    bool readFailure = false;
};

void PrintTo(const FailureCase& failure, std::ostream* stream)
{
    *stream << failure.name;
}

class RestorationFailure : public RestorerMachine, public testing::WithParamInterface<FailureCase> {};

// Each failure gives at most one error report, exactly one warning beginning with the expected
// text, no success, no activation and no working folder left.
TEST_P(RestorationFailure, ReportsOnceAndLeavesNoWorkingFolder)
{
    const FailureCase& failure = GetParam();
    // The edit, if any, is applied to the unsigned zip and the result re-signed, so content errors
    // get past signature checking.
    const QString archive =
        failure.hdr10 ? MakeArchive("set", {"--hdr10", "--profiles", "Korvel_HDR10"}, failure.edit)
                      : MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native", "--hdr"}, failure.edit);
    Serve({{Identity, archive}}, failure.switches);
    helper->installFailure = failure.installFailure;
    // The winsim command runs after the server is set up and before the older set is made.
    if (!failure.winsim.isEmpty()) {
        const TestSupport::ProcessResult result = TestSupport::RunWinsim(failure.winsim);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    // What the machine holds of an older set.
    MakeProfileSet(colorDirectory, {"--format", Format, "--profiles", failure.hdr10 ? "Korvel_HDR10" : "sRGB,Native",
                                    "--brightness", "70", "--luminance", "120"});
    QFile::remove(colorDirectory + "/PanelInfo.xml");
    const auto before = Snapshot(colorDirectory);
    TestSupport::LogCapture log("ProfileRestorer");

    const QString url = server->LookupUrl(Identity);
    failure.hdr10 ? restorer->RestoreHdrProfiles(url) : restorer->RestoreProfiles(url);
    // Also ends on a warning, since in the HDR10 server-error case the controller is not told.
    WaitUntil([&] { return controller.Reports() > 0 || !TextOf(log, Logging::WarnLevel).isEmpty(); });

    // "{archive}" stands for the saved archive's path.
    const auto placed = [this](QString text) {
        return text.replace(QStringLiteral("{archive}"), restorer->WorkingDirectory() + "/" + ProfileArchiveFileName);
    };
    // An empty `emitted` means no error report at all.
    EXPECT_EQ(controller.errors, failure.emitted.isEmpty() ? QStringList() : QStringList{placed(failure.emitted)});
    EXPECT_TRUE(controller.successes.isEmpty() && controller.hdrSuccesses.isEmpty());
    EXPECT_EQ(controller.activations, QList<int>()) << "nothing is activated after a failure";
    const QString warnings = TextOf(log, Logging::WarnLevel);
    // A prefix match: a `logged` text may end with "Reason: " while the actual reason follows.
    EXPECT_EQ(Count(log, Logging::WarnLevel), 1) << warnings;
    EXPECT_TRUE(warnings.startsWith(placed(failure.logged))) << warnings;
    // Only the unreadable-archive cases expect ReportedReadFailure to be true.
    EXPECT_EQ(restorer->ReportedReadFailure(), failure.readFailure);
    EXPECT_FALSE(WorkingDirectoryLeft());
    const auto after = Snapshot(colorDirectory);
    if (failure.beforeInstallation) {
        EXPECT_TRUE(after == before) << "the colour directory changed";
        EXPECT_FALSE(QFileInfo::exists(ImagesDirectory())) << "previews made for a set that was not installed";
    }
    // Names only: files of the older set must still exist, but their contents may differ.
    if (failure.keepsInstalled) {
        for (const auto& [name, contents] : before) {
            EXPECT_TRUE(after.count(name)) << name << " was lost";
        }
    }
}

// A shell edit that writes a PanelInfo.xml with colour space CIELAB and puts it into set.zip.
const QString InvalidPanelInfo = QStringLiteral(
    "printf '<PanelInfo version=\"1.0\"><ColorSpace>CIELAB</ColorSpace><Gamma>2.2</Gamma><HDR>false</HDR>"
    "<Profiles>sRGB,Default</Profiles></PanelInfo>' > PanelInfo.xml && zip -q set.zip PanelInfo.xml");
// An HDR flag of "maybe", which is neither true nor false.
const QString InvalidPanelInfoHdr = QStringLiteral(
    "printf '<PanelInfo version=\"1.0\"><HDR>maybe</HDR><Profiles>Korvel_HDR10</Profiles></PanelInfo>' > "
    "PanelInfoHdr.xml && zip -q set.zip PanelInfoHdr.xml");
// Lists a second HDR10 profile name, Other_HDR10, which the restorer reports as invalid.
const QString UnknownHdr10Profile = QStringLiteral(
    "printf '<PanelInfo version=\"1.0\"><HDR>true</HDR><Profiles>Korvel_HDR10,Other_HDR10</Profiles></PanelInfo>' > "
    "PanelInfoHdr.xml && zip -q set.zip PanelInfoHdr.xml");
const QString Refused = QStringLiteral("Administrator privileges not granted by user.");
const QString RestorationFailed = QStringLiteral("Failed to restore the ICC profiles customized for your display.");
// A failed download has changed nothing; this machine has no SDR default, so nothing is said to
// remain in use.
const QString NothingChanged = Generic;
// The saved archive cannot be read: the report names the read's reason, as the log does.
const QString ExtractFailed = Generic + "<br>Failed to extract the profiles.";
// "{archive}" is replaced with the saved archive's path by `placed` in the test.
const QString AccessDenied = QStringLiteral("Failed to read the archive: {archive}.\nAccess is denied. (5)");
const QString InUseByAnother = QStringLiteral(
    "cannot open zip file.\nThe process cannot access the file because it is being used by another process. (32)");
const QString DeviceError = QStringLiteral(
    "Failed to read the archive: {archive}.\nThe request could not be performed because of an I/O device error. "
    "(1117)");

// Positional fields: name, hdr10, winsim, server switches, edit, emitted, logged,
// beforeInstallation, then the defaulted keepsInstalled, installFailure and readFailure. The
// prompt refusals set beforeInstallation false.
INSTANTIATE_TEST_SUITE_P(
    ProfileRestorer, RestorationFailure,
    testing::Values(
        FailureCase{"PromptRefused", false, {"set", "elevation.prompt", "refuse"}, {}, {}, Refused,
                    Refused + " Reason: " + Refused, false},
        FailureCase{"InstallationFails", false, {"fail", "InstallColorProfileA", "5"}, {}, {}, Generic,
                    Generic + "<br>Failed to install the profiles. Reason: ", true},
        FailureCase{"LookupNotFound", false, {}, {"--reply", "lookup=404"}, {}, NothingChanged,
                    RestorationFailed + " Reason: Failed to obtain profile archive URL.", true},
        FailureCase{"ArchiveServerError", false, {}, {"--reply", "archive=500"}, {}, NothingChanged,
                    RestorationFailed + " Reason: " + RestorationFailed, true},
        FailureCase{"InvalidPanelInfo", false, {}, {}, InvalidPanelInfo, Generic,
                    Generic + " Reason: Downloaded archive is invalid.", true},
        FailureCase{"RequiredProfileMissing", false, {}, {}, "zip -q -d set.zip KVL_4A1C_AdobeRGB.icm", Generic,
                    Generic + "<br>Profiles are missing from the downloaded archive.<br>Downloaded archive is missing "
                              "the following profiles: AdobeRGB Reason: ",
                    true},
        FailureCase{"InstallationThrowsAnotherFailure", false, {}, {}, {}, Generic, Generic + "<br>busy", true, true,
                    [] { throw Profile::UninstallProfileException("busy"); }},
        FailureCase{"Hdr10PromptRefused", true, {"set", "elevation.prompt", "refuse"}, {}, {}, Generic,
                    Generic + "<br>" + Refused + " Reason: " + Refused, false},
        FailureCase{"Hdr10InvalidPanelInfo", true, {}, {}, InvalidPanelInfoHdr, Generic,
                    Generic + "<br>Downloaded archive is invalid. Reason: ", true},
        FailureCase{"Hdr10ProfileMissing", true, {}, {}, "zip -q -d set.zip KVL_4A1C_Korvel_HDR10.icm", Generic,
                    Generic + "<br>Downloaded HDR10 archive is missing the following profiles: "
                              "KVL_4A1C_Korvel_HDR10.icm Reason: ",
                    true},
        FailureCase{"Hdr10InstallationThrowsAnotherFailure", true, {}, {}, {}, Generic,
                    RestorationFailed + "  Reason: disk full", true, true,
                    [] { throw std::runtime_error("disk full"); }},
        FailureCase{"Hdr10UnknownProfile", true, {}, {}, UnknownHdr10Profile, Generic,
                    RestorationFailed + "  Reason: Invalid profile name specified: Other_HDR10", true},
        FailureCase{"ArchiveUnread", false, {"fail", "ReadFile@ProfileArchive.zip", "5"}, {}, {},
                    ExtractFailed + "<br>Reason: " + AccessDenied, ExtractFailed + " Reason: " + AccessDenied, true,
                    true, {}, true},
        FailureCase{"ArchiveNotOpened", false, {"fail", "CreateFileW@ProfileArchive.zip", "32"}, {}, {},
                    ExtractFailed + "<br>Reason: " + InUseByAnother, ExtractFailed + " Reason: " + InUseByAnother,
                    true, true, {}, true},
        // A text file, signed as the server signs: the archive reads and is none.
        FailureCase{"NotAnArchive", false, {}, {}, "cp /usr/share/common-licenses/GPL-3 set.zip", Generic,
                    ExtractFailed + " Reason: Not a ZIP archive: {archive}", true},
        FailureCase{"Hdr10ArchiveUnread", true, {"fail", "ReadFile@ProfileArchive.zip", "1117"}, {}, {},
                    ExtractFailed + "<br>Reason: " + DeviceError, ExtractFailed + " Reason: " + DeviceError, true,
                    true, {}, true},
        FailureCase{"Hdr10ArchiveServerError", true, {}, {"--reply", "archive=500"}, {}, QString(),
                    "Failed to restore HDR10 profiles customized for your display. Reason: " + RestorationFailed,
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The parameter names the simulated call that is made to fail with access denied.
class UnreadDefault : public RestorerMachine, public testing::WithParamInterface<const char*> {};

// A default the restoration would change but cannot read could not be put back: nothing is changed
// (no switch to sRGB, no install) and the failure is a failed read, its reason logged.
TEST_P(UnreadDefault, ChangesNothing)
{
    // An HDR set, so the restoration would change both the display default and the advanced-colour
    // default.
    Serve({{Identity, MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native", "--hdr"})}});
    const auto before = Snapshot(colorDirectory);
    // Every call of that name fails with ERROR_ACCESS_DENIED. The failure is left injected for the
    // rest of the test.
    WinSim::SetInjectedFailure(GetParam(), ERROR_ACCESS_DENIED);
    // Journal length before the request; later entries must contain no colour change and no
    // elevated run.
    const int from = int(WinSim::ReadJournal().size());
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });

    ASSERT_EQ(controller.errors.size(), 1);
    EXPECT_TRUE(controller.errors[0].startsWith("Failed to determine the active profile.")) << controller.errors[0];
    EXPECT_TRUE(controller.successes.isEmpty());
    EXPECT_EQ(controller.activations, QList<int>());
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains("default profile cannot be read"))
        << TextOf(log, Logging::WarnLevel);
    // Each journal line after the mark is checked: none may be a colour- event or a run-elevated
    // event.
    for (const QString& line : WinSim::ReadJournal().mid(from)) {
        EXPECT_FALSE(line.contains(" colour-") || line.contains(" run-elevated ")) << line;
    }
    EXPECT_TRUE(Snapshot(colorDirectory) == before) << "the colour directory changed";
    EXPECT_FALSE(WorkingDirectoryLeft());
    // Told apart from a restoration that failed for other reasons: the controller runs on after it.
    EXPECT_TRUE(restorer->ReportedReadFailure());
}

INSTANTIATE_TEST_SUITE_P(ProfileRestorer, UnreadDefault,
                         testing::Values("WcsGetDefaultColorProfile", "ColorProfileGetDisplayDefault"));

// While another program's update holds the defaults record, the defaults in force are that update's:
// none is known here and none failed to read, so the restoration of an HDR panel's set goes through
// as it does without the other update.
TEST_F(RestorerMachine, RestoresWhileAnotherProgramsUpdateHoldsTheRecord)
{
    // The restoration must go through as it would without the other update's record.
    Serve({{Identity, MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native", "--hdr"})}});
    // Held for the whole test, so the record exists while the restoration runs. Recorded()
    // confirms it was written.
    const Profile::DefaultProfilesRecord running(*helper);
    ASSERT_TRUE(running.Recorded());
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });

    EXPECT_EQ(controller.errors, QStringList()) << TextOf(log, Logging::WarnLevel);
    ASSERT_EQ(controller.successes.size(), 1);
    EXPECT_TRUE(controller.successes.first().IsHdrSupported());
    EXPECT_TRUE(InstalledNames().contains(File("Native_HDR"))) << InstalledNames().join(", ").toStdString();
    EXPECT_FALSE(WorkingDirectoryLeft());
}

// A killed update's record that cannot be read now keeps no restoration from going on: the restoration
// completes, and so supersedes the record.
TEST_F(RestorerMachine, RestoresOverAKilledUpdatesRecordThatCannotBeReadAndSupersedesIt)
{
    // A record is left on disk, as a killed update leaves it, but every read of it fails.
    Serve({{Identity, MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native"})}});
    const QString record = Profile::DefaultProfilesRecord::Path();
    // The record names the Windows sRGB profile as the SDR default.
    TestSupport::WriteFile(record, R"({"sdr": "sRGB Color Space Profile.icm"})");
    const QString recordName = QFileInfo(record).fileName();
    // The failure applies only to reads of the record's file name. Other files read normally.
    WinSim::SetInjectedFailure("ReadFile", ERROR_ACCESS_DENIED, recordName);
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });
    // Cleared once the report is in, so later reads on the machine are unaffected.
    WinSim::SetInjectedFailure("ReadFile", 0, recordName);

    EXPECT_EQ(controller.errors, QStringList()) << TextOf(log, Logging::WarnLevel);
    EXPECT_EQ(controller.successes.size(), 1);
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains("cannot be read now")) << TextOf(log, Logging::WarnLevel);
    // After the successful restoration, the record file is gone.
    EXPECT_FALSE(QFileInfo::exists(record));
}

// The server answers a phase of the download only after the restoration's guard (130 s, scaled by
// the machine's wait scale) has ended the request: its one report is the failed download's, the
// reason logged; the archive that comes late reaches the downloader but changes nothing.
class LateAnswer : public RestorerMachine, public testing::WithParamInterface<const char*> {};

// Waits for the late archive to reach the downloader, not for the report. That way the test also
// sees that the late arrival adds no report and changes nothing.
TEST_P(LateAnswer, AfterTheGuardIsIgnored)
{
    // The answer comes some seconds after the guard, more under load.
    const QString delay = QString::number(5 * TestSupport::LoadFactor());
    Serve({{Identity, MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native"})}},
          {"--delay", QString::fromLatin1(GetParam()) + "=" + delay});
    // 130 s × 0.004 = 520 ms, the limit named in the logged reason.
    WinSim::SetDescriptionValue(QStringLiteral("time.waitScale"), 0.004);
    bool arrived = false;
    // Connected directly to the downloader, so arrival is seen even though the restorer ignores
    // it.
    QObject::connect(downloader.get(), &Network::IArchiveDownloader::ArchiveDownloadFinished,
                     [&arrived](const QByteArray&) { arrived = true; });
    const auto before = Snapshot(colorDirectory);
    const int from = int(WinSim::ReadJournal().size());
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return arrived; });

    EXPECT_EQ(controller.errors, QStringList{Generic});
    EXPECT_EQ(controller.Reports(), 1);
    EXPECT_FALSE(restorer->ReportedReadFailure());
    // No mark and no read failure: the timeout counts as a failed download.
    EXPECT_EQ(controller.marks, 0);
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel)
                    .contains("Failed to restore the ICC profiles customized for your display. Reason: No answer from "
                              "the profile server within 520 ms."))
        << TextOf(log, Logging::WarnLevel);
    for (const QString& line : WinSim::ReadJournal().mid(from)) {
        EXPECT_FALSE(line.contains(" colour-") || line.contains(" run-elevated ")) << line;
    }
    EXPECT_TRUE(Snapshot(colorDirectory) == before) << "the colour directory changed";
    EXPECT_FALSE(WorkingDirectoryLeft());
}

INSTANTIATE_TEST_SUITE_P(ProfileRestorer, LateAnswer, testing::Values("lookup", "archive"));

// A failed restoration puts the SDR default of before back; the advanced-colour one (none) cannot be
// told any more (no adapter): the box says what is true, the previous profile in use, and the log
// names the advanced-colour failure.
TEST_F(RestorerMachine, AdvancedColorDefaultNotPutBackKeepsThePreviousProfileInUse)
{
    // An HDR set, so the restoration also deals with the advanced-colour default.
    Serve({{Identity, MakeArchive("set", {"--profiles", "sRGB,AdobeRGB,Default,Native", "--hdr"})}});
    // The Windows sRGB profile is made the SDR default first, so there is one to put back.
    helper->ActivateProfile("sRGB Color Space Profile.icm", false);
    // Makes the DXGI factory fail from now on, then fails the installation. Putting back the
    // advanced-colour default then finds no adapter.
    helper->installFailure = [] {
        WinSim::SetInjectedFailure("CreateDXGIFactory2", 0x80004005);
        throw Profile::UninstallProfileException("busy");
    };
    TestSupport::LogCapture log("ProfileRestorer");

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });
    // Cleared once the report is in.
    WinSim::SetInjectedFailure("CreateDXGIFactory2", 0);

    // The report adds StillInUse because the SDR default was put back.
    EXPECT_EQ(controller.errors, QStringList{Generic + StillInUse});
    EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains("advanced-colour default profile could not be put back"))
        << TextOf(log, Logging::WarnLevel);
}

// A translator keys the program's restoration text once: the restorer reports it as the controller's
// boxes show it, wholly in the installed language, so the controller's box (which leads with that text)
// never holds it twice or half translated.
TEST_F(RestorerMachine, ReportsTheProgramsRestorationTextInTheInstalledLanguage)
{
    // A release-format translation file with a single French entry, keyed by the full Generic text
    // with %1 for the link.
    const QString translations = files.filePath("KorvelTintwise_fr.qm");
    TestSupport::ReleaseTranslations(
        translations, "fr_FR",
        {{"QObject",
          "Failed to restore the ICC profiles customized for your display. Please restart the computer and try it "
          "again. If problem remains, please contact support at %1.",
          "\u00c9chec de la restauration des profils ICC de votre \u00e9cran. Contactez le support : %1."}});
    QTranslator translator;
    ASSERT_TRUE(translator.load(translations));
    // Installed before MakeRestorer, so the new restorer's texts are taken in French.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    MakeRestorer();
    // No archives at all; the lookup answers 404, so the restoration fails at once with the
    // Generic text.
    Serve({}, {"--reply", "lookup=404"});

    restorer->RestoreProfiles(server->LookupUrl(Identity));
    WaitUntil([&] { return controller.Reports() > 0; });

    // The French text with %1 filled by the support page link, reported once and whole.
    EXPECT_EQ(controller.errors, QStringList{"\u00c9chec de la restauration des profils ICC de votre \u00e9cran. "
                                             "Contactez le support : " +
                                             SupportPageLink() + "."});
}

// ExpectedDescriptor joins the panel identity and the file name after its second underscore,
// dropping a lower-case ".icm". With fewer than two underscores the tail is empty ("KVL_sRGB.icm"
// and "sRGB.icm" both give "KVL4A1C_"). ".ICM" in upper case is kept ("KVL4A1C_sRGB.ICM").
TEST(ProfileRestorerDescriptor, IsThePanelIdentityAndTheFileNameAfterItsSecondUnderscore)
{
    const struct {
        const char* file;
        const char* descriptor;
    } cases[] = {
        {"KVL_4A1C_sRGB.icm", "KVL4A1C_sRGB"},
        {"KVL_4A1C_Native_HDR.icm", "KVL4A1C_Native_HDR"},
        {"KVL_sRGB.icm", "KVL4A1C_"},
        {"sRGB.icm", "KVL4A1C_"},
        {"KVL_4A1C_sRGB.ICM", "KVL4A1C_sRGB.ICM"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileRestorer::ExpectedDescriptor("KVL4A1C", c.file), c.descriptor) << c.file;
    }
}

// Signed archives changed after signing, or signed otherwise: made with the openssl command and the
// test private key.
class TamperedArchives : public RestorerMachine {
protected:
    // Runs openssl with `arguments`, "IN" standing for a file holding `input`; returns what it wrote to "OUT".
    QByteArray Openssl(QStringList arguments, const QByteArray& input = QByteArray())
    {
        // Every call reuses the same two files in the temporary folder. The output file is removed
        // first, so a run that writes nothing returns empty bytes.
        const QString in = files.filePath("openssl.in");
        const QString out = files.filePath("openssl.out");
        TestSupport::WriteFile(in, input);
        QFile::remove(out);
        // Anchored patterns replace only arguments that are exactly "IN" or "OUT".
        arguments.replaceInStrings(QRegularExpression("^IN$"), in);
        arguments.replaceInStrings(QRegularExpression("^OUT$"), out);
        const TestSupport::ProcessResult result = TestSupport::Run("openssl", arguments);
        EXPECT_EQ(result.exitCode, 0) << arguments.join(' ') << ": " << result.err;
        return ReadFile(out);
    }
    // PKCS#1 type-1 signature block of `message` as it is (no DigestInfo).
    QByteArray Sign(const QByteArray& message, const QString& key)
    {
        // pkeyutl signs the bytes as given with PKCS#1 type-1 padding. Applied to a SHA-256
        // digest, it gives the first block the archives carry.
        return Openssl({"pkeyutl", "-sign", "-inkey", key, "-pkeyopt", "rsa_padding_mode:pkcs1", "-in", "IN", "-out",
                        "OUT"},
                       message);
    }
    // The private-key operation on a block of our making.
    QByteArray RawSign(const QByteArray& block)
    {
        // Requires a 256-byte block, matching the 2048-bit test key. The unpadded private-key
        // operation then turns a hand-built padding block into a signature.
        EXPECT_EQ(block.size(), 256);
        return Openssl({"pkeyutl", "-decrypt", "-inkey", key, "-pkeyopt", "rsa_padding_mode:none", "-in", "IN",
                        "-out", "OUT"},
                       block);
    }
    // Flips bit 4 of one byte in a copy; the argument is taken by value.
    static QByteArray Flipped(QByteArray bytes, qsizetype index)
    {
        bytes[index] = char(bytes[index] ^ 0x10);
        return bytes;
    }
    // big-endian a + b in `size` bytes; empty when it does not fit.
    static QByteArray Sum(const QByteArray& a, const QByteArray& b, qsizetype size)
    {
        QByteArray sum(size, '\0');
        int carry = 0;
        for (qsizetype i = 1; i <= size; ++i) {
            const int digit = (i <= a.size() ? quint8(a[a.size() - i]) : 0) + (i <= b.size() ? quint8(b[b.size() - i]) : 0) + carry;
            sum[size - i] = char(digit & 0xff);
            carry = digit >> 8;
        }
        return carry == 0 ? sum : QByteArray();
    }

    // Name -> the bytes of a download.
    std::vector<std::pair<std::string, QByteArray>> Cases()
    {
        // Sets key and genuine for the tests, so Cases must run before either is used.
        key = TestSupport::TestPrivateKeyPath();
        genuine = ReadFile(MakeArchive("set", {"--profiles", "sRGB,Default,Native"}));
        // A genuine download is the payload followed by two 256-byte blocks: the first signs the
        // payload's SHA-256 digest, the second signs an empty message. The two expectations below
        // confirm this layout.
        const QByteArray payload = genuine.chopped(512);
        const QByteArray block1 = genuine.sliced(genuine.size() - 512, 256);
        const QByteArray block2 = genuine.last(256);
        const QByteArray digest = Openssl({"dgst", "-sha256", "-binary", "-out", "OUT", "IN"}, payload);
        EXPECT_EQ(Sign(digest, key), block1) << "the archive carries the signature the programs check";
        EXPECT_EQ(Sign(QByteArray(), key), block2);

        const QString other = files.filePath("other.pem");
        // A second RSA key of the same size, for signatures that are well formed but made with the
        // wrong key.
        Openssl({"genpkey", "-quiet", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", other});
        const QByteArray ff(253, char(0xff));
        const auto block = [](const QByteArray& head, const QByteArray& tail, char fill) {
            return head + QByteArray(256 - head.size() - tail.size(), fill) + tail;
        };
        const QByteArray zero(1, '\0');
        // Type 2 padding (00 02 with 0x5a fill) in place of type 1.
        const QByteArray typeTwo = block(QByteArray::fromHex("0002"), zero + digest, char(0x5a));
        // Type 1 padding with one fill byte, at index 100, set to 0xfe in place of 0xff.
        QByteArray notFf = block(QByteArray::fromHex("0001"), zero + digest, char(0xff));
        notFf[100] = char(0xfe);
        // 2 + 8 + 1 + 32 + 213 = 256 bytes: the digest follows the separator but is followed by
        // zeros.
        const QByteArray digestThenZeros =
            QByteArray::fromHex("0001") + QByteArray(8, char(0xff)) + zero + digest + QByteArray(213, '\0');
        // 2 + 8 + 214 + 32 = 256 bytes: no 00 separator after the fill, only zeros and then the
        // digest.
        const QByteArray zerosThenDigest =
            QByteArray::fromHex("0001") + QByteArray(8, char(0xff)) + QByteArray(214, '\0') + digest;
        // 2 + 252 + 1 + 1 = 256 bytes: a type-1 block whose message is one zero byte rather than
        // empty.
        const QByteArray oneByte = QByteArray::fromHex("0001") + ff.first(252) + zero + zero;

        // Each case is the genuine archive changed in one way: a flipped bit, a wrong length,
        // reordered or repeated blocks, another key, a DigestInfo signature, hand-built paddings,
        // or the signature alone, short or empty.
        std::vector<std::pair<std::string, QByteArray>> cases = {
            {"payload bit", Flipped(genuine, payload.size() / 2)},
            {"block 1 bit", Flipped(genuine, payload.size() + 100)},
            {"block 2 bit", Flipped(genuine, genuine.size() - 1)},
            {"truncated", genuine.chopped(1)},
            {"byte appended", genuine + '\0'},
            {"blocks swapped", payload + block2 + block1},
            {"digest in both blocks", payload + block1 + block1},
            {"another key", payload + Sign(digest, other) + Sign(QByteArray(), other)},
            {"DigestInfo signature",
             payload + Openssl({"dgst", "-sha256", "-sign", key, "-out", "OUT", "IN"}, payload) + block2},
            {"type 2 padding", payload + RawSign(typeTwo) + block2},
            {"padding byte not FF", payload + RawSign(notFf) + block2},
            {"bytes after the digest", payload + RawSign(digestThenZeros) + block2},
            {"digest after zeros", payload + RawSign(zerosThenDigest) + block2},
            {"block 2 holds a byte", payload + block1 + RawSign(oneByte)},
            {"only a signature", genuine.last(512)},
            {"short", genuine.first(100)},
            {"empty", QByteArray()},
        };

        // A block plus the modulus is the same number modulo it, but no block: the second block
        // when the sum fits in 256 bytes, else the first one of a payload with a few bytes more.
        const QString modulusText =
            Openssl({"rsa", "-in", key, "-noout", "-modulus", "-out", "OUT"}).trimmed().mid(QByteArray("Modulus=").size());
        const QByteArray modulus = QByteArray::fromHex(modulusText.toLatin1());
        // Fits only when block 2 plus the modulus stays below 2^2048.
        QByteArray plusModulus = Sum(block2, modulus, 256);
        if (!plusModulus.isEmpty()) {
            cases.push_back({"block 2 plus the modulus", payload + block1 + plusModulus});
        } else {
            // Otherwise, payloads with a number appended are signed with the program's own
            // encrypter until a first block plus the modulus fits, for at most 100000 tries. That
            // case carries its longer payload.
            QFile pem(key);
            EXPECT_TRUE(pem.open(QIODevice::ReadOnly));
            const auto signer = Security::EncrypterFactory().CreateEncrypter(pem.readAll(), true);
            for (int i = 0; i < 100000 && plusModulus.isEmpty(); ++i) {
                const QByteArray longer = payload + QByteArray::number(i);
                const QByteArray first =
                    signer->EncryptWithPrivateKey(QCryptographicHash::hash(longer, QCryptographicHash::Sha256)).first(256);
                plusModulus = Sum(first, modulus, 256);
                if (!plusModulus.isEmpty()) {
                    cases.push_back({"block 1 plus the modulus", longer + plusModulus + block2});
                }
            }
        }
        // Fails the test if no plus-the-modulus case was found.
        EXPECT_FALSE(plusModulus.isEmpty());
        return cases;
    }

    QString key;
    QByteArray genuine;
};

// Every tampered download is rejected with InvalidSignature, both by the static check and by each
// road's download slot, and nothing is installed or activated.
TEST_F(TamperedArchives, AreRejectedWithoutInstallingAnything)
{
    const auto cases = Cases();
    // The untouched archive must pass, so a rejection below is due to the change alone.
    EXPECT_NO_THROW(ProfileRestorer::VerifySignature(*decrypter, genuine));
    const auto before = Snapshot(colorDirectory);
    int reports = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        try {
            // Must throw exactly InvalidDigitalSignatureException with the InvalidSignature text;
            // returning normally is a failure.
            ProfileRestorer::VerifySignature(*decrypter, bytes);
            ADD_FAILURE() << "accepted";
        } catch (const InvalidDigitalSignatureException& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), InvalidSignature);
        }
        // Both roads report it once, with the reason in the log.
        for (const bool hdr10 : {false, true}) {
            const TestSupport::LogCapture log("ProfileRestorer");
            // Feeds the bytes straight to the download slots, without the server. Each road must
            // add exactly one error, so `reports` rises by two per case.
            hdr10 ? restorer->OnHdrArchiveDownloadFinished(bytes) : restorer->OnArchiveDownloadFinished(bytes);
            EXPECT_EQ(controller.errors.size(), ++reports);
            // The machine had no SDR default before the first road; Windows' sRGB profile, made so
            // by it, is the one in use from then on.
            EXPECT_EQ(controller.errors.last(), reports == 1 ? Generic : Generic + StillInUse);
            EXPECT_TRUE(TextOf(log, Logging::WarnLevel).contains(InvalidSignature)) << TextOf(log, Logging::WarnLevel);
            EXPECT_FALSE(WorkingDirectoryLeft());
        }
    }
    EXPECT_TRUE(controller.successes.isEmpty() && controller.hdrSuccesses.isEmpty());
    EXPECT_TRUE(controller.activations.isEmpty());
    EXPECT_TRUE(Snapshot(colorDirectory) == before);
    // Of the SDR road's steps only the first, the sRGB activation, happened.
    QStringList events;
    for (const QString& line : WinSim::ReadJournal()) {
        // The third space-separated field of each journal line is the event name. Duplicates and
        // "set" entries are dropped.
        events << line.section(' ', 2, 2);
    }
    events.removeDuplicates();
    events.removeAll(QStringLiteral("set"));
    // Only the switch to the sRGB default happened, once or many times.
    EXPECT_EQ(events, QStringList{"colour-default"});
    const QJsonObject colour = ColourState();
    const QJsonObject defaults = colour["defaults"]["currentUser"].toObject();
    ASSERT_EQ(defaults.size(), 1);
    EXPECT_EQ(defaults.begin()->toObject()["RGB_WORKING_SPACE"].toString(), "sRGB Color Space Profile.icm");
}

// The verify-archive tool prints one line per file: "valid" for a good file, the signature text
// for a swapped one, and a message for a missing one. It exits with 0 when all are valid, 1 when
// any is not, and 2 when given no files.
TEST_F(TamperedArchives, AreTellableByHand)
{
    const auto cases = Cases();
    const QString good = files.filePath("good.zip");
    const QString swapped = files.filePath("swapped.zip");
    TestSupport::WriteFile(good, genuine);
    TestSupport::WriteFile(swapped,
                           std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.first == "blocks swapped"; })
                               ->second);
    const QString tool = TestSupport::BinaryPath("verify-archive");
    const TestSupport::ProcessResult valid = TestSupport::Run(tool, {good});
    EXPECT_EQ(valid.exitCode, 0) << valid.err;
    EXPECT_EQ(valid.out, good + ": valid\n");
    // The missing file is named and never created, so its line gives the read failure.
    const TestSupport::ProcessResult mixed = TestSupport::Run(tool, {good, swapped, files.filePath("missing.zip")});
    EXPECT_EQ(mixed.exitCode, 1);
    const QStringList lines = mixed.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << mixed.out;
    EXPECT_EQ(lines[0], good + ": valid");
    EXPECT_TRUE(lines[1].startsWith(swapped + ": " + InvalidSignature)) << lines[1];
    EXPECT_TRUE(lines[2].startsWith(files.filePath("missing.zip") + ": ")) << lines[2];
    EXPECT_EQ(TestSupport::Run(tool, {}).exitCode, 2);
}

}  // namespace

#include "ProfileRestorerTest.moc"

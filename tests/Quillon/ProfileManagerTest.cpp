// ProfileManager on a temporary machine with its real services and Tessaly: the download's checks,
// the installation branches, and one failure text per way a run can fail.
#include "Common/Application/Constants.h"
#include "Common/Application/Paths.h"
#include "Common/Windows/RegistryParser.h"
#include "Quillon/ProfileManager.h"
#include "WindowsStandIn/CertificateStore.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/Registry.h"
#include "WindowsStandIn/StateFile.h"
#include "tests/Quillon/QuillonFixtures.h"
#include "tests/fixtures/ProfileServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

#include <functional>

namespace Common = Korvel::DisplayCalibration::Common;
using QuillonTest::Archives;
using QuillonTest::InstalledProfiles;
using QuillonTest::JournalEvents;

namespace {

// Shared opening of the installation failure texts. Missing and NotExtracted add their own "<br>"
// parts after it.
const QString Restore = QStringLiteral(
    "Failed to restore the ICC profiles customized for your display. Quillon cannot work properly without the ICC "
    "profile customized for your display.");
// Shorter lead for the signature and elevation failures; the reason follows it directly.
const QString NotRestored = QStringLiteral("Failed to restore the ICC profiles customized for your display.<br>Reason: ");
const QString Missing = Restore + "<br>Profiles are missing from the downloaded archive.<br>Downloaded archive is "
                                  "missing the following profiles: ";
const QString NotExtracted = Restore + "<br>Failed to extract the profiles.<br>Reason: ";
// What a six-kind archive with panel information and HDR installs: its files and the HDR copy of "Native".
const QStringList PanelFiles = {"KVL_4A1C_AdobeRGB.icm", "KVL_4A1C_DCIP3.icm",      "KVL_4A1C_Default.icm",
                                "KVL_4A1C_Native.icm",   "KVL_4A1C_Native_HDR.icm", "KVL_4A1C_REC709.icm",
                                "KVL_4A1C_sRGB.icm"};

// Reads the current user's first device entry in the colour system state and returns the given
// subtype's default. If there is no entry, it returns an empty string.
QString DefaultProfile(const QString& subtype = QStringLiteral("RGB_WORKING_SPACE"))
{
    const QJsonObject defaults = WinSim::ColorSystemState().value("defaults").toObject().value("currentUser").toObject();
    return defaults.begin() == defaults.end() ? QString() : defaults.begin()->toObject().value(subtype).toString();
}

// With Qt's JSON, a missing key at any level gives an empty object, so the result is an empty
// string when no HDR default was set.
QString AdvancedColorDefault()
{
    return WinSim::ColorSystemState()
        .value("displayAssociations").toObject().value("currentUser").toObject().value("0:58123:0").toObject()
        .value("defaults").toObject().value("EXTENDED_DISPLAY_COLOR_MODE").toString();
}

class ProfileManagerTest : public testing::Test {
protected:
    // Each test sees exactly one outcome: succeeded counts success signals, and failures collects
    // every reason that was signalled.
    void SetUp() override
    {
        // manager is declared after services, so it is destroyed before them.
        services = std::make_unique<QuillonTest::Services>();
        manager = QuillonTest::MakeProfileManager(*services);
        QObject::connect(manager.get(), &ProfileManager::ProfilesInstalledSuccessfully, [this] { ++succeeded; });
        QObject::connect(manager.get(), &ProfileManager::ProfilesInstallationFailed,
                         [this](const QString& reason) { failures << reason; });
    }

    // Switches the per-user list on before a run, so no question about it needs to be asked.
    static void UsePerUserList()
    {
        const TestSupport::ProcessResult result = TestSupport::RunWinsim({"colour", "per-user", "on"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    // True only if the first per-user switch exists and is on; an empty state counts as off.
    static bool PerUserListOn()
    {
        const QJsonObject switches = WinSim::ColorSystemState().value("usePerUserProfiles").toObject();
        return !switches.isEmpty() && switches.begin()->toBool();
    }

    // Declared first, so the machine exists before every other member and is destroyed last.
    TestSupport::TemporaryMachine machine;
    Archives archives;
    std::unique_ptr<QuillonTest::Services> services;
    std::unique_ptr<ProfileManager> manager;
    int succeeded = 0;
    QStringList failures;
};

TEST_F(ProfileManagerTest, UnknownSerialEndsWithTheDownloadsReason)
{
    TestSupport::ProfileServer server;
    ASSERT_TRUE(server.Started());
    server.ConfigureMachine();
    WinSim::ApplyTrustedRootCertificates();
    manager->SetDownloadUrl(manager->BuildDownloadUrl("8S0123456789AAAABBBB123"));
    manager->StartDownload();
    // Events are processed until either signal arrives, with 300 as the limit.
    TestSupport::RunEventsUntil([this] { return succeeded + failures.size() > 0; }, 300);
    EXPECT_EQ(succeeded, 0);
    EXPECT_EQ(failures, QStringList{"Failed to download the ICC profiles customized for your display.<br>Failed to "
                                    "obtain profile archive URL."});
    ASSERT_EQ(server.Requests().size(), 1);
    // Exactly one request is made, and the serial is sent as the sn query parameter.
    EXPECT_EQ(server.Requests()[0]["path"].toString(), "/v3/ColorCalibration/GetFileBySn?sn=8S0123456789AAAABBBB123");
}

// Without "PanelInfo.xml": the six kinds are required, "Native_HDR" is made and activated, and the
// machine's panel values go in the same elevated run.
TEST_F(ProfileManagerTest, ArchiveWithoutPanelInfoRemovesThePanelValues)
{
    const QString key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Inc\\Korvel Tintwise\\PanelInfo";
    for (const char* name : {"HdrSupported", "DefaultProfileColorSpace", "DefaultProfileGamma", "RequiredProfiles"}) {
        // Unchecked access plants the values outside the permissions the manager itself would
        // need.
        ASSERT_EQ(WinSim::Registry::SetValue(key, name, WinSim::Registry::Value{REG_SZ, QStringLiteral("c3RhbGU=")},
                                             WinSim::Registry::Access::Unchecked),
                  ERROR_SUCCESS);
    }
    ASSERT_EQ(Common::Windows::RegistryParser().CheckValues("PanelInfo", {"HdrSupported"}), 3);
    const QByteArray archive = archives.Make({"--profiles", QuillonTest::SixKinds, "--no-panel-info"});
    UsePerUserList();
    // Calling the download slot directly skips the network and feeds the archive bytes in.
    manager->OnArchiveDownloadFinished(archive);

    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(InstalledProfiles(), PanelFiles);
    EXPECT_EQ(Common::Windows::RegistryParser().CheckValues(
                  "PanelInfo", {"HdrSupported", "DefaultProfileColorSpace", "DefaultProfileGamma", "RequiredProfiles"}),
              0);
    const QStringList runs = JournalEvents({"run-elevated"});
    ASSERT_EQ(runs.size(), 1);
    // The removal of the panel values travels in the single elevated run.
    EXPECT_TRUE(runs[0].contains("--remove-registry-key \"PanelInfo\"")) << runs[0];
    const QStringList defaults = JournalEvents({"colour-default"});
    ASSERT_FALSE(defaults.isEmpty());
    // Default is the last default set, so it is the one left in place.
    EXPECT_EQ(defaults.last(), "colour-default currentUser RGB_WORKING_SPACE KVL_4A1C_Default.icm");
    EXPECT_EQ(DefaultProfile(), "KVL_4A1C_Default.icm");
    EXPECT_EQ(AdvancedColorDefault(), "KVL_4A1C_Native_HDR.icm");
    EXPECT_EQ(JournalEvents({"message-box"}), QStringList()) << "the per-user list was on";
}

// With "PanelInfo.xml" and no HDR: every ".icm" is installed, the listed ones are activated in their
// order, "Default" last, and the panel values are written encrypted.
TEST_F(ProfileManagerTest, PanelInfoWithoutHdrWritesThePanelValues)
{
    // The extra profile takes its content from a system ICC file and carries the same name prefix
    // as the set.
    const QString extra =
        archives.Write("KVL_4A1C_Extra.icm", TestSupport::ReadFile("/usr/share/color/icc/colord/AdobeRGB1998.icc"));
    const QByteArray archive = archives.Make({"--profiles", "sRGB,Default", "--add", extra});
    UsePerUserList();
    manager->OnArchiveDownloadFinished(archive);

    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(InstalledProfiles(), (QStringList{"KVL_4A1C_Default.icm", "KVL_4A1C_Extra.icm", "KVL_4A1C_sRGB.icm"}));
    EXPECT_FALSE(QFileInfo::exists(QDir(Common::ApplicationDataDirectory()).filePath("ReplacementProfiles/KVL_4A1C_Native_HDR.icm")));
    EXPECT_EQ(AdvancedColorDefault(), QString());
    // The system sRGB profile is set first, then the listed profiles in their order, with Default
    // set twice at the end.
    EXPECT_EQ(JournalEvents({"colour-default"}),
              (QStringList{"colour-default currentUser RGB_WORKING_SPACE sRGB Color Space Profile.icm",
                           "colour-default currentUser RGB_WORKING_SPACE KVL_4A1C_sRGB.icm",
                           "colour-default currentUser RGB_WORKING_SPACE KVL_4A1C_Default.icm",
                           "colour-default currentUser RGB_WORKING_SPACE KVL_4A1C_Default.icm"}));
    const QJsonObject associations = WinSim::ColorSystemState().value("associations").toObject();
    // The system sRGB profile is not left in the user's associations.
    EXPECT_FALSE(associations.value("currentUser").toObject().begin()->toArray().contains("sRGB Color Space Profile.icm"));

    // ProfileFormat holds the prefix shared by the installed file names.
    EXPECT_EQ(QuillonTest::PanelValues(), (QMap<QString, QString>{{"HdrSupported", "0"},
                                                                  {"DefaultProfileColorSpace", "sRGB"},
                                                                  {"DefaultProfileGamma", "2.2"},
                                                                  {"RequiredProfiles", "\"sRGB, Default\""},
                                                                  {"ProfileFormat", "KVL_4A1C_"}}));
}

// A symbolic link at the working folder is removed as a link: the set is installed from the machine's
// own folder and the link's target stays as it was.
TEST_F(ProfileManagerTest, LinkAtTheWorkingFolderIsNotFollowed)
{
    const TestSupport::OutsideFolder outside;
    const auto before = outside.Contents();
    const QString working = QDir(Common::ApplicationDataDirectory()).filePath("ReplacementProfiles");
    // The working folder's path is made a link to a folder outside the machine's data directory.
    TestSupport::PlantLink(outside.Path(), working);
    const QByteArray archive = archives.Make({"--profiles", "sRGB,Default"});
    UsePerUserList();
    manager->OnArchiveDownloadFinished(archive);

    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(InstalledProfiles(), (QStringList{"KVL_4A1C_Default.icm", "KVL_4A1C_sRGB.icm"}));
    // The link's target is compared file by file with its state before the run.
    EXPECT_EQ(outside.Contents(), before);
    EXPECT_FALSE(QFileInfo(working).isSymLink());
}

// download builds the bytes fed to the manager. The optional prepare step runs after that and
// before the run, so its injected failures do not hit archive making.
struct FailureCase {
    const char* name;
    std::function<QByteArray(Archives&)> download;
    std::function<void(Archives&)> prepare;
    QString answer;       // queued for the box that shows; empty: none may show
    QString text;         // the failure; "text...": it begins so; "{archive}" stands for the saved archive
    bool installed;       // the archive's profiles are installed (else the colour directory stays as it was)
    bool saved = true;    // the working folder keeps the download
};

// gtest uses this overload to print the parameter by its name instead of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class ProfileManagerFailure : public ProfileManagerTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ProfileManagerFailure, EndsWithItsOneText)
{
    const FailureCase& c = GetParam();
    const QByteArray download = c.download(archives);
    ASSERT_FALSE(download.isEmpty());
    if (c.prepare) {
        c.prepare(archives);
    }
    if (!c.answer.isEmpty()) {
        QuillonTest::QueueAnswer(c.answer);
    }
    // A snapshot of the colour directory, used to show that a failed run leaves every file's
    // content as it was.
    QMap<QString, QByteArray> before;
    for (const QString& name : InstalledProfiles()) {
        before.insert(name, TestSupport::ReadFile(WinSim::ColorDirectory() + "/" + name));
    }
    manager->OnArchiveDownloadFinished(download);

    EXPECT_EQ(succeeded, 0);
    ASSERT_EQ(failures.size(), 1);
    // Replacing "{archive}" with the manager's archive path lets reasons that name the saved file
    // be compared exactly.
    const QString text = QString(c.text).replace(QStringLiteral("{archive}"), manager->GetArchivePath());
    if (text.endsWith("...")) {
        // A text ending in "..." is matched only as a prefix. "Administrator privileges not
        // granted by user...." loses three dots and must start with "...by user.".
        EXPECT_TRUE(failures[0].startsWith(text.chopped(3))) << failures[0];
    } else {
        EXPECT_EQ(failures[0], text);
    }
    // A box is shown only when the case queued an answer for it.
    EXPECT_EQ(JournalEvents({"message-box"}).size(), c.answer.isEmpty() ? 0 : 1);
    if (c.installed) {
        EXPECT_EQ(InstalledProfiles(), PanelFiles);
    } else {
        EXPECT_EQ(InstalledProfiles(), before.keys());
        for (auto file = before.cbegin(); file != before.cend(); ++file) {
            EXPECT_EQ(TestSupport::ReadFile(WinSim::ColorDirectory() + "/" + file.key()), file.value()) << file.key();
        }
    }
    // An elevated run happens only in the cases where the profiles are installed.
    EXPECT_EQ(JournalEvents({"run-elevated"}).size(), c.installed ? 1 : 0);
    // No failure case switches the list on first, and none leaves it on.
    EXPECT_FALSE(PerUserListOn());
    if (c.saved) {
        EXPECT_EQ(TestSupport::ReadFile(manager->GetArchivePath()), download);
    } else {
        // When the download is not kept, no file remains at the archive path.
        EXPECT_FALSE(QFileInfo::exists(manager->GetArchivePath()));
    }
}

QByteArray PanelArchive(Archives& archives)
{
    // Six kinds plus HDR install exactly PanelFiles, including the HDR copy of "Native".
    return archives.Make({"--profiles", QuillonTest::SixKinds, "--hdr"});
}

// A panel information of its own beside the given profiles.
QByteArray WithPanelInfo(Archives& archives, const QString& profiles, const QString& colorSpace, bool hdr,
                         const QString& listed, const QStringList& more = {})
{
    const QString info = archives.PanelInfo(colorSpace, "2.2", hdr, listed);
    // "--no-panel-info" keeps the maker from adding its own panel information beside the one added
    // here.
    return archives.Make(QStringList{"--profiles", profiles, "--no-panel-info", "--add", info} + more);
}

// The archive signed with a key of its own (openssl genrsa).
QByteArray SignedWithAnotherKey(Archives& archives)
{
    const QByteArray signedArchive = PanelArchive(archives);
    const QString key = archives.Path("other.pem");
    const TestSupport::ProcessResult made = TestSupport::Run("openssl", {"genrsa", "-out", key, "2048"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    // Removing the last 512 bytes, the signature's size as the first case shows, leaves the
    // unsigned archive, which is then signed again with the new key.
    const QString resigned = archives.Write("resigned.zip", signedArchive.chopped(512));
    const TestSupport::ProcessResult signedAgain =
        TestSupport::Run(TestSupport::BinaryPath("signarchive"), {"--key", key, resigned});
    EXPECT_EQ(signedAgain.exitCode, 0) << signedAgain.err;
    return TestSupport::ReadFile(resigned);
}

QByteArray SignedSingleByte(Archives& archives)
{
    // Signing a one-byte file appends a 512-byte signature, which gives the 513 bytes the case
    // below mentions.
    const QString path = archives.Write("one.bin", "P");
    const TestSupport::ProcessResult signedByte = TestSupport::Run(TestSupport::BinaryPath("signarchive"), {path});
    EXPECT_EQ(signedByte.exitCode, 0) << signedByte.err;
    return TestSupport::ReadFile(path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileManagerFailure,
    testing::Values(
        FailureCase{"ExactlyTheSignatureSize", [](Archives&) { return QByteArray(512, 'Z'); }, {}, {},
                    NotRestored + "Profile archive does not have valid digital signature", false, false},
        FailureCase{"FlippedByte",
                    [](Archives& archives) {
                        QByteArray archive = PanelArchive(archives);
                        // Flips the lowest bit of byte 100, inside the signed content, so the
                        // signature no longer matches.
                        archive[100] = char(archive[100] ^ 0x01);
                        return archive;
                    },
                    {}, {}, NotRestored + "Profile archive does not have valid digital signature", false, false},
        // The decrypter's own text stays out of the box.
        FailureCase{"AnotherKey", SignedWithAnotherKey, {}, {},
                    NotRestored + "Profile archive does not have valid digital signature", false, false},
        // The signature holds: the 513 bytes are kept, and are no archive.
        FailureCase{"ValidSignatureOverOneByte", SignedSingleByte, {}, {}, NotExtracted + "...", false},
        FailureCase{"NoDefaultAndNative",
                    [](Archives& archives) {
                        // Only the absent required kinds are listed, in this order: "Default,
                        // Native.".
                        return archives.Make({"--profiles", "sRGB,AdobeRGB,REC709,DCIP3", "--no-panel-info"});
                    },
                    {}, {}, Missing + "Default, Native.", false},
        // "KVL_4A1C_Default_old.icm" holds "Default", but "KVL_4A1C_Default.icm" is what gets activated.
        FailureCase{"ListedNameOnlyWithinAnotherName",
                    [](Archives& archives) {
                        // The name contains "Default" but is not the listed name, so Default is
                        // still reported missing.
                        const QString other = archives.Write("KVL_4A1C_Default_old.icm",
                                                             TestSupport::ReadFile("/usr/share/color/icc/sRGB.icc"));
                        return WithPanelInfo(archives, "sRGB", "sRGB", false, "sRGB,Default", {"--add", other});
                    },
                    {}, {}, Missing + "Default.", false},
        // With HDR, "Native" is copied to "Native_HDR" and activated last but one.
        FailureCase{"HdrWithoutNative",
                    [](Archives& archives) { return WithPanelInfo(archives, "sRGB,Default", "sRGB", true, "sRGB,Default"); },
                    {}, {}, Missing + "Native.", false},
        FailureCase{"ColourSpaceXyz",
                    [](Archives& archives) { return WithPanelInfo(archives, "sRGB,Default", "XYZ", false, "sRGB,Default"); },
                    {}, {}, NotExtracted + "Downloaded archive contains invalid Panel Info data!", false},
        // The saved archive cannot be read: the read's reason, never "Not a ZIP archive".
        FailureCase{"ArchiveUnread", PanelArchive,
                    [](Archives&) { WinSim::SetInjectedFailure("ReadFile", ERROR_ACCESS_DENIED, "ProfileArchive.zip"); },
                    {}, NotExtracted + "Failed to read the archive: {archive}.\nAccess is denied. (5)", false},
        FailureCase{"ArchiveNotOpened", PanelArchive,
                    [](Archives&) { WinSim::SetInjectedFailure("CreateFileW", 32, "ProfileArchive.zip"); },
                    {},
                    NotExtracted + "cannot open zip file.\nThe process cannot access the file because it is being "
                                   "used by another process. (32)",
                    false},
        FailureCase{"FileWhereTheWorkingFolderGoes", PanelArchive,
                    [](Archives&) {
                        // A plain file at the working folder's path makes creating the folder
                        // fail, so the download cannot be kept.
                        TestSupport::WriteFile(Common::ApplicationDataDirectory() + "/ReplacementProfiles", "in the way");
                    },
                    {}, Restore + "<br>Failed to save the profile archive.<br>Reason :Failed to create directory", false, false},
        // A refused prompt leaves the profiles installed before as they were.
        FailureCase{"ElevationRefused", PanelArchive,
                    [](Archives&) {
                        // An earlier Native profile with different content must come through the
                        // refused run unchanged.
                        TestSupport::WriteFile(WinSim::ColorDirectory() + "/KVL_4A1C_Native.icm",
                                               TestSupport::ReadFile("/usr/share/color/icc/sRGB.icc"));
                        WinSim::SetDescriptionValue("elevation.prompt", QStringLiteral("refuse"));
                    },
                    {}, NotRestored + "Administrator privileges not granted by user....", false},
        FailureCase{"PerUserSwitchFails", PanelArchive,
                    [](Archives&) { WinSim::SetInjectedFailure("WcsSetUsePerUserProfiles", ERROR_ACCESS_DENIED); },
                    "OK", "Failed to enable \"Use my settings for this device\" option.<br> Reason: Access is denied....",
                    true},
        // Only "OK" switches the list on; the run then ends with the reason instead of without a word.
        FailureCase{"QuestionClosed", PanelArchive, {}, "--close",
                    "The ICC profiles cannot be applied if \"Use my settings for this device\" option is disabled.",
                    true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace

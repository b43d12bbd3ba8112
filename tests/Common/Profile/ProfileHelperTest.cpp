// ProfileHelper's in-process operations on a temporary machine: activation over the machine's
// adapters, state reads, brightness metadata and the clean-ups of the colour directory.
#include "tests/Common/Profile/ProfileHelperFixture.h"

#include "Common/Profile/ProfileHelper.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/Registry.h"
#include "WindowsStandIn/StateFile.h"
#include "Spectrine/Base.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <lcms2.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Korvel::DisplayCalibration::Common::Profile;
using Korvel::DisplayCalibration::Common::Exception::OsErrorException;

namespace {

const QString DebianSrgb = QStringLiteral("/usr/share/color/icc/colord/sRGB.icc");
const QString DebianAdobe = QStringLiteral("/usr/share/color/icc/colord/AdobeRGB1998.icc");

// Builds one adapter record in the JSON shape handed to WinSim as "adapters". The LUID is split
// into low and high parts, with high 0 unless given. The activation cases name adapters by the low
// part, so ("First", 100) shows up in the journal as " 0:100:0 ".
QJsonObject AdapterEntry(const char* description, qint64 low, bool software = false, qint64 high = 0)
{
    return QJsonObject{{"description", description},
                       {"luid", QJsonObject{{"low", low}, {"high", high}}},
                       {"software", software}};
}

// An sRGB profile made with LittleCMS whose 'meta' dictionary holds `name` = `value`.
void WriteProfileWithMetadata(const QString& path, const wchar_t* name, const wchar_t* value)
{
    // Builds a LittleCMS sRGB profile, writes its 'meta' tag from a one-entry dictionary with no
    // display name or value, and saves it to `path`. ASSERT here only returns from this function,
    // so a failed step leaves the test running with no file written.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_NE(profile, nullptr);
    cmsHANDLE dictionary = cmsDictAlloc(nullptr);
    ASSERT_TRUE(cmsDictAddEntry(dictionary, name, value, nullptr, nullptr));
    ASSERT_TRUE(cmsWriteTag(profile, cmsSigMetaTag, dictionary));
    ASSERT_TRUE(cmsSaveProfileToFile(profile, QFile::encodeName(path).constData()));
    cmsDictFree(dictionary);
    cmsCloseProfile(profile);
}

// `files` holds profiles read by full path outside the colour directory. `colour` is read once,
// when the fixture is built, from WinSim::ColorDirectory(); Install and Installed work on that
// directory.
class ProfileHelperTest : public ProfileHelperMachine {
protected:
    QTemporaryDir files;
    QString colour = WinSim::ColorDirectory();

    // QFile::copy does not overwrite an existing destination, so any earlier file of that name is
    // removed first; a failed copy ends the test through the ASSERT.
    void Install(const QString& source, const QString& name)
    {
        QFile::remove(colour + "/" + name);
        ASSERT_TRUE(QFile::copy(source, colour + "/" + name));
    }

    // Returns only files, sorted case-insensitively, so expected lists are written in that order,
    // e.g. "HDR10Plus.icm" before "KV_HDR10_P3.icm" and "notes.txt" before "sRGB Color Space
    // Profile.icm".
    QStringList Installed() const { return QDir(colour).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase); }
};

struct ActivationCase {
    const char* name;
    QJsonArray adapters;
    // Keys name a call to fail, optionally as "call@low" to limit the fault to the adapter with
    // that LUID low part; values are the error code injected. EveryAdapterRefuses uses a key
    // without '@' and expects no adapter to succeed.
    QJsonObject faults;
    std::optional<qint64> activatedOn;  // the LUID low part whose default is set; none: failure
    const char* failure = "";           // how the failure's text continues after "Failed to activate KV_HDR10.icm"
};

// Lets gtest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const ActivationCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class Hdr10Activation : public ProfileHelperTest, public testing::WithParamInterface<ActivationCase> {};

TEST_P(Hdr10Activation, UsesFirstAdapterThatAcceptsBothCalls)
{
    const ActivationCase& c = GetParam();
    WinSim::SetDescriptionValue(QStringLiteral("adapters"), c.adapters);
    // section('@', 0, 0) gives the call name and section('@', 1) the text after '@', empty when
    // there is none. For example, "ColorProfileAddDisplayAssociation@100" gives the call
    // "ColorProfileAddDisplayAssociation" and the adapter "100".
    for (const QString& call : c.faults.keys()) {
        WinSim::SetInjectedFailure(call.section('@', 0, 0), DWORD(c.faults[call].toInteger()), call.section('@', 1));
    }
    Install(DebianAdobe, QStringLiteral("KV_HDR10.icm"));
    ProfileHelper helper;

    if (!c.activatedOn) {
        try {
            helper.ActivateProfile(QStringLiteral("KV_HDR10.icm"), true);
            FAIL() << "no exception";
        } catch (const ActivateProfileException& error) {
            // The message must begin with the fixed prefix, the case's continuation and ".\n". For
            // LuidLowPartZeroIsSkipped the continuation is empty, so the text must read
            // "...KV_HDR10.icm profile.\n" with no reason in between.
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Failed to activate KV_HDR10.icm profile" +
                                                                   QString::fromUtf8(c.failure) + ".\n"))
                << error.what();
        }
        // A failed activation leaves no HDR default, so reading it must fail as well.
        EXPECT_THROW(helper.ReadActiveProfile(true), ReadActiveProfileException);
        return;
    }
    helper.ActivateProfile(QStringLiteral("KV_HDR10.icm"), true);
    // The default is set (ordinal 232) on exactly one adapter.
    const QStringList defaults = WinSim::ReadJournal().filter(" colour-display-default ");
    // Exactly one journal entry shows that the helper stops at the first adapter that accepts both
    // the association and the default.
    ASSERT_EQ(defaults.size(), 1);
    // In FirstRefusesDefault, adapter 100 fails ColorProfileSetDisplayDefaultAssociation, so the
    // one default line must carry " 0:200:0 EXTENDED_DISPLAY_COLOR_MODE ".
    EXPECT_TRUE(defaults[0].contains(" 0:" + QString::number(*c.activatedOn) + ":0 EXTENDED_DISPLAY_COLOR_MODE "))
        << defaults[0];
    // The HDR default is reported by ReadActiveProfile(true) and by ReadActiveHdrProfile(true).
    // ReadActiveHdrProfile(false) reads the standard mode, where nothing was set.
    EXPECT_EQ(helper.ReadActiveProfile(true), QStringLiteral("KV_HDR10.icm"));
    EXPECT_EQ(helper.ReadActiveHdrProfile(true), QStringLiteral("KV_HDR10.icm"));
    EXPECT_THROW(helper.ReadActiveHdrProfile(false), ReadActiveProfileException);
}

// Two hardware adapters with LUID low parts 100 and 200, shared by several cases and by the
// disassociation test.
const QJsonArray TwoAdapters{AdapterEntry("First", 100), AdapterEntry("Second", 200)};

// Software adapters are passed over (SoftwareAdapterBeforeHardware activates on 400, not 300). A
// failing IDXGIFactory6 gives the same "no suitable adapter" text as an empty list. A low part of
// 0 is rejected even with a non-zero high part, and that case expects a failure text with nothing
// between the profile name and the period. The name generator uses each case's name, so names must
// stay plain identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, Hdr10Activation,
    testing::Values(
        ActivationCase{"NoAdapter", QJsonArray{}, {}, std::nullopt, " - no suitable adapter found"},
        ActivationCase{"SoftwareAdapterOnly", QJsonArray{AdapterEntry("Basic Render Driver", 300, true)}, {},
                       std::nullopt, " - no suitable adapter found"},
        ActivationCase{"NoFactory6", TwoAdapters, QJsonObject{{"IDXGIFactory6", 1}}, std::nullopt,
                       " - no suitable adapter found"},
        ActivationCase{"LuidLowPartZeroIsSkipped", QJsonArray{AdapterEntry("Zero", 0, false, 7)}, {}, std::nullopt},
        ActivationCase{"FirstAdapterAccepts", TwoAdapters, {}, 100},
        ActivationCase{"FirstRefusesAssociation", TwoAdapters,
                       QJsonObject{{"ColorProfileAddDisplayAssociation@100", 5}}, 200},
        ActivationCase{"FirstRefusesDefault", TwoAdapters,
                       QJsonObject{{"ColorProfileSetDisplayDefaultAssociation@100", 5}}, 200},
        ActivationCase{"SoftwareAdapterBeforeHardware",
                       QJsonArray{AdapterEntry("Basic Render Driver", 300, true), AdapterEntry("Hardware", 400)}, {},
                       400},
        ActivationCase{"EveryAdapterRefuses", TwoAdapters, QJsonObject{{"ColorProfileAddDisplayAssociation", 5}},
                       std::nullopt}),
    [](const testing::TestParamInfo<ActivationCase>& info) { return std::string(info.param.name); });

TEST_F(ProfileHelperTest, SdrActivationSetsCurrentUserDefault)
{
    Install(DebianSrgb, QStringLiteral("KV_sRGB.icm"));
    ProfileHelper helper;
    // A fresh machine has no SDR default for the display, which reads as an exception, not an
    // empty name.
    EXPECT_THROW(helper.ReadActiveProfile(false), ReadActiveProfileException);

    helper.ActivateProfile(QStringLiteral("KV_sRGB.icm"), false);
    EXPECT_EQ(helper.ReadActiveProfile(false), QStringLiteral("KV_sRGB.icm"));
    // The default is stored for the current user under the helper's device ID, in the
    // RGB_WORKING_SPACE slot.
    const QJsonObject defaults = WinSim::ColorSystemState()["defaults"].toObject()["currentUser"].toObject();
    EXPECT_EQ(defaults[helper.GetDeviceId()].toObject()["RGB_WORKING_SPACE"].toString(), QStringLiteral("KV_sRGB.icm"));

    // A profile that is not installed cannot become the default.
    EXPECT_THROW(helper.ActivateProfile(QStringLiteral("missing.icm"), false), ActivateProfileException);
    // The failed activation of a profile that is not installed must leave the earlier default in
    // place.
    EXPECT_EQ(helper.ReadActiveProfile(false), QStringLiteral("KV_sRGB.icm"));
}

TEST_F(ProfileHelperTest, AdvancedColourAssociationIsRemovedOnEveryAdapter)
{
    WinSim::SetDescriptionValue(QStringLiteral("adapters"), TwoAdapters);
    Install(DebianAdobe, QStringLiteral("KV_HDR10.icm"));
    ProfileHelper helper;
    helper.ActivateProfile(QStringLiteral("KV_HDR10.icm"), true);
    // Disassociation runs over the adapters and removes the HDR default that ActivateProfile set,
    // so the next HDR read fails.
    helper.RemoveAdvancedColorAssociation(QStringLiteral("KV_HDR10.icm"));
    EXPECT_THROW(helper.ReadActiveProfile(true), ReadActiveProfileException);

    // Without a hardware adapter the failure is one the callers' handlers catch.
    WinSim::SetDescriptionValue(QStringLiteral("adapters"), QJsonArray{});
    try {
        helper.RemoveAdvancedColorAssociation(QStringLiteral("KV_HDR10.icm"));
        FAIL() << "no exception";
    } catch (const OsErrorException& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith("Failed to disassociate KV_HDR10.icmerror : "))
            << error.what();
    }
}

TEST_F(ProfileHelperTest, UserProfileListAndCalibrationState)
{
    ProfileHelper helper;
    // On a fresh machine the per-user profile list is off and colour calibration reports false.
    // Enable and Disable are each checked by reading the setting back.
    EXPECT_FALSE(helper.IsUserProfileListEnabled());
    helper.EnableUserProfileList();
    EXPECT_TRUE(helper.IsUserProfileListEnabled());
    helper.DisableUserProfileList();
    EXPECT_FALSE(helper.IsUserProfileListEnabled());
    EXPECT_FALSE(helper.GetColorCalibrationState());
}

TEST_F(ProfileHelperTest, StateCallFailuresRaiseTheirExceptions)
{
    ProfileHelper helper;
    // All three state calls fail with the same code. Each public method must raise its own
    // exception type for it.
    for (const char* call : {"WcsGetUsePerUserProfiles", "WcsSetUsePerUserProfiles", "WcsGetCalibrationManagementState"}) {
        WinSim::SetInjectedFailure(call, ERROR_ACCESS_DENIED);
    }
    // A setting that cannot be read is no setting switched off.
    EXPECT_THROW(helper.IsUserProfileListEnabled(), ReadUserProfileListException);
    EXPECT_THROW(helper.EnableUserProfileList(), EnableUserProfileListException);
    EXPECT_THROW(helper.DisableUserProfileList(), DisableUserProfileListException);
    EXPECT_THROW(helper.GetColorCalibrationState(), GetColorCalibrationException);
}

// The device ID the helper keeps in the machine hive for when the display cannot be asked.
void StoreDeviceId()
{
    // Writes the device ID as REG_SZ through an Unchecked access. ASSERT only returns from this
    // helper, so callers check HasFatalFailure() before relying on the value.
    ASSERT_EQ(WinSim::Registry::SetValue(
                  QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvel Inc\\KorvelTintwise\\PanelInfo"),
                  QStringLiteral("DisplayDeviceId"), WinSim::Registry::Value{REG_SZ, QStringLiteral("MONITOR\\Stored")},
                  WinSim::Registry::Access::Unchecked),
              ERROR_SUCCESS);
}

TEST_F(ProfileHelperTest, DeviceIdFallsBackToStoredValue)
{
    // With nothing injected, the ID comes from display enumeration and starts with "MONITOR\\".
    // Each call builds a fresh helper.
    EXPECT_TRUE(ProfileHelper().GetDeviceId().startsWith("MONITOR\\")) << ProfileHelper().GetDeviceId();

    WinSim::SetInjectedFailure("EnumDisplayDevicesW", 31);
    // With enumeration failing and nothing stored, construction itself throws, so every helper
    // needs a device ID.
    EXPECT_THROW(ProfileHelper(), GetDeviceIdException);
    StoreDeviceId();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ProfileHelper().GetDeviceId(), QStringLiteral("MONITOR\\Stored"));

    // The enumeration fault is still injected, but the stored ID now carries construction past the
    // device ID. That leaves the colour-directory failure as the one the constructor raises.
    WinSim::SetInjectedFailure("GetColorDirectoryA", 5);
    EXPECT_THROW(ProfileHelper(), GetColorDirectoryPathException);
}

TEST_F(ProfileHelperTest, UnreadMonitorListGivesNoAdapterForTheDisplay)
{
    // The first helper of the process fills the monitor table; with it empty, an empty device name
    // would make EnumDisplayDevicesW describe the first graphics adapter.
    WinSim::SetInjectedFailure("GetMonitorInfoA", ERROR_ACCESS_DENIED);
    try {
        ProfileHelper helper;
        // ADD_FAILURE instead of FAIL keeps the test running on to the stored-ID check below.
        ADD_FAILURE() << "device ID " << helper.GetDeviceId().toStdString();
    } catch (const GetDeviceIdException& error) {
        // The failure carries ERROR_NOT_FOUND, not the injected access-denied code, so the helper
        // itself decides that no display was found.
        EXPECT_EQ(error.Code(), std::int32_t(ERROR_NOT_FOUND));
    }
    StoreDeviceId();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ProfileHelper().GetDeviceId(), QStringLiteral("MONITOR\\Stored"));
}

struct BrightnessCase {
    const char* name;
    // When null, the profile is a copy of the system file at `debian`, and `value` is unused.
    const wchar_t* key;    // null: a copy of `debian`
    const wchar_t* value;
    std::optional<int> brightness;  // none: ReadProfileBrightnessException
    // The expected result of HasBrightnessMetadata, checked apart from whether the value parses.
    bool hasMetadata;
    const char* debian = nullptr;
};

void PrintTo(const BrightnessCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class Brightness : public ProfileHelperTest, public testing::WithParamInterface<BrightnessCase> {};

TEST_P(Brightness, ReadFromMetadata)
{
    const BrightnessCase& c = GetParam();
    // The profile sits in the temporary directory, so both methods get a full path rather than an
    // installed name.
    const QString path = files.filePath("profile.icm");
    if (c.key == nullptr) {
        ASSERT_TRUE(QFile::copy(QString::fromUtf8(c.debian), path));
    } else {
        WriteProfileWithMetadata(path, c.key, c.value);
    }
    ProfileHelper helper;
    EXPECT_EQ(helper.HasBrightnessMetadata(path), c.hasMetadata);
    if (c.brightness) {
        EXPECT_EQ(helper.ReadProfileBrightness(path), *c.brightness);
    } else {
        EXPECT_THROW(helper.ReadProfileBrightness(path), ReadProfileBrightnessException);
    }
}

// The value is truncated toward zero: "75.9" gives 75 and "-2.5" gives -2. "1e20" does not fit an
// int and throws. A profile with no 'meta' tag, or whose dictionary lacks "Brightness", reads as
// 100 with no metadata. NotANumber still counts as having metadata, since only the name's presence
// is checked there.
INSTANTIATE_TEST_SUITE_P(
    Cases, Brightness,
    testing::Values(BrightnessCase{"NoMetadataTag", nullptr, nullptr, 100, false, "/usr/share/color/icc/sRGB.icc"},
                    BrightnessCase{"MetadataWithoutBrightness", nullptr, nullptr, 100, false,
                                   "/usr/share/color/icc/colord/sRGB.icc"},
                    BrightnessCase{"Whole", L"Brightness", L"75", 75, true},
                    BrightnessCase{"FractionTruncated", L"Brightness", L"75.9", 75, true},
                    BrightnessCase{"NegativeFractionTowardZero", L"Brightness", L"-2.5", -2, true},
                    BrightnessCase{"NotANumber", L"Brightness", L"bright", std::nullopt, true},
                    BrightnessCase{"OutOfRange", L"Brightness", L"1e20", std::nullopt, true},
                    BrightnessCase{"OtherNameOnly", L"Luminance", L"75", 100, false}),
    [](const testing::TestParamInfo<BrightnessCase>& info) { return std::string(info.param.name); });

// Only the engine's answers mean "no brightness" (no 'meta' tag, no such name in the dictionary), and
// so does a failure the file bears out: a file that is no ICC profile (cut short, or a text) or one
// that is gone. Any other failed call is a failed read that names the call, whatever its status.
TEST_F(ProfileHelperTest, UnreadableMetadataIsAFailedRead)
{
    const QString path = files.filePath("profile.icm");
    WriteProfileWithMetadata(path, L"Brightness", L"75");
    QFile source(DebianSrgb);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QFile cut(files.filePath("cut.icm"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The first 200 bytes of a valid profile make a file cut short. The repeated sentence makes a
    // plain text with an .icm name. "gone.icm" is never created.
    cut.write(source.read(200));
    cut.close();
    QFile text(files.filePath("notes.icm"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("Calibrated on the 3rd of May.\n").repeated(8));
    text.close();
    ProfileHelper helper;
    // Each of these files reads as "no brightness": no metadata and the default of 100.
    for (const QString& foreign : {cut.fileName(), text.fileName(), files.filePath("gone.icm")}) {
        EXPECT_FALSE(helper.HasBrightnessMetadata(foreign)) << foreign.toStdString();
        EXPECT_EQ(helper.ReadProfileBrightness(foreign), 100) << foreign.toStdString();
    }
    const QList<KVStatus> statuses{KVErrorInvalidArgument, KVErrorFileNotFound, KVErrorFileRead,
                                   KVErrorInvalidProfile,  KVErrorTagNotFound,  KVErrorNameNotFound,
                                   KVErrorOutOfMemory,     1000};
    for (const char* call : {"KVIsTagInProfile", "KVProfileFromPathCreate", "KVProfileGetMetaDataValueForName"}) {
        for (const KVStatus status : statuses) {
            // The dictionary's own answer: the name is not in it.
            const bool answer = status == KVErrorNameNotFound && QByteArray(call) == "KVProfileGetMetaDataValueForName";
            WinSim::SetInjectedFailure(call, status);
            if (answer) {
                EXPECT_FALSE(helper.HasBrightnessMetadata(path));
                EXPECT_EQ(helper.ReadProfileBrightness(path), 100);
            } else {
                EXPECT_THROW(helper.HasBrightnessMetadata(path), ReadProfileBrightnessException)
                    << call << " " << status;
                try {
                    helper.ReadProfileBrightness(path);
                    ADD_FAILURE() << call << " " << status;
                } catch (const ReadProfileBrightnessException& error) {
                    // The text names the path, the call and the numeric status, e.g. ".
                    // KVIsTagInProfile: colour engine status 1000" for the unnamed status.
                    EXPECT_STREQ(error.what(), ("Failed to read the metadata of the profile " + path.toStdString() +
                                                ". " + call + ": colour engine status " + std::to_string(status))
                                                   .c_str());
                }
            }
            // Status 0 clears the injection before the next status. The final read of 75 shows
            // that nothing is left in place.
            WinSim::SetInjectedFailure(call, 0);
        }
    }
    EXPECT_EQ(helper.ReadProfileBrightness(path), 75);
}

TEST_F(ProfileHelperTest, HdrInFileNameCountsAsMetadataButNotInFolders)
{
    ProfileHelper helper;
    // A folder named "hdr" must not count, so only the file name is matched.
    QDir().mkpath(files.filePath("hdr"));
    ASSERT_TRUE(QFile::copy(DebianSrgb, files.filePath("hdr/plain.icm")));
    ASSERT_TRUE(QFile::copy(DebianSrgb, files.filePath("panel_hdr.icm")));
    // Both spellings must exist side by side, which needs a case-sensitive file system, or this
    // copy fails. The match is case-sensitive: only the lower-case "_hdr" counts as metadata.
    ASSERT_TRUE(QFile::copy(DebianSrgb, files.filePath("PANEL_HDR.icm")));
    EXPECT_FALSE(helper.HasBrightnessMetadata(files.filePath("hdr/plain.icm")));
    EXPECT_TRUE(helper.HasBrightnessMetadata(files.filePath("panel_hdr.icm")));
    EXPECT_FALSE(helper.HasBrightnessMetadata(files.filePath("PANEL_HDR.icm")));
}

// Windows' own profile, as every machine has it: activated, then taken from the user's associations again.
TEST_F(ProfileHelperTest, SrgbProfileIsActivatedAndDisassociated)
{
    ProfileHelper helper;
    helper.ActivateSrgbProfile();
    // ActivateSrgbProfile makes the system sRGB profile the user's SDR default.
    EXPECT_EQ(helper.ReadActiveProfile(false), "sRGB Color Space Profile.icm");
    helper.EnableUserProfileList();
    helper.DisassociateSrgbProfile();
    const QJsonObject associations =
        WinSim::ColorSystemState().value("associations").toObject().value("currentUser").toObject();
    // After disassociation, the device's entry in the current user's associations is an empty
    // array.
    EXPECT_EQ(associations[helper.GetDeviceId()].toArray(), QJsonArray());
}

TEST_F(ProfileHelperTest, CleanUpsRemoveOnlyTheSystemsOwnProfiles)
{
    // KV_sRGB.icm carries brightness metadata, while the other files are plain copies. Both kinds
    // must be removed by the SDR clean-up.
    WriteProfileWithMetadata(colour + "/KV_sRGB.icm", L"Brightness", L"80");
    for (const char* name : {"sRGB Color Space Profile.icm", "KV_Native.icm", "KV_Native_HDR.icm",
                             "KV_NO_MHC2_DCIP3.ICM", "MyNativeSpace.icm", "vendor_hdr.icm", "KV_HDR10_P3.icm",
                             "HDR10Plus.icm", "notes.txt"}) {
        Install(DebianSrgb, QString::fromLatin1(name));
    }
    ProfileHelper helper;
    const QStringList before = Installed();
    // The colour directory is the system's: without elevation nothing goes.
    helper.RemoveInstalledSdrProfiles();
    helper.RemoveInstalledHdr10Profiles();
    // Without the elevation variable, both clean-ups leave every file in place without throwing.
    EXPECT_EQ(Installed(), before);

    const TestSupport::ScopedEnvironment elevated(WinSim::ElevationVariable, "1");
    helper.RemoveInstalledSdrProfiles();
    // The SDR clean-up removes KV_Native.icm, KV_Native_HDR.icm, KV_NO_MHC2_DCIP3.ICM and
    // KV_sRGB.icm. Names that merely contain "Native" or "hdr", the system sRGB profile and the
    // text file stay.
    EXPECT_EQ(Installed(), (QStringList{"HDR10Plus.icm", "KV_HDR10_P3.icm", "MyNativeSpace.icm", "notes.txt",
                                        "sRGB Color Space Profile.icm", "vendor_hdr.icm"}));
    helper.RemoveInstalledHdr10Profiles();
    // The HDR10 clean-up removes only KV_HDR10_P3.icm. HDR10Plus.icm and vendor_hdr.icm stay.
    EXPECT_EQ(Installed(), (QStringList{"HDR10Plus.icm", "MyNativeSpace.icm", "notes.txt",
                                        "sRGB Color Space Profile.icm", "vendor_hdr.icm"}));
    EXPECT_TRUE(helper.IsProfileInstalled(QStringLiteral("vendor_hdr.icm")));
    EXPECT_FALSE(helper.IsProfileInstalled(QStringLiteral("KV_HDR10_P3.icm")));
}

}  // namespace

// The display default of the standard colour mode (ordinal 234) and the user's SDR default of the
// display are one setting.
TEST_F(ProfileHelperTest, StandardModeDefaultIsTheUsersSdrDefault)
{
    Install(DebianSrgb, QStringLiteral("KV_sRGB.icm"));
    ProfileHelper helper;
    // Before any activation the standard mode has no default. After SDR activation it reports the
    // same profile, while the HDR mode stays unset.
    EXPECT_THROW(helper.ReadActiveHdrProfile(false), ReadActiveProfileException);
    helper.ActivateProfile(QStringLiteral("KV_sRGB.icm"), false);
    EXPECT_EQ(helper.ReadActiveHdrProfile(false), QStringLiteral("KV_sRGB.icm"));
    EXPECT_THROW(helper.ReadActiveHdrProfile(true), ReadActiveProfileException);
}

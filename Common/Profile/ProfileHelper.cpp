/*
 * Implements the profile operations against the Windows colour system for the first monitor. The
 * constructor resolves the monitor's device name, its display device ID (with a registry
 * fallback), the colour directory and the Tessaly tool path, and later calls reuse these cached
 * values. SDR defaults go through the per-device WCS calls. Advanced-colour operations use
 * mscms.dll display-association functions bound by ordinal, tried on each hardware adapter in
 * turn. Installed SDR and HDR10 sets are picked out by file-name tokens, and for SDR also by
 * whether a profile carries the system's Brightness metadata, read through the Spectrine colour
 * engine.
 */
#include "Common/Profile/ProfileHelper.h"

#include "Common/Application/Constants.h"
#include "Common/HardwareInfo/MultiScreenHandler.h"
#include "Common/Profile/TessalyCommand.h"
#include "Common/Spectrine/Resource.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/DisplayDevices.h"
#include "WindowsStandIn/Dxgi.h"
#include "WindowsStandIn/Files.h"
#include "WindowsStandIn/Modules.h"
#include "WindowsStandIn/RegistrySettings.h"
#include "WindowsStandIn/Time.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace Korvel::DisplayCalibration::Common::Profile {

namespace {

// Ten tries 200 ms apart give EnumDisplayDevicesW about two seconds to find the monitor.
constexpr int DeviceIdTries = 10;
constexpr DWORD DeviceIdRetryWaitMs = 200;
// Both sizes are 260, the classic MAX_PATH limit.
constexpr DWORD ColorDirectorySize = 260;
constexpr size_t ProfileNameLength = 260;

std::wstring Wide(const QString& text)
{
    return text.toStdWString();
}

// The display-association functions of mscms.dll, bound by ordinal once per process.
struct DisplayAssociation {
    ColorProfileAddDisplayAssociationFunction add = nullptr;
    ColorProfileRemoveDisplayAssociationFunction remove = nullptr;
    ColorProfileSetDisplayDefaultAssociationFunction setDefault = nullptr;
    ColorProfileGetDisplayDefaultFunction getDefault = nullptr;
};

const DisplayAssociation& DisplayAssociationFunctions()
{
    // A function-local static binds once, safely across threads. If mscms.dll or an ordinal is not
    // found, the pointer stays null, and each caller checks the ones it needs before use.
    static const DisplayAssociation functions = [] {
        DisplayAssociation bound;
        const HMODULE module = LoadLibraryA("mscms.dll");
        if (module == nullptr) {
            return bound;
        }
        bound.add = reinterpret_cast<ColorProfileAddDisplayAssociationFunction>(
            GetProcAddress(module, MAKEINTRESOURCEA(ColorProfileAddDisplayAssociationOrdinal)));
        bound.remove = reinterpret_cast<ColorProfileRemoveDisplayAssociationFunction>(
            GetProcAddress(module, MAKEINTRESOURCEA(ColorProfileRemoveDisplayAssociationOrdinal)));
        bound.setDefault = reinterpret_cast<ColorProfileSetDisplayDefaultAssociationFunction>(
            GetProcAddress(module, MAKEINTRESOURCEA(ColorProfileSetDisplayDefaultAssociationOrdinal)));
        bound.getDefault = reinterpret_cast<ColorProfileGetDisplayDefaultFunction>(
            GetProcAddress(module, MAKEINTRESOURCEA(ColorProfileGetDisplayDefaultOrdinal)));
        return bound;
    }();
    return functions;
}

// The profile files of the colour directory (unsorted).
QStringList InstalledProfileFiles(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("*.icm"), QStringLiteral("*.ICM")}, QDir::Files, QDir::Unsorted);
}

// `token` standing alone in a file name: not preceded or followed by a letter or digit, so
// "KV_Native_HDR.icm" holds "Native" while "MyNativeSpace.icm" does not.
bool HasNameToken(const QString& fileName, const QString& token)
{
    // The token is escaped, so regular-expression characters in it are matched literally.
    const QRegularExpression pattern("(^|[^A-Za-z0-9])" + QRegularExpression::escape(token) + "([^A-Za-z0-9]|$)");
    return pattern.match(fileName).hasMatch();
}

// The colour directory is the system's: without elevation Windows refuses the deletion (and the
// profiles stay installed), so an unelevated clean-up loses nothing.
void DeleteProfileFile(const QString& path)
{
    // The result is not checked, so a refused deletion is not reported to the caller.
    DeleteFileW(Wide(path).c_str());
}

}  // namespace

ProfileHelper::ProfileHelper()
{
    {
        // The handler is kept alive only while monitor 0's device name is read.
        const TQalloMultiScreenHandler monitors;
        deviceName = QString::fromStdString(TMultiScreenHandler::GetMonitorDeviceName(0));
    }
    // Must follow the name lookup, because DisplayDeviceId reads deviceName.
    deviceId = DisplayDeviceId();
    colorDirectory = ReadColorDirectory();
    toolPath = TessalyCommand::ToolPath();
}

QString ProfileHelper::DisplayDeviceId() const
{
    // No monitor name (the monitor list could not be read): EnumDisplayDevicesW would describe the
    // first graphics adapter, whose ID is no display's.
    DWORD error = ERROR_NOT_FOUND;
    if (!deviceName.isEmpty()) {
        for (int attempt = 0; attempt < DeviceIdTries; ++attempt) {
            DISPLAY_DEVICEW device{};
            // cb must hold the structure's size for EnumDisplayDevicesW to fill it.
            device.cb = sizeof(device);
            if (EnumDisplayDevicesW(Wide(deviceName).c_str(), 0, &device, 0)) {
                return QString::fromWCharArray(device.DeviceID);
            }
            WinSim::Pause(DeviceIdRetryWaitMs);
        }
        // Kept for the exception, in case the registry gives no fallback either.
        error = GetLastError();
    }
    // Falls back to a device ID stored under Tessaly's panel key. An empty stored value counts as
    // none.
    const auto settings = WinSim::OpenRegistrySettings(TessalyCommand::PanelKey());
    if (settings) {
        const QString stored = settings->value(DisplayDeviceIdValue).toString();
        if (!stored.isEmpty()) {
            return stored;
        }
    }
    throw GetDeviceIdException(std::int32_t(error),
                               ("Failed to get Display Device ID for device name: " + deviceName).toStdString());
}

QString ProfileHelper::ReadColorDirectory()
{
    char buffer[ColorDirectorySize] = {};
    DWORD size = sizeof(buffer);
    if (!GetColorDirectoryA(nullptr, buffer, &size)) {
        throw GetColorDirectoryPathException(std::int32_t(GetLastError()), std::string());
    }
    return QString::fromUtf8(buffer);
}

const QString& ProfileHelper::ColorDirectory() const
{
    return colorDirectory;
}

const QString& ProfileHelper::GetDeviceId() const
{
    return deviceId;
}

bool ProfileHelper::GetColorCalibrationState()
{
    BOOL enabled = FALSE;
    if (!WcsGetCalibrationManagementState(&enabled)) {
        throw GetColorCalibrationException(std::int32_t(GetLastError()), std::string());
    }
    // Compared with TRUE exactly, so any other nonzero BOOL value reads as disabled.
    return enabled == TRUE;
}

bool ProfileHelper::IsProfileInstalled(const QString& name)
{
    // Looks only for a file of that name in the colour directory; the colour system is not asked.
    return QFileInfo(colorDirectory + "/" + name).isFile();
}

void ProfileHelper::DisassociateProfile(const QString& profile)
{
    // The result is ignored, so a profile that was not associated produces no error.
    DisassociateColorProfileFromDeviceW(nullptr, Wide(profile).c_str(), Wide(deviceId).c_str());
}

void ProfileHelper::AssociateProfile(const QString& profile)
{
    AssociateColorProfileWithDeviceW(nullptr, Wide(profile).c_str(), Wide(deviceId).c_str());
}

void ProfileHelper::DisassociateSrgbProfile()
{
    DisassociateProfile(WindowsSrgbProfileFileName);
}

void ProfileHelper::AssociateSrgbProfile()
{
    AssociateProfile(WindowsSrgbProfileFileName);
}

std::vector<LUID> ProfileHelper::FindAdapter()
{
    std::vector<LUID> adapters;
    // Without a DXGI factory no adapter is returned, and the advanced-colour callers then throw.
    if (FAILED(CreateDXGIFactory6(0))) {
        return adapters;
    }
    DXGI_ADAPTER_DESC1 desc;
    for (UINT index = 0;
         SUCCEEDED(EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_UNSPECIFIED, &desc)); ++index) {
        // Software adapters are skipped, so only hardware adapters' LUIDs are returned.
        if ((desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) == 0) {
            adapters.push_back(desc.AdapterLuid);
        }
    }
    return adapters;
}

void ProfileHelper::ActivateProfile(const QString& name, bool advancedColor)
{
    const std::string failure = ("Failed to activate " + name + " profile").toStdString();
    // SDR sets the per-user default for this display's device ID through WCS, with no adapter
    // involved.
    if (!advancedColor) {
        if (!WcsSetDefaultColorProfile(WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER, Wide(deviceId).c_str(), CPT_ICC,
                                       CPST_RGB_WORKING_SPACE, 0, Wide(name).c_str())) {
            throw ActivateProfileException(std::int32_t(GetLastError()), failure);
        }
        return;
    }
    const std::vector<LUID> adapters = FindAdapter();
    if (adapters.empty()) {
        throw ActivateProfileException(std::int32_t(GetLastError()), failure + " - no suitable adapter found");
    }
    const DisplayAssociation& functions = DisplayAssociationFunctions();
    if (functions.add == nullptr || functions.setDefault == nullptr) {
        throw ActivateProfileException(std::int32_t(GetLastError()), failure);
    }
    // The association functions take a full path, built from the colour directory with a
    // backslash.
    const std::wstring path = Wide(colorDirectory + "\\" + name);
    // Adapters are tried in DXGI order, and a LUID whose LowPart is zero is skipped. The first
    // adapter that accepts both the association and the default ends the call; if none does, the
    // last error is thrown.
    for (const LUID& adapter : adapters) {
        if (adapter.LowPart == 0) {
            continue;
        }
        if (FAILED(functions.add(WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER, path.c_str(), adapter, 0, TRUE, TRUE))) {
            continue;
        }
        if (SUCCEEDED(functions.setDefault(WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER, path.c_str(), CPT_ICC,
                                           CPST_EXTENDED_DISPLAY_COLOR_MODE, adapter, 0))) {
            return;
        }
    }
    throw ActivateProfileException(std::int32_t(GetLastError()), failure);
}

void ProfileHelper::ActivateSrgbProfile()
{
    ActivateProfile(WindowsSrgbProfileFileName, false);
}

void ProfileHelper::RemoveAdvancedColorAssociation(const QString& name)
{
    const std::vector<LUID> adapters = FindAdapter();
    if (adapters.empty()) {
        throw RemoveAdvancedColorAssociationException(
            ("Failed to disassociate " + name + "error : " + QString::number(GetLastError())).toStdString());
    }
    const DisplayAssociation& functions = DisplayAssociationFunctions();
    // Without the remove function nothing is done and nothing is thrown. Each adapter's result is
    // ignored.
    if (functions.remove == nullptr) {
        return;
    }
    const std::wstring path = Wide(colorDirectory + "\\" + name);
    for (const LUID& adapter : adapters) {
        if (adapter.LowPart != 0) {
            functions.remove(WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER, path.c_str(), adapter, 0, TRUE);
        }
    }
}

// The failure's code is ERROR_NOT_FOUND only when every adapter asked answered that it has no default.
QString ProfileHelper::ReadAdapterDefault(int subType)
{
    const std::vector<LUID> adapters = FindAdapter();
    const DisplayAssociation& functions = DisplayAssociationFunctions();
    // Example: if the first adapter answers ERROR_NOT_FOUND and the second ERROR_ACCESS_DENIED,
    // the second replaces the first, because only a NOT_FOUND failure is ever replaced. The
    // reverse order also keeps ERROR_ACCESS_DENIED. When no adapter is asked, ERROR_GEN_FAILURE is
    // thrown.
    DWORD failure = ERROR_GEN_FAILURE;
    bool asked = false;
    if (!adapters.empty() && functions.getDefault != nullptr) {
        for (const LUID& adapter : adapters) {
            if (adapter.LowPart == 0) {
                continue;
            }
            PWSTR name = nullptr;
            const HRESULT result = functions.getDefault(WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER, adapter, 0, CPT_ICC,
                                                        COLORPROFILESUBTYPE(subType), &name);
            if (SUCCEEDED(result) && name != nullptr) {
                const QString profile = QString::fromWCharArray(name);
                // The engine's string is freed with LocalFree once it has been copied.
                LocalFree(name);
                return profile;
            }
            // A success that returns no name counts as invalid data, not as "no default".
            const DWORD code = SUCCEEDED(result) ? ERROR_INVALID_DATA : GetLastError();
            if (!asked || failure == ERROR_NOT_FOUND) {
                failure = code;
            }
            asked = true;
        }
    }
    throw ReadActiveProfileException(std::int32_t(failure), std::string());
}

QString ProfileHelper::ReadActiveProfile(bool advancedColor)
{
    if (advancedColor) {
        return ReadAdapterDefault(CPST_EXTENDED_DISPLAY_COLOR_MODE);
    }
    // The size passed is in bytes. The last element is zeroed after the call, so the text is
    // terminated even when it fills the buffer.
    WCHAR buffer[ProfileNameLength] = {};
    if (!WcsGetDefaultColorProfile(WCS_PROFILE_MANAGEMENT_SCOPE_CURRENT_USER, Wide(deviceId).c_str(), CPT_ICC,
                                   CPST_RGB_WORKING_SPACE, 0, sizeof(buffer), buffer)) {
        throw ReadActiveProfileException(std::int32_t(GetLastError()), std::string());
    }
    buffer[ProfileNameLength - 1] = 0;
    return QString::fromWCharArray(buffer);
}

QString ProfileHelper::ReadActiveHdrProfile(bool extended)
{
    // Standard mode reads each adapter's SDR default, and extended mode reads the advanced-colour
    // one.
    return ReadAdapterDefault(extended ? CPST_EXTENDED_DISPLAY_COLOR_MODE : CPST_STANDARD_DISPLAY_COLOR_MODE);
}

// A setting that cannot be read is reported as such, never as switched off.
bool ProfileHelper::IsUserProfileListEnabled()
{
    BOOL enabled = FALSE;
    if (!WcsGetUsePerUserProfiles(Wide(deviceId).c_str(), CLASS_MONITOR, &enabled)) {
        throw ReadUserProfileListException(std::int32_t(GetLastError()),
                                           "Failed to read \"Use my settings for this device\" option");
    }
    return enabled == TRUE;
}

void ProfileHelper::EnableUserProfileList()
{
    if (!WcsSetUsePerUserProfiles(Wide(deviceId).c_str(), CLASS_MONITOR, TRUE)) {
        throw EnableUserProfileListException(std::int32_t(GetLastError()), std::string());
    }
}

void ProfileHelper::DisableUserProfileList()
{
    if (!WcsSetUsePerUserProfiles(Wide(deviceId).c_str(), CLASS_MONITOR, FALSE)) {
        throw DisableUserProfileListException(std::int32_t(GetLastError()), std::string());
    }
}

// The system's own SDR profiles: the native ones, the ones without MHC2 correction, and those
// carrying brightness metadata. HDR10 profiles are left to the HDR10 set.
QStringList ProfileHelper::InstalledSdrSet() const
{
    QStringList names;
    for (const QString& name : InstalledProfileFiles(colorDirectory)) {
        if (HasNameToken(name, QStringLiteral("HDR10"))) {
            continue;
        }
        // Names carrying neither token are opened to read their metadata, and a failed read
        // throws. One unreadable candidate therefore stops the whole listing.
        if (HasNameToken(name, NativeProfileName) || HasNameToken(name, QStringLiteral("NO_MHC2")) ||
            CarriesBrightnessMetadata(colorDirectory + "/" + name, true)) {
            names << name;
        }
    }
    return names;
}

QStringList ProfileHelper::InstalledHdr10Set() const
{
    QStringList names;
    for (const QString& name : InstalledProfileFiles(colorDirectory)) {
        // Only the name token decides here. No metadata is read, so listing this set never fails
        // on a profile's content.
        if (HasNameToken(name, QStringLiteral("HDR10"))) {
            names << name;
        }
    }
    return names;
}

void ProfileHelper::RemoveInstalledSdrProfiles()
{
    for (const QString& name : InstalledSdrSet()) {
        DeleteProfileFile(colorDirectory + "/" + name);
    }
}

void ProfileHelper::RemoveInstalledHdr10Profiles()
{
    for (const QString& name : InstalledHdr10Set()) {
        DeleteProfileFile(colorDirectory + "/" + name);
    }
}

namespace {

using EngineString = Spectrine::UniString;
using EngineProfile = Spectrine::Profile;

const QString BrightnessName = QStringLiteral("Brightness");

// What a profile's metadata says of the "Brightness" value the system writes into its own profiles.
struct BrightnessReading {
    // For Unread, the failing call's name and status are kept so the exception can report them.
    enum class Mark { Carried, NotCarried, Unread };
    Mark mark = Mark::NotCarried;
    QString text;             // the value, when carried
    const char* call = "";    // the call that failed, when unread
    KVStatus status = KVSuccess;
};

BrightnessReading Unread(const char* call, KVStatus status)
{
    return {BrightnessReading::Mark::Unread, QString(), call, status};
}

// The engine found no file, and none is there: it was removed since it was listed.
bool IsGone(KVStatus status, const QString& path)
{
    // Backslashes are turned into slashes before the existence check, so a Windows-style path is
    // looked up as given.
    return status == KVErrorFileNotFound && !QFileInfo::exists(QString(path).replace('\\', '/'));
}

// The first call that reads the file failed. Its file carries nothing of ours only when the file
// bears the status out: gone, or refused as no ICC profile by a second reading too (a foreign or
// damaged file). Any other failure, whatever its status, is a read that failed.
BrightnessReading FirstReadFailed(const QString& path, const EngineString& enginePath, const char* call,
                                  KVStatus status)
{
    if (IsGone(status, path)) {
        return {};
    }
    // A second KVProfileFromPathCreate separates a foreign file from a passing failure. If it is
    // refused as invalid again, or the file is gone, nothing is carried. If it succeeds, the first
    // call's status is reported as unread.
    if (status == KVErrorInvalidProfile) {
        KVStatus again = KVSuccess;
        const EngineProfile profile(KVProfileFromPathCreate(enginePath.Get(), &again));
        if (again == KVErrorInvalidProfile || IsGone(again, path)) {
            return {};
        }
        if (again != KVSuccess) {
            return Unread("KVProfileFromPathCreate", again);
        }
    }
    return Unread(call, status);
}

// Only the calls' answers mean "no brightness": the 'meta' tag absent, or a dictionary without the
// name. A call that fails after the file was read as a profile is a read that failed, unless the
// file is gone since.
BrightnessReading ReadBrightnessMark(const QString& path)
{
    const EngineString enginePath(KVUniStringCreateFromUtf8(path.toUtf8().constData()));
    KVStatus status = KVSuccess;
    // Checking the tag first means a profile with no 'meta' tag is never opened.
    const bool tagged = KVIsTagInProfile(enginePath.Get(), KVTagSignature("meta"), &status);
    if (status != KVSuccess) {
        return FirstReadFailed(path, enginePath, "KVIsTagInProfile", status);
    }
    if (!tagged) {
        return {};
    }
    const EngineProfile profile(KVProfileFromPathCreate(enginePath.Get(), &status));
    if (status != KVSuccess || !profile) {
        if (IsGone(status, path)) {
            return {};
        }
        // A success status that returns no profile is reported as an invalid profile.
        return Unread("KVProfileFromPathCreate", status != KVSuccess ? status : KVErrorInvalidProfile);
    }
    const EngineString name(KVUniStringCreateFromUtf8(BrightnessName.toUtf8().constData()));
    const EngineString value(KVProfileGetMetaDataValueForName(profile.Get(), name.Get(), &status));
    // A name missing from the dictionary means "not carried", not a failed read.
    if (status == KVErrorNameNotFound) {
        return {};
    }
    if (status != KVSuccess) {
        return Unread("KVProfileGetMetaDataValueForName", status);
    }
    return {BrightnessReading::Mark::Carried, QString::fromUtf8(KVUniStringToUtf8(value.Get()))};
}

// True with the brightness text; false when the file carries none; throws when the read failed.
bool ReadBrightness(const QString& path, QString& text)
{
    const BrightnessReading reading = ReadBrightnessMark(path);
    switch (reading.mark) {
    case BrightnessReading::Mark::Carried:
        text = reading.text;
        return true;
    case BrightnessReading::Mark::NotCarried:
        return false;
    case BrightnessReading::Mark::Unread:
        break;
    }
    throw ReadProfileBrightnessException(("Failed to read the metadata of the profile " + path).toStdString() + ". " +
                                         reading.call + ": colour engine status " + std::to_string(reading.status));
}

}  // namespace

bool ProfileHelper::CarriesBrightnessMetadata(const QString& path, bool throwOnFailedRead)
{
    // With throwOnFailedRead false, a failed read counts as "not carried".
    if (throwOnFailedRead) {
        QString text;
        return ReadBrightness(path, text);
    }
    return ReadBrightnessMark(path).mark == BrightnessReading::Mark::Carried;
}

// HDR profiles are known by "hdr" in their file name (the folders on the way do not count).
bool ProfileHelper::HasBrightnessMetadata(const QString& path)
{
    QString fileName = path;
    fileName.replace('\\', '/');
    // The test is case-sensitive and looks only at the last path part. For example, "x_hdr.icm"
    // returns true, "C:/hdr/x.icm" does not, and "X_HDR.icm" is read for metadata.
    if (fileName.section('/', -1).contains(QLatin1String("hdr"))) {
        return true;
    }
    QString text;
    return ReadBrightness(path, text);
}

int ProfileHelper::ReadProfileBrightness(const QString& path)
{
    QString text;
    if (!ReadBrightness(path, text)) {
        // A profile without brightness metadata gives defaultBrightness.
        return defaultBrightness;
    }
    bool ok = false;
    // Integer text is taken as it is. Otherwise a decimal is truncated toward zero, so "120.7"
    // gives 120 and "-3.5" gives -3.
    const int whole = text.toInt(&ok, 10);
    if (ok) {
        return whole;
    }
    const double number = text.toDouble(&ok);
    // A value outside the integer range cannot be a brightness.
    if (!ok || !std::isfinite(number) || std::trunc(number) < double(std::numeric_limits<int>::min()) ||
        std::trunc(number) > double(std::numeric_limits<int>::max())) {
        // Non-numeric, infinite, NaN or out-of-range text throws with an empty message.
        throw ReadProfileBrightnessException(std::string());
    }
    return int(std::trunc(number));
}

IProfileHelper* ProfileHelperFactory::Create()
{
    // The constructor's lookups run here, so their exceptions reach the caller and no object is
    // returned.
    return new ProfileHelper();
}

}  // namespace Korvel::DisplayCalibration::Common::Profile

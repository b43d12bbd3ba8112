// HDR, bits per colour, advanced colour and calibration management of DisplayHelper.
#include "Common/HardwareInfo/DisplayHelper.h"

#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "Common/HardwareInfo/HdrStateChecker.h"
#include "Common/HardwareInfo/TimestampedLog.h"
#include "WindowsStandIn/DisplayConfig.h"
#include "WindowsStandIn/Dxgi.h"
#include "WindowsStandIn/Modules.h"
#include "WindowsStandIn/RegistrySettings.h"

#include <QSettings>

#include <vector>

namespace Korvel::DisplayCalibration::Common::HardwareInfo {
namespace {

// Paths and modes as QueryDisplayConfig fills them in; a path refers to its modes by index into
// modes.
struct ActiveDisplayConfig {
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

ActiveDisplayConfig QueryActiveDisplayConfig()
{
    constexpr UINT32 flags = QDC_ONLY_ACTIVE_PATHS | QDC_VIRTUAL_MODE_AWARE;
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    LONG result = GetDisplayConfigBufferSizes(flags, &pathCount, &modeCount);
    if (result != LONG(ERROR_SUCCESS)) {
        throw DisplayReadException(result, "GetDisplayConfigBufferSizes failed");
    }
    ActiveDisplayConfig config;
    // Both buffers get at least one element so data() points at storage even when a count is zero;
    // after the query they are cut to the counts it wrote back, which may be zero.
    config.paths.resize(std::max<UINT32>(pathCount, 1));
    config.modes.resize(std::max<UINT32>(modeCount, 1));
    // If the configuration changes between the size query and this call the buffers can be too
    // small; that failing status is thrown as a read error.
    result = QueryDisplayConfig(flags, &pathCount, config.paths.data(), &modeCount, config.modes.data(), nullptr);
    if (result != LONG(ERROR_SUCCESS)) {
        throw DisplayReadException(result, "QueryDisplayConfig failed");
    }
    config.paths.resize(pathCount);
    config.modes.resize(modeCount);
    return config;
}

using GetCalibrationState = BOOL (*)(BOOL*);
using SetCalibrationState = BOOL (*)(BOOL);

}  // namespace

// Any exception from constructing or querying the checker reads as HDR off.
bool DisplayHelper::IsHdrActive()
{
    try {
        HdrStateChecker checker;
        return checker.IsHdrActive();
    } catch (...) {
        return false;
    }
}

// The active display whose source sits at desktop position (0,0) is taken as the primary one. Its
// adapter and target id address both the capability read and the state change, and the change is
// refused before anything is written when bit 0 of the advanced colour info, its supported flag,
// is clear.
void DisplayHelper::SetHdrState(bool enable)
{
    const ActiveDisplayConfig config = QueryActiveDisplayConfig();
    const DISPLAYCONFIG_PATH_INFO* primary = nullptr;
    for (const DISPLAYCONFIG_PATH_INFO& path : config.paths) {
        if ((path.flags & DISPLAYCONFIG_PATH_ACTIVE) == 0) {
            continue;
        }
        // A path without a source mode (the invalid index marker) or with one outside the list has no position.
        const UINT32 modeIndex = SourceModeIndex(path.sourceInfo);
        if (modeIndex == DISPLAYCONFIG_SOURCE_MODE_IDX_INVALID || modeIndex >= config.modes.size()) {
            continue;
        }
        const DISPLAYCONFIG_MODE_INFO& mode = config.modes[modeIndex];
        // Only a source mode carries a desktop position; a mode of another type at this index is
        // passed over.
        if (mode.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE && mode.sourceMode.position.x == 0 &&
            mode.sourceMode.position.y == 0) {
            primary = &path;
            break;
        }
    }
    if (primary == nullptr) {
        throw DisplayReadException("Primary path not found");
    }
    DISPLAYCONFIG_GET_ADVANCED_COLOR_INFO info{};
    info.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_ADVANCED_COLOR_INFO;
    info.header.size = sizeof info;
    info.header.adapterId = primary->sourceInfo.adapterId;
    info.header.id = primary->targetInfo.id;
    LONG result = DisplayConfigGetDeviceInfo(&info.header);
    if (result != LONG(ERROR_SUCCESS)) {
        throw DisplayReadException(result, "Error getting HDR state");
    }
    if ((info.value & 0x1) == 0) {
        throw DisplayHelperException(0, "HDR is not supported on this display.");
    }
    DISPLAYCONFIG_SET_ADVANCED_COLOR_STATE state{};
    state.header.type = DISPLAYCONFIG_DEVICE_INFO_SET_ADVANCED_COLOR_STATE;
    state.header.size = sizeof state;
    state.header.adapterId = primary->sourceInfo.adapterId;
    state.header.id = primary->targetInfo.id;
    state.value = enable ? 1 : 0;
    result = DisplayConfigSetDeviceInfo(&state.header);
    if (result != LONG(ERROR_SUCCESS)) {
        throw DisplayHelperException(result, "Error setting HDR state.");
    }
}

unsigned int DisplayHelper::GetBitsPerColor()
{
    // COM is initialized and uninitialized around the DXGI calls inside this one method; a failure
    // at any step returns 0 instead of throwing.
    if (FAILED(CoInitialize(nullptr))) {
        return 0;
    }
    unsigned int bits = 0;
    IDXGIFactory* factory = nullptr;
    if (SUCCEEDED(CreateDXGIFactory1(&factory))) {
        IDXGIAdapter1* adapter = nullptr;
        // Only the first adapter and its first output are read, so the result describes that
        // output, not necessarily the internal panel.
        if (SUCCEEDED(factory->EnumAdapters1(0, &adapter))) {
            IDXGIOutput* output = nullptr;
            if (SUCCEEDED(adapter->EnumOutputs(0, &output))) {
                IDXGIOutput6* output6 = nullptr;
                if (SUCCEEDED(output->QueryOutput6(&output6))) {
                    DXGI_OUTPUT_DESC1 description{};
                    if (SUCCEEDED(output6->GetDesc1(&description))) {
                        bits = description.BitsPerColor;
                    }
                    output6->Release();
                }
                output->Release();
            }
            adapter->Release();
        }
        factory->Release();
    }
    CoUninitialize();
    return bits;
}

// Orders display versions by number, then letter, then release: 24H2 and 25H1 pass, 24H1 and 23H2
// do not.
bool DisplayHelper::IsAtLeast24H2(const Windows::WindowsDisplayVersion& version)
{
    if (version.number != 24) {
        return version.number > 24;
    }
    if (version.letter != 'H') {
        return version.letter > 'H';
    }
    return version.release >= 2;
}

// Reads the value from the monitor data store subkey whose first seven characters equal the
// internal panel id; only the first such subkey is used. The fallback comes back when the store or
// the subkey cannot be opened, no subkey matches, or the value is absent, so a panel id of another
// length never finds its subkey.
QString DisplayHelper::ReadMonitorDataStoreValue(const QString& name, const QString& fallback, const char* logLabel)
{
    QString value = fallback;
    const std::unique_ptr<QSettings> store = WinSim::OpenRegistrySettings(m_MonitorDataStorePath);
    const QStringList groups = store ? store->childGroups() : QStringList();
    WriteGenericLogLine(QStringLiteral("subGroups count: %1").arg(groups.size()).toStdString());
    for (const QString& group : groups) {
        const QString panelIdFromRegistry = group.left(7);
        WriteGenericLogLine(QStringLiteral("panelIdFromRegistry: %1").arg(panelIdFromRegistry).toStdString());
        WriteGenericLogLine(QStringLiteral("m_InternalPanelId: %1").arg(m_InternalPanelId).toStdString());
        if (panelIdFromRegistry != m_InternalPanelId) {
            continue;
        }
        const std::unique_ptr<QSettings> monitor = WinSim::OpenRegistrySettings(m_MonitorDataStorePath + group);
        if (monitor) {
            value = monitor->value(name, fallback).toString();
        }
        WriteGenericLogLine(QStringLiteral("%1: %2").arg(QLatin1String(logLabel), value).toStdString());
        break;
    }
    return value;
}

bool DisplayHelper::IsAdvancedColorEnabled()
{
    // Only the text "1" counts as enabled; the "0" fallback and any other value read as off.
    return ReadMonitorDataStoreValue(QStringLiteral("AdvancedColorEnabled"), QStringLiteral("0"), "IsACMActivated") ==
           QLatin1String("1");
}

bool DisplayHelper::IsAutoColorManagementEnabled()
{
    return ReadMonitorDataStoreValue(QStringLiteral("AutoColorManagementEnabled"), QStringLiteral("0"),
                                     "IsACMActivated") == QLatin1String("1");
}

bool DisplayHelper::IsACMSupported()
{
    // From 24H2 on the AutoColorManagementEnabled value is read, before it AdvancedColorEnabled. A
    // missing value or missing panel subkey yields the "-1" fallback, which counts as unsupported.
    const QString name = IsAtLeast24H2(m_WindowsVersion) ? QStringLiteral("AutoColorManagementEnabled")
                                                          : QStringLiteral("AdvancedColorEnabled");
    return ReadMonitorDataStoreValue(name, QStringLiteral("-1"), "IsACMSupported") != QLatin1String("-1");
}

// Loads mscms at run time and looks both Wcs functions up by name, so a system without them yields
// false. Calibration management is switched on only when it reads as off; the result is the state
// read back afterwards, and false when the first read fails.
bool DisplayHelper::EnableWindowsCalibrationManagement()
{
    HMODULE library = LoadLibraryW(L"mscms");
    if (library == nullptr) {
        return false;
    }
    const auto get = reinterpret_cast<GetCalibrationState>(GetProcAddress(library, "WcsGetCalibrationManagementState"));
    const auto set = reinterpret_cast<SetCalibrationState>(GetProcAddress(library, "WcsSetCalibrationManagementState"));
    if (get == nullptr || set == nullptr) {
        FreeLibrary(library);
        return false;
    }
    BOOL state = FALSE;
    if (get(&state) && state == FALSE) {
        set(TRUE);
        get(&state);
    }
    FreeLibrary(library);
    return state == TRUE;
}

}  // namespace Korvel::DisplayCalibration::Common::HardwareInfo

/*
 * Identifies the internal display panel and reads facts about it for calibration. The constructor
 * first finds the panel among the desktop's monitors by the id it is given and decodes its EDID
 * into manufacturer, product code, serial and panel text, then reads the brightness levels the
 * video driver supports, then NvAPI availability and the Windows display version; a failure in the
 * first two steps throws and no helper is made. The EDID is matched through the monitor's device
 * interface path, which both EnumDisplayDevicesA with EDD_GET_DEVICE_INTERFACE_NAME and the
 * SetupDi enumeration return. The getters only return what the constructor stored.
 */
#include "Common/HardwareInfo/DisplayHelper.h"

#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "WindowsStandIn/Brightness.h"
#include "WindowsStandIn/DisplayDevices.h"
#include "WindowsStandIn/SetupApi.h"

#include <array>
#include <memory>
#include <vector>

namespace Korvel::DisplayCalibration::Common::HardwareInfo {
namespace {

// Enumerations end on "no more items"; this bound ends them when an index keeps failing otherwise.
constexpr DWORD MaxEnumerationIndex = 1024;

}  // namespace

IDisplayHelper* DisplayHelperFactory::Create(QString internalPanelId)
{
    return new DisplayHelper(internalPanelId);
}

DisplayHelper::DisplayHelper(const QString& internalPanelId)
    : m_InternalPanelId(internalPanelId),
      m_MonitorDataStorePath(QStringLiteral(
          "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\GraphicsDrivers\\MonitorDataStore\\"))
{
    // Runs before the brightness read, so a missing internal panel is reported ahead of any
    // brightness failure.
    IdentifyInternalPanel();

    HANDLE device = CreateFileW(L"\\\\.\\LCD", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        throw GetAvailableBrightnessLevelsException("Failed to obtain brightness levels from the system.");
    }
    std::array<BYTE, 256> levels{};
    DWORD returned = 0;
    // The driver writes one byte per supported level and reports how many in returned; returned =
    // 3 with bytes 0, 50, 100 gives the list {0, 50, 100}.
    if (!DeviceIoControl(device, IOCTL_VIDEO_QUERY_SUPPORTED_BRIGHTNESS, nullptr, 0, levels.data(), DWORD(levels.size()),
                         &returned, nullptr)) {
        const DWORD error = GetLastError();
        CloseHandle(device);
        // The code is GetLastError's value for the failed control call, taken before CloseHandle
        // can overwrite it.
        throw GetAvailableBrightnessLevelsException(std::int32_t(error), "");
    }
    // The bound on levels.size() keeps a reported count above 256 from reading past the array.
    for (DWORD i = 0; i < returned && i < levels.size(); ++i) {
        m_BrightnessLevels.append(levels[i]);
    }
    CloseHandle(device);

    // A failed NvAPI set-up does not throw; it only makes the DDS queries answer none or false.
    m_NvApiAvailable = m_DdsInfoObtainer.InitializeNvApi();
    m_WindowsVersion = Windows::WindowsVersion().DisplayVersion();
}

DisplayHelper::~DisplayHelper() = default;

QList<DisplayAdapterInfo> DisplayHelper::GetAdapters()
{
    QList<DisplayAdapterInfo> adapters;
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    // Enumeration stops at the first index the system rejects. Only adapters attached to the
    // desktop and not mirroring drivers are kept, and an empty result throws.
    for (DWORD i = 0; EnumDisplayDevicesA(nullptr, i, &device, 0); ++i) {
        if ((device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0 &&
            (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) == 0) {
            adapters.append({QString::fromLocal8Bit(device.DeviceName), QString::fromLocal8Bit(device.DeviceString)});
        }
    }
    if (adapters.isEmpty()) {
        throw DisplayReadException("Graphic adapter info not available.");
    }
    return adapters;
}

QList<DisplayMonitorInfo> DisplayHelper::GetMonitors(const DisplayAdapterInfo& adapter)
{
    QList<DisplayMonitorInfo> monitors;
    const QByteArray name = adapter.DeviceName.toLocal8Bit();
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    // EDD_GET_DEVICE_INTERFACE_NAME makes DeviceID the monitor's device interface path, the form
    // IdentifyInternalPanel compares with the SetupDi paths from ReadMonitorEdids.
    for (DWORD j = 0; EnumDisplayDevicesA(name.constData(), j, &device, EDD_GET_DEVICE_INTERFACE_NAME); ++j) {
        if ((device.StateFlags & DISPLAY_DEVICE_ACTIVE) != 0 && (device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) == 0) {
            monitors.append({QString::fromLocal8Bit(device.DeviceID), QString::fromLocal8Bit(device.DeviceString),
                             device.StateFlags});
        }
    }
    if (monitors.isEmpty()) {
        throw DisplayReadException("Monitor info not available.");
    }
    return monitors;
}

// Unlike GetMonitors this asks without EDD_GET_DEVICE_INTERFACE_NAME and takes only the monitor at
// index 0, so it returns that monitor's plain device id.
QString DisplayHelper::GetDisplayId(const QString& adapterDeviceName)
{
    const QByteArray name = adapterDeviceName.toLocal8Bit();
    DISPLAY_DEVICEA device{};
    device.cb = sizeof device;
    if (!EnumDisplayDevicesA(name.constData(), 0, &device, 0)) {
        throw GetDisplayIdException("Failed to obtain Display ID");
    }
    return QString::fromLocal8Bit(device.DeviceID);
}

QString DisplayHelper::GetInternalPanelId() const
{
    return m_InternalPanelId;
}

QString DisplayHelper::GetManufacturerId() const
{
    return m_ManufacturerId;
}

QString DisplayHelper::GetProductCode() const
{
    return m_ProductCode;
}

QString DisplayHelper::GetSerialNumber() const
{
    return m_SerialNumber;
}

QString DisplayHelper::GetAdapterDeviceName() const
{
    return m_AdapterDeviceName;
}

QString DisplayHelper::GetPanelText() const
{
    return m_PanelText;
}

// The first monitor whose interface path contains the panel id, compared case-sensitively, is the
// panel and its adapter name is kept. Then only the EDID record whose path equals that one,
// compared case-insensitively, is decoded.
void DisplayHelper::IdentifyInternalPanel()
{
    QString panelMonitor;
    bool found = false;
    for (const DisplayAdapterInfo& adapter : GetAdapters()) {
        for (const DisplayMonitorInfo& monitor : GetMonitors(adapter)) {
            if (monitor.DeviceID.contains(m_InternalPanelId, Qt::CaseSensitive)) {
                m_AdapterDeviceName = adapter.DeviceName;
                panelMonitor = monitor.DeviceID;
                found = true;
                break;
            }
        }
        if (found) {
            break;
        }
    }
    if (!found) {
        throw DisplayReadException("Internal panel is not detected. Turn it ON and then please try again.");
    }
    std::int32_t unread = 0;
    for (const MonitorEdidRecord& record : ReadMonitorEdids(unread)) {
        if (record.DevicePath.compare(panelMonitor, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // A key whose values could not be read is no panel without an EDID.
        if (record.ReadError != 0) {
            throw GetMonitorEdidException(record.ReadError, "Failed to obtain Monitor Edid");
        }
        m_ManufacturerId = record.ManufacturerId;
        // The product code prints as four upper-case hex digits: 0x4a1 gives "04A1".
        m_ProductCode = QStringLiteral("%1").arg(record.ProductCode, 4, 16, QLatin1Char('0')).toUpper();
        // simplified() turns line breaks and runs of blanks into single spaces and trims the ends,
        // then the spaces are dropped: " AB 12\n" gives "AB12".
        m_SerialNumber = record.SerialText.simplified().remove(QLatin1Char('\n')).remove(QLatin1Char(' '));
        m_PanelText = record.PanelText;
        return;
    }
    // An interface that could not be read may be the panel's: that is a failed read, not a panel
    // without an EDID.
    if (unread != 0) {
        throw GetMonitorEdidException(unread, "Failed to obtain Monitor Edid");
    }
    // Reached when no record has the panel's path and every interface was read.
    throw DisplayReadException("Failed to read Display Serial Number");
}

// Returns one record per monitor interface whose path could be read; unread receives the first
// error of an interface that could not be named, and stays zero when there was none. Such
// interfaces are skipped so one bad entry does not hide the others.
QList<MonitorEdidRecord> DisplayHelper::ReadMonitorEdids(std::int32_t& unread)
{
    HDEVINFO set = SetupDiGetClassDevsExW(&GUID_DEVINTERFACE_MONITOR, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, nullptr, nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) {
        throw GetMonitorEdidException("Failed to obtain Monitor Edid");
    }
    QList<MonitorEdidRecord> records;
    for (DWORD index = 0; index < MaxEnumerationIndex; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        const auto remember = [&unread](DWORD error) {
            if (unread == 0) {
                // A zero last error would look like success, so ERROR_GEN_FAILURE takes its place;
                // only the first failure is kept.
                unread = std::int32_t(error != 0 ? error : ERROR_GEN_FAILURE);
            }
        };
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_MONITOR, index, &interfaceData)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS) {
                break;
            }
            remember(error);
            continue;
        }
        DWORD size = 0;
        // The size query is expected to fail with ERROR_INSUFFICIENT_BUFFER; success or any other
        // error means no size was obtained.
        if (SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            remember(GetLastError());
            continue;
        }
        // At least one detail struct is allocated, so cbSize can be written even if the reported
        // size is smaller.
        std::vector<std::byte> buffer(std::max<size_t>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the fixed struct size, not the buffer size, as the SetupDi API requires.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA deviceInfo{};
        deviceInfo.cbSize = sizeof deviceInfo;
        if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, nullptr, &deviceInfo)) {
            remember(GetLastError());
            continue;
        }
        HKEY key = SetupDiOpenDevRegKey(set, &deviceInfo, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
            // The interface is known but its device key is not readable: its record carries the error.
            MonitorEdidRecord record;
            record.DevicePath = QString::fromWCharArray(detail->DevicePath);
            record.ReadError = std::int32_t(GetLastError() != 0 ? GetLastError() : ERROR_GEN_FAILURE);
            records.append(record);
            continue;
        }
        MonitorEdidRecord record = ParseEdid(key);
        record.DevicePath = QString::fromWCharArray(detail->DevicePath);
        records.append(record);
        RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
    return records;
}

// Scans the device key's values for one named EDID and decodes it into a record. A failed read of
// any value is remembered but the scan goes on; finding EDID clears it, so ReadError stays set
// only when no EDID was read. A value larger than the buffers also ends in an error status, and a
// key without EDID and without failures gives an empty record with ReadError 0.
MonitorEdidRecord DisplayHelper::ParseEdid(HKEY deviceKey)
{
    MonitorEdidRecord record;
    for (DWORD index = 0; index < MaxEnumerationIndex; ++index) {
        std::array<char, 128> name{};
        std::array<BYTE, 1024> data{};
        DWORD nameSize = DWORD(name.size());
        DWORD dataSize = DWORD(data.size());
        DWORD type = 0;
        const LSTATUS status = RegEnumValueA(deviceKey, index, name.data(), &nameSize, nullptr, &type, data.data(), &dataSize);
        if (status == LSTATUS(ERROR_NO_MORE_ITEMS)) {
            break;
        }
        if (status != LSTATUS(ERROR_SUCCESS)) {
            if (record.ReadError == 0) {
                record.ReadError = std::int32_t(status);
            }
            continue;
        }
        if (std::string(name.data()) != "EDID") {
            continue;
        }
        // A short EDID is refused: the record keeps its empty fields.
        DecodeEdid(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(dataSize)), record);
        record.ReadError = 0;
        break;
    }
    return record;
}

}  // namespace Korvel::DisplayCalibration::Common::HardwareInfo

/*
 * Simulates the panel brightness device on top of the simulated display machine.
 * OpenBrightnessDevice opens only "LCD" with OPEN_EXISTING, and only while some present display
 * has a "brightness" object. DeviceIoControl accepts only handles of that device. On every call it
 * reloads the machine and serves three controls: supported levels, current level and setting a
 * level. Each control can be failed by a configured fault, and every failure sets the last error
 * and returns FALSE.
 */
#include "WindowsStandIn/Brightness.h"

#include "WindowsStandIn/Handles.h"
#include "WindowsStandIn/SimulatedDisplays.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// Not waitable: the base fails waits with ERROR_INVALID_HANDLE.
class BrightnessDevice final : public WinSim::Detail::HandleObject {};

// The display that owns the brightness device, or -1.
int PanelIndex(const WinSim::Displays::Machine& machine, QJsonObject* brightness)
{
    // The first present display with a "brightness" object wins; later ones are ignored.
    for (const auto& display : machine.displays) {
        const QJsonValue value = display.json.value(QStringLiteral("brightness"));
        if (display.present && value.isObject()) {
            *brightness = value.toObject();
            return display.index;
        }
    }
    return -1;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

}  // namespace

HANDLE WinSim::Detail::OpenBrightnessDevice(const std::string& name, DWORD creationDisposition)
{
    if (QString::fromStdString(name).compare(QLatin1String("LCD"), Qt::CaseInsensitive) != 0 ||
        creationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    QJsonObject brightness;
    if (PanelIndex(WinSim::Displays::Load(), &brightness) < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The handle carries the base-class pointer that DeviceIoControl casts back before its
    // dynamic_cast.
    return static_cast<WinSim::Detail::HandleObject*>(new BrightnessDevice);
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                     LPDWORD bytesReturned, LPVOID)
{
    // The dynamic_cast rejects handles of any other simulated kind.
    if (device == nullptr || device == INVALID_HANDLE_VALUE ||
        dynamic_cast<BrightnessDevice*>(static_cast<WinSim::Detail::HandleObject*>(device)) == nullptr) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Reloaded on each call, so a level set earlier or a display removed after opening is seen.
    const WinSim::Displays::Machine machine = WinSim::Displays::Load();
    QJsonObject brightness;
    const int panel = PanelIndex(machine, &brightness);
    if (panel < 0) {
        return Fail(ERROR_GEN_FAILURE);  // the panel went away while the device was open
    }
    QList<BYTE> levels;
    for (const QJsonValue level : brightness.value(QStringLiteral("levels")).toArray()) {
        // Each level is cut to one byte, so 300 would be stored as 44.
        levels.append(BYTE(level.toInt()));
    }
    switch (ioControlCode) {
    case IOCTL_VIDEO_QUERY_SUPPORTED_BRIGHTNESS: {
        // A nonzero fault configured for this call and this control's code becomes the last error.
        if (const LONG fault = WinSim::Displays::Fault("DeviceIoControl", QStringLiteral("0x230494")); fault != 0) {
            return Fail(DWORD(fault));
        }
        // One byte per level, so eleven levels need an outSize of at least 11.
        if (outBuffer == nullptr || outSize < DWORD(levels.size())) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::copy(levels.begin(), levels.end(), static_cast<BYTE*>(outBuffer));
        if (bytesReturned != nullptr) {
            *bytesReturned = DWORD(levels.size());
        }
        return TRUE;
    }
    case IOCTL_VIDEO_QUERY_DISPLAY_BRIGHTNESS: {
        if (const LONG fault = WinSim::Displays::Fault("DeviceIoControl", QStringLiteral("0x230498")); fault != 0) {
            return Fail(DWORD(fault));
        }
        if (outBuffer == nullptr || outSize < sizeof(DISPLAY_BRIGHTNESS)) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        const BYTE current = BYTE(brightness.value(QStringLiteral("current")).toInt());
        *static_cast<DISPLAY_BRIGHTNESS*>(outBuffer) = {DISPLAYPOLICY_BOTH, current, current};
        if (bytesReturned != nullptr) {
            *bytesReturned = sizeof(DISPLAY_BRIGHTNESS);
        }
        return TRUE;
    }
    case IOCTL_VIDEO_SET_DISPLAY_BRIGHTNESS: {
        if (const LONG fault = WinSim::Displays::Fault("DeviceIoControl", QStringLiteral("0x23049C")); fault != 0) {
            return Fail(DWORD(fault));
        }
        if (inBuffer == nullptr || inSize < sizeof(DISPLAY_BRIGHTNESS)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const auto* request = static_cast<const DISPLAY_BRIGHTNESS*>(inBuffer);
        // The machine runs on AC power: the AC level is the one shown.
        if (!levels.contains(request->ucACBrightness)) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        WinSim::Displays::SetDisplayValue(panel, QStringLiteral("brightness.current"), int(request->ucACBrightness));
        if (bytesReturned != nullptr) {
            *bytesReturned = 0;
        }
        return TRUE;
    }
    default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
}

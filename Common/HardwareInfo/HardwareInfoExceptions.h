#pragma once

#include "Common/Exception/OsErrorException.h"
#include "Common/Exception/ReadFailureException.h"

namespace Korvel::DisplayCalibration::Common::HardwareInfo {

KORVEL_DECLARE_OS_ERROR_EXCEPTION(ComInitializationException);
// The BIOS tools' set-up; their queries that fail reach the callers as the three reads below.
KORVEL_DECLARE_OS_ERROR_EXCEPTION(BiosToolsException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetComputerSerialNumberException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetComputerModelNameException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetComputerProductVersionException);
// The obtainer's log file and set-up, and its query (a read).
KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION(InternalPanelObtainerException);
// The display helper's reads of the displays, and the refused or failed change of the HDR state.
KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION(DisplayHelperException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetDisplayIdException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetMonitorEdidException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetAvailableBrightnessLevelsException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(GetBrightnessLevelException);
KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION(SetBrightnessLevelException);

// A read of the display helper that failed.
using DisplayReadException = Exception::ReadFailureOf<DisplayHelperException>;

// The active power scheme could not be read: nothing of the brightness was written.
class ReadPowerSchemeException : public Exception::ReadFailureOf<SetBrightnessLevelException> {
public:
    explicit ReadPowerSchemeException(const std::string& message) : OsErrorException(message), ReadFailureOf(message) {}
    ReadPowerSchemeException(std::int32_t code, const std::string& message)
        : OsErrorException(code, message), ReadFailureOf(code, message)
    {
    }
};
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(DdsInfoObtainerException);

}  // namespace Korvel::DisplayCalibration::Common::HardwareInfo

#pragma once

#include "Common/Exception/ReadFailureException.h"

namespace Korvel::DisplayCalibration::Common::Windows {

// The machine's registry could not be read (a damaged hive).
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(ReadRegistryException);

}  // namespace Korvel::DisplayCalibration::Common::Windows

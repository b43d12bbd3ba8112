#pragma once

#include "Common/Exception/OsErrorException.h"
#include "Common/Exception/ReadFailureException.h"

namespace Korvel::DisplayCalibration::Common::Archive {

KORVEL_DECLARE_OS_ERROR_EXCEPTION(CompressProfilesException);
// A failed read of the archive is thrown as Exception::ReadFailureOf<DecompressProfilesException>.
KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION(DecompressProfilesException);

}  // namespace Korvel::DisplayCalibration::Common::Archive

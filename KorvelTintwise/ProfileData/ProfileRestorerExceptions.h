// Failures of a profile restoration, one per failing step.
#pragma once

#include "Common/Exception/OsErrorException.h"
#include "Common/Exception/ReadFailureException.h"

KORVEL_DECLARE_OS_ERROR_EXCEPTION(SaveArchiveException);
KORVEL_DECLARE_OS_ERROR_EXCEPTION(InvalidDigitalSignatureException);
// A saved archive that cannot be read is thrown as ReadFailureOf<ExtractProfilesException>.
KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION(ExtractProfilesException);
KORVEL_DECLARE_OS_ERROR_EXCEPTION(InvalidPanelInfoException);
KORVEL_DECLARE_OS_ERROR_EXCEPTION(MissingProfilesException);
KORVEL_DECLARE_OS_ERROR_EXCEPTION(CreateTemporaryDirectoryException);

// Process-wide set-up of the cryptography library.
#pragma once

namespace Korvel::DisplayCalibration::Common::Security {

// Call first in main, before anything uses the library. By default the library frees every thread's
// state from an exit handler; a network thread Qt is still ending then frees its own state once more
// and the program aborts instead of returning its exit code. The state is left to the end of the
// process instead. Throws std::runtime_error when the library cannot be initialised.
void InitializeCryptoLibrary();

}  // namespace Korvel::DisplayCalibration::Common::Security

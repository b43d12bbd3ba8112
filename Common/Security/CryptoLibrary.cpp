/*
 * Initialises the crypto library without its exit-time cleanup and throws std::runtime_error if
 * that fails.
 */
#include "Common/Security/CryptoLibrary.h"

#include <openssl/crypto.h>

#include <stdexcept>

namespace Korvel::DisplayCalibration::Common::Security {

void InitializeCryptoLibrary()
{
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
        throw std::runtime_error("Could not initialise the cryptography library.");
    }
}

}  // namespace Korvel::DisplayCalibration::Common::Security

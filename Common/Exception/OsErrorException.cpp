/*
 * Builds OS-error exceptions whose text joins a trimmed message with the system's description of
 * the error code.
 */
#include "Common/Exception/OsErrorException.h"

#include "Common/Application/TextHelpers.h"
#include "Common/Exception/SystemMessage.h"

namespace Korvel::DisplayCalibration::Common::Exception {

OsErrorException::OsErrorException(const std::string& message) : std::runtime_error(message) {}

OsErrorException::OsErrorException(std::int32_t code, const std::string& message)
    : std::runtime_error(SystemErrorText(code, message)), code(code)
{
}

const char* OsErrorException::what() const noexcept
{
    return std::runtime_error::what();
}

std::string OsErrorException::SystemErrorText(std::int32_t code, const std::string& message) const
{
    // For code 5 and message " Open failed " the text is "Open failed.\n" + SystemMessage(5) + "
    // (5)". Code 0 still ends with " (0)", and a negative code prints as unsigned.
    std::string trimmed = message;
    Trim(trimmed);
    std::string text;
    if (!trimmed.empty()) {
        text += trimmed + ".\n";
    }
    if (code != 0) {
        text += SystemMessage(code);
    }
    text += " (" + std::to_string(std::uint32_t(code)) + ")";
    return text;
}

}  // namespace Korvel::DisplayCalibration::Common::Exception

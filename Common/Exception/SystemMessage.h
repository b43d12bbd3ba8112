#pragma once

#include "WindowsStandIn/Win32.h"

#include <cstdint>
#include <string>

namespace Korvel::DisplayCalibration::Common::Exception {

// Windows' text for `code` without the line break and blanks FormatMessage ends it with; empty when it
// has none. Inline, without Qt: the Qt-free tools name error codes with it too.
inline std::string SystemMessage(std::int32_t code)
{
    char* buffer = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&buffer),
                       0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    const std::size_t end = text.find_last_not_of("\r\n \t");
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return text;
}

}  // namespace Korvel::DisplayCalibration::Common::Exception

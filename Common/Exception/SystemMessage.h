#pragma once

#include "WindowsStandIn/Win32.h"

#include <cstdint>
#include <string>

namespace Korvel::DisplayCalibration::Common::Exception {

// Windows' text for `code` as FormatMessage gives it (its line break included); empty when it has none.
// Inline, without Qt: the Qt-free tools name error codes with it too.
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
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    return text;
}

}  // namespace Korvel::DisplayCalibration::Common::Exception

// The system texts of the error codes the programs meet, without Qt: profile-extract names a failed
// read with them too.
#include "WindowsStandIn/Win32.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Windows' own English texts; FormatMessage adds the trailing carriage return and line feed.
const struct {
    // Error code looked up by SystemText, either a Win32 code or a full HRESULT. The scan is
    // linear, so table order does not matter; if a code appeared twice, its first entry would win.
    DWORD code;
    // Text without a line break; both FormatMessage variants append "\r\n" before handing it to
    // Deliver.
    const char* text;
} SystemTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {13, "The data is invalid."},
    {17, "The system cannot move the file to a different disk drive."},
    {31, "A device attached to the system is not functioning."},
    {32, "The process cannot access the file because it is being used by another process."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {145, "The directory is not empty."},
    {160, "One or more arguments are not correct."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {232, "The pipe is being closed."},
    {233, "No process is on the other end of the pipe."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {267, "The directory name is invalid."},
    {288, "Attempt to release mutex not owned by caller."},
    {681, "The create operation stopped after reaching a symbolic link."},
    {1006, "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {1009, "The configuration registry database is corrupt."},
    {1056, "An instance of the service is already running."},
    {1060, "The specified service does not exist as an installed service."},
    {1061, "The service cannot accept control messages at this time."},
    {1062, "The service has not been started."},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1155, "No application is associated with the specified file for this operation."},
    {1168, "Element not found."},
    {1223, "The operation was canceled by the user."},
    {1392, "The file or directory is corrupted and unreadable."},
    {2011, "The specified color profile is invalid."},
    {1461, "Invalid monitor handle."},
    {5023, "The group or resource is not in the correct state to perform the requested operation."},
    {0x80004005, "Unspecified error"},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x80010119, "Security must be initialized before any interfaces are marshalled or unmarshalled. It cannot be changed once initialized."},
    {0x80041001, "Generic failure"},
    {0x80041002, "Not found"},
    {0x8004100E, "Invalid namespace"},
    {0x80041010, "Invalid class"},
    {0x80041017, "Invalid query"},
    {0x887A0002, "The object was not found. If calling IDXGIFactory::EnumAdaptes, there is no adapter with the specified ordinal."},
    {0xE000020B, "The device instance does not exist."},
};

// Returns the table text for `code`, or nullptr when the table has no entry. Example: 0x80070005
// passes the facility test, is masked to 5, and yields "Access is denied.".
const char* SystemText(DWORD code)
{
    // HRESULTs of the Win32 facility (0x8007xxxx) read as their Win32 code.
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        // Keeps only the low 16 bits, the Win32 code inside the HRESULT.
        code &= 0xFFFFu;
    }
    for (const auto& entry : SystemTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // A nullptr makes both FormatMessage variants fail with 317 before Deliver is reached.
    return nullptr;
}

// Copies `text` and its terminator either into a fresh malloc block or into `buffer`, and returns
// the length without the terminator. In allocate mode, `buffer` is really a Char** that receives
// the block. Only FROM_SYSTEM is accepted, and a null `buffer` fails even in allocate mode.
template <typename Char>
DWORD Deliver(DWORD flags, DWORD messageId, Char* buffer, DWORD size, const std::basic_string<Char>& text)
{
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    (void)messageId;
    const size_t length = text.size();
    if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
        // The block is released by LocalFree, which calls std::free, so malloc and free stay
        // paired.
        auto* memory = static_cast<Char*>(std::malloc((length + 1) * sizeof(Char)));
        if (memory == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // Copies length + 1 characters so the terminator is included.
        std::memcpy(memory, text.c_str(), (length + 1) * sizeof(Char));
        *reinterpret_cast<Char**>(buffer) = memory;
        // Example: "Incorrect function.\r\n" holds 21 characters, so 21 is returned and 22 are
        // stored.
        return DWORD(length);
    }
    // `size` counts characters and must include room for the terminator. A 21-character text needs
    // `size` of at least 22, and 21 fails with ERROR_INSUFFICIENT_BUFFER.
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), (length + 1) * sizeof(Char));
    return DWORD(length);
}

}  // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list_ptr)
{
    // The lookup comes before Deliver checks the flags, so an unknown id fails with 317 even when
    // the flags are bad.
    const char* text = SystemText(messageId);
    if (text == nullptr) {
        SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
        return 0;
    }
    return Deliver<char>(flags, messageId, buffer, size, std::string(text) + "\r\n");
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list_ptr)
{
    const char* text = SystemText(messageId);
    if (text == nullptr) {
        SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
        return 0;
    }
    std::wstring wide;
    // Widens byte by byte; each byte becomes the wchar_t of the same value, which keeps the ASCII
    // texts of the table unchanged.
    for (const char* c = text; *c != '\0'; ++c) {
        wide += wchar_t(static_cast<unsigned char>(*c));
    }
    return Deliver<wchar_t>(flags, messageId, buffer, size, wide + L"\r\n");
}

HLOCAL LocalFree(HLOCAL memory)
{
    // Frees blocks handed out by FORMAT_MESSAGE_ALLOCATE_BUFFER. It always returns nullptr, the
    // success value.
    std::free(memory);
    return nullptr;
}

// The last error and text conversion.
#include "WindowsStandIn/Win32.h"

#include <cstdint>
#include <string>

namespace {

// Each thread keeps its own last error, so one thread's failure never overwrites another's.
thread_local DWORD lastError = ERROR_SUCCESS;

constexpr char32_t Replacement = 0xFFFD;

// The code point of the UTF-8 sequence at `text` (`size` bytes left), or Replacement for an invalid
// one; `used` is how many bytes it takes (a byte that starts no valid sequence is one of its own).
char32_t DecodeOne(const unsigned char* text, int size, int& used, bool& valid)
{
    // The caller must pass `size` of at least 1, since the first byte is read unchecked.
    const unsigned char first = text[0];
    used = 1;
    valid = true;
    if (first < 0x80) {
        return first;
    }
    int length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, code = first & 0x1F, minimum = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, minimum = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, minimum = 0x10000;
    } else {
        valid = false;
        return Replacement;
    }
    for (int i = 1; i < length; ++i) {
        if (i >= size || (text[i] & 0xC0) != 0x80) {
            // A broken or cut-off sequence consumes only the bytes before the bad one, so that
            // byte starts the next decode. Example: E2 41 gives U+FFFD and then 'A'.
            used = i;
            valid = false;
            return Replacement;
        }
        code = (code << 6) | (text[i] & 0x3F);
    }
    used = length;
    // Overlong forms, values above U+10FFFF and surrogates are rejected after consuming the whole
    // sequence. Example: C0 80 decodes to 0, which is below the minimum of 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        valid = false;
        return Replacement;
    }
    return code;
}

}  // namespace

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD code)
{
    lastError = code;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int size, LPWSTR wide, int wideSize)
{
    if (codePage != CP_UTF8 || (flags & ~MB_ERR_INVALID_CHARS) != 0 || text == nullptr || size == 0 || size < -1 ||
        wideSize < 0 || (wideSize > 0 && wide == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    // With -1 the terminator is counted, so "ab" gives 3 code units.
    const int length = size == -1 ? int(std::char_traits<char>::length(text)) + 1 : size;
    int count = 0;
    for (int at = 0; at < length;) {
        int used = 0;
        bool valid = true;
        const char32_t code = DecodeOne(bytes + at, length - at, used, valid);
        if (!valid && (flags & MB_ERR_INVALID_CHARS) != 0) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        // A `wideSize` of 0 only counts, which lets a caller size its buffer first.
        if (wideSize > 0) {
            if (count >= wideSize) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            // Each code point fills exactly one wchar_t.
            wide[count] = wchar_t(code);
        }
        ++count;
        at += used;
    }
    return count;
}

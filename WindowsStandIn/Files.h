// File functions of kernel32 that the programs call (library WindowsStandInKernel: no Qt, so that a
// program that loads nothing else can call them). "C:/..." paths are mapped into the machine; "\" is a
// separator. Every call takes an injected failure (`winsim fail FUNCTION CODE`, or FUNCTION@NAME for
// the file NAME alone) in a program that links the stand-in.
//
// Where the host differs from Windows:
// - Opens, removals and folder creations never follow a symbolic link at the name: with
//   FILE_FLAG_OPEN_REPARSE_POINT an open of a link fails with ERROR_STOPPED_ON_SYMLINK, CREATE_NEW
//   with ERROR_FILE_EXISTS; DeleteFileW removes a link as a link (RemoveDirectoryW one to a folder).
//   Links in the folders on the way are followed.
// - Opens never block: a FIFO or a device opens at once and reads what it has (GetFileType tells it
//   from a file). Share modes are not enforced.
// - The colour directory belongs to the system: only an elevated process deletes files there.
#pragma once

#include "WindowsStandIn/Handles.h"
#include "WindowsStandIn/Win32.h"

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;

constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
constexpr DWORD REPLACEFILE_WRITE_THROUGH = 0x1;

// Only the 64-bit value of Windows' union.
struct LARGE_INTEGER {
    std::int64_t QuadPart = 0;
};

// A read or write at an offset of a synchronous handle.
struct OVERLAPPED {
    std::uintptr_t Internal = 0;
    std::uintptr_t InternalHigh = 0;
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;
};

// Files and, with FILE_FLAG_BACKUP_SEMANTICS, folders (for reading them only). A folder opened
// without it fails with ERROR_ACCESS_DENIED. Names starting with "\\.\" are devices: the display's
// brightness device "\\.\LCD" (Brightness.h) in a program that links the stand-in.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPVOID securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// Reads up to `toRead` bytes, at the current position or, with `overlapped`, at its offset (the
// position is left alone then); TRUE with 0 bytes read at the end. A FIFO without data gives
// ERROR_NO_DATA.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped);
// Writes all of `toWrite` or fails.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped);
// Writes the file's data and metadata out to the disk (fsync). A handle without write access:
// ERROR_ACCESS_DENIED.
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
DWORD GetFileType(HANDLE file);

// Renames `existing`, a link as a link. Without MOVEFILE_REPLACE_EXISTING a name that stands fails
// with ERROR_ALREADY_EXISTS; with it a file (or a link) there is replaced in one step. With
// MOVEFILE_WRITE_THROUGH the folders of both names are written out to the disk before it returns.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags);
// Puts `replacement` in the place of `replaced` (which must exist) in one step and deletes the file
// that stood there; a link at `replaced` is replaced itself. No backup file (`backup` null).
BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved);
// Deletes one file or link. ERROR_FILE_NOT_FOUND when there is none, ERROR_ACCESS_DENIED for a folder
// (or a link to one), a file that cannot be removed, or a file of the colour directory in a process
// that is not elevated.
BOOL DeleteFileW(LPCWSTR fileName);
// ERROR_ALREADY_EXISTS when anything stands at the name, a link included (nothing is made through it).
BOOL CreateDirectoryW(LPCWSTR pathName, LPVOID securityAttributes);
// Removes an empty folder, or a link to a folder as a link. ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for
// anything that is no folder.
BOOL RemoveDirectoryW(LPCWSTR pathName);
// What stands at the name, a link not followed: FILE_ATTRIBUTE_REPARSE_POINT for a link (with
// FILE_ATTRIBUTE_DIRECTORY when it points to a folder), FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DEVICE
// for anything but a file or a folder (a FIFO, a socket, a device), else FILE_ATTRIBUTE_NORMAL.
// INVALID_FILE_ATTRIBUTES with the last error when nothing can be read.
DWORD GetFileAttributesW(LPCWSTR fileName);
// A second name of the same file; `existing` is not followed when it is a link.
BOOL CreateHardLinkW(LPCWSTR fileName, LPCWSTR existing, LPVOID securityAttributes);

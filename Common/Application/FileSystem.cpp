/*
 * Wraps the platform's file calls as operations on Qt paths that never act through a symbolic link
 * at the name. EntryAt classifies a path without following a link, and RemoveEntry, RemoveFile and
 * MakeOneFolder build on it, judging success by classifying the path again rather than by each
 * call's return value. ReplaceFileWhole writes to a per-process sibling "<name>.tmp.<pid>",
 * flushes it and renames it over the target, after sweeping away siblings whose writers no longer
 * run. ReadRegularFile opens without following a reparse point, rejects what is not a disk file or
 * is too large, and reads with a bound. On failure the platform's last error is left set, for
 * PlatformError or PlatformErrorText to turn into a standard error code or a text.
 */
#include "Common/Application/FileSystem.h"

#include "Common/Exception/OsErrorException.h"
#include "Common/Exception/SystemMessage.h"

#include "WindowsStandIn/Files.h"
#include "WindowsStandIn/Processes.h"

#include <QDir>

#include <algorithm>
#include <string>

namespace Korvel::DisplayCalibration::Common {
namespace {

// RemoveLeftTemporaries and ReplaceFileWhole must agree on this separator between the file name
// and the writer's process id.
const QString TemporarySuffix = QStringLiteral(".tmp.");

std::wstring Wide(const QString& path)
{
    return path.toStdWString();
}

// The platform's codes with the system's texts.
class PlatformCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "platform"; }
    std::string message(int code) const override
    {
        const std::string text = Exception::SystemMessage(code);
        // A code with no system text falls back to its unsigned value, so an int of -2147024891
        // reads as "Error 2147942405".
        return text.empty() ? "Error " + std::to_string(std::uint32_t(code)) : text;
    }
};

bool ProcessRuns(DWORD process)
{
    // Opening fails with ERROR_INVALID_PARAMETER when no process has that id; any other failure,
    // such as access denied, counts as running, so that writer's temporary is kept.
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (handle != nullptr) {
        CloseHandle(handle);
        return true;
    }
    return GetLastError() != ERROR_INVALID_PARAMETER;
}

// Removes the siblings "<name>.tmp.<pid>" of `path` whose writer no longer runs.
void RemoveLeftTemporaries(const QString& folder, const QString& name)
{
    // For name "oobe.txt" the prefix is "oobe.txt.tmp.", and a sibling "oobe.txt.tmp.4242" yields
    // writer 4242.
    const QString prefix = name + TemporarySuffix;
    const QDir directory(folder);
    const QStringList left =
        directory.entryList({prefix + "*"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& sibling : left) {
        bool ok = false;
        const DWORD writer = sibling.mid(prefix.size()).toULong(&ok);
        // A suffix that is not a number (toULong on "12abc" fails), zero or this process's own id
        // is left in place; a failed delete is ignored.
        if (ok && writer != 0 && writer != GetCurrentProcessId() && !ProcessRuns(writer)) {
            DeleteFileW(Wide(directory.filePath(sibling)).c_str());
        }
    }
}

// A new file at `path`; whatever stands at its name goes as a name first (a link, or a hard link of a
// file elsewhere, is never written through).
HANDLE CreateNewFile(const QString& path)
{
    const std::wstring name = Wide(path);
    // CREATE_NEW fails when anything at all stands at the name, a link included, so nothing is
    // ever opened through an existing entry.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr);
    // The name is deleted as a name and created once more; if something takes the name in between,
    // the second call fails and the caller gets INVALID_HANDLE_VALUE.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS && DeleteFileW(name.c_str())) {
        file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, flags, nullptr);
    }
    return file;
}

bool WriteWhole(HANDLE file, const QByteArray& content)
{
    qsizetype done = 0;
    while (done < content.size()) {
        // One WriteFile takes at most 1 << 30 bytes so the count fits a DWORD: 2.5 GiB goes as 1,
        // 1 and 0.5 GiB, and a short write resumes at `done`.
        const DWORD chunk = DWORD(std::min<qsizetype>(content.size() - done, 1 << 30));
        DWORD written = 0;
        if (!WriteFile(file, content.constData() + done, chunk, &written, nullptr)) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

EntryKind EntryAt(const QString& path)
{
    // GetFileAttributesW does not follow a link, so a link reports its own attributes.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a not-found error means nothing stands there; any other failure, such as access
        // denied, is Other, so callers never take an unreadable name as free.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::None : EntryKind::Other;
    }
    // Tested before the directory bit because a link to a folder carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::Link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::Folder;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::Other : EntryKind::File;
}

std::error_code PlatformError(std::uint32_t code)
{
    // One category object for every code, so codes from separate calls compare equal, since
    // categories compare by address.
    static const PlatformCategory category;
    return std::error_code(int(code), category);
}

QString PlatformErrorText(std::uint32_t code)
{
    return QString::fromUtf8(Exception::OsErrorException(std::int32_t(code), std::string()).what()).trimmed();
}

bool RemoveEntry(const QString& path)
{
    const std::wstring name = Wide(path);
    // The switch's calls are not checked; the final EntryAt below decides the result.
    switch (EntryAt(path)) {
    case EntryKind::None:
        return true;
    case EntryKind::Folder: {
        const QDir folder(path);
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
        for (const QString& entry : folder.entryList(all)) {
            // Each entry is classified on its own, so a link inside is removed as a link and never
            // followed; a failure inside leaves the folder non-empty, and the later check reports
            // it.
            RemoveEntry(folder.filePath(entry));
        }
        RemoveDirectoryW(name.c_str());
        break;
    }
    case EntryKind::Link:
        // A link to a folder goes as a folder's name does.
        if (!DeleteFileW(name.c_str())) {
            // DeleteFileW removes a file link; a directory link needs RemoveDirectoryW.
            RemoveDirectoryW(name.c_str());
        }
        break;
    case EntryKind::File:
    case EntryKind::Other:
        DeleteFileW(name.c_str());
        break;
    }
    // Saved before EntryAt can overwrite it, and restored on failure, so the caller sees the
    // removal's own error.
    const DWORD error = GetLastError();
    // Success means nothing stands there, even when another process removed it meanwhile.
    if (EntryAt(path) == EntryKind::None) {
        return true;
    }
    SetLastError(error);
    return false;
}

bool RemoveFile(const QString& path)
{
    switch (EntryAt(path)) {
    case EntryKind::None:
        return true;
    case EntryKind::Folder:
        return false;
    default:
        return RemoveEntry(path);
    }
}

bool MakeOneFolder(const QString& path)
{
    const EntryKind kind = EntryAt(path);
    // A link, even one to a folder, is removed so the folder made next is real. A file stays:
    // CreateDirectoryW then fails and the check below returns false.
    if (kind == EntryKind::Link) {
        RemoveEntry(path);
    }
    if (kind != EntryKind::Folder) {
        CreateDirectoryW(Wide(path).c_str(), nullptr);
    }
    // An existing folder, or one made meanwhile by another process, also counts as success.
    return EntryAt(path) == EntryKind::Folder;
}

bool MoveEntry(const QString& from, const QString& to)
{
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool ReplaceFileWhole(const QString& path, const QByteArray& content)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "C:/data/oobe.txt" gives folder "C:/data" and name "oobe.txt"; "/x" gives "/" and "x"; "x"
    // (slash -1) gives "." and "x".
    const QString folder = slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
    const QString name = path.mid(slash + 1);
    RemoveLeftTemporaries(folder, name);
    // The process id in the name keeps two processes replacing the same path on separate
    // temporaries: pid 4242 gives "C:/data/oobe.txt.tmp.4242".
    const QString temporary = folder + "/" + name + TemporarySuffix + QString::number(GetCurrentProcessId());
    HANDLE file = CreateNewFile(temporary);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Flushed before the rename, so the data is on the disk before the name points at it.
    const bool written = WriteWhole(file, content) && FlushFileBuffers(file);
    // Taken before CloseHandle, which can change the last error.
    DWORD error = GetLastError();
    CloseHandle(file);
    if (written &&
        MoveFileExW(Wide(temporary).c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    if (written) {
        // A failed write keeps its own error; only a failed rename replaces it.
        error = GetLastError();
    }
    // The temporary goes on every failure; a failure to delete it is not reported.
    DeleteFileW(Wide(temporary).c_str());
    SetLastError(error);
    return false;
}

FileContent ReadRegularFile(const QString& path, std::int64_t maximumSize)
{
    using Status = FileContent::Status;
    const std::wstring name = Wide(path);
    // Full sharing lets other processes go on writing, renaming or deleting the file during the
    // read.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {Status::Absent, {}, {}};
        }
        if (error == ERROR_STOPPED_ON_SYMLINK) {
            return {Status::Damaged, {}, QStringLiteral("it is a symbolic link")};
        }
        // Opening a folder without backup semantics fails, so a folder at the name explains the
        // failure and is reported as Damaged rather than Failed.
        if (EntryAt(path) == EntryKind::Folder) {
            return {Status::Damaged, {}, QStringLiteral("it is a folder")};
        }
        return {Status::Failed, {}, "it cannot be opened (" + PlatformErrorText(error) + ")"};
    }
    struct Closing {
        HANDLE file;
        // The handle is closed on every return from here on.
        ~Closing() { CloseHandle(file); }
    } closing{file};
    // Pipes and character devices give another type and are refused before any read.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        return {Status::Damaged, {}, QStringLiteral("it is not a regular file")};
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        return {Status::Failed, {}, "its size cannot be read (" + PlatformErrorText(GetLastError()) + ")"};
    }
    const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(maximumSize);
    // With a bound of 65536, a file of 70000 bytes is refused before any byte is read.
    if (size.QuadPart > maximumSize) {
        return {Status::Damaged, {}, tooLarge};
    }
    // What the file holds now, up to one byte past the bound: a file that grew meanwhile is too large.
    QByteArray bytes(qsizetype(size.QuadPart) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        // Worked: a 100-byte file gets a buffer of 101; if it grew to 200, the full buffer grows
        // to min(202 + 4096, bound + 1) = 4298. Once a buffer of bound + 1 bytes fills, the file
        // is too large.
        if (done == bytes.size()) {
            if (done > maximumSize) {
                return {Status::Damaged, {}, tooLarge};
            }
            bytes.resize(std::min<qsizetype>(done * 2 + 4096, qsizetype(maximumSize) + 1));
        }
        DWORD read = 0;
        if (!ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &read, nullptr)) {
            return {Status::Failed, {}, "it cannot be read (" + PlatformErrorText(GetLastError()) + ")"};
        }
        // A read of zero bytes is the end of the file.
        if (read == 0) {
            break;
        }
        done += read;
    }
    // Drops the slack past the bytes actually read.
    bytes.truncate(done);
    return {Status::Read, bytes, {}};
}

}  // namespace Korvel::DisplayCalibration::Common

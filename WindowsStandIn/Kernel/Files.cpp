// The file functions of kernel32 over the host's file calls: opens with O_NOFOLLOW and O_NONBLOCK,
// renames, fsync.
#include "WindowsStandIn/Files.h"

#include "WindowsStandIn/KernelHooks.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace WinSim::Detail {
namespace {

// Process-wide hooks set by SetKernelHooks. Each member is checked for null before use, so a null
// member leaves the plain host behaviour in place.
KernelHooks hooks;

// A file or folder opened by CreateFileW.
class FileHandle final : public HandleObject {
public:
    // Owns `descriptor` and closes it in the destructor, which runs when CloseHandle deletes the
    // object. Copying is deleted so the descriptor is closed exactly once.
    FileHandle(int descriptor, std::string path, bool writable)
        : descriptor(descriptor), path(std::move(path)), writable(writable)
    {
    }
    ~FileHandle() override { ::close(descriptor); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    const int descriptor;
    // Host path kept so later calls can ask the injected-failure hook about this file's name.
    const std::string path;
    // True only when GENERIC_WRITE was asked for. WriteFile and FlushFileBuffers fail with
    // ERROR_ACCESS_DENIED otherwise.
    const bool writable;
};

// The dynamic_cast yields null for other HandleObject kinds, such as process handles, so file
// calls on them fail with ERROR_INVALID_HANDLE.
FileHandle* FileOf(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    return dynamic_cast<FileHandle*>(static_cast<HandleObject*>(handle));
}

// Encodes one code point as 1 to 4 bytes. Example: U+00E9 is below 0x800, so it gives 0xC0|3 =
// 0xC3 and then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Text after the last '/', or the whole path when there is none. Example: "/a/b.txt" gives
// "b.txt".
std::string FileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Examples: "b.txt" gives ".", "/b" gives "/", and "/a/b" gives "/a".
std::string Folder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Maps a host errno value to a Win32 code; any value not listed becomes ERROR_GEN_FAILURE.
DWORD FromErrno(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ELOOP:
        return ERROR_STOPPED_ON_SYMLINK;
    case EAGAIN:
        // EAGAIN is what non-blocking descriptors, as CreateFileW opens them, report when no data
        // is ready.
        return ERROR_NO_DATA;
    case ENXIO:
        return ERROR_PIPE_NOT_CONNECTED;
    case EIO:
        return ERROR_IO_DEVICE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool IsFolder(const std::string& path)
{
    // stat follows symlinks, so a link to a folder counts as a folder here.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The code of `error` met at `path`: a name missing in a folder that is there is ERROR_FILE_NOT_FOUND,
// one whose folder is missing ERROR_PATH_NOT_FOUND.
DWORD CodeAt(int error, const std::string& path)
{
    // Example: ENOENT for "/tmp/x" with /tmp present gives ERROR_FILE_NOT_FOUND; for "/gone/x"
    // with /gone absent it gives ERROR_PATH_NOT_FOUND.
    return error == ENOENT && !IsFolder(Folder(path)) ? ERROR_PATH_NOT_FOUND : FromErrno(error);
}

// Sets the last error and passes `result` through, so each failure can be written as a single
// return.
template <typename Result>
Result Fail(DWORD code, Result result)
{
    SetLastError(code);
    return result;
}

BOOL FailErrno()
{
    // Reads errno as the failed call left it, so nothing may run between that call and this one.
    return Fail(FromErrno(errno), FALSE);
}

BOOL FailAt(const std::string& path)
{
    return Fail(CodeAt(errno, path), FALSE);
}

// The hook is asked about the file name only, not the folder. When this returns true,
// InjectedKernelFailure has already set the last error.
bool Injected(const char* function, const std::string& path)
{
    return hooks.injectedFailure != nullptr && InjectedKernelFailure(function, FileName(path));
}

// Writes the folder `path` (its names) out to the disk.
bool FlushFolder(const std::string& path)
{
    // O_DIRECTORY makes the open fail unless `path` is a folder.
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        return false;
    }
    const bool flushed = ::fsync(folder) == 0;
    ::close(folder);
    return flushed;
}

// The folders of `from` and `to` written out, each once.
BOOL FlushFolders(const std::string& from, const std::string& to)
{
    // The destination's folder is flushed first. When both names share a folder, it is flushed
    // only once. A failed open or fsync is reported through errno.
    const std::string first = Folder(to);
    const std::string second = Folder(from);
    if (!FlushFolder(first) || (second != first && !FlushFolder(second))) {
        return FailErrno();
    }
    return TRUE;
}

// The device name of "\\.\NAME", else empty.
std::string DeviceName(LPCWSTR name)
{
    // At least one character must follow the four-character prefix. Example: `\\.\X` gives "X",
    // while `\\.\` alone gives an empty string.
    const std::wstring text(name);
    if (text.size() < 5 || text.compare(0, 4, L"\\\\.\\") != 0) {
        return std::string();
    }
    std::string device;
    for (const wchar_t c : text.substr(4)) {
        AppendUtf8(device, char32_t(c));
    }
    return device;
}

}  // namespace

// Replaces every hook at once; calls made afterwards see the new set.
void SetKernelHooks(const KernelHooks& newHooks)
{
    hooks = newHooks;
}

// A hook result of 0 means "no failure". Any other value becomes the last error, and true tells
// the caller to fail. OpenProcess uses this directly, with the pid as text.
bool InjectedKernelFailure(const char* function, const std::string& name)
{
    if (hooks.injectedFailure == nullptr) {
        return false;
    }
    const DWORD code = hooks.injectedFailure(function, name);
    if (code == 0) {
        return false;
    }
    SetLastError(code);
    return true;
}

namespace {

// The host path of a path the programs pass: UTF-8, "\" a separator, drive C mapped.
std::string HostPath(LPCWSTR path)
{
    // The fast path copies ASCII characters in place. At the first non-ASCII unit, the string is
    // cut there and the rest is appended as UTF-8, with each wchar_t taken as one code point.
    const std::size_t length = std::char_traits<wchar_t>::length(path);
    std::string host(length, '\0');
    std::size_t at = 0;
    for (; at < length && path[at] >= 0 && path[at] < 0x80; ++at) {
        host[at] = path[at] == L'\\' ? '/' : char(path[at]);
    }
    if (at < length) {
        host.resize(at);
        for (; at < length; ++at) {
            AppendUtf8(host, path[at] == L'\\' ? char32_t('/') : char32_t(path[at]));
        }
    }
    // Only paths beginning "C:" or "c:" go through mapPath. Example: `C:\Data\f` becomes
    // "C:/Data/f" and is then mapped; relative or other-drive paths are returned as converted.
    const bool driveC = host.size() >= 2 && (host[0] == 'C' || host[0] == 'c') && host[1] == ':';
    return driveC && hooks.mapPath != nullptr ? hooks.mapPath(host) : host;
}

}  // namespace

}  // namespace WinSim::Detail

using namespace WinSim::Detail;

// The share mode, security attributes and template arguments are ignored.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPVOID, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    if (fileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    // A device name skips HostPath and the host open; the injected-failure hook sees the device
    // name.
    if (const std::string device = DeviceName(fileName); !device.empty()) {
        if (Injected("CreateFileW", device)) {
            return INVALID_HANDLE_VALUE;
        }
        if (hooks.openDevice == nullptr) {
            return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        }
        HANDLE opened = hooks.openDevice(device, creationDisposition);
        // A null from openDevice becomes INVALID_HANDLE_VALUE.
        return opened != nullptr ? opened : INVALID_HANDLE_VALUE;
    }
    const std::string path = HostPath(fileName);
    if (Injected("CreateFileW", path)) {
        return INVALID_HANDLE_VALUE;
    }
    const bool reading = (desiredAccess & GENERIC_READ) != 0;
    const bool writing = (desiredAccess & GENERIC_WRITE) != 0;
    // O_NONBLOCK keeps opening a FIFO from waiting for its other end. O_NOCTTY stops a terminal
    // from becoming the controlling terminal.
    int flags = (writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if ((flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) {
        // With O_NOFOLLOW, a symlink as the last component makes the open fail with ELOOP, which
        // becomes ERROR_STOPPED_ON_SYMLINK.
        flags |= O_NOFOLLOW;
    }
    int create = 0;  // tried first: O_CREAT | O_EXCL, then, for a name that stands, `flags` alone
    switch (creationDisposition) {
    case CREATE_NEW:
        create = O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        create = O_CREAT | O_EXCL;
        flags |= O_TRUNC;
        break;
    case OPEN_ALWAYS:
        create = O_CREAT | O_EXCL;
        break;
    case OPEN_EXISTING:
        break;
    case TRUNCATE_EXISTING:
        if (!writing) {
            return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
        }
        flags |= O_TRUNC;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    // Set when the exclusive create met an existing name. On success this is reported as
    // ERROR_ALREADY_EXISTS.
    bool existed = false;
    int descriptor = -1;
    do {
        if (create != 0) {
            // O_TRUNC is stripped from the exclusive create, since a freshly made file is empty.
            // It only takes effect on the retry for a name that already exists.
            descriptor = ::open(path.c_str(), (flags & ~O_TRUNC) | create, 0666);
            // CREATE_NEW keeps the EEXIST failure, which becomes ERROR_FILE_EXISTS below.
            if (descriptor < 0 && errno == EEXIST && creationDisposition != CREATE_NEW) {
                existed = true;
                descriptor = ::open(path.c_str(), flags);
            }
        } else {
            descriptor = ::open(path.c_str(), flags);
        }
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // EEXIST can only still be in errno here after CREATE_NEW.
        const DWORD code = errno == EEXIST ? ERROR_FILE_EXISTS : CodeAt(errno, path);
        return Fail(code, INVALID_HANDLE_VALUE);
    }
    // Only a name that stood and is opened for reading alone can be a folder (the host opens one so).
    struct stat status {};
    const bool created = create != 0 && !existed;
    // A folder opened without FILE_FLAG_BACKUP_SEMANTICS is closed and refused; an fstat failure
    // is refused the same way.
    if (!created && !writing && (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) == 0 &&
        (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode))) {
        ::close(descriptor);
        return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    // A successful open also sets the last error: ERROR_ALREADY_EXISTS when OPEN_ALWAYS or
    // CREATE_ALWAYS found the name, otherwise ERROR_SUCCESS.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    // The HANDLE is the HandleObject pointer itself; CloseHandle deletes it, which closes the
    // descriptor.
    return static_cast<HandleObject*>(new FileHandle(descriptor, path, writing));
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, OVERLAPPED* overlapped)
{
    FileHandle* handle = FileOf(file);
    if (handle == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    // Without an OVERLAPPED, `read` must be given to receive the count.
    if ((buffer == nullptr && toRead > 0) || (read == nullptr && overlapped == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (read != nullptr) {
        *read = 0;
    }
    if (Injected("ReadFile", handle->path)) {
        return FALSE;
    }
    // Joins the two 32-bit halves; OffsetHigh 1 with Offset 0 gives 4294967296. pread leaves the
    // file position alone, while plain read uses and advances it.
    const off_t offset = overlapped == nullptr ? 0 : off_t((std::uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    ssize_t count;
    do {
        count = overlapped == nullptr ? ::read(handle->descriptor, buffer, toRead)
                                      : ::pread(handle->descriptor, buffer, toRead, offset);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        // Reading a folder's descriptor fails with EISDIR, reported as ERROR_INVALID_FUNCTION.
        return Fail(errno == EISDIR ? ERROR_INVALID_FUNCTION : FromErrno(errno), FALSE);
    }
    if (read != nullptr) {
        *read = DWORD(count);
    }
    if (overlapped != nullptr) {
        // With an OVERLAPPED, the byte count is also left in InternalHigh.
        overlapped->InternalHigh = std::uintptr_t(count);
    }
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, OVERLAPPED* overlapped)
{
    FileHandle* handle = FileOf(file);
    if (handle == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if ((buffer == nullptr && toWrite > 0) || (written == nullptr && overlapped == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (written != nullptr) {
        *written = 0;
    }
    if (!handle->writable) {
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
    if (Injected("WriteFile", handle->path)) {
        return FALSE;
    }
    // `offset` advances with each partial pwrite, so the next chunk lands right after the bytes
    // already written.
    off_t offset = overlapped == nullptr ? 0 : off_t((std::uint64_t(overlapped->OffsetHigh) << 32) | overlapped->Offset);
    const char* data = static_cast<const char*>(buffer);
    DWORD done = 0;
    // Repeats partial writes until `toWrite` bytes are written or a non-EINTR error occurs.
    while (done < toWrite) {
        const ssize_t count = overlapped == nullptr ? ::write(handle->descriptor, data + done, toWrite - done)
                                                    : ::pwrite(handle->descriptor, data + done, toWrite - done, offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // On failure, `written` still reports the bytes that went out before the error.
            if (written != nullptr) {
                *written = done;
            }
            return FailErrno();
        }
        done += DWORD(count);
        offset += count;
    }
    if (written != nullptr) {
        *written = done;
    }
    if (overlapped != nullptr) {
        overlapped->InternalHigh = done;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    FileHandle* handle = FileOf(file);
    if (handle == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if (!handle->writable) {
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
    if (Injected("FlushFileBuffers", handle->path)) {
        return FALSE;
    }
    if (::fsync(handle->descriptor) != 0) {
        // fsync on a descriptor that cannot be synced, such as a pipe, gives EINVAL, reported as
        // ERROR_INVALID_FUNCTION.
        return Fail(errno == EINVAL ? ERROR_INVALID_FUNCTION : FromErrno(errno), FALSE);
    }
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size)
{
    FileHandle* handle = FileOf(file);
    if (handle == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, FALSE);
    }
    if (size == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    if (Injected("GetFileSizeEx", handle->path)) {
        return FALSE;
    }
    struct stat status {};
    if (::fstat(handle->descriptor, &status) != 0) {
        return FailErrno();
    }
    // The size comes from the open descriptor, so it reflects writes made through it.
    size->QuadPart = status.st_size;
    return TRUE;
}

DWORD GetFileType(HANDLE file)
{
    FileHandle* handle = FileOf(file);
    if (handle == nullptr) {
        return Fail(ERROR_INVALID_HANDLE, FILE_TYPE_UNKNOWN);
    }
    if (Injected("GetFileType", handle->path)) {
        return FILE_TYPE_UNKNOWN;
    }
    struct stat status {};
    if (::fstat(handle->descriptor, &status) != 0) {
        return Fail(FromErrno(errno), FILE_TYPE_UNKNOWN);
    }
    // Clearing the last error lets a caller tell a genuine FILE_TYPE_UNKNOWN from a failure.
    SetLastError(ERROR_SUCCESS);
    // Folders are reported as disk files too.
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        return FILE_TYPE_DISK;
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
        return FILE_TYPE_CHAR;
    }
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        return FILE_TYPE_PIPE;
    }
    return FILE_TYPE_UNKNOWN;
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags)
{
    if (existing == nullptr || newName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string from = HostPath(existing);
    const std::string to = HostPath(newName);
    // The injected-failure hook is keyed by the destination's file name.
    if (Injected("MoveFileExW", to)) {
        return FALSE;
    }
    struct stat status {};
    // rename replaces an existing `to` in one step.
    if ((flags & MOVEFILE_REPLACE_EXISTING) != 0) {
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return FailAt(to);
        }
    } else if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        // Only EINVAL or ENOSYS, meaning the call or flag is unsupported, falls back; every other
        // error is reported against `to`.
        if (errno != EINVAL && errno != ENOSYS) {
            return FailAt(to);
        }
        // A file system without the flag.
        if (::lstat(to.c_str(), &status) == 0) {
            // lstat does not follow links, so even a dangling link at `to` counts as taken.
            return Fail(ERROR_ALREADY_EXISTS, FALSE);
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            return FailErrno();
        }
    }
    // MOVEFILE_WRITE_THROUGH also flushes both folders so the new name reaches the disk.
    return (flags & MOVEFILE_WRITE_THROUGH) != 0 ? FlushFolders(from, to) : TRUE;
}

BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID, LPVOID)
{
    // A backup name is not supported; a non-null `backup` fails with ERROR_INVALID_PARAMETER.
    if (replaced == nullptr || replacement == nullptr || backup != nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string target = HostPath(replaced);
    const std::string source = HostPath(replacement);
    if (Injected("ReplaceFileW", target)) {
        return FALSE;
    }
    struct stat status {};
    // The replaced file must exist. lstat checks a link itself rather than its target.
    if (::lstat(target.c_str(), &status) != 0) {
        return FailAt(target);
    }
    if (S_ISDIR(status.st_mode)) {
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
    // The two names exchanged, then the old file (now under the replacement's name) deleted: never a
    // moment without a file at `replaced`. Renaming over the old file instead would make ext4 write
    // the new one out at once (its replace-by-rename heuristic).
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(source.c_str());
    } else if ((errno != EINVAL && errno != ENOSYS) || ::rename(source.c_str(), target.c_str()) != 0) {
        // Failures of the exchange or the fallback rename are reported against the replacement's
        // path.
        return FailAt(source);
    }
    return (flags & REPLACEFILE_WRITE_THROUGH) != 0 ? FlushFolders(source, target) : TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string path = HostPath(fileName);
    if (Injected("DeleteFileW", path)) {
        return FALSE;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return FailAt(path);
    }
    if (S_ISDIR(status.st_mode) || (S_ISLNK(status.st_mode) && IsFolder(path)) ||
        (hooks.mayDelete != nullptr && !hooks.mayDelete(path))) {
        // Folders, links to folders, and paths that the mayDelete hook refuses all fail with
        // ERROR_ACCESS_DENIED.
        return Fail(ERROR_ACCESS_DENIED, FALSE);
    }
    if (::unlink(path.c_str()) != 0) {
        // Every unlink error other than ENOENT is reported as ERROR_ACCESS_DENIED.
        return Fail(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED, FALSE);
    }
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPVOID)
{
    if (pathName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string path = HostPath(pathName);
    if (Injected("CreateDirectoryW", path)) {
        return FALSE;
    }
    if (::mkdir(path.c_str(), 0777) != 0) {
        // ENOENT or ENOTDIR means a parent folder is missing, so it is reported as
        // ERROR_PATH_NOT_FOUND.
        return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : FromErrno(errno), FALSE);
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    if (pathName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string path = HostPath(pathName);
    if (Injected("RemoveDirectoryW", path)) {
        return FALSE;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return FailAt(path);
    }
    // A link to a folder is removed as a link; the folder it points to is left alone.
    if (S_ISLNK(status.st_mode) && IsFolder(path)) {
        return ::unlink(path.c_str()) == 0 ? TRUE : FailErrno();
    }
    if (!S_ISDIR(status.st_mode)) {
        // A name that is neither a folder nor a link to one fails with ERROR_DIRECTORY.
        return Fail(ERROR_DIRECTORY, FALSE);
    }
    if (::rmdir(path.c_str()) != 0) {
        // rmdir may report a non-empty folder as EEXIST or ENOTEMPTY; both end as
        // ERROR_DIR_NOT_EMPTY, the second through FromErrno.
        return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : FromErrno(errno), FALSE);
    }
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    if (fileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
    }
    const std::string path = HostPath(fileName);
    if (Injected("GetFileAttributesW", path)) {
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return Fail(CodeAt(errno, path), INVALID_FILE_ATTRIBUTES);
    }
    if (S_ISLNK(status.st_mode)) {
        // A link to a folder reads as REPARSE_POINT plus DIRECTORY. A link to a file, or a
        // dangling link, reads as REPARSE_POINT alone.
        return FILE_ATTRIBUTE_REPARSE_POINT | (IsFolder(path) ? FILE_ATTRIBUTE_DIRECTORY : 0);
    }
    if (S_ISDIR(status.st_mode)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    // FIFOs, sockets and device nodes all read as FILE_ATTRIBUTE_DEVICE.
    return S_ISREG(status.st_mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_DEVICE;
}

BOOL CreateHardLinkW(LPCWSTR fileName, LPCWSTR existing, LPVOID)
{
    if (fileName == nullptr || existing == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER, FALSE);
    }
    const std::string link = HostPath(fileName);
    const std::string target = HostPath(existing);
    if (Injected("CreateHardLinkW", link)) {
        return FALSE;
    }
    // linkat with no flags links a symlink at `target` itself rather than what it points to.
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), 0) != 0) {
        // ENOENT while the link's folder exists means `target` is missing, so the error is
        // reported against `target`; otherwise it is reported against `link`.
        return FailAt(errno == ENOENT && IsFolder(Folder(link)) ? target : link);
    }
    return TRUE;
}

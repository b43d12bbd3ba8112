// The programs' file operations on the machine, over the platform's file calls
// (WindowsStandIn/Files.h): nothing is opened, written, removed or made through a symbolic link at
// its name, a whole-file replace is written out to the disk before it takes the name, and a read is
// bounded, never blocks and takes only a regular file.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <system_error>

namespace Korvel::DisplayCalibration::Common {

// What stands at a path, a symbolic link taken as itself.
enum class EntryKind { None, File, Folder, Link, Other };
EntryKind EntryAt(const QString& path);

// Removes what stands at `path`: a file or a link (never what it points to), a folder with everything
// in it (links in it removed as links). True when nothing stands there any more; else false with the
// platform's last error.
bool RemoveEntry(const QString& path);
// Removes the file or link at `path` as a name (never what a link points to); a folder there is left.
// True when no file or link stands there any more.
bool RemoveFile(const QString& path);
// Makes the folder `path` when missing (its parent must exist); a link at its name is removed first,
// a file there is left. True when a folder stands there.
bool MakeOneFolder(const QString& path);
// Moves what stands at `from` (a link as a link) to `to`, replacing a file or link there in one step.
// False on failure, with the platform's last error.
bool MoveEntry(const QString& from, const QString& to);

// A code of the platform's last error (GetLastError) as a standard error code: its message is the
// system's text.
std::error_code PlatformError(std::uint32_t code);
// The system's text for a code of the platform's last error, and the code: "Access is denied. (5)".
QString PlatformErrorText(std::uint32_t code);

// Replaces `path` whole with `content`: written to a new sibling "<name>.tmp.<pid>" (whatever stood at
// that name goes as a name first), flushed to the disk, then moved over `path` with write-through, so
// that after a kill or a power cut `path` holds the old content or the new one. A link at `path` is
// replaced itself. Siblings that writers which no longer run left are removed. False on failure, with
// the platform's last error.
bool ReplaceFileWhole(const QString& path, const QByteArray& content);

// A file read whole, at most `maximumSize` bytes.
struct FileContent {
    enum class Status {
        Read,     // `bytes` holds the file
        Absent,   // nothing stands at the name
        Damaged,  // something that is no file of ours stands there (`problem` says what)
        Failed,   // the file could not be read (`problem` says why)
    };
    Status status = Status::Absent;
    QByteArray bytes;
    QString problem;
};
// Reads `path` only when it is a regular file of at most `maximumSize` bytes; a link (not followed), a
// folder, a FIFO, a device or a larger file is Damaged. Never blocks.
FileContent ReadRegularFile(const QString& path, std::int64_t maximumSize);

}  // namespace Korvel::DisplayCalibration::Common

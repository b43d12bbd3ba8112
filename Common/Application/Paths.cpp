/*
 * Builds the programs' folder and file paths under the mapped application data root and the
 * per-user folder, and settles each path before use. SettleWay walks a path one component at a
 * time from a root, removing every symbolic link it meets and, when asked, making missing folders,
 * so later writes reach real folders rather than a link's target. UserDataDirectory and
 * LogDirectory build on each other, LogDirectory falling back to "." when its folder cannot be
 * had. The file-path, folder and temporary-directory functions run the same walk before returning
 * or using their path.
 */
#include "Common/Application/Paths.h"

#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "WindowsStandIn/Files.h"
#include "WindowsStandIn/Machine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace Korvel::DisplayCalibration::Common {
namespace {

QString UserName()
{
    const QString user = qEnvironmentVariable("USER");
    // USER is taken first, and USERNAME only when USER is empty.
    return user.isEmpty() ? qEnvironmentVariable("USERNAME") : user;
}

QString TemporaryDirectoryPath()
{
    return WinSim::MapWindowsPath(QString::fromStdString(TemporaryDirectory));
}

// Where the way to what the programs make, write or remove is settled from.
QString MachineDrive()
{
    return WinSim::MapWindowsPath(QStringLiteral("C:/"));
}

// Removes the symbolic links directly in the folder `path`.
void RemoveLinksIn(const QString& path)
{
    const QDir folder(path);
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& entry : folder.entryList(all)) {
        // Only links are removed, never followed; files and folders stay.
        if (EntryAt(folder.filePath(entry)) == EntryKind::Link) {
            RemoveEntry(folder.filePath(entry));
        }
    }
}

// ReplaceSymbolicLinks(root, path), in the same walk making the missing folders when `make` (then
// `path` is a folder too). False when `make` and a folder on the way cannot be made.
bool SettleWay(const QString& root, const QString& path, bool make)
{
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    const QString target = QDir::cleanPath(QDir(path).absolutePath());
    // The separator makes root "/r" cover "/r/a/b" (parts "a" and "b") but not "/rx/a".
    const bool below = target.startsWith(base + "/");
    const QStringList parts =
        below ? target.mid(base.size() + 1).split('/') : QStringList{QFileInfo(target).fileName()};
    // A path outside the root is settled only in its last component, starting from its parent.
    QString current = below ? base : QFileInfo(target).path();
    for (qsizetype at = 0; at < parts.size(); ++at) {
        current += "/" + parts[at];
        // When making, every component is a folder; otherwise a removed link is made again as a
        // folder only if it was an inner component, or the last one and the path ends in '/'.
        const bool folder = make || at + 1 < parts.size() || path.endsWith('/');
        const EntryKind kind = EntryAt(current);
        if (kind == EntryKind::Link) {
            RemoveEntry(current);
        } else if (kind != EntryKind::None || !make) {
            // An existing non-link is kept, and a missing name is only made when `make` is set.
            continue;
        }
        // When not making, a failure to make the folder is ignored.
        if (folder && !MakeOneFolder(current) && make) {
            return false;
        }
    }
    return !make || EntryAt(target) == EntryKind::Folder;
}

// root/Users/<user>, looked at nothing; throws UserDataDirectoryException for a user name that names
// no folder of its own.
QString UserDataPath()
{
    const QString user = UserName();
    // Keeps the user folder one component under the users folder: USER set to "..\x" throws.
    if (user.contains('/') || user.contains('\\') || user == "." || user == "..") {
        throw UserDataDirectoryException("Invalid user name \"" + user.toStdString() +
                                         "\": it must not contain a path separator or be \".\" or \"..\"");
    }
    return QDir::cleanPath(ApplicationDataDirectory() + UsersFolder + "/" + user);
}

}  // namespace

QString ApplicationDataDirectory()
{
    return WinSim::MapWindowsPath(ApplicationDataRoot);
}

QString UserDataDirectory()
{
    const QString directory = UserDataPath();
    // The walk's result is not checked; LogDirectory's MakeOneFolder then fails on a way that
    // could not be made.
    SettleWay(MachineDrive(), directory, true);
    return QDir::toNativeSeparators(directory);
}

QString LogDirectory()
{
    QString userDirectory;
    try {
        userDirectory = UserDataDirectory();
    } catch (const UserDataDirectoryException&) {
        // An invalid user name sends the logs to the current directory.
        return QStringLiteral(".");
    }
    const QString logDirectory = QDir::cleanPath(userDirectory + "/" + LogFolderName);
    // Only the last folder is made here; its parents come from UserDataDirectory.
    if (!MakeOneFolder(logDirectory)) {
        return QStringLiteral(".");
    }
    return QDir::toNativeSeparators(logDirectory);
}

void ReplaceSymbolicLinks(const QString& root, const QString& path)
{
    SettleWay(root, path, false);
}

void ReplaceSymbolicLinks(const QString& path)
{
    SettleWay(MachineDrive(), path, false);
}

bool MakeFolder(const QString& path)
{
    if (!SettleWay(MachineDrive(), path, true)) {
        return false;
    }
    // Links directly inside the folder go too; deeper ones stay.
    RemoveLinksIn(path);
    return true;
}

bool RemoveFolder(const QString& path)
{
    // cleanPath drops a trailing '/', so a link at `path` is removed and not made again as a
    // folder.
    ReplaceSymbolicLinks(QDir::cleanPath(path));
    const EntryKind kind = EntryAt(path);
    // Nothing, a file or another entry there gives true untouched; a link or folder is removed.
    return (kind != EntryKind::Link && kind != EntryKind::Folder) || RemoveEntry(path);
}

QString ScriptsDirectory()
{
    // Made with the user's folder on the way (one walk from the drive).
    const QString folder = QDir::toNativeSeparators(UserDataPath() + "/scripts");
    // The result is ignored; the path is returned either way.
    MakeFolder(folder);
    return folder;
}

QString LogFilePath(const QString& directory, const QString& name)
{
    const QString path = QDir::toNativeSeparators(directory + "/" + name);
    // Walked from `directory`, not from the machine drive.
    ReplaceSymbolicLinks(directory, path);
    return path;
}

QString LogFilePath(const QString& name)
{
    return LogFilePath(LogDirectory(), name);
}

QString InitLogFilePath()
{
    return LogFilePath(InitLogFileName);
}

QString VotLogFilePath()
{
    return LogFilePath(VotLogFileName);
}

QString CreateTemporaryDirectory()
{
    const QString directory = TemporaryDirectoryPath();
    // The trailing '/' makes a link at the temporary folder itself be replaced by a real folder.
    ReplaceSymbolicLinks(directory + "/");
    // Made only when nothing stands there; an existing file stays and does not throw.
    if (EntryAt(directory) == EntryKind::None && !CreateDirectoryW(directory.toStdWString().c_str(), nullptr)) {
        throw std::filesystem::filesystem_error("create_directory", QFile::encodeName(directory).toStdString(),
                                                PlatformError(GetLastError()));
    }
    RemoveLinksIn(directory);
    return directory;
}

void RemoveTemporaryDirectory()
{
    const QString directory = TemporaryDirectoryPath();
    // Without a trailing '/', a link here is removed and not made again, and RemoveEntry then
    // finds nothing and succeeds.
    ReplaceSymbolicLinks(directory);
    if (!RemoveEntry(directory)) {
        throw std::filesystem::filesystem_error("remove_all", QFile::encodeName(directory).toStdString(),
                                                PlatformError(GetLastError()));
    }
}

}  // namespace Korvel::DisplayCalibration::Common

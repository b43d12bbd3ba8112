// The application data root in the machine and the per-user folders below it.
#pragma once

#include "Common/Exception/OsErrorException.h"

#include <QString>

namespace Korvel::DisplayCalibration::Common {

// A user name that would lead outside the users folder.
KORVEL_DECLARE_OS_ERROR_EXCEPTION(UserDataDirectoryException);

// The application data root, fixed at start-up (forward slashes). A path only: nothing is looked at
// or made; whoever makes or writes below it settles the way there (ReplaceSymbolicLinks, MakeFolder).
QString ApplicationDataDirectory();
// root/Users/<USER, else USERNAME>, created when missing; a symbolic link on the way from the machine's
// drive becomes a folder (see ReplaceSymbolicLinks). Throws UserDataDirectoryException
// for a user name holding a path separator or naming "." or "..".
QString UserDataDirectory();
// UserDataDirectory()/log, created when missing and never a symbolic link (see ReplaceSymbolicLinks);
// "." when it cannot be made.
QString LogDirectory();
// So that writing `path` stays where it belongs: every symbolic link among the folders below `root`
// on the way to `path` becomes a new empty folder, and a link at `path` itself is removed (its
// writer makes the file anew; a folder `path`, written with a trailing "/", becomes an empty
// folder). The links' targets stay as they were. Of a `path` outside `root` only `path` itself
// is looked at.
void ReplaceSymbolicLinks(const QString& root, const QString& path);
// The same from the machine's drive: what is made, written or removed at `path` below the application
// data root stays in the machine. Run once by each make, write or removal, never by a path query.
void ReplaceSymbolicLinks(const QString& path);
// Makes the folder `path` (below the machine's drive) with its missing parents, so that what the programs
// write in it stays in the machine: a symbolic link on the way from the drive, or at `path`, becomes a
// folder (ReplaceSymbolicLinks) and links directly in it are removed (the programs keep only plain files
// in their folders). False when it cannot be made.
bool MakeFolder(const QString& path);
// Removes the folder `path` with everything in it; a symbolic link at `path` or below it is removed
// itself, its target left alone, and the way there is settled first (ReplaceSymbolicLinks). A plain file
// at `path` is left as it is. True when no folder or link stands at `path` any more.
bool RemoveFolder(const QString& path);
// UserDataDirectory()/scripts, made by MakeFolder: the elevated runs' batch files and the logon
// task's definition.
QString ScriptsDirectory();
// LogDirectory()/name, where a symbolic link has been removed (ReplaceSymbolicLinks).
QString LogFilePath(const QString& name);
// The same in a log directory already obtained from LogDirectory().
QString LogFilePath(const QString& directory, const QString& name);
QString InitLogFilePath();
QString VotLogFilePath();
// Creates the temporary directory (one level) when missing and returns its path; a symbolic link at
// it or on the way from the machine's drive becomes a folder, links in it are removed. Throws
// std::filesystem::filesystem_error ("create_directory", with the platform's error) on failure.
QString CreateTemporaryDirectory();
// Removes the temporary directory with its contents (a link at it or in it as a link); throws
// std::filesystem::filesystem_error ("remove_all", with the platform's error).
void RemoveTemporaryDirectory();

}  // namespace Korvel::DisplayCalibration::Common

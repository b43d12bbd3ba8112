/*
 * Installs and uninstalls profiles in-process, for the elevated tool. Each install entry opens a
 * ProfileInstallStep on the colour directory, checks the PreparedFrom digests while that step
 * holds its lock, and hands the paths to InstallReplacing. InstallReplacing builds a complete
 * ProfileInstallPlan, begins the step, installs each file through the colour system, restores any
 * kept modification times, and then finishes or undoes the step. The `failing` out-parameter is
 * kept pointing at the path a thrown failure concerns. Uninstalls hold the same step's lock, so
 * they never interleave with an installation.
 */
#include "Common/Profile/InternalProfileHelper.h"

#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Machine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

namespace Korvel::DisplayCalibration::Common::Profile {
namespace {

// Every path passes through WinSim::MapWindowsPath before QFileInfo sees it, so callers may give
// Windows-style paths.
QString LocalPath(const QString& path)
{
    return WinSim::MapWindowsPath(path);
}

// Used to map a failing file name back to an index in `paths`.
QString FileName(const QString& path)
{
    return QFileInfo(LocalPath(path)).fileName();
}

}  // namespace

void InternalProfileHelper::EnableColorCalibration()
{
    if (!WcsSetCalibrationManagementState(TRUE)) {
        throw EnableColorCalibrationException(std::int32_t(GetLastError()), std::string());
    }
}

void InternalProfileHelper::DisableColorCalibration()
{
    if (!WcsSetCalibrationManagementState(FALSE)) {
        throw DisableColorCalibrationException(std::int32_t(GetLastError()), std::string());
    }
}

void InternalProfileHelper::InstallProfile(const QString& path)
{
    // InstallProfile reports no index, so this one is discarded. With no removed set and no
    // display to disassociate from, only the namesake is replaced.
    qsizetype failing = 0;
    ProfileInstallStep step(ColorDirectory());
    InstallReplacing(step, {path}, {}, QString(), failing);
}

void InternalProfileHelper::InstallProfiles(const QStringList& paths)
{
    qsizetype failing = 0;
    InstallProfileSet(paths, false, failing);
}

void InternalProfileHelper::InstallProfileSet(const QStringList& paths, bool hdr10, qsizetype& failing,
                                              const PreparedFrom& preparedFrom)
{
    // Reset first, so a throw from the step's constructor or from CheckPreparedFrom reports index
    // 0.
    failing = 0;
    // A step a killed run left is settled before the installed set is looked at.
    ProfileInstallStep step(ColorDirectory());
    CheckPreparedFrom(preparedFrom);
    // The SDR set is disassociated from this display's device ID. The HDR10 set passes an empty
    // name, so it is disassociated from no display.
    InstallReplacing(step, paths, hdr10 ? InstalledHdr10Set() : InstalledSdrSet(), hdr10 ? QString() : GetDeviceId(),
                     failing);
}

void InternalProfileHelper::ReplaceProfiles(const QStringList& paths, const PreparedFrom& preparedFrom,
                                            qsizetype& failing)
{
    failing = 0;
    ProfileInstallStep step(ColorDirectory());
    CheckPreparedFrom(preparedFrom);
    // With keepMentions true, no namesake is put in `forgetting`, and the existing files'
    // modification times are restored after installation.
    InstallReplacing(step, paths, {}, QString(), failing, true);
}

void InternalProfileHelper::InstallCorrectedProfiles(const QStringList& paths, const PreparedFrom& preparedFrom)
{
    qsizetype failing = 0;
    ReplaceProfiles(paths, preparedFrom, failing);
}

// Called with the step's lock held: no other installation can change the files between this check
// and the step's end.
void InternalProfileHelper::CheckPreparedFrom(const PreparedFrom& preparedFrom) const
{
    // A key that is not a plain file name is refused before ChangedSince builds a path from it.
    for (auto it = preparedFrom.cbegin(); it != preparedFrom.cend(); ++it) {
        if (!IsPlainFileName(it.key())) {
            throw InstallProfileException(ERROR_INVALID_PARAMETER, ("Invalid profile name " + it.key()).toStdString());
        }
    }
    // Each named file is hashed again. A file that was absent when read and is still absent
    // matches, because both digests are empty.
    const QStringList changed = ChangedSince(ColorDirectory(), preparedFrom);
    if (!changed.isEmpty()) {
        throw ProfileChangedException(changed);
    }
}

// The plan is complete before anything changes: every source is there, and the names it replaces
// or removes are known.
void InternalProfileHelper::InstallReplacing(ProfileInstallStep& step, const QStringList& paths,
                                             const QStringList& removed, const QString& disassociateFrom,
                                             qsizetype& failing, bool keepMentions)
{
    const QString directory = ColorDirectory();
    ProfileInstallPlan plan;
    plan.disassociateFrom = disassociateFrom;
    // `failing` is the loop index, so a missing source throws with it pointing at that path.
    for (failing = 0; failing < paths.size(); ++failing) {
        const QString source = LocalPath(paths[failing]);
        if (!QFileInfo(source).isFile()) {
            throw InstallProfileException(
                QStringLiteral("File %1 does not exist.").arg(paths[failing]).toStdString());
        }
        const QString name = QFileInfo(source).fileName();
        const QString installed = directory + "/" + name;
        // A file name that appears twice in `paths` is planned once. Both sources are still
        // installed, in order, by the loop below.
        if (plan.installing.contains(name)) {
            continue;
        }
        plan.installing << name;
        // A profile of the same name that is not of the replaced set loses its associations and
        // defaults, as uninstalling it would; installing a file over itself changes nothing.
        if (!keepMentions && QFileInfo(installed).isFile() && !removed.contains(name) &&
            QFileInfo(installed).canonicalFilePath() != QFileInfo(source).canonicalFilePath()) {
            plan.forgetting << name;
        }
    }
    // A removed name that is also being installed is replaced rather than uninstalled. Duplicates
    // in `removed` are dropped.
    for (const QString& name : removed) {
        if (!plan.installing.contains(name) && !plan.removing.contains(name)) {
            plan.removing << name;
        }
    }
    // Sorted so the removal order does not depend on the unsorted directory listing.
    plan.removing.sort();
    // Taken before Begin changes anything: which installed or removed names already have a file in
    // the directory.
    for (const QString& name : plan.installing + plan.removing) {
        if (QFileInfo(directory + "/" + name).isFile()) {
            plan.existed << name;
        }
    }

    // A file installed in place of its namesake keeps the namesake's time: a set whose files were
    // installed together stays one set for those who tell a set by its files' times.
    QMap<QString, QDateTime> times;
    // Times are captured before Begin, while the files are still the originals.
    if (keepMentions) {
        for (const QString& name : plan.existed) {
            times.insert(name, QFileInfo(directory + "/" + name).lastModified());
        }
    }

    failing = 0;
    QString notRemoved;
    std::int32_t removalError = 0;
    try {
        step.Begin(plan);
        // `failing` tracks the path being installed again, so an InstallColorProfileA failure
        // reports its index.
        for (failing = 0; failing < paths.size(); ++failing) {
            const QByteArray source = QDir::toNativeSeparators(LocalPath(paths[failing])).toUtf8();
            if (!InstallColorProfileA(nullptr, source.constData())) {
                throw InstallProfileException(std::int32_t(GetLastError()), std::string());
            }
        }
        for (auto it = times.cbegin(); it != times.cend(); ++it) {
            QFile installed(directory + "/" + it.key());
            if (!installed.open(QIODevice::ReadOnly) ||
                !installed.setFileTime(it.value(), QFileDevice::FileModificationTime)) {
                failing = 0;
                // Moves `failing` to the first path with this file name, or to the last path when
                // none matches.
                while (failing + 1 < paths.size() && FileName(paths[failing]) != it.key()) {
                    ++failing;
                }
                throw InstallProfileException(std::int32_t(ERROR_ACCESS_DENIED), installed.errorString().toStdString());
            }
        }
        QString failed;
        try {
            // Finish names the file it failed on through `failed`, which is mapped to an index as
            // above. A profile it could not remove is returned rather than thrown, with its code
            // in `removalError`.
            notRemoved = step.Finish(failed, removalError);
        } catch (...) {
            failing = 0;
            while (failing + 1 < paths.size() && FileName(paths[failing]) != failed) {
                ++failing;
            }
            throw;
        }
    } catch (...) {
        // Any failure after Begin, a rethrown Finish failure included, undoes the step before it
        // propagates.
        step.Undo();
        throw;
    }
    // Thrown only after the step finished and was not undone, so the new files stay. `failing`
    // equals paths.size(), because no single path failed.
    if (!notRemoved.isEmpty()) {
        failing = paths.size();
        throw ProfileNotRemovedException(notRemoved, removalError);
    }
}

void InternalProfileHelper::RecoverInterruptedInstall()
{
    QString directory;
    try {
        // The method is static, so it reads the directory itself instead of using a helper's
        // cached value.
        directory = ReadColorDirectory();
    } catch (const GetColorDirectoryPathException&) {
        return;  // what needs the colour directory reports this itself
    }
    ProfileInstallStep::Recover(directory);
}

// Under the installation's lock, after a step a killed run left is settled: an uninstall never
// meets a half-done installation.
void InternalProfileHelper::UninstallProfile(const QString& name)
{
    qsizetype done = 0;
    UninstallProfiles({name}, done);
}

void InternalProfileHelper::UninstallProfiles(const QStringList& names)
{
    qsizetype done = 0;
    UninstallProfiles(names, done);
}

void InternalProfileHelper::UninstallProfiles(const QStringList& names, qsizetype& done)
{
    done = 0;
    const auto check = [](const QString& name) {
        if (!IsPlainFileName(name)) {
            throw UninstallProfileException(ERROR_INVALID_PARAMETER, ("Invalid profile name " + name).toStdString());
        }
    };
    if (names.isEmpty()) {
        return;
    }
    // The first name is checked before the directory is read and the lock is taken, so a bad name
    // fails without touching anything.
    check(names.first());
    const QString directory = ReadColorDirectory();
    // The step is held for the whole loop, and no installation can run between two names.
    const ProfileInstallStep step(directory);
    for (; done < names.size(); ++done) {
        const QString& name = names[done];
        check(name);
        // A name with no file in the directory is skipped without error. `done` counts skipped
        // names as well as uninstalled ones.
        if (QFileInfo(directory + "/" + name).isFile() &&
            !UninstallColorProfileA(nullptr, name.toUtf8().constData(), TRUE)) {
            throw UninstallProfileException(std::int32_t(GetLastError()), std::string());
        }
    }
}

}  // namespace Korvel::DisplayCalibration::Common::Profile

#include "Common/Profile/DefaultProfiles.h"

#include "Common/Application/FileSystem.h"
#include "Common/Application/NamedMutex.h"
#include "Common/Application/Paths.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Common/Profile/ProfileInstallStep.h"
#include "WindowsStandIn/Win32.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <exception>
#include <utility>

namespace Korvel::DisplayCalibration::Common::Profile {
namespace {

const QString SdrKey = QStringLiteral("sdr");
const QString AdvancedColorKey = QStringLiteral("advancedColor");
const QString RecordFileName = QStringLiteral("PreviousDefaultProfiles.json");
// A record names two profiles; anything larger is no record and is never read whole.
constexpr qint64 MaximumRecordSize = 1 << 20;

// The display's default of one mode: empty when none is set, nullopt when it cannot be read (then
// `unread`, when given, holds why).
std::optional<QString> ReadDefault(IProfileHelper& helper, bool advancedColor, std::exception_ptr* unread = nullptr)
{
    const std::string what = advancedColor ? "The display's advanced-colour default profile cannot be read"
                                           : "The display's default profile cannot be read";
    std::exception_ptr failure;
    try {
        return helper.ReadActiveProfile(advancedColor);
    } catch (const ReadActiveProfileException& error) {
        if (DWORD(error.Code()) == (advancedColor ? ERROR_NOT_FOUND : ERROR_FILE_NOT_FOUND)) {
            return QString();
        }
        failure = std::make_exception_ptr(ReadActiveProfileException(error.Code(), what));
    } catch (const std::exception& error) {
        failure = std::make_exception_ptr(ReadActiveProfileException(what + ": " + error.what()));
    }
    if (unread != nullptr) {
        *unread = failure;
    }
    return std::nullopt;
}

// Rethrows the failure that left `value` unknown; nothing when it is known or none failed (the
// defaults of another program's running update are not known, and are not this road's to put back).
void ThrowIfUnread(const std::optional<QString>& value, const std::exception_ptr& unread)
{
    if (!value && unread) {
        std::rethrow_exception(unread);
    }
}

bool Differs(const std::optional<QString>& current, const QString& wanted)
{
    return !current || current->compare(wanted, Qt::CaseInsensitive) != 0;
}

// A record's value: the key is absent (unknown), or holds a plain file name or "" (none).
bool ReadValue(const QJsonObject& object, const QString& key, std::optional<QString>& value)
{
    if (!object.contains(key)) {
        return true;
    }
    if (!object.value(key).isString()) {
        return false;
    }
    value = object.value(key).toString();
    return value->isEmpty() || IsPlainFileName(*value);
}

QString Describe(const std::optional<QString>& value)
{
    return !value ? QStringLiteral("unknown") : value->isEmpty() ? QStringLiteral("none") : *value;
}

// The lock of the record at `path`: the user's, as the record is (named after the user's folder).
QString RecordLockName(const QString& path)
{
    return "previous-default-profiles-" + QFileInfo(QFileInfo(path).path()).fileName();
}

// A file, or a link, at `path`.
bool Stands(const QString& path)
{
    return EntryAt(path) != EntryKind::None;
}

// The record's defaults, or nullopt with the `problem`: anything at its name that is no regular file
// of at most MaximumRecordSize bytes holding a record (a link, a folder, a FIFO...) is not read;
// `status` tells what was found.
std::optional<DefaultProfiles> ReadRecord(const QString& path, QString& problem, FileContent::Status& status)
{
    const FileContent content = ReadRegularFile(path, MaximumRecordSize);
    status = content.status;
    if (content.status != FileContent::Status::Read) {
        problem = content.problem;
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content.bytes, &error);
    if (!document.isObject()) {
        problem = error.error != QJsonParseError::NoError ? "it is not JSON: " + error.errorString()
                                                           : QStringLiteral("it holds no JSON object");
        return std::nullopt;
    }
    problem = QStringLiteral("it holds no default profiles");
    return DefaultProfiles::FromJson(document.object());
}

// The SDR default is a profile (not none, not unknown).
bool NamesSdrProfile(const DefaultProfiles& defaults)
{
    return defaults.Sdr() && !defaults.Sdr()->isEmpty();
}

// The record's SDR profile, when it names one that no longer stands in the colour directory: it can
// never be put back.
bool SdrProfileGone(IProfileHelper& helper, const DefaultProfiles& defaults)
{
    return NamesSdrProfile(defaults) &&
           EntryAt(helper.ColorDirectory() + QLatin1Char('/') + *defaults.Sdr()) == EntryKind::None;
}

// After `defaults` were put back with `result`: the SDR profile they name is installed and not in
// force, so their record stays for the next try.
bool SdrNotInForce(IProfileHelper& helper, const DefaultProfiles& defaults, DefaultProfiles::PutBackResult result)
{
    return result == DefaultProfiles::PutBackResult::Failed && NamesSdrProfile(defaults) &&
           !SdrProfileGone(helper, defaults);
}

// Removes the record at `path`; why it still stands when it could not be removed, else empty.
QString Remove(const QString& path)
{
    if (RemoveEntry(path)) {
        return QString();
    }
    return PlatformErrorText(GetLastError());
}

LeftDefaultProfiles Found(LeftDefaultProfiles::Outcome outcome, const QString& detail)
{
    LeftDefaultProfiles left;
    left.outcome = outcome;
    left.detail = detail;
    return left;
}

// Puts back the record at `path` that stands while the caller holds its lock, and removes it once its
// SDR default is in force again, when its SDR profile is no longer installed, or when it is damaged.
// One that cannot be read now, or whose SDR default cannot be put back, stays for the next try.
LeftDefaultProfiles PutBackStandingRecord(IProfileHelper& helper, const QString& path)
{
    using Outcome = LeftDefaultProfiles::Outcome;
    if (!Stands(path)) {
        return {};
    }
    QString problem;
    FileContent::Status status = FileContent::Status::Absent;
    const std::optional<DefaultProfiles> defaults = ReadRecord(path, problem, status);
    if (status == FileContent::Status::Absent) {
        return {};
    }
    if (status == FileContent::Status::Failed) {
        return Found(Outcome::ReadFailed, path + ": " + problem);
    }
    LeftDefaultProfiles left;
    if (!defaults) {
        // Whatever stands there goes: a file, a link (not its target), a folder with its content.
        left = Found(Outcome::Unreadable, path + ": " + problem);
    } else {
        // A profile that is no longer installed is not made a default again.
        const bool sdrGone = SdrProfileGone(helper, *defaults);
        const DefaultProfiles putBack = sdrGone ? defaults->WithoutSdr() : *defaults;
        const DefaultProfiles::PutBackResult result = putBack.PutBack(helper, left.failure);
        left.detail = "SDR " + Describe(defaults->Sdr()) + ", advanced colour " + Describe(defaults->AdvancedColor());
        if (sdrGone) {
            left.outcome = Outcome::NotPutBack;
            left.failure = "its SDR profile is no longer installed" +
                           (left.failure.isEmpty() ? QString() : "; " + left.failure);
        } else if (SdrNotInForce(helper, *defaults, result)) {
            left.outcome = Outcome::NotPutBack;
            left.recorded = defaults;
            return left;
        } else {
            left.outcome = Outcome::PutBack;
        }
    }
    left.removalFailure = Remove(path);
    return left;
}

}  // namespace

DefaultProfiles DefaultProfiles::Read(IProfileHelper& helper)
{
    DefaultProfiles defaults;
    defaults.sdr = ReadDefault(helper, false, &defaults.sdrUnread);
    defaults.advancedColor = ReadDefault(helper, true, &defaults.advancedColorUnread);
    return defaults;
}

void DefaultProfiles::ThrowIfSdrUnread() const
{
    ThrowIfUnread(sdr, sdrUnread);
}

void DefaultProfiles::ThrowIfAdvancedColorUnread() const
{
    ThrowIfUnread(advancedColor, advancedColorUnread);
}

DefaultProfiles::PutBackResult DefaultProfiles::PutBack(IProfileHelper& helper, QString& failure) const
{
    // Each default is put back on its own: one that cannot be never keeps the other from being.
    failure.clear();
    try {
        if (advancedColor) {
            const std::optional<QString> current = ReadDefault(helper, true);
            if (Differs(current, *advancedColor)) {
                if (!advancedColor->isEmpty()) {
                    helper.ActivateProfile(*advancedColor, true);
                } else if (current) {
                    helper.RemoveAdvancedColorAssociation(*current);
                } else {
                    failure = QStringLiteral("The advanced-colour default profile cannot be read.");
                }
            }
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    const bool sdrProfile = NamesSdrProfile(*this);
    try {
        if (sdrProfile && Differs(ReadDefault(helper, false), *sdr)) {
            helper.ActivateProfile(*sdr, false);
        }
    } catch (const std::exception& error) {
        if (failure.isEmpty()) {
            failure = QString::fromUtf8(error.what());
        }
        return PutBackResult::Failed;
    }
    if (!failure.isEmpty()) {
        return sdrProfile ? PutBackResult::AdvancedColorFailed : PutBackResult::Failed;
    }
    return sdrProfile ? PutBackResult::PreviousInUse : PutBackResult::NoSdrProfile;
}

QJsonObject DefaultProfiles::ToJson() const
{
    QJsonObject object;
    if (sdr) {
        object.insert(SdrKey, *sdr);
    }
    if (advancedColor) {
        object.insert(AdvancedColorKey, *advancedColor);
    }
    return object;
}

std::optional<DefaultProfiles> DefaultProfiles::FromJson(const QJsonObject& object)
{
    DefaultProfiles defaults;
    for (const QString& key : object.keys()) {
        if (key != SdrKey && key != AdvancedColorKey) {
            return std::nullopt;
        }
    }
    if (!ReadValue(object, SdrKey, defaults.sdr) || !ReadValue(object, AdvancedColorKey, defaults.advancedColor)) {
        return std::nullopt;
    }
    return defaults;
}

QString LeftDefaultProfiles::Description() const
{
    const QString removal = removalFailure.isEmpty()
                                ? QStringLiteral("; the record is removed.")
                                : "; the record could not be removed: " + removalFailure + ".";
    switch (outcome) {
    case Outcome::None:
        return QString();
    case Outcome::UpdateRunning:
        return QStringLiteral("The default profiles recorded by an update that still runs are left alone.");
    case Outcome::PutBack:
        // The SDR default is in force again; an advanced-colour default that could not be is left.
        return failure.isEmpty()
                   ? "The default profiles recorded by an interrupted update were put back (" + detail + ")" + removal
                   : "The default profiles recorded by an interrupted update were put back but the advanced-colour "
                     "one, which is left as it is (" +
                         detail + ": " + failure + ")" + removal;
    case Outcome::NotPutBack:
        return "The default profiles recorded by an interrupted update could not be put back (" + detail + ": " +
               failure + ")" +
               (recorded ? QStringLiteral("; the record is left for the next program to try.") : removal);
    case Outcome::Unreadable:
        return removalFailure.isEmpty()
                   ? "A record of default profiles that does not read was removed (" + detail + ")."
                   : "A record of default profiles that does not read could not be removed (" + detail +
                         "): " + removalFailure + ".";
    case Outcome::ReadFailed:
        return "The default profiles recorded by an interrupted update cannot be read now (" + detail +
               "); the record is left for the next program to try.";
    }
    return QString();
}

DefaultProfilesRecord::DefaultProfilesRecord(IProfileHelper& helper)
{
    using Outcome = LeftDefaultProfiles::Outcome;
    bool heldByAnother = false;
    try {
        const QString path = Path();
        lock = std::make_unique<NamedMutex>(RecordLockName(path));
        if (lock->Held()) {
            left = PutBackStandingRecord(helper, path);
            if (left.outcome == Outcome::ReadFailed) {
                // The user's defaults are known only to that record, which stays as it is: a failure
                // puts back those in force now, and only a completed update supersedes the record.
                unreadPath = path;
                failure = QStringLiteral("The record of an interrupted update cannot be read now; it stays.");
                previous = DefaultProfiles::Read(helper);
                return;
            }
            if (left.recorded) {
                // Its defaults are the user's: they are this update's to put back, from the same record.
                previous = *left.recorded;
                recordPath = path;
                return;
            }
        } else {
            heldByAnother = lock->HeldByAnother();
            failure = heldByAnother ? QStringLiteral("An update in another program holds the record's lock.")
                                    : QStringLiteral("The record's lock cannot be taken.");
            lock.reset();
        }
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        lock.reset();
    }
    if (heldByAnother) {
        // The display's defaults now are that update's, not the user's: none is known, so this
        // update's failure puts back nothing over what the other one sets.
        return;
    }
    previous = DefaultProfiles::Read(helper);
    if (!lock) {
        return;
    }
    try {
        // The way to the user's folder is settled again, right before the write (UserDataDirectory).
        const QString path = Path();
        if (!ReplaceFileWhole(path, QJsonDocument(previous.ToJson()).toJson())) {
            throw std::runtime_error(("cannot write " + path).toStdString());
        }
        recordPath = path;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
        lock.reset();
    }
}

DefaultProfiles::PutBackResult DefaultProfilesRecord::PutBack(IProfileHelper& helper, QString& failure)
{
    const DefaultProfiles::PutBackResult result = previous.PutBack(helper, failure);
    kept = !unreadPath.isEmpty() || (!recordPath.isEmpty() && SdrNotInForce(helper, previous, result));
    return result;
}

QStringList DefaultProfilesRecord::End()
{
    if (std::exchange(ended, true)) {
        return {};
    }
    QStringList notes;
    const QString path = !recordPath.isEmpty() ? recordPath : unreadPath;
    if (!path.isEmpty() && !kept) {
        if (const QString why = Remove(path); !why.isEmpty()) {
            notes << "The record of the default profiles of before the update could not be removed (" + path + "): " +
                         why;
        }
    }
    lock.reset();
    return notes;
}

DefaultProfilesRecord::~DefaultProfilesRecord()
{
    End();
}

QStringList DefaultProfilesRecord::Notes() const
{
    QStringList notes;
    if (const QString found = left.Description(); !found.isEmpty()) {
        notes << found;
    }
    if (!Recorded()) {
        notes << "The display's default profiles are not recorded: " + failure;
    }
    return notes;
}

QString DefaultProfilesRecord::Path()
{
    return QDir(UserDataDirectory()).filePath(RecordFileName);
}

LeftDefaultProfiles DefaultProfilesRecord::PutBackLeftRecord(IProfileHelper& helper)
{
    try {
        const QString path = Path();
        if (!Stands(path)) {
            return {};
        }
        const NamedMutex held(RecordLockName(path));
        if (!held.Held()) {
            return held.HeldByAnother() ? Found(LeftDefaultProfiles::Outcome::UpdateRunning, QString())
                                        : Found(LeftDefaultProfiles::Outcome::ReadFailed,
                                                QStringLiteral("the record's lock cannot be taken"));
        }
        return PutBackStandingRecord(helper, path);
    } catch (const std::exception& error) {
        return Found(LeftDefaultProfiles::Outcome::ReadFailed, QString::fromUtf8(error.what()));
    }
}

QString DefaultProfilesRecord::SupersedeLeftRecord()
{
    try {
        const QString path = Path();
        if (!Stands(path)) {
            return QString();
        }
        const NamedMutex held(RecordLockName(path));
        if (!held.Held()) {
            // A running update's record is that update's to end.
            return QString();
        }
        const QString why = Remove(path);
        return why.isEmpty() ? "The record of default profiles of an interrupted update is superseded by the user's "
                               "pick; it is removed."
                             : "The record of default profiles of an interrupted update is superseded by the user's "
                               "pick but could not be removed (" +
                                   path + "): " + why;
    } catch (const std::exception& error) {
        return "The record of default profiles of an interrupted update could not be looked for: " +
               QString::fromUtf8(error.what());
    }
}

}  // namespace Korvel::DisplayCalibration::Common::Profile

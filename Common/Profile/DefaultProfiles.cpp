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

// None of the profiles `defaults` names stands in the colour directory any more: they can never be
// put back. False when it names none, or when one of them stands or cannot be looked for.
bool ProfilesGone(IProfileHelper& helper, const DefaultProfiles& defaults)
{
    bool names = false;
    for (const std::optional<QString>& profile : {defaults.Sdr(), defaults.AdvancedColor()}) {
        if (profile && !profile->isEmpty()) {
            names = true;
            if (EntryAt(helper.ColorDirectory() + QLatin1Char('/') + *profile) != EntryKind::None) {
                return false;
            }
        }
    }
    return names;
}

// Puts back the record at `path` that stands while the caller holds its lock, and removes it once its
// defaults are in force again, or when it is damaged. One that cannot be read now, or whose defaults
// cannot be put back, stays for the next program to try.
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
        return {Outcome::ReadFailed, path + ": " + problem, true};
    }
    if (!defaults) {
        // Whatever stands there goes: a file, a link (not its target), a folder with its content.
        if (!RemoveEntry(path)) {
            return {Outcome::NotPutBack, path + ": " + problem + "; it cannot be removed", true};
        }
        return {Outcome::Unreadable, path + ": " + problem};
    }
    QString failure;
    defaults->PutBack(helper, failure);
    const QString recorded =
        "SDR " + Describe(defaults->Sdr()) + ", advanced colour " + Describe(defaults->AdvancedColor());
    if (failure.isEmpty()) {
        RemoveEntry(path);
        return {Outcome::PutBack, recorded};
    }
    if (ProfilesGone(helper, *defaults)) {
        RemoveEntry(path);
        return {Outcome::NotPutBack, recorded + ": " + failure + "; the profiles it names are no longer installed"};
    }
    return {Outcome::NotPutBack, recorded + ": " + failure, true};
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
    const bool sdrProfile = sdr && !sdr->isEmpty();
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
    switch (outcome) {
    case Outcome::None:
        return QString();
    case Outcome::UpdateRunning:
        return QStringLiteral("The default profiles recorded by an update that still runs are left alone.");
    case Outcome::PutBack:
        return "The default profiles recorded by an interrupted update were put back (" + detail + ").";
    case Outcome::NotPutBack:
        return "The default profiles recorded by an interrupted update could not be put back (" + detail + ")" +
               (stays ? QStringLiteral("; the record is left for the next program to try.")
                      : QStringLiteral("; the record is removed."));
    case Outcome::Unreadable:
        return "A record of default profiles that does not read was removed (" + detail + ").";
    case Outcome::ReadFailed:
        return "The default profiles recorded by an interrupted update cannot be read now (" + detail +
               "); the record is left for the next program to try.";
    }
    return QString();
}

DefaultProfilesRecord::DefaultProfilesRecord(IProfileHelper& helper)
{
    bool heldByAnother = false;
    try {
        const QString path = Path();
        lock = std::make_unique<NamedMutex>(RecordLockName(path));
        if (lock->Held()) {
            left = PutBackStandingRecord(helper, path);
            if (left.stays) {
                // The defaults in force are the killed update's: the user's are known only to its
                // record, which this update neither writes over nor puts back.
                failure = QStringLiteral("The record of an interrupted update stays.");
                const auto why = std::make_exception_ptr(ReadActiveProfileException(left.Description().toStdString()));
                previous.sdrUnread = why;
                previous.advancedColorUnread = why;
                lock.reset();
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
    kept = result == DefaultProfiles::PutBackResult::Failed ||
           result == DefaultProfiles::PutBackResult::AdvancedColorFailed;
    return result;
}

DefaultProfilesRecord::~DefaultProfilesRecord()
{
    if (!recordPath.isEmpty() && !kept) {
        RemoveEntry(recordPath);
    }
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
            return held.HeldByAnother()
                       ? LeftDefaultProfiles{LeftDefaultProfiles::Outcome::UpdateRunning, QString(), true}
                       : LeftDefaultProfiles{LeftDefaultProfiles::Outcome::NotPutBack,
                                             QStringLiteral("the record's lock cannot be taken"), true};
        }
        return PutBackStandingRecord(helper, path);
    } catch (const std::exception& error) {
        return {LeftDefaultProfiles::Outcome::NotPutBack, QString::fromUtf8(error.what()), true};
    }
}

}  // namespace Korvel::DisplayCalibration::Common::Profile

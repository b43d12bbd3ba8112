#include "Common/Profile/ProfileInstallStep.h"

#include "Common/Application/FileSystem.h"
#include "Common/Application/NamedMutex.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/Files.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace Korvel::DisplayCalibration::Common::Profile {

bool IsPlainFileName(const QString& name)
{
    // A NUL ends the name where the system reads it: "a.icm\0x" would name "a.icm".
    return !name.isEmpty() && !name.contains('/') && !name.contains('\\') && !name.contains(QChar::Null) &&
           name != "." && name != "..";
}

namespace {

const QString FolderName = QStringLiteral(".profile-install");
const QString RecordName = QStringLiteral("step.json");
const QString KeptFolderName = QStringLiteral("kept");
const QString LockName = QStringLiteral("profile-install");
// Where earlier versions kept a lock file whose content named its holder.
const QString FormerLockName = QStringLiteral(".profile-install.lock");
// Phases of the record: until "finish" a left step is undone, from then on it is carried through.
const QString Installing = QStringLiteral("install");
const QString Finishing = QStringLiteral("finish");
const QString Undoing = QStringLiteral("undo");
// Another step holds the lock for as long as its files take to copy.
constexpr std::uint32_t LockWaitMs = 120000;
// A record names the files of one set; a larger file is no record of ours and is never read whole.
constexpr qint64 MaximumRecordSize = 1 << 20;
// A profile copied where a hard link cannot be made; no archive brings a larger one.
constexpr qint64 MaximumProfileSize = qint64(64) << 20;

std::wstring Wide(const QString& path)
{
    return path.toStdWString();
}

bool Exists(const QString& path)
{
    return EntryAt(path) != EntryKind::None;
}

// Removes whatever stands at `path` unless it is of `kind`: a link goes as a link, its target left
// alone; a folder only when it is empty. Returns whether something of `kind` is there.
bool KeepOnly(const QString& path, EntryKind kind)
{
    const EntryKind found = EntryAt(path);
    if (found == kind) {
        return true;
    }
    if (found == EntryKind::Folder) {
        RemoveDirectoryW(Wide(path).c_str());
    } else if (found != EntryKind::None) {
        RemoveEntry(path);
    }
    return false;
}

// A folder at `path`, made when missing; false when there is none and none can be made.
bool MakeFolder(const QString& path)
{
    if (KeepOnly(path, EntryKind::Folder)) {
        return true;
    }
    return MakeOneFolder(path);
}

bool Rename(const QString& from, const QString& to)
{
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}

// `kept` becomes the same file as `installed` (a hard link, which of an installed symbolic link is a
// link to the same target, never read through), or else a whole copy of a file.
bool Keep(const QString& installed, const QString& kept)
{
    RemoveEntry(kept);
    if (CreateHardLinkW(Wide(kept).c_str(), Wide(installed).c_str(), nullptr)) {
        return true;
    }
    const FileContent content = ReadRegularFile(installed, MaximumProfileSize);
    return content.status == FileContent::Status::Read && ReplaceFileWhole(kept, content.bytes);
}

QJsonArray ToJson(const QStringList& names)
{
    return QJsonArray::fromStringList(names);
}

// The names of a record's list; nullopt unless every one is a plain file name.
std::optional<QStringList> FromJson(const QJsonValue& value)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    QStringList names;
    for (const QJsonValue entry : value.toArray()) {
        const QString name = entry.toString();
        if (!IsPlainFileName(name)) {
            return std::nullopt;
        }
        names << name;
    }
    return names;
}

QStringList Touched(const ProfileInstallPlan& plan)
{
    QStringList names = plan.installing + plan.removing;
    names.removeDuplicates();
    return names;
}

bool Uninstall(const QString& name, bool deleteFile)
{
    return UninstallColorProfileA(nullptr, name.toUtf8().constData(), deleteFile ? TRUE : FALSE) != FALSE;
}

}  // namespace

ProfileInstallStep::ProfileInstallStep(const QString& colourDirectory)
    : ProfileInstallStep(colourDirectory, Wait::ForLock)
{
    if (!lock->Held()) {
        throw InstallProfileException(
            lock->HeldByAnother() ? std::int32_t(ERROR_INVALID_STATE) : std::int32_t(ERROR_ACCESS_DENIED),
            ("Cannot lock the profile installation in " + colourDirectory).toStdString());
    }
    Settle();
}

ProfileInstallStep::ProfileInstallStep(const QString& colourDirectory, Wait wait)
    : directory(colourDirectory), folder(colourDirectory + "/" + FolderName),
      lock(std::make_unique<NamedMutex>(LockName, wait == Wait::ForLock ? LockWaitMs : 0))
{
}

ProfileInstallStep::~ProfileInstallStep() = default;

void ProfileInstallStep::Recover(const QString& colourDirectory)
{
    if (!Exists(colourDirectory + "/" + FolderName) && !Exists(colourDirectory + "/" + FormerLockName)) {
        return;
    }
    ProfileInstallStep step(colourDirectory, Wait::NotAtAll);
    if (!step.lock->Held()) {
        return;  // another step runs and settles what it finds itself
    }
    try {
        step.Settle();
    } catch (const std::exception&) {
        // Left for the next step, which reports it.
    }
}

// A record that is there was written whole; without one nothing was changed yet. A record that
// does not read as one (names that are no plain file names included) is never guessed at.
void ProfileInstallStep::Settle()
{
    KeepOnly(directory + "/" + FormerLockName, EntryKind::None);
    // A link or file standing where the step's folder belongs is removed as it is, never followed.
    if (!KeepOnly(folder, EntryKind::Folder)) {
        return;
    }
    const QString path = folder + "/" + RecordName;
    const auto damaged = [&] {
        return InstallProfileException(std::int32_t(ERROR_FILE_CORRUPT),
                                       ("The record of an interrupted profile installation is damaged: " + path)
                                           .toStdString());
    };
    // A link goes as a link; a folder or anything else that is no file is no record, and is left.
    switch (EntryAt(path)) {
    case EntryKind::File:
        break;
    case EntryKind::None:
    case EntryKind::Link:
        KeepOnly(path, EntryKind::File);
        Clear();
        return;
    default:
        throw damaged();
    }
    const FileContent content = ReadRegularFile(path, MaximumRecordSize);
    if (content.status != FileContent::Status::Read) {
        throw damaged();
    }
    const QJsonObject record = QJsonDocument::fromJson(content.bytes).object();
    const QString phase = record.value(QStringLiteral("phase")).toString();
    const auto installing = FromJson(record.value(QStringLiteral("installing")));
    const auto existed = FromJson(record.value(QStringLiteral("existed")));
    const auto forgetting = FromJson(record.value(QStringLiteral("forgetting")));
    const auto removing = FromJson(record.value(QStringLiteral("removing")));
    const QJsonValue display = record.value(QStringLiteral("disassociateFrom"));
    const QJsonValue links = record.value(QStringLiteral("keptLinks"));
    const auto keptLinks = links.isUndefined() ? std::optional<QStringList>(QStringList()) : FromJson(links);
    if ((phase != Installing && phase != Finishing && phase != Undoing) || !installing || !existed || !forgetting ||
        !removing || !keptLinks || !(display.isUndefined() || display.isString())) {
        throw damaged();
    }
    plan = {*installing, *existed, *forgetting, *removing, display.toString(), *keptLinks};
    KeepOnly(folder + "/" + KeptFolderName, EntryKind::Folder);
    if (phase == Finishing) {
        CarryThrough(nullptr);
    } else if (!Undo()) {
        throw InstallProfileException(std::int32_t(ERROR_ACCESS_DENIED),
                                      ("Cannot undo the interrupted profile installation in " + directory)
                                          .toStdString());
    }
}

void ProfileInstallStep::WriteRecord(const QString& phase)
{
    QJsonObject record{{QStringLiteral("phase"), phase},
                       {QStringLiteral("installing"), ToJson(plan.installing)},
                       {QStringLiteral("existed"), ToJson(plan.existed)},
                       {QStringLiteral("forgetting"), ToJson(plan.forgetting)},
                       {QStringLiteral("removing"), ToJson(plan.removing)}};
    if (!plan.disassociateFrom.isEmpty()) {
        record.insert(QStringLiteral("disassociateFrom"), plan.disassociateFrom);
    }
    if (!plan.keptLinks.isEmpty()) {
        record.insert(QStringLiteral("keptLinks"), ToJson(plan.keptLinks));
    }
    const QString path = folder + "/" + RecordName;
    if (!MakeFolder(folder) || !MakeFolder(folder + "/" + KeptFolderName) ||
        !ReplaceFileWhole(path, QJsonDocument(record).toJson())) {
        throw InstallProfileException(std::int32_t(ERROR_ACCESS_DENIED), ("Cannot write " + path).toStdString());
    }
}

void ProfileInstallStep::Begin(const ProfileInstallPlan& newPlan)
{
    plan = newPlan;
    // An installed profile that is a symbolic link goes back as that link: the record says so, and
    // any other link at a kept file's name is none of the step's.
    plan.keptLinks.clear();
    for (const QString& name : plan.existed) {
        if (EntryAt(directory + "/" + name) == EntryKind::Link) {
            plan.keptLinks << name;
        }
    }
    WriteRecord(Installing);
    for (const QString& name : plan.existed) {
        if (!Keep(directory + "/" + name, folder + "/" + KeptFolderName + "/" + name)) {
            throw InstallProfileException(std::int32_t(ERROR_ACCESS_DENIED),
                                          ("Cannot keep the installed " + name).toStdString());
        }
    }
}

QString ProfileInstallStep::Finish(QString& failed, std::int32_t& removalError)
{
    WriteRecord(Finishing);
    return CarryThrough(&failed, &removalError);
}

QString ProfileInstallStep::CarryThrough(QString* failed, std::int32_t* removalError)
{
    for (const QString& name : plan.forgetting) {
        if (QFileInfo(directory + "/" + name).isFile() && !Uninstall(name, false)) {
            if (failed != nullptr) {
                *failed = name;
            }
            throw UninstallProfileException(std::int32_t(GetLastError()), std::string());
        }
    }
    QString notRemoved;
    for (const QString& name : plan.removing) {
        if (QFileInfo(directory + "/" + name).isFile() && !Uninstall(name, true) && notRemoved.isEmpty()) {
            notRemoved = name;
            if (removalError != nullptr) {
                *removalError = std::int32_t(GetLastError());
            }
        }
    }
    if (!plan.disassociateFrom.isEmpty()) {
        for (const QString& name : plan.installing) {
            DisassociateColorProfileFromDeviceW(nullptr, name.toStdWString().c_str(),
                                                plan.disassociateFrom.toStdWString().c_str());
        }
    }
    Clear();
    return notRemoved;
}

bool ProfileInstallStep::Undo()
{
    try {
        WriteRecord(Undoing);
    } catch (const InstallProfileException&) {
        return false;
    }
    bool whole = true;
    for (const QString& name : Touched(plan)) {
        const QString installed = directory + "/" + name;
        const QString kept = folder + "/" + KeptFolderName + "/" + name;
        if (KeepOnly(kept, plan.keptLinks.contains(name) ? EntryKind::Link : EntryKind::File)) {
            whole = Rename(kept, installed) && whole;
        } else if (!plan.existed.contains(name) && EntryAt(installed) == EntryKind::File) {
            // A file that was not there goes with its mentions; when the colour system cannot
            // take it (its state unreadable), the file goes alone. Anything else standing there
            // (a folder) is none of the step's and stays.
            if (!Uninstall(name, true)) {
                RemoveEntry(installed);
            }
            whole = !Exists(installed) && whole;
        }
    }
    if (whole) {
        Clear();
    }
    return whole;
}

// Copies that killed runs of the step left go first, then the record: kept files without a record
// are leftovers of a settled step. Every copy of the step's files goes, whatever pid its name holds:
// with the lock held no other run writes them. Links in the folder are removed as links.
void ProfileInstallStep::Clear()
{
    for (const QString& name : plan.installing) {
        WinSim::RemoveInterruptedProfileCopies(name, true);
    }
    RemoveEntry(folder + "/" + RecordName);
    RemoveEntry(folder);
}

}  // namespace Korvel::DisplayCalibration::Common::Profile

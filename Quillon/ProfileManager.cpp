/*
 * Downloads a signed profile archive, unpacks it into a working folder under the application data
 * directory, and installs and activates the display's ICC profiles, reporting through
 * ProfilesInstalledSuccessfully or ProfilesInstallationFailed. The constructor connects the
 * downloader's finished and failed signals to the slots, so StartDownload only needs
 * SetDownloadUrl to have been called. On a finished download, RunInstallation switches to sRGB,
 * unpacks the archive (empty folder, signature, save, panel info, profiles), installs either from
 * the panel info or from the required list, and activates the results. A failure becomes a
 * translated text, the earlier defaults are put back through a DefaultProfilesRecord, and the
 * record is ended before the signal.
 */
#include "Quillon/ProfileManager.h"

#include "Common/Application/CheckedConnection.h"
#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/Archive/IProfileArchiver.h"
#include "Common/HardwareInfo/BiosTools.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/Network/IArchiveDownloader.h"
#include "Common/Profile/DefaultProfiles.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Profile/PanelInfo.h"
#include "Common/Profile/PanelInfoXmlParser.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Common/Profile/RegistryLoader.h"
#include "Common/Security/ArchiveSignature.h"
#include "Common/Security/IDecrypter.h"
#include "Common/Windows/CommandLine.h"
#include "Common/Windows/RegistryParser.h"
#include "Common/Windows/ServiceHelper.h"
#include "Quillon/Constants.h"
#include "Quillon/Gui/CustomMessageBox.h"
#include "Quillon/IConfiguration.h"
#include "WindowsStandIn/Time.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>

namespace Common = Korvel::DisplayCalibration::Common;
using Common::Application::ConnectChecked;

namespace {

// Translated when a manager is made.
QString RestoreFailedText;   // "Failed to restore ... %1 cannot work properly ...", filled in
// Each composite text keeps one open %1 for the reason, while RestoreFailedText's own %1 is
// already filled with SupportDisplayName; all managers share these texts and each constructor
// rewrites them.
QString SaveFailedText;
QString ExtractFailedText;
QString MissingProfilesText;
QString InstallFailedText;
QString ActivateFailedText;
QString EnableUserProfileListFailedText;
QString OtherFailureText;

// Untranslated prefix of the MissingProfilesException text; the user sees it through the %1 of
// MissingProfilesText.
const QString MissingProfilesMessage = QStringLiteral("Downloaded archive is missing the following profiles: ");

// One descriptor per profile kind, built once per process.
const QList<ProfileDescriptor>& DescriptorTable()
{
    // A function-local static is initialised once, on the first call, even when calls race; each
    // descriptor starts with an empty file name that BuildRequiredProfileList fills per manager.
    static const QList<ProfileDescriptor> table = [] {
        QList<ProfileDescriptor> descriptors;
        for (const QString& key : Common::DefaultSupportedProfiles) {
            descriptors.append(ProfileDescriptor{key, QString()});
        }
        return descriptors;
    }();
    return table;
}

QString Reason(const QString& text, const std::exception& error)
{
    // Fills the single open %1 of the text with the exception message.
    return text.arg(QString::fromUtf8(error.what()));
}

// Why Tessaly could not install: the system's text it gives after its last "Reason: ", without the
// error code, after its instruction to stop the display enhancement service by hand when it could not;
// its whole output (the profiles it went through) stays in the log. Output without such a line
// ("Profile ... does not exist.") is the reason as a whole.
QString InstallFailureReason(const std::exception& error)
{
    // For example, "... Reason: Access is denied. (0x5)" gives "Access is denied.": the text after
    // the last "Reason: ", skipping its 8 characters, cut at the first " (" and trimmed.
    const QString output = QString::fromUtf8(error.what());
    const qsizetype start = output.lastIndexOf(QLatin1String("Reason: "));
    const QString reason = start < 0 ? QString() : output.mid(start + 8).section(QLatin1String(" ("), 0, 0).trimmed();
    // When there is no "Reason: " or nothing follows it, the whole trimmed output is the reason.
    if (reason.isEmpty()) {
        return output.trimmed();
    }
    // The stop-failure text comes first, joined to the reason by an HTML line break.
    if (output.contains(Common::Windows::DisplayEnhancementServiceStopFailedText)) {
        return Common::Windows::DisplayEnhancementServiceStopFailedText + "<br>" + reason;
    }
    return reason;
}

}  // namespace

ProfileManager::ProfileManager(std::shared_ptr<IConfiguration> configuration, const QString& internalPanelId,
                               std::shared_ptr<Common::HardwareInfo::IBiosTools> biosTools,
                               std::shared_ptr<Common::Network::IArchiveDownloader> archiveDownloader,
                               std::shared_ptr<Common::Profile::IProfileHelper> profileHelper,
                               std::shared_ptr<Common::HardwareInfo::IDisplayHelperFactory> displayHelperFactory,
                               std::shared_ptr<Common::Security::IDecrypter> decrypter,
                               std::shared_ptr<Common::Archive::IProfileArchiver> profileArchiver,
                               const QString& applicationTitle)
    : configuration(std::move(configuration)), biosTools(std::move(biosTools)),
      displayHelper(displayHelperFactory->Create(internalPanelId)), profileHelper(std::move(profileHelper)),
      archiveDownloader(std::move(archiveDownloader)), profileArchiver(std::move(profileArchiver)),
      decrypter(std::move(decrypter)), applicationTitle(applicationTitle)
{
    // Read before BuildRequiredProfileList runs, because FileNameOf puts the product code into
    // every file name.
    productCode = displayHelper->GetProductCode();
    // Rewrites the shared texts with the translation current at this moment.
    InitErrorTexts();
    // Connected here, so any download started later reports back to this manager's slots.
    ConnectChecked(this->archiveDownloader.get(), SIGNAL(ArchiveDownloadFinished(QByteArray)), this,
                   SLOT(OnArchiveDownloadFinished(QByteArray)));
    ConnectChecked(this->archiveDownloader.get(), SIGNAL(ArchiveDownloadFailed(QString)), this,
                   SLOT(OnArchiveDownloadFailed(QString)));
    // Throws std::invalid_argument when a supported key has no descriptor, which leaves the
    // manager unconstructed.
    BuildRequiredProfileList();
}

ProfileManager::~ProfileManager() = default;

// Translations are taken at call time through QObject::tr; RestoreFailedText prefixes the save,
// extract, missing and install texts, each joined by an HTML line break.
void ProfileManager::InitErrorTexts()
{
    RestoreFailedText = QObject::tr("Failed to restore the ICC profiles customized for your display. %1 cannot work "
                                    "properly without the ICC profile customized for your display.")
                            .arg(SupportDisplayName);
    SaveFailedText = RestoreFailedText + "<br>" + QObject::tr("Failed to save the profile archive.<br>Reason :%1");
    ExtractFailedText = RestoreFailedText + "<br>" + QObject::tr("Failed to extract the profiles.<br>Reason: %1");
    MissingProfilesText =
        RestoreFailedText + "<br>" + QObject::tr("Profiles are missing from the downloaded archive.<br>%1");
    InstallFailedText = RestoreFailedText + "<br>" + QObject::tr("Failed to install the profiles.<br>Reason: %1");
    ActivateFailedText = QObject::tr("Failed to activate the profile.<br>Reason: %1");
    EnableUserProfileListFailedText =
        QObject::tr("Failed to enable \"Use my settings for this device\" option.<br> Reason: %1");
    OtherFailureText = QObject::tr("Failed to restore the ICC profiles customized for your display.<br>Reason: %1");
}

// Puts serial into the template's %1; the result is not stored, so it has to be passed to
// SetDownloadUrl.
QString ProfileManager::BuildDownloadUrl(const QString& serial)
{
    return DownloadUrlTemplate().arg(serial);
}

void ProfileManager::SetDownloadUrl(const QString& url)
{
    downloadUrl = url;
}

// Uses the URL last given to SetDownloadUrl, parsed in tolerant mode; the result arrives later
// through the connected slots.
void ProfileManager::StartDownload()
{
    archiveDownloader->DownloadArchive(QUrl(downloadUrl, QUrl::TolerantMode));
}

QString ProfileManager::WorkingDirectory() const
{
    return QDir(Common::ApplicationDataDirectory()).filePath(WorkingFolderName);
}

// The archive is saved inside the working folder, so emptying that folder in UnpackArchive also
// deletes an earlier archive.
QString ProfileManager::GetArchivePath()
{
    return QDir(WorkingDirectory()).filePath(Common::ProfileArchiveFileName);
}

// Expands the configured format: the product code and the profile key replace every occurrence of
// their placeholders, case-sensitively.
QString ProfileManager::FileNameOf(const QString& key) const
{
    QString name = configuration->GetFileNameFormat();
    name.replace(Common::DisplayProductCodePlaceholder, productCode, Qt::CaseSensitive);
    name.replace(Common::ProfileNamePlaceholder, key, Qt::CaseSensitive);
    return name;
}

void ProfileManager::OnArchiveDownloadFailed(QString reason)
{
    // The downloader's reason goes into the message as given.
    emit ProfilesInstallationFailed(tr("Failed to download the ICC profiles customized for your display.<br>%1").arg(reason));
}

void ProfileManager::OnArchiveDownloadFinished(QByteArray archive)
{
    // What a failure puts back: the first step below changes the display's default. Recorded until
    // the outcome is known, so that a kill before that does not leave the display on sRGB.
    Common::Profile::DefaultProfilesRecord record(*profileHelper);
    for (const QString& note : record.Notes()) {
        qWarning().noquote() << note;
    }
    // Defaults in force before this run; RunInstallation consults them before it changes anything.
    const Common::Profile::DefaultProfiles previous = record.Previous();
    // The outcome is signalled after the guarded block, so that nothing a receiver does can add a second one.
    QString failure;
    QString detail;
    // The inner handler only keeps the message for the log and rethrows, so the outer handlers
    // still choose the text by type.
    try {
        try {
            // An SDR default that cannot be read could not be put back: nothing is changed then.
            previous.ThrowIfSdrUnread();
            RunInstallation(archive, previous, failure);
        } catch (const std::exception& error) {
            detail = QString::fromUtf8(error.what());
            throw;
        }
    } catch (const SaveArchiveException& error) {
        failure = Reason(SaveFailedText, error);
    } catch (const ExtractProfilesException& error) {
        failure = Reason(ExtractFailedText, error);
    } catch (const MissingProfilesException& error) {
        failure = Reason(MissingProfilesText, error);
    } catch (const Common::Profile::InstallProfileException& error) {
        // Only the extracted system reason is shown; the installer's full output reaches the log
        // through detail in PutBack.
        failure = InstallFailedText.arg(InstallFailureReason(error));
    } catch (const Common::Profile::ActivateProfileException& error) {
        failure = Reason(ActivateFailedText, error);
    } catch (const Common::Profile::EnableUserProfileListException& error) {
        failure = Reason(EnableUserProfileListFailedText, error);
    } catch (const Common::Windows::CommandLineException& error) {
        failure = Reason(tr("Failed to restore the ICC profiles customized for your display.<br>Reason: %1"), error);
    } catch (const std::exception& error) {
        failure = Reason(OtherFailureText, error);
    }
    // failure stays null only for a run that neither threw nor was declined; the declined text
    // from RunInstallation also leads to a put-back.
    if (!failure.isNull()) {
        failure += PutBack(record, detail);
    }
    // The run has ended: a completed one supersedes any record of before it.
    for (const QString& note : record.End()) {
        qWarning().noquote() << note;
    }
    // record.End has already run here, so the record is ended before any receiver of the signal
    // reacts.
    if (!failure.isNull()) {
        emit ProfilesInstallationFailed(failure);
        return;
    }
    emit ProfilesInstalledSuccessfully();
}

// For a run that ended before record.End: PutBackLeftRecord puts back the defaults named by the
// record it leaves, and a non-empty description of that is logged.
void ProfileManager::PutBackDefaultsOfKilledUpdate(Common::Profile::IProfileHelper& profileHelper)
{
    const QString found = Common::Profile::DefaultProfilesRecord::PutBackLeftRecord(profileHelper).Description();
    if (!found.isEmpty()) {
        qWarning().noquote() << found;
    }
}

// Sets declined and returns early only when the user leaves the user profile list off; every other
// failure throws.
void ProfileManager::RunInstallation(const QByteArray& archive, const Common::Profile::DefaultProfiles& previous,
                                     QString& declined)
{
    // An advanced-colour default that cannot be read could not be put back either: whether this run
    // would set one is learnt from the archive before the first change, and such a run changes nothing.
    std::optional<UnpackedArchive> unpacked;
    // Unpacking early is needed only when the advanced-colour default was unreadable; the result
    // is reused below so that the archive is not unpacked twice.
    if (previous.AdvancedColorUnread()) {
        unpacked = UnpackArchive(archive);
        if (unpacked->SetsAdvancedColorDefault()) {
            // Throws before sRGB is activated, so such a run changes no profile.
            previous.ThrowIfAdvancedColorUnread();
        }
    }
    // sRGB stays active through the installation and is disassociated only at the end; a declined
    // run returns before that step.
    profileHelper->ActivateSrgbProfile();
    if (unpacked) {
        InstallUnpackedArchive(*unpacked);
    } else {
        InstallProfilesFromArchive(archive);
    }
    if (!profileHelper->IsUserProfileListEnabled()) {
        CustomMessageBox question(
            QMessageBox::Question, applicationTitle,
            tr("\"Use my settings for this device\" option in Color Management is disabled. The ICC profiles cannot "
               "be applied if \"Use my settings for this device\" option is disabled.<br><br>Would you like to "
               "enable \"Use my settings for this device\" option?"),
            nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
        // Only "OK" consents; a box closed otherwise ends the run with this reason, unless the option
        // was switched on while the box was open: there is nothing to decline then.
        if (question.exec() == QDialog::Accepted) {
            profileHelper->EnableUserProfileList();
        } else if (!profileHelper->IsUserProfileListEnabled()) {
            declined = tr("The ICC profiles cannot be applied if \"Use my settings for this device\" option is "
                          "disabled.");
            return;
        }
    }
    profileHelper->DisassociateSrgbProfile();
}

void ProfileManager::InstallProfilesFromArchive(const QByteArray& archive)
{
    InstallUnpackedArchive(UnpackArchive(archive));
}

// Each step throws on failure, in this order: empty and recreate the working folder, verify the
// signature, save the archive, extract and read the panel info, then extract the profile files.
ProfileManager::UnpackedArchive ProfileManager::UnpackArchive(const QByteArray& archive)
{
    const QString directory = WorkingDirectory();
    // A folder that cannot be emptied would mix an earlier run's files into this one.
    if (!Common::RemoveFolder(directory)) {
        throw SaveArchiveException("Failed to remove directory");
    }
    WinSim::Pause(200);
    if (!Common::MakeFolder(directory)) {
        throw SaveArchiveException("Failed to create directory");
    }
    // Checked before the archive is written, so an archive without a valid signature never reaches
    // the working folder.
    VerifyDigitalSignature(archive);

    QFile file(GetArchivePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw SaveArchiveException(file.errorString().toStdString());
    }
    // A short write or a device error after flushing counts as failure; both throw with the file's
    // error text.
    const qint64 written = file.write(archive);
    file.flush();
    if (written != archive.size() || file.error() != QFileDevice::NoError) {
        throw SaveArchiveException(file.errorString().toStdString());
    }
    file.close();

    WinSim::Pause(100);
    ExtractPanelInfoFile(directory);
    WinSim::Pause(100);

    UnpackedArchive unpacked;
    // Without a panel info file ReadPanelInfo returns false and writes nothing, so the default
    // supported list is what gets extracted.
    unpacked.profiles = Common::DefaultSupportedProfiles;
    unpacked.hasPanelInfo =
        ReadPanelInfo(directory, &unpacked.hdr, &unpacked.colorSpace, &unpacked.gamma, &unpacked.profiles);
    ExtractProfileFiles(directory, unpacked.profiles);
    WinSim::Pause(100);
    return unpacked;
}

// With panel info, the native HDR copy and its activation happen only for an HDR panel; without it
// they always happen and the required list is installed instead. The copy comes before installing
// because installation takes every .icm file in the folder.
void ProfileManager::InstallUnpackedArchive(const UnpackedArchive& unpacked)
{
    const QString directory = WorkingDirectory();
    if (unpacked.hasPanelInfo) {
        if (unpacked.hdr) {
            PrepareNativeProfile(directory);
        }
        InstallPanelInfoProfiles(directory, unpacked.hdr, unpacked.colorSpace, unpacked.gamma, unpacked.profiles);
        if (unpacked.hdr) {
            ActivateNativeHdrProfile();
        }
        ActivateDefaultProfile();
    } else {
        PrepareNativeProfile(directory);
        InstallRequiredProfiles(directory);
        ActivateNativeHdrProfile();
        ActivateDefaultProfile();
    }
}

void ProfileManager::VerifyDigitalSignature(const QByteArray& download)
{
    if (!Common::Security::HasValidArchiveSignature(*decrypter, download)) {
        throw InvalidDigitalSignatureException("Profile archive does not have valid digital signature");
    }
}

// Logs the failure detail, asks the record to put the previous defaults back, and returns the note
// appended to the user's message, empty when there was no SDR profile to put back.
QString ProfileManager::PutBack(Common::Profile::DefaultProfilesRecord& record, const QString& detail)
{
    if (!detail.isEmpty()) {
        qWarning().noquote() << "Profile installation failed:" << detail;
    }
    QString failure;
    switch (record.PutBack(*profileHelper, failure)) {
    case Common::Profile::DefaultProfiles::PutBackResult::PreviousInUse:
        return "<br><br>" + tr("The previously active ICC profile remains in use.");
    case Common::Profile::DefaultProfiles::PutBackResult::NoSdrProfile:
        return QString();
    // This put-back failure is only logged; the user sees the same note as when the previous
    // profile is in use.
    case Common::Profile::DefaultProfiles::PutBackResult::AdvancedColorFailed:
        qWarning().noquote() << "The previous advanced-colour default profile could not be put back:" << failure;
        return "<br><br>" + tr("The previously active ICC profile remains in use.");
    // Failed, like any result not listed above, leaves the switch and gets the could-not-apply
    // note.
    case Common::Profile::DefaultProfiles::PutBackResult::Failed:
        break;
    }
    qWarning().noquote() << "The previous default profiles could not be put back:" << failure;
    return "<br><br>" + tr("The previously active ICC profile could not be applied again.");
}

// Only the panel info file is extracted here, because it decides which profile files are extracted
// next.
void ProfileManager::ExtractPanelInfoFile(const QString& directory)
{
    try {
        profileArchiver->DecompressFile(GetArchivePath(), directory, Common::PanelInfoFileName);
    } catch (const std::exception& error) {
        // Any standard exception from the archiver is handed to ThrowAs with
        // ExtractProfilesException as the target type.
        Common::Exception::ThrowAs<ExtractProfilesException>(error);
    }
}

// File names come from FileNameOf, so the archive has to contain them under the configured format;
// a failure in either step goes to ThrowAs.
void ProfileManager::ExtractProfileFiles(const QString& directory, const QStringList& profiles)
{
    try {
        QStringList fileNames;
        for (const QString& profile : profiles) {
            fileNames << FileNameOf(profile);
        }
        profileArchiver->DecompressProfiles(GetArchivePath(), directory, fileNames);
    } catch (const std::exception& error) {
        Common::Exception::ThrowAs<ExtractProfilesException>(error);
    }
}

// One descriptor per supported key, in list order: the table entry is copied and given its file
// name.
void ProfileManager::BuildRequiredProfileList()
{
    for (const QString& key : Common::DefaultSupportedProfiles) {
        const auto& table = DescriptorTable();
        const auto entry = std::find_if(table.cbegin(), table.cend(),
                                        [&key](const ProfileDescriptor& descriptor) { return descriptor.key == key; });
        if (entry == table.cend()) {
            throw std::invalid_argument(("Invalid profile name specified: " + key).toStdString());
        }
        ProfileDescriptor descriptor = *entry;
        descriptor.fileName = FileNameOf(key);
        requiredProfiles.append(descriptor);
    }
}

// Returns false only when the file is absent; otherwise it returns true or throws. The outputs are
// filled in the order HDR flag, colour space, gamma, profiles, and PanelInfo::IsValid then checks
// them together.
bool ProfileManager::ReadPanelInfo(const QString& directory, bool* hdr, QString* colorSpace, QString* gamma,
                                   QStringList* profiles)
{
    const QString path = directory + "/" + Common::PanelInfoFileName;
    if (!QFileInfo::exists(path)) {
        return false;
    }
    try {
        QFile file(path);
        Common::Profile::PanelInfoXmlParser parser(&file);
        if (!parser.ReadHdr(*hdr)) {
            throw ExtractProfilesException("Panel archive is not valid!");
        }
        if (!parser.ReadColorSpace(*colorSpace)) {
            throw ExtractProfilesException("Panel Info get color space failed!");
        }
        if (!parser.ReadGamma(*gamma)) {
            throw ExtractProfilesException("Panel Info get supported gamma failed!");
        }
        if (!parser.ReadProfiles(*profiles)) {
            throw ExtractProfilesException("Panel Info get supported profiles failed!");
        }
        Common::Profile::PanelInfo panelInfo;
        panelInfo.SetHdrSupported(*hdr);
        panelInfo.SetRequiredProfiles(*profiles);
        panelInfo.SetDefaultProfileGamma(*gamma);
        panelInfo.SetDefaultProfileColorSpace(*colorSpace);
        if (!panelInfo.IsValid()) {
            throw ExtractProfilesException("Downloaded archive contains invalid Panel Info data!");
        }
        return true;
    } catch (const std::exception& error) {
        // Parser exceptions and those thrown above all leave as ExtractProfilesException with the
        // original message.
        throw ExtractProfilesException(error.what());
    }
}

// Every file matching *.icm in the folder is installed, not only the required ones.
QFileInfoList ProfileManager::ProfileFiles(const QString& directory)
{
    return QDir(directory).entryInfoList({QStringLiteral("*.icm")});
}

// Compares exact file names per key and names each missing key once: keys A, B, A with no file for
// A give "... profiles: A.".
void ProfileManager::CheckPresent(const QFileInfoList& files, const QStringList& keys) const
{
    QStringList missing;
    for (const QString& key : keys) {
        const QString fileName = FileNameOf(key);
        const bool present = std::any_of(files.cbegin(), files.cend(),
                                         [&fileName](const QFileInfo& file) { return file.fileName() == fileName; });
        if (!present && !missing.contains(key)) {
            missing << key;
        }
    }
    if (!missing.isEmpty()) {
        throw MissingProfilesException((MissingProfilesMessage + missing.join(", ") + ".").toStdString());
    }
}

// Each file is disassociated by name before its absolute path is collected; the paths are what the
// install call receives.
QStringList ProfileManager::Disassociate(const QFileInfoList& files) const
{
    QStringList paths;
    for (const QFileInfo& file : files) {
        profileHelper->DisassociateProfile(file.fileName());
        paths << file.absoluteFilePath();
    }
    return paths;
}

// Every required key has to have a file; the whole folder is then installed, and each required
// profile activated.
void ProfileManager::InstallRequiredProfiles(const QString& directory)
{
    const QFileInfoList files = ProfileFiles(directory);
    QStringList keys;
    for (const ProfileDescriptor& descriptor : requiredProfiles) {
        keys << descriptor.key;
    }
    CheckPresent(files, keys);
    const QStringList paths = Disassociate(files);

    const int panelValues = Common::Windows::RegistryParser().CheckValues(
        Common::PanelInfoGroup, {Common::HdrSupportedValue, Common::DefaultProfileColorSpaceValue,
                                 Common::DefaultProfileGammaValue, Common::RequiredProfilesValue});
    // A zero from CheckValues selects the plain install; any other result installs while removing
    // the stored panel info values.
    if (panelValues == 0) {
        profileHelper->InstallProfiles(paths);
    } else {
        profileHelper->InstallProfilesRemovingPanelInfo(paths);
    }
    for (const ProfileDescriptor& descriptor : requiredProfiles) {
        profileHelper->ActivateProfile(descriptor.fileName, false);
    }
}

void ProfileManager::InstallPanelInfoProfiles(const QString& directory, bool hdr, const QString& colorSpace,
                                              const QString& gamma, const QStringList& profiles)
{
    const QFileInfoList files = ProfileFiles(directory);
    // Every file an activation below names must be there before anything is installed.
    QStringList needed = profiles;
    needed << Common::DefaultProfileName;
    if (hdr) {
        // Native is the source of the native HDR copy made before installing, so it is checked
        // along with Default.
        needed << Common::NativeProfileName;
    }
    CheckPresent(files, needed);
    const QStringList paths = Disassociate(files);

    // The profile format keeps the format, with the product code put in, up to and including its
    // last underscore; without an underscore it is empty.
    QString format = configuration->GetFileNameFormat();
    format.replace(Common::DisplayProductCodePlaceholder, productCode, Qt::CaseSensitive);
    const qsizetype separator = format.lastIndexOf(QLatin1Char('_'));
    const QString profileFormat = separator < 0 ? QString() : format.left(separator + 1);
    // Each panel value is encrypted to Base64; the profile list is joined with ", " inside double
    // quotes, so A and B give "A, B" with the quotes.
    profileHelper->InstallProfilesWithPanelInfo(
        paths, RegistryLoader::EncryptToBase64(hdr ? QStringLiteral("1") : QStringLiteral("0")),
        RegistryLoader::EncryptToBase64(colorSpace), RegistryLoader::EncryptToBase64(gamma),
        RegistryLoader::EncryptToBase64("\"" + profiles.join(", ") + "\""), RegistryLoader::EncryptToBase64(profileFormat));
    // Only the listed profiles are activated here; the caller activates Default and the native HDR
    // profile.
    for (const QString& profile : profiles) {
        profileHelper->ActivateProfile(FileNameOf(profile), false);
    }
}

// Copies the native profile to the native HDR name inside the working folder; the old target is
// removed first because QFile::copy does not overwrite, and a failed copy is not reported here.
void ProfileManager::PrepareNativeProfile(const QString& directory)
{
    const QString source = directory + "/" + FileNameOf(Common::NativeProfileName);
    const QString target = directory + "/" + FileNameOf(Common::NativeHdrProfileName);
    Common::RemoveFile(target);
    QFile::copy(source, target);
}

void ProfileManager::ActivateNativeHdrProfile()
{
    profileHelper->ActivateProfile(FileNameOf(Common::NativeHdrProfileName), true);
}

void ProfileManager::ActivateDefaultProfile()
{
    profileHelper->ActivateProfile(FileNameOf(Common::DefaultProfileName), false);
}

// Brings the panel's factory profile sets back from the profile server: download, signature check,
// extraction into a working directory, correction, elevated installation and activation.
//
// Driving it: make one per process with the collaborators below (none is owned; all must outlive
// it) and connect its signals by their signature strings on the GUI thread, the
// AskUserToEnableUserProfileList(bool&) one directly, since its slot answers through the flag.
// RestoreProfiles(url) starts the SDR set; each request ends in exactly one report:
// ReportProfileRestorationSuccess or ReportProfileRestorationError (the HDR10 set likewise with
// ReportProfileRestorationSuccessHdr, except that a failed HDR10 download is only logged). A failure
// after the download leaves the display's default profiles as they were before it; so does a kill
// of the SDR road, at the program's next start (PutBackDefaultsOfKilledUpdate). While the hold the
// controller hands it (HoldArchivesWhile) stands, a downloaded archive waits untouched until
// HandleHeldArchive. When the controller's check (SkipArchivesWhen) holds as an SDR archive is taken
// up, the request ends there with no report and nothing changed: the controller has ended it.
// The downloader has no time-out of its own: a request whose download brings no outcome within
// DownloadGuardMs (scaled by the machine's wait scale; a scale of 0 runs no guard) fails as a failed
// download, and the late outcome is ignored.
#pragma once

#include "Common/Application/ServiceDeclarations.h"
#include "Common/Logging/Loggable.h"
#include "Common/Profile/DefaultProfiles.h"
#include "Common/Profile/PanelInfo.h"
#include "Common/Profile/PreparedFrom.h"
#include "ProfileData/IProfileRestorer.h"
#include "ProfileData/ProfileData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ProfileDataObtainer;
class QTimer;
class TrayMenu;

class ProfileRestorer : public IProfileRestorer, public Korvel::DisplayCalibration::Common::Logging::Loggable {
    Q_OBJECT

public:
    using ILogConfiguration = Korvel::DisplayCalibration::Common::Settings::ILogConfiguration;
    using IBiosTools = Korvel::DisplayCalibration::Common::HardwareInfo::IBiosTools;
    using IDisplayHelper = Korvel::DisplayCalibration::Common::HardwareInfo::IDisplayHelper;
    using IProfileHelper = Korvel::DisplayCalibration::Common::Profile::IProfileHelper;
    using IArchiveDownloader = Korvel::DisplayCalibration::Common::Network::IArchiveDownloader;
    using IProfileArchiver = Korvel::DisplayCalibration::Common::Archive::IProfileArchiver;
    using IDecrypter = Korvel::DisplayCalibration::Common::Security::IDecrypter;
    using PanelInfo = Korvel::DisplayCalibration::Common::Profile::PanelInfo;
    using ProfileDataList = QVector<std::shared_ptr<ProfileData>>;

    // How long a request waits for its download's outcome, as Quillon's operation does.
    static constexpr unsigned DownloadGuardMs = 130000;

    // `profileFileNameFormat` is the resolved file-name template, still holding "{ProfileName}".
    ProfileRestorer(ILogConfiguration* logConfiguration, TrayMenu* trayMenu, IBiosTools* biosTools,
                    IDisplayHelper* displayHelper, IProfileHelper* profileHelper,
                    IArchiveDownloader* archiveDownloader, IProfileArchiver* profileArchiver, IDecrypter* decrypter,
                    const QString& profileFileNameFormat);
    ~ProfileRestorer() override;

    void RestoreProfiles(const QString& url) override;
    void RestoreHdrProfiles(const QString& url) override;

    // Throws InvalidDigitalSignatureException unless `data` ends with a valid archive signature
    // (Security::HasValidArchiveSignature).
    static void VerifySignature(IDecrypter& decrypter, const QByteArray& data);
    // The form of the panel values handed to Tessaly: AES-encrypted UTF-8, Base64.
    static QString EncryptAndEncode(const QString& text);
    // The description a profile file of this panel carries: the panel identity, "_" and the file
    // name's part after its second "_" without ".icm".
    static QString ExpectedDescriptor(const QString& panelId, const QString& fileName);
    // At the program's start, and before a pick or a display change of the running program: puts back
    // the display's defaults that an update killed after its switch to sRGB (here or in Quillon) left
    // recorded, and logs what it found.
    static Korvel::DisplayCalibration::Common::Profile::LeftDefaultProfiles
    PutBackDefaultsOfKilledUpdate(IProfileHelper& profileHelper);
    // After the user's pick applied its profile: a killed update's record of the defaults of before
    // it is superseded and removed (unless an update that runs holds it); logged.
    static void SupersedeDefaultsOfKilledUpdate();
    // While the SDR road's own record of the defaults stands: the defaults in force are the road's.
    bool HoldsDefaultsRecord() const { return m_DefaultsRecord != nullptr; }
    // The last ReportProfileRestorationError was for a read that failed (a ReadFailureException): what
    // the road read is unknown, and the defaults it replaced, if any, are put back.
    bool ReportedReadFailure() const { return m_ReportedReadFailure; }
    // At the start of the program's only instance: removes the working folder and the temporary
    // folder that a restoration or a correction killed before its end left behind.
    static void RemoveFoldersOfKilledRun();

    // While `hold` answers true, a downloaded archive (SDR or HDR10) waits here and no step of its
    // road runs: no switch to sRGB, no installation.
    void HoldArchivesWhile(std::function<bool()> hold) { m_Hold = std::move(hold); }
    void SkipArchivesWhen(std::function<bool()> skip) { m_Skip = std::move(skip); }
    bool HasHeldArchive() const { return m_HeldArchive.has_value(); }
    // Runs the road of the archive that waited, unless the hold still stands.
    void HandleHeldArchive();
    // Called by the controller when its activation of the restored set's default (ActivateProfile)
    // applied nothing, its failure reported: the display's defaults of before the road's switch to
    // sRGB are put back and marked, and the road sets no HDR default after it.
    void PutBackDefaultsOfBefore();

    // `fingerprint` tells what the installed set is; it is taken before each refresh reads the set,
    // so a set installed while the list is read (or before its report is handled) never passes for
    // the one the list holds.
    void FingerprintSetWith(std::function<QStringList()> fingerprint) { m_Fingerprint = std::move(fingerprint); }
    // The fingerprint taken before the last refresh; empty without one.
    const QStringList& GetListFingerprint() const { return m_ListFingerprint; }

    QString WorkingDirectory() const { return m_WorkingDirectory; }
    // The panel information and profile data of the last restoration that reached them.
    const PanelInfo& GetPanelInfo() const { return m_PanelInfo; }
    const ProfileDataList& GetProfileDataList() const { return m_ProfileDataList; }

signals:
    void ReportProfileRestorationError(const QString& message, bool shouldPerformAppExit);
    void ReportProfileRestorationSuccess(QVector<std::shared_ptr<ProfileData>> profilesData,
                                         Korvel::DisplayCalibration::Common::Profile::PanelInfo panelInfo);
    void ReportProfileRestorationSuccessHdr(QVector<std::shared_ptr<ProfileData>> profilesData,
                                            Korvel::DisplayCalibration::Common::Profile::PanelInfo panelInfo);
    void ActivateProfile(int profileIndex);
    void ShowTrayNotification(TrayNotificatioLevel level, QString& message);
    void AskUserToEnableUserProfileList(bool& wasEnabled);
    void MarkProfileIfActive();

public slots:
    void OnArchiveDownloadFinished(QByteArray data);
    void OnArchiveDownloadFailed(QString reason);
    void OnHdrArchiveDownloadFinished(QByteArray data);
    void OnHdrArchiveDownloadFailed(QString reason);

private:
    // Keeps `data` for HandleHeldArchive when the hold stands; true when it does.
    bool HoldArchive(const QByteArray& data, bool hdr10);
    // Steps of a restoration. Those that fail throw the exceptions of ProfileRestorerExceptions.h.
    void VerifySignature(const QByteArray& data);
    // Replaces "ProfileArchive.zip" in the working directory by `data`.
    void SaveArchive(const QByteArray& data);
    // The SDR (HDR10) restoration after the download; false when it reported its own error.
    // OsErrorExceptions leave it after the working directory is removed. `unpacked`: UnpackArchive has
    // run already.
    bool RestoreSdrProfiles(const QByteArray& data, bool unpacked);
    bool RestoreHdr10Profiles(const QByteArray& data);
    // Rebuilds the working directory's REC709 profile with the BT.1886 tone curve from its measurements.
    void RebuildRec709Profile();
    void CorrectTagsForAllProfiles();
    // Puts the generic native HDR profile in place of a native HDR profile under 550 cd/m²; true when done.
    bool ReplaceNativeHdrProfile();
    // Rewrites the descriptions that lack the panel's descriptor; true when any needed it.
    bool CorrectDescriptorTags();
    bool CheckDescriptorTag(const QString& path, const QString& fileName);
    void FixDescriptorTag(const QString& path, const QString& fileName);
    void InstallRestoredProfiles();
    void InstallRestoredHdrProfiles();
    void CopyQualityReports();
    // Removes the working directory with all it holds; false (logged) when something stays.
    bool RemoveWorkingDirectory();
    // Routes the downloader's outcome to one pair of slots, starts the download and its guard.
    void Download(bool hdr10, const QString& url, const char* finishedSlot, const char* failedSlot,
                  const char* otherFinishedSlot, const char* otherFailedSlot);
    // Runs the steps of one road: an OsErrorException leaves it (after the working directory is
    // removed) for the slot to report; any other failure is reported here (false). Success is reported.
    bool RunRestoration(bool hdr10, const std::function<void()>& steps);
    // Puts m_PreviousDefaults back; the road's record stays when they could not all be put back.
    Korvel::DisplayCalibration::Common::Profile::DefaultProfiles::PutBackResult
    PutBackPreviousDefaults(QString& failure);
    // RunRestoration's handling of failures, without the report of success.
    bool RunSteps(const std::function<void()>& steps);
    // What both roads do first: the signed archive saved and checked in the emptied working directory,
    // its panel information read and its required profiles extracted, the profile data refreshed.
    void UnpackArchive(const QByteArray& data, bool hdr10);
    // Empties (removes and creates) the working directory; throws SaveArchiveException.
    void PrepareWorkingDirectory();
    void ExtractFile(const QString& fileName);
    // The archive's "PanelInfo.xml" alone, if it has one.
    void ExtractPanelInfo();
    // 1 when the working directory holds an XML file (the panel information was extracted), else 0.
    int DetermineLoaderKind() const;
    void ExtractProfiles(const QStringList& names);
    // A new loader of the kind DetermineLoaderKind gives fills the panel information.
    void LoadPanelInfo();
    void LoadHdrPanelInfo();
    // The resolved file-name format up to and including its last "_".
    QString ProfileFormatPrefix();
    // Previews are transformed only for the profiles installed: the refresh before the install
    // (whose list only names the files to install and copy reports for) leaves them to the one after.
    enum class Previews { Skip, Refresh };
    void RefreshProfileData(Previews previews = Previews::Refresh);
    void CopyNativeToNativeHdr();
    // Puts the panel's HDR10 profiles that are installed already beside the SDR set, so that they are
    // installed again with it: the controller takes the installed profiles for one set only when
    // they were written together, and the HDR10 road that follows may bring none. Each installed
    // file is digested before it is copied (m_KeptHdr10); copies of an earlier call are replaced.
    void KeepInstalledHdr10Profiles();
    void ActivateDefaultProfile();
    // False when the displays are cloned or the internal one is off (after the tray warning).
    bool CanActivateProfiles();
    // Logs `logged` + " Reason: " + the failure at WARN, puts back the display's defaults of the
    // road's start and reports `emitted` with what is in use now.
    void ReportError(const QString& logged, const QString& emitted, const std::exception& error);
    void ReportError(const QString& logged, const QString& emitted, const char* reason, bool readFailure = false);
    // ReportError of an extraction whose read of the saved archive failed: the report names the read's
    // reason, as the log line does.
    void ReportArchiveReadFailure(const std::exception& error);
    // The guard of the running download ran out: the downloader's late outcome reaches no slot, and
    // the request ends as a failed download.
    void OnDownloadTakesTooLong();
    static QString PreviousInUseText();
    void ShowNotification(TrayNotificatioLevel level, const QString& text);
    void ReportSuccess(bool hdr10);
    QString FileName(const QString& key) const;
    QString WorkingPath(const QString& fileName) const;
    // The native HDR profile's file name (the template with "Native_HDR") and its working path.
    struct NativeHdrPaths {
        QString fileName;
        QString workingPath;
    };
    NativeHdrPaths GetNativeHdrPaths() const;
    QString ArchivePath() const;
    QString ProfileDescription(const QString& path);
    QStringList WorkingProfileFiles() const;
    // The digests of the panel's profiles in the colour directory (file names of the template).
    Korvel::DisplayCalibration::Common::Profile::PreparedFrom ReadInstalledPanelProfiles() const;

    ILogConfiguration* m_LogConfiguration;
    TrayMenu* m_TrayMenu;
    IBiosTools* m_BiosTools;
    IDisplayHelper* m_DisplayHelper;
    IProfileHelper* m_ProfileHelper;
    IArchiveDownloader* m_ArchiveDownloader;
    IProfileArchiver* m_ProfileArchiver;
    IDecrypter* m_Decrypter;
    PanelInfo m_PanelInfo;
    int m_LoaderKind = 0;
    std::unique_ptr<Korvel::DisplayCalibration::Common::Profile::IProfileConfigLoader> m_ConfigLoader;
    ProfileDataList m_ProfileDataList;
    QString m_ProfileFileNameFormat;
    std::shared_ptr<ProfileDataObtainer> m_ProfileDataObtainer;
    QString m_WorkingDirectory;
    // The installed HDR10 profiles copied beside the SDR set, with their digests as read: the
    // installation is refused when one of them changed before it ran.
    Korvel::DisplayCalibration::Common::Profile::PreparedFrom m_KeptHdr10;
    // The panel's installed profiles when the restoration was asked for (read again when the
    // download arrives only if they could not be read then): the installation is refused when
    // another program replaced one of them since, so the download never overwrites a newer set,
    // however long it took or waited for an answer.
    std::optional<Korvel::DisplayCalibration::Common::Profile::PreparedFrom> m_InstalledAtRequest;
    Korvel::DisplayCalibration::Common::Profile::PreparedFrom m_InstalledAtStart;
    std::function<bool()> m_Hold;
    std::function<bool()> m_Skip;
    std::function<QStringList()> m_Fingerprint;
    QStringList m_ListFingerprint;
    // The archive that arrived while the hold stood (the latest one).
    struct HeldArchive {
        QByteArray data;
        bool hdr10 = false;
    };
    std::optional<HeldArchive> m_HeldArchive;
    // The display's defaults when the running road's download arrived.
    Korvel::DisplayCalibration::Common::Profile::DefaultProfiles m_PreviousDefaults;
    // Set when the controller had them put back after its activation applied nothing.
    bool m_DefaultsPutBack = false;
    // The SDR road's own record of the defaults, while it stands.
    Korvel::DisplayCalibration::Common::Profile::DefaultProfilesRecord* m_DefaultsRecord = nullptr;
    bool m_ReportedReadFailure = false;
    // Single shot, running while a download's outcome is awaited; which road's download it guards.
    QTimer* m_DownloadGuard = nullptr;
    bool m_GuardsHdr10 = false;

    QString m_CalibrationStatusText;
    QString m_EnableCalibrationText;
    QString m_ActiveProfileText;
    QString m_GetBrightnessText;
    QString m_SetBrightnessText;
    QString m_ActivateText;
    QString m_TemporaryDirectoryText;
    QString m_SaveText;
    QString m_ExtractText;
    QString m_MissingText;
    QString m_InvalidText;
    QString m_InstallText;
    QString m_RestorationErrorText;
    QString m_UserListText;
};

/*
 * Restores the display's customised ICC profiles from a downloaded, signed archive. A restore
 * request snapshots the installed panel profiles, and Download wires the downloader's two signals
 * to the SDR or HDR10 handlers and arms a single-shot guard timer. The SDR handler may hold the
 * archive or skip it. Otherwise it records the current default profiles, unpacks the archive into
 * the working directory, and runs RestoreSdrProfiles: rebuild, copy, keep HDR10 profiles, install,
 * copy reports, refresh. It then activates the default profile. Any failure goes through
 * ReportError, which puts the recorded defaults back, and the working directory is removed
 * whenever a step throws. m_PanelInfo, m_ProfileDataList, m_KeptHdr10 and m_InstalledAtStart carry
 * state from one step to the next.
 */
#include "ProfileData/ProfileRestorer.h"

#include "Common/Application/CheckedConnection.h"
#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/Archive/IProfileArchiver.h"
#include "Common/Exception/ReadFailureException.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "Common/Network/IArchiveDownloader.h"
#include "Common/Profile/IProfileConfigLoader.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Profile/ProfileConfigLoader.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Common/Profile/ProfileModifier.h"
#include "Common/Profile/RegistryLoader.h"
#include "Common/Settings/ILogConfiguration.h"
#include "Common/Spectrine/Resource.h"
#include "Common/Windows/CommandLine.h"
#include "Gui/Messages.h"
#include "ProfileData/ProfileDataObtainer.h"
#include "ProfileData/ProfileRestorerExceptions.h"
#include "ProfileData/QualityReportPath.h"
#include "WindowsStandIn/Time.h"
#include "WindowsStandIn/Win32.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

using namespace Korvel::DisplayCalibration::Common;
using Exception::OsErrorException;
using Logging::InfoLevel;
using Logging::TraceLevel;
using Logging::WarnLevel;

// Both pauses go to WinSim::Pause: StepPauseMs between restoration steps, ClearingPauseMs after
// the working directory has been cleared and before it is made again.
constexpr DWORD StepPauseMs = 100;
constexpr DWORD ClearingPauseMs = 200;
// A REC709 profile whose stored measurements report this gamma type is left as extracted by
// RebuildRec709Profile.
constexpr int GammaTypeBt1886 = 5;
constexpr double Rec709Gamma = -2.0;  // written as "REC709"

const char* const CreateDirectoryMessage = "Failed to create directory";
const char* const RestorationFailedLogText = "Failed to restore the ICC profiles customized for your display. ";

// QString::toStdString yields UTF-8, so log pieces and exception messages keep non-ASCII paths and
// server texts.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

}  // namespace

// The injected helpers are only stored as pointers and must outlive the restorer. The working
// directory is fixed here, and RemoveFoldersOfKilledRun builds the same path without an instance.
ProfileRestorer::ProfileRestorer(ILogConfiguration* logConfiguration, TrayMenu* trayMenu, IBiosTools* biosTools,
                                 IDisplayHelper* displayHelper, IProfileHelper* profileHelper,
                                 IArchiveDownloader* archiveDownloader, IProfileArchiver* profileArchiver,
                                 IDecrypter* decrypter, const QString& profileFileNameFormat)
    : IProfileRestorer(nullptr),
      Loggable("ProfileRestorer"),
      m_LogConfiguration(logConfiguration),
      m_TrayMenu(trayMenu),
      m_BiosTools(biosTools),
      m_DisplayHelper(displayHelper),
      m_ProfileHelper(profileHelper),
      m_ArchiveDownloader(archiveDownloader),
      m_ProfileArchiver(profileArchiver),
      m_Decrypter(decrypter),
      m_ProfileFileNameFormat(profileFileNameFormat),
      m_WorkingDirectory(ApplicationDataDirectory() + QLatin1Char('/') + DisplayProfilesFolder)
{
    // Translated texts are fetched once, so every later report uses the language in force at
    // construction.
    const Messages::FailureTexts texts = Messages::TranslateFailureTexts();
    m_CalibrationStatusText = texts.calibrationState;
    m_EnableCalibrationText = texts.enableCalibration;
    m_ActiveProfileText = texts.activeProfile;
    m_GetBrightnessText = texts.brightnessRead;
    m_SetBrightnessText = texts.brightnessSet;
    m_ActivateText = texts.activation;
    m_TemporaryDirectoryText = QStringLiteral("Failed to create temporary directory to extract the profiles.");
    m_SaveText = QStringLiteral("Failed to save the profile archive.");
    m_ExtractText = QStringLiteral("Failed to extract the profiles.");
    m_MissingText = QStringLiteral("Profiles are missing from the downloaded archive.<br>%1");
    m_InvalidText = QStringLiteral("Downloaded archive is invalid.");
    m_InstallText = QStringLiteral("Failed to install the profiles.");
    m_RestorationErrorText = texts.restoration;
    m_UserListText = texts.userProfileList;
    // Parented to this, so the timer is deleted with the restorer. Being single-shot, each
    // Download restarts it and each answer stops it.
    m_DownloadGuard = new QTimer(this);
    m_DownloadGuard->setSingleShot(true);
    connect(m_DownloadGuard, &QTimer::timeout, this, &ProfileRestorer::OnDownloadTakesTooLong);
}

ProfileRestorer::~ProfileRestorer() = default;

// The installed profiles are read when the request is made, before any download, so the handler
// compares against that state. When the read throws, the snapshot is cleared and the handler reads
// again when it starts.
void ProfileRestorer::RestoreProfiles(const QString& url)
{
    try {
        m_InstalledAtRequest = ReadInstalledPanelProfiles();
    } catch (const std::exception& error) {
        m_InstalledAtRequest.reset();
        LogPieces(WarnLevel, "The installed profiles cannot be read as the restoration is asked for: ", error.what());
    }
    // The SDR slots are the pair to connect and the HDR10 slots the pair to drop, so only one
    // handler hears the answer.
    Download(false, url, SLOT(OnArchiveDownloadFinished(QByteArray)), SLOT(OnArchiveDownloadFailed(QString)),
             SLOT(OnHdrArchiveDownloadFinished(QByteArray)), SLOT(OnHdrArchiveDownloadFailed(QString)));
}

// No snapshot of installed profiles is taken here; the slot pairs are the SDR call's, swapped.
void ProfileRestorer::RestoreHdrProfiles(const QString& url)
{
    Download(true, url, SLOT(OnHdrArchiveDownloadFinished(QByteArray)), SLOT(OnHdrArchiveDownloadFailed(QString)),
             SLOT(OnArchiveDownloadFinished(QByteArray)), SLOT(OnArchiveDownloadFailed(QString)));
}

void ProfileRestorer::Download(bool hdr10, const QString& url, const char* finishedSlot, const char* failedSlot,
                               const char* otherFinishedSlot, const char* otherFailedSlot)
{
    const char* const finished = SIGNAL(ArchiveDownloadFinished(QByteArray));
    const char* const failed = SIGNAL(ArchiveDownloadFailed(QString));
    // The latest request decides which slots hear the answer; a repeated request connects once.
    for (const char* slot : {otherFinishedSlot, finishedSlot}) {
        disconnect(m_ArchiveDownloader, finished, this, slot);
    }
    for (const char* slot : {otherFailedSlot, failedSlot}) {
        disconnect(m_ArchiveDownloader, failed, this, slot);
    }
    // ConnectChecked with UniqueConnection, after the disconnects above, leaves exactly one
    // connection per signal even when the same kind of request is repeated.
    Application::ConnectChecked(m_ArchiveDownloader, finished, this, finishedSlot, Qt::UniqueConnection);
    Application::ConnectChecked(m_ArchiveDownloader, failed, this, failedSlot, Qt::UniqueConnection);
    // Tells OnDownloadTakesTooLong which failure handler to call if the guard fires.
    m_GuardsHdr10 = hdr10;
    // A scaled wait of zero disables the guard. QTimer::start takes an int, so a longer wait is
    // clamped; for example, 3,000,000,000 ms starts the timer at 2,147,483,647 ms.
    if (const DWORD guard = WinSim::ScaledWait(DownloadGuardMs); guard > 0) {
        m_DownloadGuard->start(int(std::min<DWORD>(guard, std::numeric_limits<int>::max())));
    } else {
        m_DownloadGuard->stop();
    }
    m_ArchiveDownloader->DownloadArchive(QUrl(url));
}

// Every connection from the downloader's two signals to this object is cut first, so an answer
// arriving after the timeout reaches no handler. The failure is then reported through the handler
// of the request that armed the guard.
void ProfileRestorer::OnDownloadTakesTooLong()
{
    disconnect(m_ArchiveDownloader, SIGNAL(ArchiveDownloadFinished(QByteArray)), this, nullptr);
    disconnect(m_ArchiveDownloader, SIGNAL(ArchiveDownloadFailed(QString)), this, nullptr);
    const QString reason =
        QStringLiteral("No answer from the profile server within %1 ms.").arg(WinSim::ScaledWait(DownloadGuardMs));
    if (m_GuardsHdr10) {
        OnHdrArchiveDownloadFailed(reason);
    } else {
        OnArchiveDownloadFailed(reason);
    }
}

// An archive is held only when a hold predicate is set and currently answers true. A second held
// archive replaces the first, so only the latest waits.
bool ProfileRestorer::HoldArchive(const QByteArray& data, bool hdr10)
{
    if (!m_Hold || !m_Hold()) {
        return false;
    }
    LogPieces(InfoLevel, "The downloaded archive waits for the user's answer", hdr10 ? " (HDR10)." : ".");
    m_HeldArchive = HeldArchive{data, hdr10};
    return true;
}

// Does nothing when no archive waits or the hold still applies. The held archive is moved out and
// the optional reset before dispatch, so a handler that holds again stores a fresh one.
void ProfileRestorer::HandleHeldArchive()
{
    if (!m_HeldArchive || (m_Hold && m_Hold())) {
        return;
    }
    const HeldArchive held = std::move(*m_HeldArchive);
    m_HeldArchive.reset();
    LogPieces(InfoLevel, "The archive that waited is restored now.");
    if (held.hdr10) {
        OnHdrArchiveDownloadFinished(held.data);
    } else {
        OnArchiveDownloadFinished(held.data);
    }
}

void ProfileRestorer::OnArchiveDownloadFinished(QByteArray data)
{
    // The guard is stopped before anything else, so a timeout cannot report failure for an answer
    // that did arrive.
    m_DownloadGuard->stop();
    if (HoldArchive(data, false)) {
        return;
    }
    // A set skip predicate that answers true drops the archive without any change or report.
    if (m_Skip && m_Skip()) {
        LogPieces(InfoLevel, "The downloaded archive is not restored: the controller ended the restoration.");
        return;
    }
    const QString& generic = m_RestorationErrorText;
    const QString br = QStringLiteral("<br>");
    // Recorded until the road ends, so that a kill before that does not leave the display on sRGB.
    Profile::DefaultProfilesRecord record(*m_ProfileHelper);
    // m_DefaultsRecord points at this local record only while the handler runs and is restored on
    // every exit, so PutBackPreviousDefaults uses the record only during this road.
    const QScopedValueRollback<Profile::DefaultProfilesRecord*> holdsRecord(m_DefaultsRecord, &record);
    for (const QString& note : record.Notes()) {
        LogPieces(WarnLevel, Utf8(note));
    }
    // However the road ends: its record goes, unless a failure left it standing.
    const auto endRecord = qScopeGuard([this, &record] {
        for (const QString& note : record.End()) {
            LogPieces(WarnLevel, Utf8(note));
        }
    });
    m_PreviousDefaults = record.Previous();
    try {
        // std::exchange consumes the snapshot from RestoreProfiles, so a later request cannot
        // reuse it; without a snapshot the installed profiles are read now.
        m_InstalledAtStart = m_InstalledAtRequest ? *std::exchange(m_InstalledAtRequest, std::nullopt)
                                                  : ReadInstalledPanelProfiles();
        // A default that cannot be read could not be put back: nothing is changed then. The SDR one is
        // always changed; the advanced-colour one only where the panel information says HDR is
        // supported, which is learnt from the archive before the first change.
        m_PreviousDefaults.ThrowIfSdrUnread();
        // When the advanced-colour default cannot be read, the archive is unpacked first to learn
        // whether HDR is supported. `unpacked` then keeps RestoreSdrProfiles from unpacking it a
        // second time.
        const bool unpacked = m_PreviousDefaults.AdvancedColorUnread();
        if (unpacked) {
            // RunSteps has already reported the failure and removed the working directory when it
            // returns false.
            if (!RunSteps([&] { UnpackArchive(data, false); })) {
                return;
            }
            if (m_PanelInfo.IsHdrSupported()) {
                // The unpacked files are removed before the throw, since the road ends there with
                // nothing installed.
                RemoveWorkingDirectory();
                m_PreviousDefaults.ThrowIfAdvancedColorUnread();
            }
        }
        // sRGB is made active before the new profiles are installed, and listeners are told to
        // re-mark the active profile.
        m_ProfileHelper->ActivateSrgbProfile();
        emit MarkProfileIfActive();
        // Each of these ends the road silently: a failed restore was already reported,
        // CanActivateProfiles shows its own notification, and with HDR active no profile is
        // activated.
        if (!RestoreSdrProfiles(data, unpacked) || !CanActivateProfiles() || m_DisplayHelper->IsHdrActive()) {
            return;
        }
        if (!m_ProfileHelper->IsUserProfileListEnabled()) {
            bool wasEnabled = false;
            // wasEnabled stays false unless a receiver of the signal sets it, and declining leaves
            // the installed profiles unactivated.
            emit AskUserToEnableUserProfileList(wasEnabled);
            if (!wasEnabled) {
                return;
            }
            m_ProfileHelper->EnableUserProfileList();
        }
        // A receiver of ActivateProfile may call PutBackDefaultsOfBefore, which sets this flag;
        // the native HDR profile is then not activated over the restored defaults.
        m_DefaultsPutBack = false;
        ActivateDefaultProfile();
        if (m_DefaultsPutBack) {
            return;
        }
        if (m_PanelInfo.IsHdrSupported()) {
            m_ProfileHelper->ActivateProfile(FileName(NativeHdrProfileName), true);
        }
    } catch (const CreateTemporaryDirectoryException& error) {
        ReportError(generic + br + m_TemporaryDirectoryText, generic, error);
    } catch (const SaveArchiveException& error) {
        ReportError(generic + br + m_SaveText, generic, error);
    } catch (const Exception::ReadFailureOf<ExtractProfilesException>& error) {
        // This handler comes before the plain ExtractProfilesException one, so a read failure of
        // the archive gets its own report with the reason shown.
        ReportArchiveReadFailure(error);
    } catch (const ExtractProfilesException& error) {
        ReportError(generic + br + m_ExtractText, generic, error);
    } catch (const MissingProfilesException& error) {
        ReportError(generic + br + m_MissingText.arg(QString::fromUtf8(error.what())), generic, error);
    } catch (const InvalidPanelInfoException& error) {
        ReportError(generic, generic, error);
    } catch (const Profile::InstallProfileException& error) {
        ReportError(generic + br + m_InstallText, generic, error);
    } catch (const Profile::GetColorCalibrationException& error) {
        ReportError(m_CalibrationStatusText, m_CalibrationStatusText, error);
    } catch (const Profile::EnableColorCalibrationException& error) {
        ReportError(m_EnableCalibrationText, m_EnableCalibrationText, error);
    } catch (const Profile::ReadActiveProfileException& error) {
        ReportError(m_ActiveProfileText, m_ActiveProfileText, error);
    } catch (const HardwareInfo::GetBrightnessLevelException& error) {
        ReportError(m_GetBrightnessText, m_GetBrightnessText, error);
    } catch (const HardwareInfo::SetBrightnessLevelException& error) {
        ReportError(m_SetBrightnessText, m_SetBrightnessText, error);
    } catch (const Profile::ActivateProfileException& error) {
        ReportError(m_ActivateText, m_ActivateText, error);
    } catch (const Profile::EnableUserProfileListException& error) {
        ReportError(m_UserListText, m_UserListText, error);
    } catch (const Windows::CommandLineException& error) {
        const QString message = QString::fromUtf8(error.what());
        ReportError(message, message, error);
    } catch (const std::exception& error) {
        // Any other failure (an invalid signature, an unreadable profile ...) is reported, never
        // left to end the program.
        ReportError(generic + br + QString::fromUtf8(error.what()), generic, error);
    } catch (...) {
        ReportError(generic, generic, "Unknown error");
    }
}

// An empty reason from the downloader is replaced before logging. The user message mentions the
// previous profile only when an SDR default is known and non-empty, and no defaults are put back
// because nothing was changed.
void ProfileRestorer::OnArchiveDownloadFailed(QString reason)
{
    m_DownloadGuard->stop();
    if (reason.isEmpty()) {
        reason = QStringLiteral("Unknown server error.");
    }
    LogPieces(WarnLevel, Utf8(QStringLiteral("Failed to restore the ICC profiles customized for your display. Reason: %1")
                                  .arg(reason)));
    // Nothing was changed yet: the SDR default in force, if one is known, stays so.
    QString message = m_RestorationErrorText;
    const std::optional<QString> inUse = Profile::DefaultProfiles::Read(*m_ProfileHelper).Sdr();
    if (inUse && !inUse->isEmpty()) {
        message += QStringLiteral("<br><br>") + PreviousInUseText();
    }
    // Cleared because this failure is not a read failure; ReportError sets the flag the same way
    // for its own reports.
    m_ReportedReadFailure = false;
    emit ReportProfileRestorationError(message, false);
}

Profile::DefaultProfiles::PutBackResult ProfileRestorer::PutBackPreviousDefaults(QString& failure)
{
    // The SDR road's record holds m_PreviousDefaults; what it cannot put back now stays recorded.
    return m_DefaultsRecord != nullptr ? m_DefaultsRecord->PutBack(*m_ProfileHelper, failure)
                                       : m_PreviousDefaults.PutBack(*m_ProfileHelper, failure);
}

// Sets m_DefaultsPutBack, which OnArchiveDownloadFinished checks right after
// ActivateDefaultProfile returns. A put-back failure is only logged, and listeners re-mark the
// active profile either way.
void ProfileRestorer::PutBackDefaultsOfBefore()
{
    m_DefaultsPutBack = true;
    QString failure;
    PutBackPreviousDefaults(failure);
    if (!failure.isEmpty()) {
        LogPieces(WarnLevel, "The previous default profiles could not be put back: ", Utf8(failure));
    } else {
        LogPieces(InfoLevel, "The restored default profile was not applied; the previous default profiles are put back.");
    }
    emit MarkProfileIfActive();
}

// Works without a restorer instance, so logging uses a temporary Loggable. The left record's
// description is logged only when it is non-empty.
Profile::LeftDefaultProfiles ProfileRestorer::PutBackDefaultsOfKilledUpdate(IProfileHelper& profileHelper)
{
    const Profile::LeftDefaultProfiles left = Profile::DefaultProfilesRecord::PutBackLeftRecord(profileHelper);
    if (const QString found = left.Description(); !found.isEmpty()) {
        Logging::Loggable("ProfileRestorer").LogPieces(WarnLevel, Utf8(found));
    }
    return left;
}

void ProfileRestorer::SupersedeDefaultsOfKilledUpdate()
{
    if (const QString done = Profile::DefaultProfilesRecord::SupersedeLeftRecord(); !done.isEmpty()) {
        Logging::Loggable("ProfileRestorer").LogPieces(InfoLevel, Utf8(done));
    }
}

// Builds the same working path as the constructor. Failure to remove either folder is logged,
// never thrown, so cleanup of a killed run cannot stop start-up.
void ProfileRestorer::RemoveFoldersOfKilledRun()
{
    Logging::Loggable log("ProfileRestorer");
    const QString working = ApplicationDataDirectory() + QLatin1Char('/') + DisplayProfilesFolder;
    if (!RemoveFolder(working)) {
        log.LogPieces(WarnLevel, "Failed to remove ", Utf8(working));
    }
    try {
        RemoveTemporaryDirectory();
    } catch (const std::exception& error) {
        log.LogPieces(WarnLevel, "Failed to remove the temporary directory: ", error.what());
    }
}

QString ProfileRestorer::PreviousInUseText()
{
    return tr("The previously active ICC profile remains in use.");
}

// The order matters. The REC709 rebuild needs the obtainer made by the unpack's
// RefreshProfileData. The native HDR copy and the kept HDR10 profiles must be in the working
// directory before installation picks up every .icm there. Quality reports are copied from the
// working directory before it is removed. The last RefreshProfileData rebuilds the list once the
// working files are gone.
bool ProfileRestorer::RestoreSdrProfiles(const QByteArray& data, bool unpacked)
{
    return RunRestoration(false, [&] {
        if (!unpacked) {
            UnpackArchive(data, false);
        }
        RebuildRec709Profile();
        if (m_PanelInfo.IsHdrSupported()) {
            CopyNativeToNativeHdr();
            WinSim::Pause(StepPauseMs);
        }
        CorrectTagsForAllProfiles();
        KeepInstalledHdr10Profiles();
        InstallRestoredProfiles();
        WinSim::Pause(StepPauseMs);
        CopyQualityReports();
        RemoveWorkingDirectory();
        RefreshProfileData();
        WinSim::Pause(StepPauseMs);
    });
}

// Success is reported only after every step ran; a failed run reports through RunSteps instead.
bool ProfileRestorer::RunRestoration(bool hdr10, const std::function<void()>& steps)
{
    if (!RunSteps(steps)) {
        return false;
    }
    ReportSuccess(hdr10);
    return true;
}

// An OsErrorException is rethrown after cleanup so the caller's handlers report it. Any other
// std::exception is reported here with the generic restoration text, and false tells the caller to
// stop.
bool ProfileRestorer::RunSteps(const std::function<void()>& steps)
{
    try {
        steps();
    } catch (const OsErrorException&) {
        RemoveWorkingDirectory();
        throw;
    } catch (const std::exception& error) {
        RemoveWorkingDirectory();
        ReportError(QString::fromUtf8(RestorationFailedLogText), m_RestorationErrorText, error);
        return false;
    }
    return true;
}

// A fresh working directory comes first, and the signature is checked before the archive is
// written to disk. Panel information is extracted and loaded before the profiles, because the
// required profile names come from it; each name is formed through the file name format.
void ProfileRestorer::UnpackArchive(const QByteArray& data, bool hdr10)
{
    PrepareWorkingDirectory();
    VerifySignature(data);
    SaveArchive(data);
    WinSim::Pause(StepPauseMs);
    if (hdr10) {
        ExtractFile(PanelInfoHdrFileName);
    } else {
        ExtractPanelInfo();
    }
    WinSim::Pause(StepPauseMs);
    hdr10 ? LoadHdrPanelInfo() : LoadPanelInfo();
    const QString prefix = ProfileFormatPrefix();
    QStringList names;
    for (const QString& name :
         hdr10 ? m_PanelInfo.GetRequiredProfilesHdr10() : m_PanelInfo.GetRequiredProfiles()) {
        names << FileName(name);
    }
    ExtractProfiles(names);
    // The format prefix is taken before extraction but stored only after the profiles were
    // extracted.
    m_PanelInfo.SetProfileFormat(prefix);
    WinSim::Pause(StepPauseMs);
    // Preview images are skipped here because these profile files are not yet installed.
    RefreshProfileData(Previews::Skip);
}

void ProfileRestorer::ReportSuccess(bool hdr10)
{
    if (hdr10) {
        emit ReportProfileRestorationSuccessHdr(m_ProfileDataList, m_PanelInfo);
        ShowNotification(TrayNotificationInformation,
                         tr("Customized HDR ICC profiles for your display are restored successfully."));
    } else {
        emit ReportProfileRestorationSuccess(m_ProfileDataList, m_PanelInfo);
        ShowNotification(TrayNotificationInformation,
                         tr("Customized ICC profiles for your display are restored successfully."));
    }
}

// The flag passed on tells whether the failure is a ReadFailureException, which ReportError stores
// in m_ReportedReadFailure.
void ProfileRestorer::ReportError(const QString& logged, const QString& emitted, const std::exception& error)
{
    ReportError(logged, emitted, error.what(),
                dynamic_cast<const Exception::ReadFailureException*>(&error) != nullptr);
}

// Before the signal, the recorded defaults are put back. The result decides what is appended: the
// previous-profile note for PreviousInUse and AdvancedColorFailed, a could-not-apply note for
// Failed, and nothing for NoSdrProfile. The two failure results are also logged.
void ProfileRestorer::ReportError(const QString& logged, const QString& emitted, const char* reason, bool readFailure)
{
    LogPieces(WarnLevel, Utf8(logged), " Reason: ", reason != nullptr ? reason : "");
    QString message = emitted;
    QString failure;
    switch (PutBackPreviousDefaults(failure)) {
    case Profile::DefaultProfiles::PutBackResult::PreviousInUse:
        message += QStringLiteral("<br><br>") + PreviousInUseText();
        break;
    case Profile::DefaultProfiles::PutBackResult::NoSdrProfile:
        break;
    case Profile::DefaultProfiles::PutBackResult::AdvancedColorFailed:
        LogPieces(WarnLevel, "The previous advanced-colour default profile could not be put back: ", Utf8(failure));
        message += QStringLiteral("<br><br>") + PreviousInUseText();
        break;
    case Profile::DefaultProfiles::PutBackResult::Failed:
        LogPieces(WarnLevel, "The previous default profiles could not be put back: ", Utf8(failure));
        message += QStringLiteral("<br><br>") + tr("The previously active ICC profile could not be applied again.");
        break;
    }
    m_ReportedReadFailure = readFailure;
    emit ReportProfileRestorationError(message, false);
}

// The reason appears in the emitted text only; the logged text gets it separately through
// ReportError's "Reason:" piece.
void ProfileRestorer::ReportArchiveReadFailure(const std::exception& error)
{
    const QString text = m_RestorationErrorText + QStringLiteral("<br>") + m_ExtractText;
    ReportError(text, text + QStringLiteral("<br>Reason: ") + QString::fromUtf8(error.what()), error);
}

void ProfileRestorer::ShowNotification(TrayNotificatioLevel level, const QString& text)
{
    QString message = text;
    emit ShowTrayNotification(level, message);
}

// Clone mode is checked before the internal display's presence. Each refusal shows a warning
// notification and returns false.
bool ProfileRestorer::CanActivateProfiles()
{
    if (m_DisplayHelper->IsDuplicateTopology()) {
        ShowNotification(TrayNotificationWarning, Messages::CloneModeText());
        return false;
    }
    if (!m_DisplayHelper->IsInternalDisplayInTopology()) {
        ShowNotification(TrayNotificationWarning, Messages::InternalDisplayOffText());
        return false;
    }
    return true;
}

// Index of the first entry named DefaultProfileName, or -1 when none has that name; the receiver
// of ActivateProfile handles both.
void ProfileRestorer::ActivateDefaultProfile()
{
    int index = -1;
    for (int i = 0; i < m_ProfileDataList.size(); ++i) {
        if (m_ProfileDataList[i]->GetName() == DefaultProfileName) {
            index = i;
            break;
        }
    }
    emit ActivateProfile(index);
}

// A working directory that exists but cannot be removed aborts with SaveArchiveException, so no
// stale file can mix with the new archive.
void ProfileRestorer::PrepareWorkingDirectory()
{
    // Nothing of an earlier download may stay beside the new one.
    if (EntryAt(m_WorkingDirectory) != EntryKind::None && !RemoveWorkingDirectory()) {
        throw SaveArchiveException("Failed to empty directory " + Utf8(m_WorkingDirectory));
    }
    WinSim::Pause(ClearingPauseMs);
    if (!MakeFolder(m_WorkingDirectory)) {
        throw SaveArchiveException(CreateDirectoryMessage);
    }
}

void ProfileRestorer::VerifySignature(const QByteArray& data)
{
    VerifySignature(*m_Decrypter, data);
}

// The file is truncated on open. A short write, a device error or a failed flush removes the
// partial file before throwing. Errors raised by close are checked as well, and they also remove
// the file.
void ProfileRestorer::SaveArchive(const QByteArray& data)
{
    QFile file(ArchivePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw SaveArchiveException(Utf8(file.errorString()));
    }
    const qint64 written = file.write(data);
    if (written != data.size() || file.error() != QFileDevice::NoError || !file.flush()) {
        const std::string message = Utf8(file.errorString());
        file.close();
        RemoveFile(file.fileName());
        throw SaveArchiveException(message);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        RemoveFile(file.fileName());
        throw SaveArchiveException(Utf8(file.errorString()));
    }
}

// Any std::exception from the archiver is rethrown as ExtractProfilesException, so the handler's
// extract branch reports it.
void ProfileRestorer::ExtractFile(const QString& fileName)
{
    try {
        m_ProfileArchiver->DecompressFile(ArchivePath(), m_WorkingDirectory, fileName);
    } catch (const std::exception& error) {
        Exception::ThrowAs<ExtractProfilesException>(error);
    }
}

void ProfileRestorer::ExtractPanelInfo()
{
    ExtractFile(PanelInfoFileName);
}

// Returns 1 when the working directory holds any entry matching *.xml, else 0. LoadPanelInfo hands
// this value to the loader factory.
int ProfileRestorer::DetermineLoaderKind() const
{
    return QDir(m_WorkingDirectory).entryList({QStringLiteral("*.xml")}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty()
               ? 0
               : 1;
}

void ProfileRestorer::ExtractProfiles(const QStringList& names)
{
    try {
        m_ProfileArchiver->DecompressProfiles(ArchivePath(), m_WorkingDirectory, names);
    } catch (const std::exception& error) {
        Exception::ThrowAs<ExtractProfilesException>(error);
    }
}

// The kind is decided after panel information is extracted. A null loader or a failed load throws
// InvalidPanelInfoException with the invalid-archive text.
void ProfileRestorer::LoadPanelInfo()
{
    m_LoaderKind = DetermineLoaderKind();
    // The loader of before goes once its successor is made.
    m_ConfigLoader = Profile::ProfileConfigLoaderFactory().Create(m_LogConfiguration, m_LoaderKind,
                                                                  WorkingPath(PanelInfoFileName));
    if (!m_ConfigLoader || !m_ConfigLoader->Load(m_PanelInfo)) {
        throw InvalidPanelInfoException(Utf8(m_InvalidText));
    }
}

// Keeps the text up to and including the last underscore of what Refresh(false) returns; for
// example, "ABC_v2" gives "ABC_", and text without an underscore gives an empty prefix.
QString ProfileRestorer::ProfileFormatPrefix()
{
    const QString format = m_LogConfiguration->Refresh(false);
    const qsizetype last = format.lastIndexOf(QLatin1Char('_'));
    return last < 0 ? QString() : format.left(last + 1);
}

// Only after BuildProfileDataList and RefreshBrightnessLevels return is the new obtainer stored.
// If either throws, the previous obtainer and list remain in place.
void ProfileRestorer::RefreshProfileData(Previews previews)
{
    m_ListFingerprint = m_Fingerprint ? m_Fingerprint() : QStringList();
    auto obtainer = std::make_shared<ProfileDataObtainer>(m_LogConfiguration, m_BiosTools, m_TrayMenu,
                                                          m_ProfileHelper, m_PanelInfo, m_ProfileFileNameFormat);
    // An unknown name ends the list early; the brightness read below then fails on it.
    obtainer->BuildProfileDataList();
    obtainer->RefreshBrightnessLevels();
    if (previews == Previews::Refresh) {
        obtainer->RefreshPreviewImages();
    }
    m_ProfileDataObtainer = obtainer;
    m_ProfileDataList = obtainer->GetProfileDataList();
}

// The lookup uses both extension cases, and the first match in name order is rebuilt. A missing
// measurement, a BT1886 gamma type, or a white point or luminance that is not positive leaves the
// profile unchanged; the negated test also rejects NaN. None of these stops the restoration.
void ProfileRestorer::RebuildRec709Profile()
{
    const QStringList matches =
        QDir(m_WorkingDirectory)
            .entryList({QStringLiteral("*_REC709.icm"), QStringLiteral("*_REC709.ICM")}, QDir::Files, QDir::Name);
    if (matches.isEmpty()) {
        return;
    }
    const QString path = WorkingPath(matches.first());
    Profile::ProfileModifier modifier;
    int gammaType = -1;
    if (!modifier.ReadMeasurementsFromProfile(path, &gammaType)) {
        LogPieces(WarnLevel, "No measurements in ", Utf8(path), "; the profile is kept as it is.");
        return;
    }
    if (gammaType == GammaTypeBt1886) {
        return;
    }
    const Spectrine::UniString enginePath(KVUniStringCreateFromUtf8(path.toUtf8().constData()));
    const ProfileData::Chromaticity white = m_ProfileDataObtainer->FetchWhitePoint(enginePath.Get());
    const double luminance = m_ProfileDataObtainer->FetchLuminance(enginePath.Get());
    if (!(white.first > 0.0 && white.second > 0.0 && luminance > 0.0)) {
        LogPieces(WarnLevel, "No white point or luminance in ", Utf8(path), "; the profile is kept as it is.");
        return;
    }
    const double whitePoint[2] = {white.first, white.second};
    if (!modifier.BuildAndSaveProfile(path, whitePoint, luminance, Rec709Gamma)) {
        LogPieces(WarnLevel, "Failed to rebuild ", Utf8(path), "; the profile is kept as it is.");
    }
}

// The target is removed first because QFile::copy does not overwrite an existing file. A failed
// copy is logged and the restoration goes on.
void ProfileRestorer::CopyNativeToNativeHdr()
{
    const QString source = WorkingPath(FileName(NativeProfileName));
    const QString target = GetNativeHdrPaths().workingPath;
    RemoveFile(target);
    if (!QFile::copy(source, target)) {
        LogPieces(WarnLevel, "Failed to copy ", Utf8(source), " to ", Utf8(target));
    }
}

// Copies left by an earlier call are deleted and forgotten first. The pattern is the format's
// prefix, then any text containing HDR10, then the format's suffix, anchored at both ends; for
// example, prefix "Panel_" and suffix ".icm" match "Panel_HDR10_A.icm". A profile the archive
// already supplies is not kept, and the digest is taken before copying so a later change can be
// detected.
void ProfileRestorer::KeepInstalledHdr10Profiles()
{
    for (auto it = m_KeptHdr10.cbegin(); it != m_KeptHdr10.cend(); ++it) {
        RemoveFile(WorkingPath(it.key()));
    }
    m_KeptHdr10.clear();
    const qsizetype placeholder = m_ProfileFileNameFormat.indexOf(ProfileNamePlaceholder);
    if (placeholder < 0) {
        return;
    }
    const QRegularExpression hdr10File(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(m_ProfileFileNameFormat.left(placeholder)) +
                                            ".*HDR10.*" +
                                            QRegularExpression::escape(m_ProfileFileNameFormat.mid(
                                                placeholder + ProfileNamePlaceholder.size()))));
    const QDir colorDirectory(m_ProfileHelper->ColorDirectory());
    for (const QString& name : colorDirectory.entryList({QStringLiteral("*.icm")}, QDir::Files, QDir::Name)) {
        if (!hdr10File.match(name).hasMatch() || QFileInfo::exists(WorkingPath(name))) {
            continue;
        }
        const QByteArray digest = Profile::InstalledFileDigest(colorDirectory.path(), name);
        if (!QFile::copy(colorDirectory.filePath(name), WorkingPath(name))) {
            LogPieces(WarnLevel, "Failed to copy the installed HDR10 profile ", Utf8(name),
                      " to the working directory");
            continue;
        }
        m_KeptHdr10.insert(name, digest);
    }
}

// Collects colour-directory files that start with the format's prefix and end with its suffix,
// with at least one character between them. A format without the placeholder yields an empty
// result.
Profile::PreparedFrom ProfileRestorer::ReadInstalledPanelProfiles() const
{
    const qsizetype placeholder = m_ProfileFileNameFormat.indexOf(ProfileNamePlaceholder);
    if (placeholder < 0) {
        return {};
    }
    const QString prefix = m_ProfileFileNameFormat.left(placeholder);
    const QString suffix = m_ProfileFileNameFormat.mid(placeholder + ProfileNamePlaceholder.size());
    QStringList names;
    for (const QString& name : QDir(m_ProfileHelper->ColorDirectory()).entryList(QDir::Files, QDir::Name)) {
        if (name.startsWith(prefix) && name.endsWith(suffix) && name.size() > prefix.size() + suffix.size()) {
            names << name;
        }
    }
    return Profile::ReadPreparedFrom(m_ProfileHelper->ColorDirectory(), names);
}

QStringList ProfileRestorer::WorkingProfileFiles() const
{
    return QDir(m_WorkingDirectory).entryList({QStringLiteral("*.icm")}, QDir::Files, QDir::Name);
}

void ProfileRestorer::InstallRestoredProfiles()
{
    const QStringList files = WorkingProfileFiles();
    QStringList missing;
    for (const auto& data : m_ProfileDataList) {
        // Every listed profile must have its file in the working directory, except names
        // containing HDR10; all missing names are reported together in one exception.
        if (!files.contains(data->GetFileName()) && !data->GetName().contains(QLatin1String("HDR10"))) {
            missing << data->GetName();
        }
    }
    if (!missing.isEmpty()) {
        throw MissingProfilesException(
            Utf8(tr("Downloaded archive is missing the following profiles: ") + missing.join(QStringLiteral(", "))));
    }
    try {
        for (int attempt = 1;; ++attempt) {
            QStringList paths;
            // Files absent when the road started must still be absent; the kept HDR10 profiles as copied.
            Profile::PreparedFrom preparedFrom = m_InstalledAtStart;
            for (const QString& file : WorkingProfileFiles()) {
                m_ProfileHelper->DisassociateProfile(file);
                paths << QFileInfo(WorkingPath(file)).absoluteFilePath();
                // A file not installed when the road started is recorded with an empty digest.
                if (!preparedFrom.contains(file)) {
                    preparedFrom.insert(file, QByteArray());
                }
            }
            for (auto it = m_KeptHdr10.cbegin(); it != m_KeptHdr10.cend(); ++it) {
                preparedFrom.insert(it.key(), it.value());
            }
            try {
                // Each panel information value is encrypted to Base64 before installation, with
                // HDR support written as "1" or "0".
                m_ProfileHelper->InstallProfilesWithPanelInfo(
                    paths, EncryptAndEncode(m_PanelInfo.IsHdrSupported() ? QStringLiteral("1") : QStringLiteral("0")),
                    EncryptAndEncode(m_PanelInfo.GetDefaultProfileColorSpace()),
                    EncryptAndEncode(m_PanelInfo.GetDefaultProfileGamma()),
                    EncryptAndEncode(m_PanelInfo.GetRequiredProfiles().join(QLatin1Char(','))),
                    EncryptAndEncode(m_PanelInfo.GetProfileFormat()), preparedFrom);
                return;
            } catch (const OsErrorException&) {
                // Another program replaced a kept HDR10 profile after it was copied: copied again, once.
                if (attempt > 1 || Profile::ChangedSince(m_ProfileHelper->ColorDirectory(), m_KeptHdr10).isEmpty()) {
                    throw;
                }
                LogPieces(WarnLevel, "The installed HDR10 profiles changed since they were copied; they are copied again.");
                KeepInstalledHdr10Profiles();
            }
        }
    } catch (...) {
        // Every failure of the installation is reported; none may pass for success.
        RemoveWorkingDirectory();
        throw;
    }
}

// Quality reports are copied only for non-DICOM files whose report exists in the working directory
// and is not yet beside the installed profile, so an existing report is never overwritten. A
// failed copy is only logged.
void ProfileRestorer::CopyQualityReports()
{
    for (const auto& data : m_ProfileDataObtainer->GetProfileDataList()) {
        if (data->GetFileName().contains(QLatin1String("DICOM"))) {
            continue;
        }
        const QString source = QualityReportPath(WorkingPath(data->GetFileName()));
        const QString target = QualityReportPath(data->GetFullPath());
        if (source.isEmpty() || target.isEmpty() || !QFileInfo::exists(source) || QFileInfo::exists(target)) {
            continue;
        }
        if (!QFile::copy(source, target)) {
            LogPieces(WarnLevel, "Failed to copy the quality report ", Utf8(source), " to ", Utf8(target));
        }
    }
}

// Returns false after logging the platform error when removal fails. PrepareWorkingDirectory
// relies on that result to refuse a directory it cannot empty.
bool ProfileRestorer::RemoveWorkingDirectory()
{
    // A link on the way becomes a folder first: only the machine's own folder goes.
    ReplaceSymbolicLinks(m_WorkingDirectory);
    if (!RemoveEntry(m_WorkingDirectory)) {
        LogPieces(WarnLevel, "Failed to remove ", Utf8(m_WorkingDirectory), ": ", PlatformError(GetLastError()).message());
        return false;
    }
    return true;
}

QString ProfileRestorer::EncryptAndEncode(const QString& text)
{
    return RegistryLoader::EncryptToBase64(text);
}

QString ProfileRestorer::FileName(const QString& key) const
{
    // The format is copied because QString::replace changes its object in place, and every
    // occurrence of the placeholder is replaced.
    return QString(m_ProfileFileNameFormat).replace(ProfileNamePlaceholder, key);
}

QString ProfileRestorer::WorkingPath(const QString& fileName) const
{
    return m_WorkingDirectory + QLatin1Char('/') + fileName;
}

// Gives the native HDR profile's file name and its path inside the working directory, built
// through the same format.
ProfileRestorer::NativeHdrPaths ProfileRestorer::GetNativeHdrPaths() const
{
    const QString fileName = FileName(NativeHdrProfileName);
    return {fileName, WorkingPath(fileName)};
}

QString ProfileRestorer::ArchivePath() const
{
    return WorkingPath(ProfileArchiveFileName);
}

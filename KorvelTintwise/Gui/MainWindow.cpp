// MainWindow: construction, destruction, start-up inside the event loop and the panel information.
#include "Gui/MainWindow.h"

#include "Common/Application/CheckedConnection.h"
#include "Common/Application/Constants.h"
#include "Common/Application/OobeCompletedDetection.h"
#include "Common/Exception/ReadFailureException.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Common/Profile/ProfileModifier.h"
#include "Common/Profile/RegistryLoader.h"
#include "Common/Settings/IConfiguration.h"
#include "Common/Settings/ILogConfiguration.h"
#include "Common/Windows/RegistryParser.h"
#include "WindowsStandIn/Messages.h"
#include "Gui/FreedMemory.h"
#include "Gui/Messages.h"
#include "Gui/PreferencesDialog.h"
#include "Gui/TrayMenu.h"
#include "ProfileData/ProfileDataObtainer.h"
#include "ProfileData/ProfileRestorer.h"

#include <QCoreApplication>

namespace Common = Korvel::DisplayCalibration::Common;
using Common::Application::ConnectChecked;
using namespace Common::Logging;
using Messages::ActiveProfileText;
using Messages::CalibrationStateText;
using Messages::EnableCalibrationText;
using Messages::UserProfileListText;

namespace {

// The measurement value of profiles already updated (the BT.1886 tone curve).
constexpr int UpdatedMeasurementValue = 5;

// "RequiredProfiles" as stored: quotes and blanks removed, split at "," with empty parts kept.
QStringList SplitProfileList(QString text)
{
    // Removes every double quote and every space, even inside names, then splits at commas and
    // keeps empty parts: the stored text "A.icm", "B.icm",, becomes A.icm,B.icm,, and splits into
    // A.icm, B.icm and two empty strings, which SupportedProfileFiles receives as they are.
    text.remove('"');
    text.remove(' ');
    return text.split(',', Qt::KeepEmptyParts);
}

}  // namespace

// Stores the injected helpers and reads state that needs no answer from the user; registryLoader
// and profileModifier are the two helpers created here instead of passed in.
MainWindow::MainWindow(IConfiguration* configuration, ILogConfiguration* logConfiguration, IBiosTools* biosTools,
                       IDisplayHelper* displayHelper, IProfileHelper* profileHelper,
                       IArchiveDownloader* archiveDownloader, IProfileArchiver* profileArchiver,
                       ITrayNotifierFactory* trayNotifierFactory, IDecrypter* decrypter,
                       IStartupHelper* startupHelper, MultipleInstancesGuard* guard, const QVersionNumber& version,
                       QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), Loggable("MainWindow"),
      registryLoader(std::make_shared<RegistryLoader>()), configuration(configuration),
      logConfiguration(logConfiguration), biosTools(biosTools), displayHelper(displayHelper),
      profileHelper(profileHelper), startupHelper(startupHelper), instanceGuard(guard),
      archiveDownloader(archiveDownloader), profileArchiver(profileArchiver), decrypter(decrypter),
      profileModifier(std::make_shared<ProfileModifier>()), trayNotifierFactory(trayNotifierFactory),
      productVersion(version)
{
    // Read once here; SetLastAppliedProfileIndex uses this value to choose which stored index to
    // update.
    ddsMode = displayHelper->GetDdsMode();
    trayMenu = new TrayMenu(trayNotifierFactory, this);
    colorDirectory = QDir(profileHelper->ColorDirectory());
    archiveUrl = CreateArchiveUrl();
    programArguments = QCoreApplication::arguments();
    oobeDetection = new OobeCompletedDetection();
    // A parent frees it should the constructor throw below; the destructor deletes it first.
    oobeDetection->setParent(this);
    // Starts true; OnEventLoopStarted sets it false when profiles are missing and the user is not
    // asked to restore them.
    requiredProfilesAvailable = true;
    // A 10 by 10 window at (-110, -110) ends at (-100, -100), so none of it is visible on a
    // desktop starting at (0, 0); winId below still gets a native window for power notifications.
    setGeometry(-110, -110, 10, 10);

    // Kept for IsAtLeast24H2, which FinishStartup uses to decide how advanced colour is treated.
    windowsDisplayVersion = Common::Windows::WindowsVersion().DisplayVersion();
    LogPieces(InfoLevel, "Windows Display Version: ", windowsDisplayVersion.number, windowsDisplayVersion.letter,
              windowsDisplayVersion.release);

    // Only the read failure is caught here; anything EnableUserProfileList throws leaves the
    // constructor, and the window is not built.
    try {
        if (!profileHelper->IsUserProfileListEnabled()) {
            profileHelper->EnableUserProfileList();
        }
    } catch (const Common::Profile::ReadUserProfileListException& error) {
        // Unknown, so left as it is; a profile activation reads it again and reports the failure.
        LogPieces(ErrorLevel, "MainWindow", "Reason: ", error.what());
    }

    // A negative index means no profile was chosen in that mode; both modes are read and logged
    // whatever the current ddsMode is.
    lastAppliedIndexIntegrated = configuration->LastAppliedProfileIndex(Common::HardwareInfo::DdsModeIntegrated);
    if (lastAppliedIndexIntegrated < 0) {
        LogText(WarnLevel, "Korvel profile not selected in Integrated DDS mode.");
    } else {
        LogPieces(InfoLevel, "Profile with index ", lastAppliedIndexIntegrated, " active in Integrated DDS mode.");
    }
    lastAppliedIndexDiscrete = configuration->LastAppliedProfileIndex(Common::HardwareInfo::DdsModeDiscrete);
    if (lastAppliedIndexDiscrete < 0) {
        LogText(WarnLevel, "Korvel profile not selected in Discrete DDS mode.");
    } else {
        LogPieces(InfoLevel, "Profile with index ", lastAppliedIndexDiscrete, " active in Discrete DDS mode.");
    }

    ResetUpdateCheckerState();

    // winId creates the native window if there is none yet. The returned handle is what the
    // destructor unregisters. A null handle throws a QString, not a std::exception, so a catch of
    // std::exception does not stop it.
    powerNotification = RegisterPowerSettingNotification(reinterpret_cast<HANDLE>(winId()),
                                                         &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (powerNotification == nullptr) {
        throw QString(tr("Failure to register for power settings notification."));
    }
}

// Nothing may leave the destructor: it also runs while an exception of start-up unwinds.
MainWindow::~MainWindow()
{
    // A failed unregistration is only logged with the Windows error code, so the destructor never
    // throws.
    if (powerNotification != nullptr && !UnregisterPowerSettingNotification(powerNotification)) {
        LogPieces(ErrorLevel, "MainWindow", "Failure to unregister from power settings notification. Error code: ",
                  GetLastError());
    }
    // Deleting a child QObject removes it from its parent's child list, so the QMainWindow
    // destructor does not free oobeDetection a second time.
    delete oobeDetection;
    oobeDetection = nullptr;
    delete trayMenu;
    trayMenu = nullptr;
    delete profileRestorer;
    profileRestorer = nullptr;
}

bool MainWindow::IsAtLeast24H2() const
{
    return Common::HardwareInfo::DisplayHelper::IsAtLeast24H2(windowsDisplayVersion);
}

bool MainWindow::HasArgument(const QString& option) const
{
    // Matches whole arguments exactly and case-sensitively, so a switch in another case or with an
    // attached value does not match; the list also holds the program path as its first entry.
    return programArguments.contains(option, Qt::CaseSensitive);
}

// Discrete updates its own field and stored index. Any other ddsMode value changes
// lastAppliedIndexIntegrated but is stored under that ddsMode value itself.
void MainWindow::SetLastAppliedProfileIndex(int index)
{
    if (ddsMode == Common::HardwareInfo::DdsModeDiscrete) {
        lastAppliedIndexDiscrete = index;
        configuration->SetLastAppliedProfileIndex(Common::HardwareInfo::DdsModeDiscrete, index);
    } else {
        lastAppliedIndexIntegrated = index;
        configuration->SetLastAppliedProfileIndex(ddsMode, index);
    }
}

bool MainWindow::Initialize()
{
    // Update checks and the display device registration run here only once OOBE is complete; the
    // OobeCompleted signal is connected to OnOobeCompleted at the end of this method.
    if (oobeDetection->IsCompleted()) {
        LogText(InfoLevel, "CheckForUpdates on initialization (only if OOBE is completed)");
        CheckForUpdatesOnInitialization();
        RegisterDisplayDeviceId();
    }
    const QString applicationName = QCoreApplication::applicationName();
    // A missing tray menu ends the loop with exit code 1 before any dialog is built.
    if (trayMenu == nullptr) {
        LogPieces(ErrorLevel, "MainWindow", "Tray menu could not be initialized.");
        ShowErrorMessage(tr("Tray menu could not be initialized.<br> %1 will shutdown.").arg(applicationName), false);
        ExitEventLoop(1);
        return false;
    }
    // The dialog is given this window's profileData by address, so it reads the list as it
    // currently stands.
    preferencesDialog = new PreferencesDialog(trayMenu, productVersion, startupHelper, displayHelper, configuration,
                                              &profileData, lidClosed, this);
    if (preferencesDialog == nullptr) {
        LogPieces(ErrorLevel, "MainWindow", "Preferences window could not be initialized.");
        ShowErrorMessage(tr("Preferences window could not be initialized.<br> %1 will shutdown.").arg(applicationName),
                         false);
        trayMenu->HideTrayIcon();
        ExitEventLoop(1);
        return false;
    }
    preferencesDialog->setWindowTitle(windowTitle());
    // Without the WithGuiSwitch argument the dialog stays hidden here.
    if (HasArgument(Common::WithGuiSwitch)) {
        preferencesDialog->setVisible(true);
    }
    // OnProfileSelected and HideWarningSigns both listen to ProfileChangeTriggered; Qt calls slots
    // in the order they were connected, so the selection is handled before the warning signs are
    // hidden.
    ConnectChecked(trayMenu, SIGNAL(ProfileChangeTriggered(int)), this, SLOT(OnProfileSelected(int)));
    ConnectChecked(trayMenu, SIGNAL(PreferencesActionTriggered()), this, SLOT(OnPreferencesActionTriggered()));
    ConnectChecked(trayMenu, SIGNAL(ProfileChangeTriggered(int)), preferencesDialog, SLOT(HideWarningSigns()));
    ConnectPreferencesDialog();
    ConnectChecked(oobeDetection, SIGNAL(OobeCompleted()), this, SLOT(OnOobeCompleted()));
    // Holds what ReadPanelInfo returns: 3 for a complete read, 2 for a failed one, or any other
    // value that CheckValues gave.
    panelInfoState = ReadPanelInfo();
    return true;
}

int MainWindow::ReadPanelInfo()
{
    LogText(TraceLevel, "Reading panel info...");
    Common::Windows::RegistryParser parser;
    const QString& group = Common::PanelInfoGroup;
    // ProfileFormat and the HDR10 values are not part of this check; they are tested while reading
    // below.
    const int state = parser.CheckValues(group, {Common::DefaultProfileColorSpaceValue, Common::DefaultProfileGammaValue,
                                                 Common::HdrSupportedValue, Common::RequiredProfilesValue});
    // Any other state is passed through without reading, and panelInfo keeps what it held before.
    if (state != 3) {
        return state;
    }
    // Each value is read even after an earlier one failed, so panelInfo gets every readable value
    // while read records that something failed.
    bool read = true;
    QString text;
    if (parser.ReadString(group, Common::DefaultProfileColorSpaceValue, text)) {
        panelInfo.SetDefaultProfileColorSpace(text);
    } else {
        read = false;
    }
    if (parser.ReadString(group, Common::DefaultProfileGammaValue, text)) {
        panelInfo.SetDefaultProfileGamma(text);
    } else {
        read = false;
    }
    int number = 0;
    if (parser.ReadInt(group, Common::HdrSupportedValue, number)) {
        // Any nonzero value marks HDR as supported, but only 0 and 1 count as read: a stored 2
        // marks HDR supported and still makes the result 2.
        panelInfo.SetHdrSupported(number != 0);
        read = read && (number == 0 || number == 1);
    } else {
        read = false;
    }
    if (parser.ReadString(group, Common::RequiredProfilesValue, text)) {
        panelInfo.SetRequiredProfiles(logConfiguration->SupportedProfileFiles(SplitProfileList(text)));
    } else {
        read = false;
    }
    // ProfileFormat was not in CheckValues above, so a panel without it passes the check yet gives
    // 2 here.
    if (parser.ReadString(group, Common::ProfileFormatValue, text)) {
        panelInfo.SetProfileFormat(text);
    } else {
        read = false;
    }
    // Validity is judged on the values set so far; the optional HDR10 values below are not part of
    // it.
    read = read && panelInfo.IsValid();
    // HDR10 is optional: without the value, read stays as it is. With it, the value must be 0 or
    // 1, and only 1 requires the HDR10 profile list, whose profiles must also be known.
    if (parser.HasValue(group, Common::Hdr10SupportedValue)) {
        if (parser.ReadInt(group, Common::Hdr10SupportedValue, number)) {
            panelInfo.SetHdr10Supported(number != 0);
            read = read && (number == 0 || number == 1);
            if (number == 1) {
                if (parser.ReadString(group, Common::RequiredProfilesHdr10Value, text)) {
                    panelInfo.SetRequiredProfilesHdr10(logConfiguration->SupportedProfileFiles(SplitProfileList(text)));
                } else {
                    read = false;
                }
                read = read && panelInfo.AreHdr10ProfilesKnown();
                LogPieces(InfoLevel, " *** DEBUG supportedHdr10Profiles: ",
                          panelInfo.GetRequiredProfilesHdr10().join(',').toStdString());
            }
        } else {
            read = false;
        }
    }
    LogPieces(InfoLevel, "Read panel info ", read ? "successfully" : "failure");
    // Returns 3 only when every read succeeded and every check held; otherwise 2.
    return read ? 3 : 2;
}

// Needs profileRestorer to exist; OnEventLoopStarted calls this right after creating it. The three
// lambdas capture this, so they may be called only while the window exists.
void MainWindow::ConnectProfileRestorer()
{
    ConnectChecked(profileRestorer, SIGNAL(ReportProfileRestorationError(const QString&, bool)), this,
                   SLOT(OnReportProfileRestorationError(const QString&, bool)));
    ConnectChecked(profileRestorer,
                   SIGNAL(ReportProfileRestorationSuccess(QVector<std::shared_ptr<ProfileData>>,
                                                          Korvel::DisplayCalibration::Common::Profile::PanelInfo)),
                   this,
                   SLOT(OnReportProfileRestorationSuccess(QVector<std::shared_ptr<ProfileData>>,
                                                          Korvel::DisplayCalibration::Common::Profile::PanelInfo)));
    ConnectChecked(profileRestorer,
                   SIGNAL(ReportProfileRestorationSuccessHdr(QVector<std::shared_ptr<ProfileData>>,
                                                             Korvel::DisplayCalibration::Common::Profile::PanelInfo)),
                   this,
                   SLOT(OnReportProfileRestorationSuccessHdr(QVector<std::shared_ptr<ProfileData>>,
                                                             Korvel::DisplayCalibration::Common::Profile::PanelInfo)));
    ConnectChecked(profileRestorer, SIGNAL(ActivateProfile(int)), this, SLOT(OnActivateRestoredProfile(int)));
    ConnectChecked(profileRestorer, SIGNAL(ShowTrayNotification(TrayNotificatioLevel, QString&)), this,
                   SLOT(OnShowTrayNotification(TrayNotificatioLevel, QString&)));
    ConnectChecked(profileRestorer, SIGNAL(AskUserToEnableUserProfileList(bool&)), this,
                   SLOT(OnAskUserToEnableUserProfileList(bool&)));
    ConnectChecked(profileRestorer, SIGNAL(MarkProfileIfActive()), this, SLOT(OnMarkProfileIfActive()));
    // Its road runs elevated: an archive that arrives while an answer is pending waits for it.
    profileRestorer->HoldArchivesWhile([this] { return IsAnswerPending() || IsExitPending(); });
    profileRestorer->SkipArchivesWhen([this] { return IsMissingSetWholeAgain(); });
    profileRestorer->FingerprintSetWith([this] { return ProfileSetFingerprint(); });
}

void MainWindow::OnEventLoopStarted()
{
    LogText(InfoLevel, "Event Loop started...");
    // Its questions and their refusals' boxes run nested event loops: work that waits for an answer
    // (a display change) waits until start-up has ended, never runs inside a refusal's box.
    const RoadGuard road(*this, Road::Startup);
    ReleaseFreedMemorySoon();
    // A failed Initialize has already shown its message and ended the loop.
    if (!Initialize()) {
        LogText(ErrorLevel, "Initialization failed.");
        return;
    }
    const QString applicationName = QCoreApplication::applicationName();
    try {
        // When the question leaves an exit pending, start-up stops here without further checks.
        if (!profileHelper->GetColorCalibrationState()) {
            AskUserToEnableColorCalibration();
            if (IsExitPending()) {
                return;
            }
        }
        // The check runs twice, once before the message and once after it returns, so a display
        // mode changed while the message was shown lets start-up continue.
        if (!IsInternalDisplayInRegularMode(false)) {
            LogText(ErrorLevel, "Application cannot be started when internal display is turned off or displays are in "
                                "clone or second screen only mode.");
            LogPieces(ErrorLevel, "MainWindow", "Application will shutdown.");
            ShowErrorMessage(tr("%1 cannot be started when internal display is turned off or displays are in clone or "
                                "second screen only mode.<br> Please switch to Extended display or PC screen only "
                                "otherwise the %1 will shutdown.")
                                 .arg(applicationName),
                             false);
            if (!IsInternalDisplayInRegularMode(false)) {
                trayMenu->HideTrayIcon();
                ExitEventLoop(1);
                return;
            }
        }
        // Hardware info and profile names come before the restorer, which takes
        // profileFileNameFormat when it is built.
        ObtainInternalDisplayHardwareInfo();
        CreateProfileNames();

        profileRestorer = new ProfileRestorer(logConfiguration, trayMenu, biosTools, displayHelper, profileHelper,
                                              archiveDownloader, profileArchiver, decrypter, profileFileNameFormat);
        ConnectProfileRestorer();

        // The HDR state is read once and serves both the missing-profile decision and
        // FinishStartup's notice.
        const bool hdr = displayHelper->IsHdrActive();
        if (!AreAllProfilesInstalled(false)) {
            // Missing profiles cannot be restored while HDR is on, so this case hides the tray
            // icon and exits with code 1.
            if (hdr) {
                const char* text = "HDR is turned on and ICC profiles customized for your display are missing from "
                                   "your system. The ICC profiles customized for your display cannot be restored when "
                                   "HDR is turned on. Please turn HDR off and restart application.";
                LogPieces(ErrorLevel, "MainWindow", text);
                LogPieces(ErrorLevel, "MainWindow", "Application will shutdown.");
                ShowErrorMessage(tr("HDR is turned on and ICC profiles customized for your display are missing from "
                                    "your system. The ICC profiles customized for your display cannot be restored "
                                    "when HDR is turned on. Please turn HDR off and restart application.<br> %1 will "
                                    "shutdown.")
                                     .arg(applicationName),
                                 false);
                trayMenu->HideTrayIcon();
                ExitEventLoop(1);
                return;
            }
            // With the no-notification switch or a completed OOBE, missing profiles are only
            // recorded and shown in the tray captions; otherwise the user is asked to restore
            // them.
            if (HasArgument(Common::NoTrayNotificationOnStartupSwitch) || oobeDetection->IsCompleted()) {
                requiredProfilesAvailable = false;
                SetTrayMenuCaptions();
            } else {
                AskUserToRestoreProfiles();
                if (IsExitPending()) {
                    return;
                }
            }
        } else {
            ProfileDataObtainer obtainer(logConfiguration, biosTools, trayMenu, profileHelper, panelInfo,
                                         profileFileNameFormat);
            // The second install check runs only when the data list cannot be built; if it also
            // fails, the user is asked and start-up returns without FinishStartup.
            if (!obtainer.BuildProfileDataList() && !AreAllProfilesInstalled(true)) {
                AskUserToRestoreProfiles();
                return;
            }
            // Only the first match, in directory order, is measured; it stands for all the
            // *_REC709 profiles.
            const QStringList updatable = colorDirectory.entryList({QStringLiteral("*_REC709.icm"), QStringLiteral("*_REC709.ICM")},
                                                                   QDir::Files, QDir::Unsorted);
            if (!updatable.isEmpty()) {
                int measurement = 0;
                // A profile whose measurements cannot be read offers no update.
                const bool measured =
                    profileModifier->ReadMeasurementsFromProfile(colorDirectory.filePath(updatable.first()), &measurement);
                // The conditions are tested in order, so the question appears only after OOBE for
                // a readable profile whose value is not 5; a measured 5 skips it, and so does a
                // failed read.
                if (measured && measurement != UpdatedMeasurementValue && oobeDetection->IsCompleted() &&
                    Ask(Question::Update, tr("An update is available for %1 profiles.<br><br>Would you like to "
                                             "download and install the updated profiles (administrative privileges "
                                             "required)?")
                                              .arg(applicationName)) == Answer::Yes) {
                    OnRestoreProfilesTriggered(false);
                }
            }
            // Brightness levels and previews are refreshed before the list is kept, together with
            // the fingerprint of the current profile set.
            obtainer.RefreshBrightnessLevels();
            obtainer.RefreshPreviewImages();
            KeepProfileData(obtainer.GetProfileDataList(), ProfileSetFingerprint());
        }
        // Reached only when no branch above returned; every early return skips it, so
        // startupComplete is not set by this run.
        FinishStartup(hdr);
    } catch (const ReadFailureException& error) {
        // The calibration state and the active profile with their own texts, any other read with its reason.
        EndStartupOnReadFailure(error);
    } catch (const Common::Profile::EnableColorCalibrationException& error) {
        // Failing to enable calibration shows the reason and ends the loop with exit code 0,
        // unlike the code 1 used by the checks above.
        const QString message = EnableCalibrationText() + " Reason: " + QString::fromUtf8(error.what());
        LogPieces(ErrorLevel, "MainWindow", message.toStdString());
        ShowErrorMessage(message, true);
        trayMenu->HideTrayIcon();
        ExitEventLoop(0);
    } catch (const Common::Profile::EnableUserProfileListException&) {
        // This failure shows its message but does not end the loop; FinishStartup is skipped and
        // the tray icon stays.
        const QString text = UserProfileListText();
        LogPieces(ErrorLevel, "MainWindow", text.toStdString());
        ShowErrorMessage(text, true);
    }
}

void MainWindow::FinishStartup(bool hdr)
{
    // From 24H2 on, advanced colour is never treated as activated here, so the HDR profile check
    // below is skipped.
    advancedProfileActivated = IsAtLeast24H2() ? false : displayHelper->IsAdvancedColorEnabled();
    LogPieces(InfoLevel, "IsAdvancedProfileActivated:", advancedProfileActivated ? 1 : 0);
    if (advancedProfileActivated) {
        try {
            // A name not among the known profiles (index -1) and any exception from the read both
            // fall back to the default profile.
            const QString name = profileHelper->ReadActiveHdrProfile(true);
            if (IndexOfProfile(name) == -1) {
                LogText(InfoLevel,
                        "No Korvel profiles in Advanced mode, activating the default profile in Advanced mode");
                ActivateDefaultProfile();
            }
        } catch (...) {
            LogText(InfoLevel, "Caught an exception, no profiles available in Advanced mode");
            ActivateDefaultProfile();
        }
    }
    ShowHdrModeNotice(hdr);
    // The start-up notice needs a completed OOBE and no suppressing switch.
    if (oobeDetection->IsCompleted() && !HasArgument(Common::NoTrayNotificationOnStartupSwitch)) {
        trayMenu->ShowInformationNotification(
            tr("%1 has started. You can use system tray icon to switch between the ICC profiles or to open "
               "preferences window.")
                .arg(QCoreApplication::applicationName()));
    }
    const bool acm = displayHelper->IsACMSupported();
    LogPieces(InfoLevel, "Is ACM supported: ", acm ? 1 : 0);
    // The default profile that advanced colour uses (made so above) keeps its association. Removing it
    // only tidies: a failure (no hardware adapter) is logged and start-up goes on.
    if ((IsAtLeast24H2() || acm) && !advancedProfileActivated) {
        const QString name = FindDefaultProfileName();
        if (!name.isEmpty()) {
            try {
                profileHelper->RemoveAdvancedColorAssociation(name);
            } catch (const std::exception& error) {
                LogPieces(ErrorLevel, "MainWindow : ", error.what());
            }
        } else {
            LogPieces(ErrorLevel, "MainWindow : ", "Cannot Disassociate Default profile, name is empty.");
        }
    }
    // What waited is started once the start-up road has ended (its guard).
    startupComplete = true;
}

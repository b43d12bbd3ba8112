// MainWindow: profile activation, the default profile and marking the profile Windows holds active.
#include "Gui/MainWindow.h"

#include "Common/Application/Constants.h"
#include "Common/Exception/ReadFailureException.h"
#include "Common/HardwareInfo/DdsMode.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Common/Profile/RegistryLoader.h"
#include "Common/Windows/RegistryParser.h"
#include "Gui/Messages.h"
#include "Gui/PreferencesDialog.h"
#include "Gui/TrayMenu.h"
#include "ProfileData/ProfileRestorer.h"

#include <QScopeGuard>

namespace Common = Korvel::DisplayCalibration::Common;
using namespace Common::Logging;
using Messages::ActivationText;
using Messages::ActiveProfileText;
using Messages::BrightnessReadText;
using Messages::BrightnessSetText;
using Messages::CalibrationStateText;
using Messages::EnableCalibrationText;
using Messages::ReportReadFailure;
using Messages::EndOnUnexpectedError;
using Messages::ShowUnexpectedError;
using Messages::UserProfileListText;

namespace {

// The position of the first entry whose key is `key`; -1 when there is none.
int IndexOfKey(const MainWindow::ProfileDataList& list, const QString& key)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->GetName() == key) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// A pick comes from inside Qt's menu and combo-box code, whose frames an exception cannot unwind
// (their guards would be left behind): what no handler of the road takes ends the program here, as
// the event dispatch would.
void MainWindow::OnProfileSelected(int index)
{
    // The preferences window's lists show what the menus mark once the pick is handled: a pick of
    // theirs that failed or was dropped leaves the profile of before shown there too.
    const auto showSelected = qScopeGuard([this] {
        if (preferencesDialog != nullptr) {
            preferencesDialog->ShowSelectedProfile();
        }
    });
    try {
        LogText(TraceLevel, "Handling profile selection...");
        if (IsRoadRunning(Road::Activation)) {
            LogText(InfoLevel, "A profile activation is waiting for the user's answer; this selection is dropped.");
            return;
        }
        PutBackDefaultsOfKilledUpdate();
        LogIfLidClosed(QStringLiteral("profile selection handling."));
        if (!CanApplyPick()) {
            return;
        }
        const int count = int(expectedProfileNames.size());
        LogPieces(InfoLevel, "No. of profiles are ", count, " and profile to activate is ", index);
        if (index >= 0 && index < count) {
            LogPieces(InfoLevel, "Activating selected profile: ", expectedProfileNames[index].toStdString());
        } else {
            LogText(InfoLevel, "Activating selected profile");
        }
        OnActivateProfile(index);
        // The user's choice is newer than a killed update's record of the defaults of before it.
        if (activationApplied) {
            ProfileRestorer::SupersedeDefaultsOfKilledUpdate();
        }
    } catch (const ReadFailureException& error) {
        // Nothing is applied: the profile in force stays so, and marked.
        ReportReadFailure(error);
    } catch (...) {
        EndOnUnexpectedError();
    }
}

bool MainWindow::ReportActivationFailure(const std::exception& error)
{
    namespace Profile = Common::Profile;
    namespace Hardware = Common::HardwareInfo;
    QString text;
    bool withReason = false;
    if (dynamic_cast<const Profile::EnableColorCalibrationException*>(&error) != nullptr) {
        text = EnableCalibrationText();
        withReason = true;
    } else if (dynamic_cast<const Hardware::SetBrightnessLevelException*>(&error) != nullptr) {
        text = BrightnessSetText();
    } else if (dynamic_cast<const Profile::ActivateProfileException*>(&error) != nullptr) {
        text = ActivationText();
    } else {
        return false;
    }
    const QString message = text + QStringLiteral(" Reason: ") + QString::fromUtf8(error.what());
    LogPieces(ErrorLevel, "MainWindow", message.toStdString());
    ShowErrorMessage(withReason ? message : text, true);
    trayMenu->HideTrayIcon();
    ExitEventLoop(0);
    return true;
}

void MainWindow::UncheckPick()
{
    trayMenu->UncheckProfileActions();
    if (preferencesDialog != nullptr) {
        preferencesDialog->SetCurrentProfileIndex();
    }
}

bool MainWindow::CanApplyPick()
{
    if (IsInternalDisplayInRegularMode(true)) {
        return true;
    }
    UncheckPick();
    return false;
}

void MainWindow::PutBackDefaultsOfKilledUpdate()
{
    // The record of this program's own restoration: its road puts the defaults back itself.
    if (profileRestorer != nullptr && profileRestorer->HoldsDefaultsRecord()) {
        return;
    }
    using Outcome = Common::Profile::LeftDefaultProfiles::Outcome;
    const Outcome outcome = ProfileRestorer::PutBackDefaultsOfKilledUpdate(*profileHelper).outcome;
    if (outcome != Outcome::PutBack && outcome != Outcome::NotPutBack) {
        return;
    }
    // What was checked may not be in force any more: the mark follows what is.
    if (outcome == Outcome::NotPutBack) {
        UncheckPick();
    }
    OnMarkProfileIfActive();
}

void MainWindow::OnActivateRestoredProfile(int index)
{
    OnActivateProfile(index);
    // Its failure is reported (a read that failed runs on): the display does not stay on the
    // restoration's sRGB.
    if (!activationApplied && profileRestorer != nullptr) {
        profileRestorer->PutBackDefaultsOfBefore();
    }
}

void MainWindow::OnActivateProfile(int index)
{
    activationApplied = false;
    LogPieces(TraceLevel, "Activating profile with index ", index, "...");
    const RoadGuard road(*this, Road::Activation);
    if (!road) {
        LogText(InfoLevel, "A profile activation is waiting for the user's answer; this one is dropped.");
        return;
    }
    LogIfLidClosed(QStringLiteral("profile activation."));
    trayMenu->SetNormalIcon();
    if (preferencesDialog != nullptr) {
        preferencesDialog->HideWarningSigns();
    }
    // The lid may have closed, or the displays gone to clone mode or left the internal one out,
    // while a question was open: after an answer the pick goes on only as a pick made now would.
    const auto stillRegularAfterAnswer = [this]() {
        if (CanApplyPick()) {
            return true;
        }
        LogText(InfoLevel, "The internal display left its regular mode while the question was open; nothing is applied.");
        return false;
    };
    try {
        bool answered = false;
        if (!profileHelper->GetColorCalibrationState()) {
            AskUserToEnableColorCalibration();
            // Asked by another road: that road acts on the answer.
            if (IsQuestionOpen(Question::Calibration)) {
                return;
            }
            answered = true;
        }
        // A refused question has asked the event loop to end: nothing more is done.
        if (IsExitPending() || (answered && !stillRegularAfterAnswer())) {
            return;
        }
        if (index < 0 || index >= profileData.size()) {
            if (!AreAllProfilesInstalled(false)) {
                AskUserToRestoreProfiles();
            }
            return;
        }
        // The index names an entry of the list the menu was built from: the same profile is looked
        // up in the list of the set installed now, and again after a question (the set may have been
        // replaced or broken while it was open).
        const QString key = profileData[index]->GetName();
        const auto findInstalled = [this, &key]() -> int {
            if (!AreAllProfilesInstalled(false)) {
                AskUserToRestoreProfiles();
                return -1;
            }
            if (!RefreshProfileDataIfChanged()) {
                return -1;
            }
            const int found = IndexOfKey(profileData, key);
            if (found < 0) {
                LogPieces(InfoLevel, "Profile ", key.toStdString(), " is not part of the installed set any more.");
                UncheckPick();
            }
            return found;
        };
        index = findInstalled();
        if (index < 0) {
            return;
        }
        if (!profileHelper->IsUserProfileListEnabled()) {
            const bool discrete = ddsMode == Common::HardwareInfo::DdsModeDiscrete;
            const int previous = discrete ? lastAppliedIndexDiscrete : lastAppliedIndexIntegrated;
            if (!AskUserToEnableUserProfileList()) {
                // Asked by another road (the restorer's): this pick is dropped and marks nothing; that
                // road acts on the answer.
                if (IsQuestionOpen(Question::UserProfileList)) {
                    LogText(InfoLevel, "The same question is open for another road; this selection is dropped.");
                    return;
                }
                // The previous choice is shown again only when it names a listed profile (-1 after a
                // first run, -2 without a value, or past a shorter list, names none).
                if (previous >= 0 && previous < profileData.size()) {
                    trayMenu->CheckProfileAction(previous);
                    if (preferencesDialog != nullptr) {
                        preferencesDialog->SelectProfile(previous);
                    }
                    SetLastAppliedProfileIndex(previous);
                } else {
                    UncheckPick();
                }
                return;
            }
            profileHelper->EnableUserProfileList();
            if (!stillRegularAfterAnswer()) {
                return;
            }
            index = findInstalled();
            if (index < 0) {
                return;
            }
        }
        const std::shared_ptr<ProfileData> profile = profileData[index];
        ActivateProfile(profile);
        activationApplied = true;
        trayMenu->CheckProfileAction(index);
        if (preferencesDialog != nullptr) {
            preferencesDialog->SelectProfile(index);
        }
        SetLastAppliedProfileIndex(index);
        LogPieces(InfoLevel, "Profile ", profile->GetFileName().toStdString(), " with index ", index, " activated.");
    } catch (const Common::Profile::EnableUserProfileListException& error) {
        // Nothing was activated; the program runs on, so the box announces no shutdown.
        const QString text = UserProfileListText();
        LogPieces(ErrorLevel, "MainWindow", text.toStdString(), " Reason: ", error.what());
        ShowErrorMessage(text, false);
    } catch (const ReadFailureException& error) {
        // Nothing is applied: the profile in force stays so, and marked.
        ReportReadFailure(error);
    } catch (const std::exception& error) {
        if (!ReportActivationFailure(error)) {
            throw;
        }
    }
}

void MainWindow::ActivateProfile(std::shared_ptr<ProfileData> profile)
{
    LogIfLidClosed(QStringLiteral("profile application."));
    brightnessMismatch = false;
    const int level = profile->GetBrightnessLevel();
    const QString name = profile->GetFileName();
    // The brightness is set before the profile changes.
    displayHelper->SetBrightnessLevelInPowerScheme(level);
    const bool hdr = name.contains(QLatin1String("HDR10"), Qt::CaseInsensitive);
    profileHelper->ActivateProfile(name, hdr);
    LogPieces(InfoLevel, "Successfully activated ", name.toStdString(), " profile. Brightness level set to ",
              static_cast<unsigned>(level), ".");
}

void MainWindow::ActivateDefaultProfile()
{
    for (const auto& profile : profileData) {
        const QString name = profile->GetFileName();
        if (name.contains(QLatin1String("Default"), Qt::CaseSensitive)) {
            profileHelper->ActivateProfile(name, advancedProfileActivated);
            LogPieces(InfoLevel, "Successfully activated ", name.toStdString());
            return;
        }
    }
}

void MainWindow::OnMarkProfileIfActive()
{
    MarkProfileIfActive(false);
}

void MainWindow::MarkProfileIfActive(bool uncheckPick)
{
    try {
        const bool advancedColor = IsAtLeast24H2() ? hdrMode : (hdrMode || advancedProfileActivated);
        LogPieces(InfoLevel, "Advance color status: ", advancedColor ? 1 : 0);
        const QString active = profileHelper->ReadActiveHdrProfile(advancedColor);
        LogPieces(InfoLevel, "Active profile: ", active.toStdString());
        // Only once what is in force is known: when it cannot be read the marks stay as they are.
        if (uncheckPick) {
            UncheckPick();
        }
        const int index = IndexOfProfile(active);
        LogPieces(InfoLevel, "Active profile index:", index);
        if (index >= 0 && !profileData.isEmpty()) {
            if (IsActiveProfileRequired(active)) {
                trayMenu->CheckProfileAction(index);
                if (preferencesDialog != nullptr) {
                    preferencesDialog->SelectProfile(index);
                }
                SetLastAppliedProfileIndex(index);
                LogPieces(InfoLevel, "Profile with index ", index, " marked as active.");
            } else {
                LogPieces(InfoLevel, "Profile ", active.toStdString(), " with index ", index,
                          " is not in correct Color Management profile list.");
            }
        }
    } catch (...) {
        LogText(InfoLevel, "Exception occured in MarkProfileIfActive");
    }
}

bool MainWindow::IsActiveProfileRequired(const QString& name)
{
    const int index = IndexOfProfile(name);
    if (index < 0) {
        return false;
    }
    const QString key = profileData[index]->GetName();
    const QStringList required = hdrMode ? panelInfo.GetRequiredProfilesHdr10() : panelInfo.GetRequiredProfiles();
    return required.contains(key, Qt::CaseSensitive);
}

// The value is optional: a refused or failed write is logged and the program runs on. Without any
// panel values it waits for them: they are rebuilt with the device id in one write, and a lone
// device id would make the missing values look unreadable.
void MainWindow::RegisterDisplayDeviceId()
{
    try {
        QString stored;
        if (Common::Windows::RegistryParser::ReadPanelInfoValue(Common::DisplayDeviceIdValue, stored) &&
            !stored.isEmpty()) {
            return;
        }
        if (!Common::Windows::RegistryParser().GroupHasKeys(Common::PanelInfoGroup)) {
            LogText(InfoLevel, "No panel values yet: the display device id is written with them.");
            return;
        }
        if (!registryLoader->SetParameter(Common::DisplayDeviceIdValue, profileHelper->GetDeviceId())) {
            LogPieces(ErrorLevel, "MainWindow", "Failed to register the display device id.");
        }
    } catch (const std::exception& error) {
        LogPieces(ErrorLevel, "MainWindow", "Failed to register the display device id. Reason: ", error.what());
    }
}

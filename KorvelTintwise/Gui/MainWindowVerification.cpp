// MainWindow: is the panel's profile set installed and consistent, and the questions that put it
// right. Only an explicit Yes counts as consent; a question asked while the program is ending,
// or while the same question is open, is not asked.
#include "Gui/MainWindow.h"

#include "Common/Exception/OsErrorException.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Settings/IStartupHelper.h"
#include "Gui/TrayMenu.h"
#include "ProfileData/ProfileRestorer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

#include <cstdlib>
#include <utility>

using namespace Korvel::DisplayCalibration::Common::Logging;

namespace {

// Profiles of one set are written within this many milliseconds of each other.
constexpr qint64 SameSetWindowMs = 60000;

}  // namespace

// Each question is recorded in openQuestions for as long as its modal box is up. That box runs its
// own event loop, so another road can reach the same question meanwhile; that road gets
// AlreadyOpen and no second box. After the box closes, work held back while it was open is posted
// again. Only the Yes button yields Answer::Yes; any other returned value counts as No.
MainWindow::Answer MainWindow::Ask(Question question, const QString& text)
{
    if (IsQuestionOpen(question)) {
        LogText(InfoLevel, "The same question is open already; it is not asked a second time.");
        return Answer::AlreadyOpen;
    }
    openQuestions << question;
    const int button = ShowMessageBox(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString());
    // removeOne drops a single entry, so the same question asked on another road stays marked
    // open.
    openQuestions.removeOne(question);
    ResumeWaitingWork();
    return button == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

// Posted, not called: the answer's own road goes on first, and the work reads the machine when it runs.
void MainWindow::ResumeWaitingWork()
{
    // While an answer is pending or the program is ending, nothing is posted, and the waiting
    // flags stay set for a later call.
    if (IsAnswerPending() || IsExitPending()) {
        return;
    }
    if (profileRestorer != nullptr && profileRestorer->HasHeldArchive()) {
        QTimer::singleShot(0, profileRestorer, &ProfileRestorer::HandleHeldArchive);
    }
    // Because !restorationRunning is tested first, the exchange is skipped during a restoration.
    // The OOBE flag then stays set until EndRestoration calls this again.
    if (!restorationRunning && std::exchange(oobeCompletionWaiting, false)) {
        QTimer::singleShot(0, this, &MainWindow::OnOobeCompleted);
    }
    // The flag is cleared as the call is posted, so several display changes that arrived while
    // waiting lead to one OnDisplaySettingChanged.
    if (std::exchange(displayChangeWaiting, false)) {
        QTimer::singleShot(0, this, &MainWindow::OnDisplaySettingChanged);
    }
}

// With knownMissing, nothing is read. Otherwise the panel values and names are rebuilt, and the
// colour directory is listed. An empty list or a set whose files were not written together gives
// false. State 0 accepts any such set. States 1 and 3 need every expected name, except those
// containing "Native_HDR", among the installed ones, compared case by case. For example, expected
// {A, B_Native_HDR} and installed {A} gives true. Any other state gives false. Read failures are
// not caught here.
bool MainWindow::AreAllProfilesInstalled(bool knownMissing)
{
    LogText(TraceLevel, "Checking if all profiles are installed...");
    if (knownMissing) {
        return false;
    }
    // Another program of the suite may have replaced the set and its panel values since the last check.
    RereadPanelInfo();
    CreateProfileNames();
    const QStringList installed = ObtainProfilesFromColorDirectory();
    if (installed.isEmpty() || !VerifyInstalledProfiles(installed)) {
        return false;
    }
    switch (panelInfoState) {
    case 0:
        DetermineDefaultProfileColorSpace(installed, true);
        return true;
    case 1:
    case 3:
        for (const QString& expected : expectedProfileNames) {
            if (!expected.contains(QLatin1String("Native_HDR"), Qt::CaseSensitive) &&
                !installed.contains(expected, Qt::CaseSensitive)) {
                return false;
            }
        }
        // The default colour space is worked out again only when some installed profiles are
        // unwanted.
        if (!unwantedProfileNames.isEmpty()) {
            DetermineDefaultProfileColorSpace(installed, false);
        }
        return true;
    default:
        return false;
    }
}

// A whole set counts only if its profile data could also be refreshed. Only then is
// requiredProfilesAvailable set to true.
bool MainWindow::IsProfileSetWholeAgain()
{
    if (!AreAllProfilesInstalled(false) || !RefreshProfileDataIfChanged()) {
        return false;
    }
    LogText(InfoLevel, "The profile set was installed while the question was open; nothing is to restore.");
    requiredProfilesAvailable = true;
    return true;
}

bool MainWindow::IsMissingSetWholeAgain()
{
    // The flag is cleared on the first call, so a restoration asked for a missing set is checked
    // at most once.
    if (!std::exchange(restoringMissingSet, false)) {
        return false;
    }
    try {
        if (!IsProfileSetWholeAgain()) {
            return false;
        }
    } catch (const std::exception& error) {
        // Unknown: the restoration goes on as asked.
        LogPieces(WarnLevel, "The profile set could not be checked again: ", error.what());
        return false;
    }
    LogText(InfoLevel, "The missing profiles were installed before the restoration's download arrived.");
    // EndRestoration clears restorationRunning and posts held work, just as a finished restoration
    // would.
    EndRestoration();
    return true;
}

// Once true, the flag is returned without reading the disk again; only a false flag triggers a new
// check. Read failures reach the caller, as in OnPreferencesActionTriggered.
bool MainWindow::HaveRequiredProfiles()
{
    if (!requiredProfilesAvailable && AreAllProfilesInstalled(false) && RefreshProfileDataIfChanged()) {
        LogText(InfoLevel, "The required profiles have been installed since the start.");
        requiredProfilesAvailable = true;
    }
    return requiredProfilesAvailable;
}

// Every listed file must exist. The oldest and newest modification times must fall on the same
// calendar date and lie at most SameSetWindowMs apart. For example, 10:00:00 and 10:00:45 gives
// 45000 ms, which passes, while 10:00:00 and 10:01:30 gives 90000 ms, which fails.
bool MainWindow::VerifyInstalledProfiles(QStringList installed)
{
    QDateTime oldest;
    QDateTime newest;
    QString oldestPath;
    QString newestPath;
    for (const QString& name : installed) {
        const QString path = colorDirectory.filePath(name);
        const QFileInfo file(path);
        if (!file.exists()) {
            LogPieces(ErrorLevel, "MainWindow", "Profile ", path.toStdString(), " doesn't exist!");
            return false;
        }
        const QDateTime time = file.fileTime(QFileDevice::FileModificationTime);
        // The empty path marks the first file, which seeds both the oldest and the newest time.
        if (oldestPath.isEmpty() || time < oldest) {
            oldest = time;
            oldestPath = path;
        }
        if (newestPath.isEmpty() || time > newest) {
            newest = time;
            newestPath = path;
        }
    }
    const auto describe = [](const QString& path, const QDateTime& time) {
        return (path + " (" + time.toString(Qt::TextDate) + ")").toStdString();
    };
    // Files 20 s apart across midnight (23:59:50 and 00:00:10) fail here even though they are
    // within the window.
    if (oldest.date() != newest.date()) {
        LogPieces(ErrorLevel, "MainWindow", "Profile ", describe(oldestPath, oldest), " is different in date than ",
                  describe(newestPath, newest));
        return false;
    }
    // With equal dates, the time-of-day difference is the real gap between the two files.
    const qint64 difference =
        std::llabs(qint64(oldest.time().msecsSinceStartOfDay()) - qint64(newest.time().msecsSinceStartOfDay()));
    if (difference > SameSetWindowMs) {
        LogPieces(ErrorLevel, "MainWindow", "Profile ", describe(oldestPath, oldest), " is different than ",
                  describe(newestPath, newest));
        return false;
    }
    return true;
}

void MainWindow::AskUserToEnableColorCalibration()
{
    if (IsExitPending()) {
        return;
    }
    // Yes switches calibration on here. A refusal ends the program with code 1, unless another
    // road holds the question or the state changed meanwhile.
    const Answer answer =
        Ask(Question::Calibration, tr("The Windows display calibration is disabled on your system. The ICC profiles "
                                      "cannot be applied if Windows display calibration is disabled.<br><br>Would you "
                                      "like to enable the Windows display calibration on your system (administrative "
                                      "privileges required)?"));
    if (answer == Answer::Yes) {
        profileHelper->EnableColorCalibration();
        return;
    }
    // Asked by another road, which acts on the answer.
    if (answer == Answer::AlreadyOpen || IsExitPending()) {
        return;
    }
    // Switched on while the question was open: there is nothing to refuse any more.
    if (profileHelper->GetColorCalibrationState()) {
        LogText(InfoLevel, "Windows display calibration was enabled while the question was open.");
        return;
    }
    LogPieces(ErrorLevel, "MainWindow",
              "AskUserToEnableColorCalibration Application cannot work if Windows display calibration is disabled!");
    ShowErrorMessage(tr("%1 cannot work if Windows display calibration is disabled.<br>%1 will shutdown.")
                         .arg(QCoreApplication::applicationName()),
                     false);
    trayMenu->HideTrayIcon();
    ExitEventLoop(1);
}

bool MainWindow::AskUserToEnableUserProfileList()
{
    if (IsExitPending()) {
        return false;
    }
    const Answer answer = Ask(Question::UserProfileList,
                              tr("\"Use my settings for this device\" option in Color Management is disabled. The ICC "
                                 "profiles cannot be applied if \"Use my settings for this device\" option is "
                                 "disabled.<br><br>Would you like to enable \"Use my settings for this device\" "
                                 "option?"));
    // Yes only returns true; the caller does the enabling, as OnAskUserToEnableUserProfileList
    // passes the answer on.
    if (answer == Answer::Yes) {
        return true;
    }
    // AlreadyOpen gives false on this road, although the road holding the question may still get
    // Yes.
    if (answer == Answer::AlreadyOpen || IsExitPending()) {
        return false;
    }
    // Switched on while the question was open: there is nothing to refuse any more.
    if (profileHelper->IsUserProfileListEnabled()) {
        LogText(InfoLevel, "\"Use my settings for this device\" was enabled while the question was open.");
        return true;
    }
    LogPieces(ErrorLevel, "MainWindow",
              "AskUserToEnableUserProfileList The ICC profiles cannot be applied if \"Use my settings for this "
              "device\" option is disabled!");
    ShowErrorMessage(
        tr("The ICC profiles cannot be applied if \"Use my settings for this device\" option is disabled."), false);
    return false;
}

void MainWindow::AskUserToRestoreProfiles()
{
    if (IsExitPending()) {
        return;
    }
    LogIfLidClosed(QStringLiteral("confirmation of profiles restoration."));
    if (restorationRunning) {
        // The set is being restored: the answer could change nothing.
        LogText(InfoLevel, "A profile restoration is running; the restoration question is not asked.");
        return;
    }
    const QString application = QCoreApplication::applicationName();
    const Answer answer =
        Ask(Question::Restoration, tr("The ICC profiles customized for your display are missing from your system. %1 "
                                      "cannot work without the ICC profiles customized for your display.<br><br>Would "
                                      "you like to restore the profiles from Vantrel support server (administrative "
                                      "privileges required)?")
                                       .arg(application));
    // Asked by another road, which acts on the answer.
    if (answer == Answer::AlreadyOpen || IsExitPending()) {
        return;
    }
    // The answer is about the set as it was when the question was asked.
    if (IsProfileSetWholeAgain()) {
        return;
    }
    if (answer == Answer::Yes) {
        // The restoration is marked as not asked by the user and as meant for a missing set, which
        // lets IsMissingSetWholeAgain check the set once more.
        OnRestoreProfilesTriggered(false, true);
        return;
    }
    LogPieces(ErrorLevel, "MainWindow",
              "AskUserToRestoreProfiles Application cannot work without the ICC profiles customized for your display!");
    ShowErrorMessage(
        tr("%1 cannot work without the ICC profiles customized for your display.<br>%1 will shutdown.").arg(application),
        false);
    // This is asked before ExitEventLoop because it returns at once when an exit is pending.
    AskUserToDisableRunOnStartup();
    trayMenu->HideTrayIcon();
    ExitEventLoop(1);
}

void MainWindow::AskUserToDisableRunOnStartup()
{
    // The question is asked only while the startup option is on, and only an explicit Yes disables
    // it.
    if (IsExitPending() || !startupHelper->IsEnabled()) {
        return;
    }
    if (Ask(Question::RunOnStartup, tr("Would you like to disable \"Run on computer startup\" option (administrative "
                                       "privileges required)?")) != Answer::Yes) {
        return;
    }
    try {
        startupHelper->Disable();
    } catch (const Korvel::DisplayCalibration::Common::Exception::OsErrorException& error) {
        LogPieces(ErrorLevel, "MainWindow",
                  "AskUserToDisableAutoStart Failed to disable \"Run on computer startup\" option. Reason: ",
                  error.what());
        ShowErrorMessage(tr("Failed to disable \"Run on computer startup\" option.<br>Reason: %1")
                             .arg(QString::fromUtf8(error.what())),
                         true);
    } catch (...) {
        LogPieces(ErrorLevel, "MainWindow", "AskUserToDisableAutoStart Failed to disable \"Run on computer startup\" option.");
        ShowErrorMessage(tr("Failed to disable \"Run on computer startup\" option."), true);
    }
}

void MainWindow::OnAskUserToEnableUserProfileList(bool& answer)
{
    LogText(TraceLevel, "Asking user to enable profile list...");
    // The answer reaches the emitter through the reference parameter.
    answer = AskUserToEnableUserProfileList();
}

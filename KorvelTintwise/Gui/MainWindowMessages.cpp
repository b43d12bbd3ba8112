// MainWindow: its names for the program's boxes (Messages.h), the start-up notices and the end of a
// start-up whose read failed.
#include "Gui/MainWindow.h"

#include "Gui/Messages.h"
#include "Gui/PreferencesDialog.h"
#include "Gui/TrayMenu.h"

#include <QCoreApplication>

using namespace Korvel::DisplayCalibration::Common::Logging;

// Each of these members forwards to the shared Messages helpers, so MainWindow code can keep its
// own names for the boxes; the int the helper returns is passed back unchanged.
int MainWindow::ShowMessageBox(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                               const QString& details)
{
    return Messages::ShowMessageBox(text, icon, buttons, details);
}

void MainWindow::ShowErrorMessage(const QString& text, bool appendSupportText)
{
    Messages::ShowErrorMessage(text, appendSupportText);
}

void MainWindow::ShowWarningMessage(const QString& text, const QString& details)
{
    Messages::ShowWarningMessage(text, details);
}

void MainWindow::InitializeErrorMessages()
{
    Messages::InitializeErrorMessages();
}

void MainWindow::ExitEventLoop(int code)
{
    Messages::ExitEventLoop(code);
}

// The event handlers read this after each question or restoration step, so nothing more runs once
// an end of the event loop has been asked for.
bool MainWindow::IsExitPending()
{
    return Messages::IsExitPending();
}

// The read failure is shown first, with true as ShowReadFailure's second argument. The tray icon
// is then hidden so none is left behind, and only then is the event loop asked to end, with code
// 0.
void MainWindow::EndStartupOnReadFailure(const ReadFailureException& error)
{
    Messages::ShowReadFailure(error, true);
    trayMenu->HideTrayIcon();
    ExitEventLoop(0);
}

void MainWindow::ShowAnotherInstanceNotification()
{
    LogText(TraceLevel, "Showing another instance startup notification message...");
    const QString application = QCoreApplication::applicationName();
    // Without a tray menu there is nowhere to show the notice, so an error box is shown instead
    // and the loop is asked to end with code 1.
    if (trayMenu == nullptr) {
        LogPieces(ErrorLevel, "MainWindow", "Invalid tray menu.");
        ShowErrorMessage(tr("Invalid tray menu.<br> %1 will shutdown.").arg(application), false);
        ExitEventLoop(1);
        return;
    }
    trayMenu->ShowInformationNotification(tr("%1 is already running. You can use system tray icon to switch between "
                                             "the ICC profiles or to open preferences window.")
                                              .arg(application));
    LogText(DebugLevel, "Another instance startup notification message shown.");
}

// The tray switches to the HDR-only or SDR-only list, and the window's profile info is refreshed
// if the window exists. Only HDR mode tells the user. hdrMode is kept because
// RefreshProfileDataIfChanged reads it to pick which list the rebuilt menus show.
void MainWindow::ShowHdrModeNotice(bool hdr)
{
    if (hdr) {
        trayMenu->ShowHdrProfilesOnly();
        if (preferencesDialog != nullptr) {
            preferencesDialog->UpdateProfileInfo();
        }
        trayMenu->ShowInformationNotification(
            tr("Detected the HDR mode of operating system was enabled, the display device will switch to HDR color "
               "scheme. Please disable HDR mode if you want to resume SDR Korvel color calibration solution."));
    } else {
        trayMenu->ShowSdrProfilesOnly();
        if (preferencesDialog != nullptr) {
            preferencesDialog->UpdateProfileInfo();
        }
    }
    hdrMode = hdr;
    OnMarkProfileIfActive();
}

// This only logs, and the caller goes on either way. The operation text follows "Omitting ", for
// example "Omitting profile names creation.".
void MainWindow::LogIfLidClosed(const QString& operation)
{
    if (lidClosed) {
        LogPieces(WarnLevel, "Lid is closed. Omitting ", operation.toStdString());
    }
}

// MainWindow: what a read that failed leads to. A read that fails (a ReadFailureException) is told
// as a failed read, never taken for a state of the machine (a missing profile, a switched-off
// option). At start-up the program ends with it; after start-up the road that met it applies
// nothing more, the profile in force stays so and checked, and the program runs on.
#include "Gui/MainWindow.h"

#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "Common/Profile/ProfileHelperExceptions.h"
#include "Gui/TrayMenu.h"

using namespace Korvel::DisplayCalibration::Common::Logging;

namespace {

namespace Common = Korvel::DisplayCalibration::Common;

// The text of a read that has one of its own; empty for the others, which the unexpected-error
// text tells with their reason.
QString TextOfRead(const Common::Exception::ReadFailureException& error)
{
    if (dynamic_cast<const Common::Profile::GetColorCalibrationException*>(&error) != nullptr) {
        return MainWindow::CalibrationStateText();
    }
    if (dynamic_cast<const Common::Profile::ReadActiveProfileException*>(&error) != nullptr) {
        return MainWindow::ActiveProfileText();
    }
    if (dynamic_cast<const Common::HardwareInfo::GetBrightnessLevelException*>(&error) != nullptr) {
        return MainWindow::BrightnessReadText();
    }
    return QString();
}

// The ERROR lines and the box; the shutdown sentence only when the program ends.
void ShowReadFailure(const Common::Exception::ReadFailureException& error, bool shutdown)
{
    const QString text = TextOfRead(error);
    if (text.isEmpty()) {
        MainWindow::ShowUnexpectedError(error, shutdown);
        return;
    }
    const QString message = text + QStringLiteral(" Reason: ") + QString::fromUtf8(error.what());
    Loggable("MainWindow").LogPieces(ErrorLevel, "MainWindow", message.toStdString());
    MainWindow::ShowErrorMessage(text, shutdown);
}

}  // namespace

void MainWindow::ReportReadFailure(const ReadFailureException& error)
{
    ShowReadFailure(error, false);
}

void MainWindow::EndStartupOnReadFailure(const ReadFailureException& error)
{
    ShowReadFailure(error, true);
    trayMenu->HideTrayIcon();
    ExitEventLoop(0);
}

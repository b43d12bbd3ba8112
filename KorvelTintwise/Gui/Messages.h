// The tray program's message boxes and the texts that more than one of its classes shows (the
// controller, the restorer, the preferences window and start-up). A text that one class alone shows
// stays with that class.
//
// Every box goes through ShowMessageBox: the dark look, the application name as title, rich text.
// Once an exit of the event loop is pending (ExitEventLoop), no box is shown: ShowMessageBox returns
// NoButton at once. GUI thread only; each box runs a nested event loop while it is open.
//
// Translation contexts: the failure texts and the unexpected-error text "QObject", the display-mode
// notices "MainWindow".
#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>

namespace Korvel::DisplayCalibration::Common::Exception {
class ReadFailureException;
}

namespace Messages {

int ShowMessageBox(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                   const QString& details);
// A critical box, logged at ERROR; `appendSupportText` adds the support text with its shutdown sentence.
void ShowErrorMessage(const QString& text, bool appendSupportText);
// An information box whose details (when any) are its detailed text, logged at ERROR.
void ShowWarningMessage(const QString& text, const QString& details);
// "Unexpected error occurred" with the error's text and the support text, whose shutdown sentence
// is left out when the program runs on.
void ShowUnexpectedError(const std::exception& error, bool shutdown);
// The end of an exception that no handler of its road takes, called inside a catch block: the
// unexpected-error box with the shutdown note, then the end of the event loop with code 0.
void EndOnUnexpectedError();
// A read that failed (a ReadFailureException): told as a failed read, never as a state of the
// machine. The ERROR line and the box: the read's own text where it has one (calibration state,
// active profile, brightness level), else the unexpected-error text with the reason; the shutdown
// sentence only with `shutdown` (a start-up that ends). After start-up the road that met it applies
// nothing more, leaves the marks as they are, and the program runs on.
void ShowReadFailure(const Korvel::DisplayCalibration::Common::Exception::ReadFailureException& error,
                     bool shutdown);
// ShowReadFailure of a road after start-up.
void ReportReadFailure(const Korvel::DisplayCalibration::Common::Exception::ReadFailureException& error);
// Ends the event loop with `code` (QCoreApplication::exit); from then on the handlers that asked
// for it do no further work and no box is shown.
void ExitEventLoop(int code);
bool IsExitPending();

// The failure texts of the controller's boxes and the restorer's reports.
struct FailureTexts {
    // With the shutdown sentence.
    QString support;
    // The support text without its shutdown sentence, for failures the program runs on after.
    QString contactSupport;
    QString calibrationState;
    QString enableCalibration;
    QString activeProfile;
    QString brightnessRead;
    QString brightnessSet;
    QString activation;
    QString userProfileList;
    QString continueWork;
    QString restoration;
    QString lid;
};
// The failure texts in the language installed now.
FailureTexts TranslateFailureTexts();

// The process-wide failure texts the boxes show: empty until InitializeErrorMessages, which the
// translation loading calls once the language is installed.
void InitializeErrorMessages();
const QString& SupportText();
const QString& CalibrationStateText();
const QString& EnableCalibrationText();
const QString& ActiveProfileText();
const QString& BrightnessReadText();
const QString& BrightnessSetText();
const QString& ActivationText();
const QString& UserProfileListText();
const QString& ContinueText();
const QString& RestorationText();
const QString& LidText();

// "Unexpected error occurred:<br>" and `reason`.
QString UnexpectedErrorText(const QString& reason);
// The display-mode notices: profiles cannot be applied with the displays cloned, or with the
// internal display off.
QString CloneModeText();
QString InternalDisplayOffText();

}  // namespace Messages

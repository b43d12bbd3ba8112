/*
 * Keeps process-wide message state: the translated failure texts and a flag raised once the
 * program is ending. The texts sit in a function-local static and stay empty until
 * InitializeErrorMessages fills them; the accessors return references into that static. Every box
 * goes through ShowMessageBox, which styles it dark, renders rich text and shows nothing once
 * ExitEventLoop has raised the flag. ShowErrorMessage logs each text at ERROR before showing it.
 * ShowReadFailure picks a text by the failure's dynamic type and falls back to the
 * unexpected-error text.
 */
#include "Gui/Messages.h"

#include "Common/Application/Constants.h"
#include "Common/Exception/ReadFailureException.h"
#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "Common/Logging/Loggable.h"
#include "Common/Profile/ProfileHelperExceptions.h"

#include <QColor>
#include <QCoreApplication>
#include <QObject>

namespace Messages {

namespace Common = Korvel::DisplayCalibration::Common;

namespace {

using namespace Korvel::DisplayCalibration::Common::Logging;

// The dark palette's background and highlighted text (DarkStyle).
const QColor BoxBackground(37, 40, 42);
const QColor BoxText(243, 243, 243);

// The static lives for the whole process, so references handed out by the accessors stay valid and
// see a later InitializeErrorMessages.
FailureTexts& Texts()
{
    static FailureTexts texts;
    return texts;
}

// The flag is only ever set to true, by ExitEventLoop; nothing here resets it.
bool& ExitPending()
{
    static bool pending = false;
    return pending;
}

QString Rgb(const QColor& color)
{
    // For example, QColor(37, 40, 42) gives "rgb(37, 40, 42)" for the style sheet.
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// The ERROR lines of the boxes go to the controller's logger with the text as message.
void LogControllerError(const QString& text)
{
    Loggable("MainWindow").LogTextRef(ErrorLevel, text.toStdString());
}

}  // namespace

int ShowMessageBox(const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                   const QString& details)
{
    // NoButton is returned without a box, so a caller comparing with Yes treats the ending program
    // as a refusal.
    if (IsExitPending()) {
        return QMessageBox::NoButton;
    }
    const QString sheet =
        QStringLiteral("QMessageBox {background-color: %1; color: %2;}").arg(Rgb(BoxBackground), Rgb(BoxText)) +
        QStringLiteral("QScrollBar:vertical { border: 2px solid rgb(130, 133, 134); background: rgb(230, 233, 234); "
                       "width: 10px; margin: 0px 0 0px 0; }"
                       "QScrollBar::handle:vertical { background: rgb(37, 40, 42); min-height: 50px; }"
                       "QScrollBar::add-line:vertical { height: 0px; subcontrol-position: bottom; "
                       "subcontrol-origin: margin; }"
                       "QScrollBar::sub-line:vertical { height: 0px; subcontrol-position: top; "
                       "subcontrol-origin: margin; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    QMessageBox box(icon, QCoreApplication::applicationName(), text, buttons, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setStyleSheet(sheet);
    // Rich text lets the "<br>" breaks in the texts render as line breaks.
    box.setTextFormat(Qt::RichText);
    if (!details.isEmpty()) {
        box.setDetailedText(details);
    }
    return box.exec();
}

void ShowErrorMessage(const QString& text, bool appendSupportText)
{
    QString message = text;
    if (appendSupportText) {
        // The support text, two breaks down, is logged along with the rest of the message.
        message += QStringLiteral("<br><br>") + SupportText();
    }
    LogControllerError(message);
    ShowMessageBox(message, QMessageBox::Critical, QMessageBox::Ok, QString());
}

void ShowWarningMessage(const QString& text, const QString& details)
{
    // The log line carries the details in brackets, while the box keeps them in its separate
    // details area.
    LogControllerError(details.isEmpty() ? text : text + " [Details: " + details + "]");
    ShowMessageBox(text, QMessageBox::Information, QMessageBox::Ok, details);
}

void ShowUnexpectedError(const std::exception& error, bool shutdown)
{
    const QString text = UnexpectedErrorText(QString::fromUtf8(error.what()));
    // When shutting down, the support text includes its shutdown sentence; otherwise the contact
    // text without it is appended.
    if (shutdown) {
        ShowErrorMessage(text, true);
    } else {
        ShowErrorMessage(text + QStringLiteral("<br><br>") + Texts().contactSupport, false);
    }
}

void EndOnUnexpectedError()
{
    try {
        // Rethrowing the exception in flight means this must be called inside a catch handler;
        // with none active, throw; calls std::terminate.
        throw;
    } catch (const std::exception& error) {
        ShowUnexpectedError(error, true);
    } catch (...) {
        ShowErrorMessage(QObject::tr("Unexpected unknown error occurred."), true);
    }
    ExitEventLoop(0);
}

void ShowReadFailure(const Common::Exception::ReadFailureException& error, bool shutdown)
{
    QString text;
    // The casts are tried in order and the first match wins. Other read failures get the
    // unexpected-error text, which carries their reason.
    if (dynamic_cast<const Common::Profile::GetColorCalibrationException*>(&error) != nullptr) {
        text = CalibrationStateText();
    } else if (dynamic_cast<const Common::Profile::ReadActiveProfileException*>(&error) != nullptr) {
        text = ActiveProfileText();
    } else if (dynamic_cast<const Common::HardwareInfo::GetBrightnessLevelException*>(&error) != nullptr) {
        text = BrightnessReadText();
    } else {
        ShowUnexpectedError(error, shutdown);
        return;
    }
    // The reason goes only to the log; the box shows the text alone.
    const QString message = text + QStringLiteral(" Reason: ") + QString::fromUtf8(error.what());
    Loggable("MainWindow").LogPieces(ErrorLevel, "MainWindow", message.toStdString());
    ShowErrorMessage(text, shutdown);
}

void ReportReadFailure(const Common::Exception::ReadFailureException& error)
{
    ShowReadFailure(error, false);
}

void ExitEventLoop(int code)
{
    // The flag is raised before exit, because QCoreApplication::exit only leaves the event loop
    // later, and boxes requested in between must not appear.
    ExitPending() = true;
    QCoreApplication::exit(code);
}

bool IsExitPending()
{
    return ExitPending();
}

FailureTexts TranslateFailureTexts()
{
    FailureTexts texts;
    const QString application = QCoreApplication::applicationName();
    const QString link = Korvel::DisplayCalibration::Common::SupportPageLink();
    // %1 takes the link and %2 the application name.
    texts.support = QObject::tr("We are sorry for the inconvenience. Please contact support at %1.<br>%2 will shutdown.")
                        .arg(link, application);
    texts.contactSupport = QObject::tr("We are sorry for the inconvenience. Please contact support at %1.").arg(link);
    texts.calibrationState =
        QObject::tr("Failed to determine the status of Windows display calibration. Please restart the computer and "
                    "try it again. If problem remains, please contact support at %1.")
            .arg(link);
    texts.enableCalibration = QObject::tr("Failed to enable Windows display calibration.");
    texts.activeProfile = QObject::tr("Failed to determine the active profile. Please restart the computer and try it "
                                      "again. If problem remains, please contact support at %1.")
                              .arg(link);
    texts.brightnessRead = QObject::tr("Failed to determine the brightness level. Please restart the computer and try "
                                       "it again. If problem remains, please contact support at %1.")
                               .arg(link);
    texts.brightnessSet = QObject::tr("Failed to set the brightness level. Please restart the computer and try it "
                                      "again. If problem remains, please contact support at %1.")
                              .arg(link);
    texts.activation = QObject::tr("Failed to activate the profile. Please restart the computer and try it again. If "
                                   "problem remains, please contact support at %1.")
                           .arg(link);
    texts.userProfileList =
        QObject::tr("Failed to enable \"Use my settings for this device\" option. Please restart the computer and try "
                    "it again. If problem remains, please contact support at %1.")
            .arg(link);
    texts.continueWork =
        QObject::tr("%1 will continue to work with the existing ICC profiles customized for your display.")
            .arg(application);
    texts.restoration = QObject::tr("Failed to restore the ICC profiles customized for your display. Please restart the "
                                    "computer and try it again. If problem remains, please contact support at %1.")
                            .arg(link);
    texts.lid = QObject::tr("The lid must be opened to apply color profiles created for the panel, so please open the "
                            "lid to allow application to apply color profiles.");
    return texts;
}

void InitializeErrorMessages()
{
    Texts() = TranslateFailureTexts();
}

const QString& SupportText()
{
    return Texts().support;
}

const QString& CalibrationStateText()
{
    return Texts().calibrationState;
}

const QString& EnableCalibrationText()
{
    return Texts().enableCalibration;
}

const QString& ActiveProfileText()
{
    return Texts().activeProfile;
}

const QString& BrightnessReadText()
{
    return Texts().brightnessRead;
}

const QString& BrightnessSetText()
{
    return Texts().brightnessSet;
}

const QString& ActivationText()
{
    return Texts().activation;
}

const QString& UserProfileListText()
{
    return Texts().userProfileList;
}

const QString& ContinueText()
{
    return Texts().continueWork;
}

const QString& RestorationText()
{
    return Texts().restoration;
}

const QString& LidText()
{
    return Texts().lid;
}

QString UnexpectedErrorText(const QString& reason)
{
    return QObject::tr("Unexpected error occurred:<br>%1").arg(reason);
}

QString CloneModeText()
{
    // The "MainWindow" context makes these strings use that class's translations.
    return QCoreApplication::translate("MainWindow", "Displays are in clone mode. The ICC profile can be applied when "
                                                     "displays are not in clone or second screen only mode.");
}

QString InternalDisplayOffText()
{
    return QCoreApplication::translate("MainWindow", "Internal display is turned off. The ICC profile can be applied "
                                                     "when internal display is turned on.");
}

}  // namespace Messages

/*
 * Routes each event through QApplication and turns any escaping exception into the
 * unexpected-error ending.
 */
#include "Gui/KorvelCalibrationApplication.h"

#include "Gui/Messages.h"

bool KorvelCalibrationApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        Messages::EndOnUnexpectedError();
    }
    return false;
}

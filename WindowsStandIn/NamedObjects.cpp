/*
 * Gives an object name a suffix taken from the simulated machine's directory, so that the same
 * name on two machines of one host differs.
 */
#include "WindowsStandIn/NamedObjects.h"

#include "WindowsStandIn/Machine.h"

#include <QCryptographicHash>
#include <QFileInfo>


namespace WinSim {

QString LocalObjectName(const QString& name)
{
    QString machine = QFileInfo(MachineDirectory()).canonicalFilePath();
    // The canonical path is empty when the directory does not exist, so the absolute path is used
    // then.
    if (machine.isEmpty()) {
        machine = QFileInfo(MachineDirectory()).absoluteFilePath();
    }
    const QByteArray digest = QCryptographicHash::hash(machine.toUtf8(), QCryptographicHash::Sha1).toHex();
    // The suffix is a dot and the first 16 hex digits of the path's SHA-1.
    return name + "." + QString::fromLatin1(digest.left(16));
}

}  // namespace WinSim

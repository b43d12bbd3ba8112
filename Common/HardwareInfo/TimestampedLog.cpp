/*
 * Appends one log line: the local date and time to the millisecond, the calling thread's id, then
 * the text. WriteGenericLogLine opens Generic.log in the log directory for appending and passes it
 * to WriteTimestampedLogLine. It writes nothing when the directory is ".", when finding the path
 * throws, or when the file cannot be opened.
 */
#include "Common/HardwareInfo/TimestampedLog.h"

#include "Common/Application/Paths.h"
#include "WindowsStandIn/Processes.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <exception>

namespace Korvel::DisplayCalibration::Common::HardwareInfo {

void WriteTimestampedLogLine(QIODevice& device, const QString& text)
{
    QTextStream stream(&device);
    stream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz ")) << GetCurrentThreadId()
           << ' ' << text << '\n';
    stream.flush();
}

void WriteGenericLogLine(const std::string& text)
{
    QString path;
    try {
        const QString directory = LogDirectory();
        if (directory == QLatin1String(".")) {
            return;
        }
        path = LogFilePath(directory, QStringLiteral("Generic.log"));
    } catch (const std::exception&) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        return;
    }
    WriteTimestampedLogLine(file, QString::fromStdString(text));
}

}  // namespace Korvel::DisplayCalibration::Common::HardwareInfo

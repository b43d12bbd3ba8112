/*
 * Manages starting at logon through one scheduled task, driven by SchTasks commands sent through
 * the command runner. Enable writes the task definition as UTF-16 XML into the scripts folder,
 * passes that file's path to an elevated /Create, and deletes the file whether or not the command
 * ran. IsEnabled and Disable pass only the task name. Command failures become the declared
 * exception types, carrying the runner's result where there is one.
 */
#include "Common/Settings/SchedulerStartup.h"

#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/Windows/CommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringEncoder>

namespace Korvel::DisplayCalibration::Common::Settings {
namespace {

using Windows::CommandLine;

std::uint32_t RunSchTasks(const QString& arguments, bool elevated)
{
    QString output;
    // Only the exit code is used; the captured text is dropped.
    return CommandLine::Run("SchTasks " + arguments, elevated, output);
}

// The definition as the declaration says: UTF-16 with a byte-order mark. A link at its name is
// replaced, never written through.
void WriteDefinition(const QString& path, const QString& xml)
{
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    if (!ReplaceFileWhole(path, encoder(xml))) {
        throw EnableStartupException(std::string());
    }
}

QString DefinitionPath()
{
    return ScriptsDirectory() + "/" + LogonTaskName + ".xml";
}

// The template filled in for `programPath`: the command in double quotes, both values escaped for XML.
QString TaskDefinition(const QString& programPath)
{
    return LogonTaskXmlTemplate.arg(LogonTaskName.toHtmlEscaped(), CommandLine::QuotePath(programPath).toHtmlEscaped());
}

}  // namespace

bool SchedulerStartup::IsEnabled()
{
    // Any nonzero result reads as not enabled; exceptions from the runner propagate.
    return RunSchTasks("/query /TN " + LogonTaskName, false) == 0;
}

void SchedulerStartup::Enable()
{
    try {
        const QString path = DefinitionPath();
        WriteDefinition(path, TaskDefinition(QCoreApplication::applicationFilePath()));
        std::uint32_t result = 0;
        try {
            result = RunSchTasks("/Create /F /TN " + LogonTaskName + " /XML " + CommandLine::QuoteArgument(
                                                                                   QDir::toNativeSeparators(path)),
                                 true);
        } catch (...) {
            // The definition is removed before rethrowing, so a failed run leaves no definition
            // behind.
            RemoveFile(path);
            throw;
        }
        RemoveFile(path);
        if (result != 0) {
            throw EnableStartupException(std::int32_t(result), std::string());
        }
    } catch (const EnableStartupException&) {
        // This one already carries the runner's code; any other exception is wrapped without one.
        throw;
    } catch (...) {
        throw EnableStartupException(std::string());
    }
}

void SchedulerStartup::Disable()
{
    const std::uint32_t result = RunSchTasks("/Delete /F /TN " + LogonTaskName, true);
    if (result != 0) {
        throw DisableStartupException(std::int32_t(result), std::string());
    }
}

void SchedulerStartup::RemoveLeftDefinition()
{
    try {
        // Any std::exception from locating or removing the file is swallowed.
        RemoveFile(DefinitionPath());
    } catch (const std::exception&) {
        // No scripts folder: nothing was left in it.
    }
}

IStartupHelper* StartupHelperFactory::Create()
{
    // The caller receives the only pointer to the new helper.
    return new SchedulerStartup();
}

}  // namespace Korvel::DisplayCalibration::Common::Settings

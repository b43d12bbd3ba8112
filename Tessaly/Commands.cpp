/*
 * Runs one Tessaly command line and turns its outcome into output and an exit code. Execute wraps
 * Dispatch, prints the message of any escaping std::exception and uses an OsErrorException's code
 * when there is one. Dispatch first logs the product version and recovers an interrupted
 * installation. It then runs either the colour calibration switch or at most one profile command,
 * stopping the display enhancement service around it, and finally applies the registry options.
 * When nothing was done it prints the help text and returns ERROR_BAD_ARGUMENTS.
 */
#include "Tessaly/Commands.h"

#include "Tessaly/Output.h"
#include "Tessaly/ProfileCommands.h"

#include "Common/Exception/OsErrorException.h"
#include "Common/Profile/InternalProfileHelper.h"
#include "Common/Windows/RegistryHelper.h"
#include "Common/Windows/ServiceHelper.h"
#include "WindowsStandIn/SystemInfo.h"
#include "WindowsStandIn/Time.h"
#include "WindowsStandIn/Win32.h"

#include <exception>
#include <functional>

namespace Tessaly {
namespace {

using Korvel::DisplayCalibration::Common::Exception::OsErrorException;
using Korvel::DisplayCalibration::Common::Profile::InternalProfileHelper;
using Korvel::DisplayCalibration::Common::Windows::DisplayEnhancementServiceName;
using Korvel::DisplayCalibration::Common::Windows::DisplayEnhancementServiceStopFailedText;
using Korvel::DisplayCalibration::Common::Windows::RegistryHelper;
using Korvel::DisplayCalibration::Common::Windows::ServiceHelper;

// Text of a failed call's code.
QString Reason(std::uint32_t code)
{
    // The exception is built only for the message text it gives for `code`.
    return QString::fromStdString(OsErrorException(std::int32_t(code), std::string()).what());
}

// Stops the display enhancement service (not on Windows 11), waits a second, runs `command` and
// starts the service again after a successful stop, whatever the command's outcome.
int ServiceGuarded(bool windows11, const std::function<int()>& command)
{
    ServiceHelper services;
    // If the stop fails, the command never runs and the stop's code is returned; no restart is
    // tried.
    if (!windows11) {
        const std::uint32_t stopped = services.StopService(DisplayEnhancementServiceName);
        if (stopped != 0) {
            Out() << DisplayEnhancementServiceStopFailedText << Qt::endl
                  << "Reason: " << Reason(stopped) << Qt::endl;
            return FailureExitCode(stopped);
        }
    }
    // The one-second pause happens on Windows 11 as well.
    WinSim::Pause(1000);
    int result = 0;
    try {
        result = command();
    } catch (...) {
        if (!windows11) {
            services.StartService(DisplayEnhancementServiceName);
        }
        throw;
    }
    if (!windows11) {
        services.StartService(DisplayEnhancementServiceName);
    }
    return result;
}

// Reports a refused registry write; returns the first failure's code.
std::uint32_t Report(std::uint32_t failure, std::uint32_t result, const char* action, const QString& key)
{
    // ERROR_INVALID_PARAMETER is passed over like success. For example, Report(0, 5, …) prints the
    // reason and returns 5, and Report(5, 2, …) prints but still returns 5.
    if (result == 0 || result == ERROR_INVALID_PARAMETER) {
        return failure;
    }
    Out() << "Failed to " << action << " registry value " << key << "." << Qt::endl << "Reason: " << Reason(result)
          << Qt::endl;
    return failure != 0 ? failure : result;
}

// Sets each key to the value at the position of the key's first occurrence. A key without a value
// at that position is skipped; returns the first refused write's code.
std::uint32_t SetValues(RegistryHelper& registry, const QString& path, const QStringList& keys,
                        const QStringList& values)
{
    std::uint32_t failure = 0;
    for (const QString& key : keys) {
        // Duplicate keys reuse their first position: keys [A, B, A] with values [1, 2, 3] write
        // A=1 twice and B=2, and the 3 is never used.
        const qsizetype position = keys.indexOf(key);
        if (position < values.size()) {
            failure = Report(failure, registry.SetValue(path, key, values[position]), "set", key);
        }
    }
    return failure;
}

// The registry options, in order; returns the first refused write's code.
std::uint32_t ApplyRegistryOptions(const Options& options, bool& workDone)
{
    RegistryHelper registry;
    // Without a path, every write and removal goes to the empty path.
    const QString path = options.registryPath.value_or(QString());
    // A registry path alone counts as work, even with nothing to write.
    workDone = workDone || options.registryPath.has_value();
    std::uint32_t failure = 0;
    if (!options.registryValues.isEmpty()) {
        // Add keys are handled first, then update keys, both taking their values from the same
        // list.
        for (const QStringList* keys : {&options.addRegistryKeys, &options.updateRegistryKeys}) {
            if (!keys->isEmpty()) {
                const std::uint32_t result = SetValues(registry, path, *keys, options.registryValues);
                // The first failing list's code is kept.
                failure = failure != 0 ? failure : result;
                workDone = true;
            }
        }
    }
    // Removals run even after failed writes, and each key is tried. They never set workDone, which
    // is why Dispatch tests removeRegistryKeys itself.
    for (const QString& key : options.removeRegistryKeys) {
        failure = Report(failure, registry.RemoveValue(path, key), "remove", key);
    }
    return failure;
}

int Dispatch(const Options& options)
{
    // Only a product version of exactly 11 skips the service stop and restart.
    const bool windows11 = WinSim::ProductVersion().toUInt() == 11;
    Out() << "Current Product Version:" << WinSim::PrettyProductName();
    Out().flush();
    // A profile installation that a killed run left is finished or undone before anything else.
    InternalProfileHelper::RecoverInterruptedInstall();

    bool workDone = false;
    // A value other than "enabled" or "disabled" runs no command and goes on to the registry
    // options.
    if (options.colorCalibration) {
        if (options.colorCalibration->compare(QLatin1String("enabled"), Qt::CaseInsensitive) == 0) {
            return EnableColorCalibrationCommand();
        }
        if (options.colorCalibration->compare(QLatin1String("disabled"), Qt::CaseInsensitive) == 0) {
            return DisableColorCalibrationCommand();
        }
    } else {
        std::function<int()> command;
        // Only the first non-empty list is run, in this order: install, HDR10 install, replace,
        // uninstall.
        if (!options.installProfiles.isEmpty()) {
            command = [&] { return InstallProfilesCommand(options.installProfiles, options.preparedFrom); };
        } else if (!options.installHdr10Profiles.isEmpty()) {
            command = [&] { return InstallHdr10ProfilesCommand(options.installHdr10Profiles, options.preparedFrom); };
        } else if (!options.replaceProfiles.isEmpty()) {
            command = [&] { return ReplaceProfilesCommand(options.replaceProfiles, options.preparedFrom); };
        } else if (!options.uninstallProfiles.isEmpty()) {
            command = [&] { return UninstallProfilesCommand(options.uninstallProfiles); };
        }
        if (command) {
            // A failing command returns at once, so no registry option is applied.
            if (const int result = ServiceGuarded(windows11, command)) {
                return result;
            }
            workDone = true;
        }
    }

    if (const std::uint32_t failure = ApplyRegistryOptions(options, workDone)) {
        return FailureExitCode(failure);
    }
    if (options.removeRegistryKeys.isEmpty() && !workDone) {
        Out() << HelpText() << Qt::endl;
        return ERROR_BAD_ARGUMENTS;
    }
    return 0;
}

}  // namespace

int Execute(const Options& options)
{
    try {
        return Dispatch(options);
    } catch (const std::exception& error) {
        // Exceptions other than OsErrorException still print their text and map code 0.
        const auto* osError = dynamic_cast<const OsErrorException*>(&error);
        Out() << Qt::endl << "Reason: " << QString::fromUtf8(error.what()) << Qt::endl;
        return FailureExitCode(osError != nullptr ? std::uint32_t(osError->Code()) : 0);
    }
}

}  // namespace Tessaly

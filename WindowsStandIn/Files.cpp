// What the machine adds to the kernel calls (KernelHooks.h), set when the stand-in loads.
#include "WindowsStandIn/Files.h"

#include "WindowsStandIn/Brightness.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/KernelHooks.h"
#include "WindowsStandIn/Machine.h"
#include "WindowsStandIn/StateFile.h"

#include <QFileInfo>

namespace {

std::string MapPath(const std::string& path)
{
    try {
        return WinSim::MapWindowsPath(QString::fromStdString(path)).toStdString();
    } catch (const std::exception&) {
        return std::string();
    }
}

DWORD InjectedFailure(const char* function, const std::string& name)
{
    try {
        return WinSim::InjectedFailure(QString::fromLatin1(function), QString::fromStdString(name)).value_or(0);
    } catch (const std::exception&) {
        return 0;  // no machine, or its failures unreadable: nothing is injected
    }
}

// Only an elevated process deletes a file of the colour directory (or a folder below it).
bool MayDelete(const std::string& path)
{
    if (WinSim::IsElevated()) {
        return true;
    }
    QString colourDirectory;
    try {
        colourDirectory = QFileInfo(WinSim::ColorDirectory()).canonicalFilePath();
    } catch (const WinSim::MachineError&) {
        return true;
    }
    const QString folder = QFileInfo(QFileInfo(QString::fromStdString(path)).absolutePath()).canonicalFilePath();
    return colourDirectory.isEmpty() || (folder != colourDirectory && !folder.startsWith(colourDirectory + "/"));
}

const bool hooksSet = [] {
    WinSim::Detail::SetKernelHooks({MapPath, InjectedFailure, MayDelete, WinSim::Detail::OpenBrightnessDevice});
    return true;
}();

}  // namespace

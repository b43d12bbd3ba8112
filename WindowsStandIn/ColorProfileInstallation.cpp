// Installing and uninstalling profiles: files of the machine's colour directory.
#include "WindowsStandIn/ColorSystem.h"

#include "WindowsStandIn/ColorState.h"
#include "WindowsStandIn/FileStore.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <string>

namespace {

using namespace WinSim::Detail::Colour;

// Copies the text with its terminator and gives sizes in bytes. A null or short buffer gets the
// needed size in `*size` and fails with ERROR_INSUFFICIENT_BUFFER, so a caller can ask once for
// the size and then call again. For example, 10 chars of char need 11 bytes.
template <typename Char>
BOOL DeliverDirectory(Char* buffer, LPDWORD size, const std::basic_string<Char>& text)
{
    if (size == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const DWORD needed = DWORD((text.size() + 1) * sizeof(Char));
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = needed;
    return TRUE;
}

}  // namespace

BOOL InstallColorProfileA(LPCSTR machineName, LPCSTR profileName)
{
    // Only the local machine (null) is served, and a profile must be named.
    if (machineName != nullptr || profileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The injected failure is qualified by the profile's file name, and it is checked before
    // elevation.
    if (Injected("InstallColorProfileA", ProfileFileName(FromNarrow(profileName)))) {
        return FALSE;
    }
    if (!WinSim::IsElevated()) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    const QString source = WinSim::MapWindowsPath(FromNarrow(profileName));
    QFile file(source);
    // A folder, a missing file or an unreadable file all give ERROR_FILE_NOT_FOUND.
    if (!QFileInfo(source).isFile() || !file.open(QIODevice::ReadOnly)) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    const QByteArray content = file.readAll();
    // A profile needs the ICC header's 128 bytes with the "acsp" signature at byte 36.
    if (content.size() < 128 || content.mid(36, 4) != "acsp") {
        return Fail(ERROR_INVALID_PROFILE);
    }
    // The installed name is the source's file name. A profile already in the colour directory is
    // not copied again.
    const QString name = ProfileFileName(source);
    const QString target = WinSim::ColorDirectory() + "/" + name;
    // The new file is written beside the old one under a hidden name and renamed over it: the
    // profile is whole at every instant, and no listing shows the file being written.
    if (QFileInfo(source).canonicalFilePath() != QFileInfo(target).canonicalFilePath() &&
        !WinSim::Detail::WriteFileAtomically(target, content, true)) {
        // A failed write leaves the old installed file whole.
        return Fail(ERROR_ACCESS_DENIED);
    }
    // Only an install that succeeded is journaled.
    WinSim::Journal(QStringLiteral("colour-install"), name);
    return TRUE;
}

BOOL UninstallColorProfileA(LPCSTR machineName, LPCSTR profileName, BOOL deleteFile)
{
    if (machineName != nullptr || profileName == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (Injected("UninstallColorProfileA", ProfileFileName(FromNarrow(profileName)))) {
        return FALSE;
    }
    if (!WinSim::IsElevated()) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    const QString name = ProfileFileName(FromNarrow(profileName));
    // A name the colour state does not count as installed fails before anything changes.
    if (!IsInstalled(name)) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    // The profile's mentions go before its file, so that no association or default ever names a
    // missing file.
    if (!Update([&](QJsonObject& state) { ForgetProfile(state, name); })) {
        // If the state cannot be updated, the file stays where it is.
        return FALSE;
    }
    // With `deleteFile` FALSE the file stays in the directory, unmentioned by any association or
    // default.
    if (deleteFile && !QFile::remove(WinSim::ColorDirectory() + "/" + name)) {
        return Fail(ERROR_ACCESS_DENIED);
    }
    WinSim::Journal(QStringLiteral("colour-uninstall"), name);
    return TRUE;
}

BOOL GetColorDirectoryA(LPCSTR machineName, LPSTR buffer, LPDWORD size)
{
    if (machineName != nullptr) {
        // A remote machine gives ERROR_NOT_SUPPORTED here, where install and uninstall give
        // ERROR_INVALID_PARAMETER.
        return Fail(ERROR_NOT_SUPPORTED);
    }
    if (Injected("GetColorDirectoryA")) {
        return FALSE;
    }
    // The path is delivered as UTF-8 bytes.
    return DeliverDirectory<char>(buffer, size, WinSim::ColorDirectory().toStdString());
}

BOOL GetColorDirectoryW(LPCWSTR machineName, LPWSTR buffer, LPDWORD size)
{
    if (machineName != nullptr) {
        return Fail(ERROR_NOT_SUPPORTED);
    }
    if (Injected("GetColorDirectoryW")) {
        return FALSE;
    }
    return DeliverDirectory<wchar_t>(buffer, size, WinSim::ColorDirectory().toStdWString());
}

void WinSim::RemoveInterruptedProfileCopies(const QString& fileName, bool noRunGoing)
{
    // `hidden` is true because InstallColorProfileA writes its copies under hidden sibling names.
    WinSim::Detail::RemoveStaleTemporaries(WinSim::ColorDirectory() + "/" + fileName, true, noRunGoing);
}

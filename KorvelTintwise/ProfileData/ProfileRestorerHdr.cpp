// The HDR10 road of the restorer and the corrections the SDR road runs before installing.
#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Profile/PanelInfoXmlParser.h"
#include "Common/Profile/ProfileModifier.h"
#include "Common/Spectrine/Resource.h"
#include "ProfileData/ProfileCorrection.h"
#include "ProfileData/ProfileDataObtainer.h"
#include "ProfileData/ProfileRestorer.h"
#include "ProfileData/ProfileRestorerExceptions.h"
#include "WindowsStandIn/Time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

using namespace Korvel::DisplayCalibration::Common;
using Logging::InfoLevel;
using Logging::TraceLevel;
using Logging::WarnLevel;
using Profile::ColorantMatrix;

// Pause in milliseconds taken by RestoreHdr10Profiles after installing and again after refreshing
// the profile data.
constexpr DWORD StepPauseMs = 100;

// QString::toStdString yields UTF-8, so log pieces and exception messages keep any non-ASCII text.
std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Removes the temporary directory when the corrections end, however they end.
class TemporaryDirectoryGuard {
public:
    // Only a reference to the logger is kept, so the Loggable must outlive the guard; the
    // directory itself is created separately, after the guard exists.
    explicit TemporaryDirectoryGuard(Logging::Loggable& log) : log(log) {}
    // Runs on normal exit and during stack unwinding; a failed removal is logged rather than
    // thrown, because an exception leaving a destructor during unwinding would end the program.
    ~TemporaryDirectoryGuard()
    {
        try {
            RemoveTemporaryDirectory();
        } catch (const std::exception& error) {
            log.LogPieces(WarnLevel, "Failed to remove the temporary directory: ", error.what());
        }
    }

private:
    Logging::Loggable& log;
};

}  // namespace

// Restores the downloaded HDR10 archive, activates the first restored profile whose name contains
// HDR10 in any case, and activates the default profile as well while HDR is off.
void ProfileRestorer::OnHdrArchiveDownloadFinished(QByteArray data)
{
    m_DownloadGuard->stop();
    // When HoldArchive returns true, the archive is not restored here and nothing else in this
    // handler runs.
    if (HoldArchive(data, true)) {
        return;
    }
    // The defaults in force are read before anything changes, so they describe the state before
    // this restoration.
    m_PreviousDefaults = Profile::DefaultProfiles::Read(*m_ProfileHelper);
    try {
        // Stops without a report of its own when restoration returns false or activation is not
        // allowed.
        if (!RestoreHdr10Profiles(data) || !CanActivateProfiles()) {
            return;
        }
        // The break stops at the first match, so a second profile with HDR10 in its name stays
        // inactive.
        for (const auto& profile : m_ProfileDataList) {
            if (profile->GetName().contains(QLatin1String("HDR10"), Qt::CaseInsensitive)) {
                m_ProfileHelper->ActivateProfile(FileName(profile->GetName()), true);
                emit MarkProfileIfActive();
                break;
            }
        }
        // When the display is not in HDR, the default profile is activated after the HDR10 one.
        if (!m_DisplayHelper->IsHdrActive()) {
            ActivateDefaultProfile();
        }
    } catch (const Exception::ReadFailureOf<ExtractProfilesException>& error) {
        ReportArchiveReadFailure(error);
    } catch (const std::exception& error) {
        const QString message = QString::fromUtf8(error.what());
        // The user sees the generic text followed by the exception message on a new HTML line; the
        // bare generic text goes as the second argument.
        ReportError(m_RestorationErrorText + QStringLiteral("<br>") + message, m_RestorationErrorText, error);
    } catch (...) {
        // An exception not derived from std::exception carries no message, so only the generic
        // text is shown.
        ReportError(m_RestorationErrorText, m_RestorationErrorText, "Unknown error");
    }
}

// Stops the download guard and only logs; an empty reason is replaced so that the log line always
// names one.
void ProfileRestorer::OnHdrArchiveDownloadFailed(QString reason)
{
    m_DownloadGuard->stop();
    if (reason.isEmpty()) {
        reason = QStringLiteral("Unknown server error.");
    }
    // Panels without an HDR10 set have no such archive: this is not reported to the user.
    LogPieces(WarnLevel,
              Utf8(QStringLiteral("Failed to restore HDR10 profiles customized for your display. Reason: %1").arg(reason)));
}

// Returns RunRestoration's result for the HDR10 variant; the steps run in order, and descriptor
// tags are corrected in the working copies before installing, so the installed files already carry
// the corrected descriptions.
bool ProfileRestorer::RestoreHdr10Profiles(const QByteArray& data)
{
    return RunRestoration(true, [&] {
        UnpackArchive(data, true);
        LogPieces(InfoLevel, "Profile descriptor ", CorrectDescriptorTags() ? "needs " : "does not need ", "an update");
        InstallRestoredHdrProfiles();
        WinSim::Pause(StepPauseMs);
        RemoveWorkingDirectory();
        RefreshProfileData();
        WinSim::Pause(StepPauseMs);
    });
}

// The checks stop at the first failure: a missing file, an unreadable HDR flag or an unreadable
// profile list each throw InvalidPanelInfoException with the same text, and m_PanelInfo is left
// unchanged then.
void ProfileRestorer::LoadHdrPanelInfo()
{
    QFile file(WorkingPath(PanelInfoHdrFileName));
    Profile::PanelInfoXmlParser parser(&file);
    bool hdr10 = false;
    QStringList profiles;
    if (!parser.FileExists() || !parser.ReadHdr(hdr10) || !parser.ReadProfiles(profiles)) {
        throw InvalidPanelInfoException(Utf8(m_InvalidText));
    }
    m_PanelInfo.SetHdr10Supported(hdr10);
    m_PanelInfo.SetRequiredProfilesHdr10(profiles);
}

// Installs every file WorkingProfileFiles lists, not only the required ones, once each required
// HDR10 profile is among them.
void ProfileRestorer::InstallRestoredHdrProfiles()
{
    const QStringList files = WorkingProfileFiles();
    QStringList missing;
    // Required names are compared after passing through FileName; a required name listed twice is
    // also reported twice.
    for (const QString& name : m_PanelInfo.GetRequiredProfilesHdr10()) {
        if (!files.contains(FileName(name))) {
            missing << FileName(name);
        }
    }
    if (!missing.isEmpty()) {
        // The working folder is removed before throwing, so a failed check leaves no unpacked
        // files behind.
        RemoveWorkingDirectory();
        throw MissingProfilesException(Utf8(tr("Downloaded HDR10 archive is missing the following profiles: ") +
                                            missing.join(QStringLiteral(", "))));
    }
    try {
        QStringList paths;
        for (const QString& file : files) {
            paths << QFileInfo(WorkingPath(file)).absoluteFilePath();
        }
        // The panel info travels with the paths: the HDR10 flag as "1" or "0" and the required
        // list joined by commas without spaces, for example "A,B", each passed through
        // EncryptAndEncode.
        m_ProfileHelper->InstallHdr10ProfilesWithPanelInfo(
            paths, EncryptAndEncode(m_PanelInfo.IsHdr10Supported() ? QStringLiteral("1") : QStringLiteral("0")),
            EncryptAndEncode(m_PanelInfo.GetRequiredProfilesHdr10().join(QLatin1Char(','))));
    } catch (...) {
        // Every failure of the installation is reported; none may pass for success.
        RemoveWorkingDirectory();
        // Rethrown unchanged after the cleanup, so the caller still sees the original exception
        // type.
        throw;
    }
}

// Prepares the working copies: rewrites colorant tags of MHC2 profiles, re-saves the native HDR
// profile, may replace it by the generic one and fixes descriptor tags. A failed colorant write
// only clears ok, which is logged and not returned.
void ProfileRestorer::CorrectTagsForAllProfiles()
{
    LogPieces(InfoLevel, "ProfileRestorer: ", "CorrectTagsForAllProfiles started");
    Profile::ProfileModifier modifier;
    ProfileDataObtainer types(m_LogConfiguration, m_BiosTools, m_TrayMenu, m_ProfileHelper, m_PanelInfo,
                              m_ProfileFileNameFormat);
    const ProfileDataList profiles = m_ProfileDataList;
    LogPieces(TraceLevel, "allProfileData size : ", profiles.size());

    // Working path of the Default profile, the colorant source for profiles that target it; when
    // several file names contain DefaultProfileName the last one wins, and it stays empty when
    // none does.
    QString defaultPath;
    for (const auto& profile : profiles) {
        if (profile->GetFileName().contains(DefaultProfileName)) {
            defaultPath = WorkingPath(profile->GetFileName());
        }
    }

    bool ok = true;
    for (const auto& profile : profiles) {
        const QString path = WorkingPath(profile->GetFileName());
        const int type = types.FetchProfileType(path);
        const int kind = profile->GetColorSpaceType();
        LogPieces(InfoLevel, "Profile Type : ", ProfileDataObtainer::ProfileTypeToString(type));
        // The fetched profile type and the colour space kind together choose where the colorants
        // come from, or mark the profile as not MHC2.
        const ProfileCorrection::ColorantTarget target = ProfileCorrection::ColorantTargetFor(type, kind);
        if (target.source == ProfileCorrection::ColorantTarget::NotMhc2) {
            LogPieces(InfoLevel, "Profile type is not MHC2, hence not correcting tags.");
            continue;
        }
        LogPieces(TraceLevel, "Profile Path:  ", Utf8(path));
        ColorantMatrix colorants{};
        // Read before the branch below, whose re-save case also depends on whether reading
        // succeeded.
        const bool haveColorants = ProfileCorrection::ReadColorantTarget(modifier, target, defaultPath, colorants);
        // Without a readable Default profile there is nothing to copy: re-saved as it is.
        if (target.source == ProfileCorrection::ColorantTarget::Unchanged ||
            (target.source == ProfileCorrection::ColorantTarget::DefaultProfile && !haveColorants)) {
            // Same path as source and destination: the file is rewritten in place without changing
            // its colorants.
            modifier.ResaveProfile(path, path);
            continue;
        }
        bool changed = false;
        // A target other than Unchanged or the Default profile, with nothing read, counts as a
        // failure.
        if (!haveColorants) {
            LogPieces(WarnLevel, "No colorants to write into ", Utf8(path));
            ok = false;
        } else if (!modifier.EditRgbXyzTagsInFile(path, path, colorants, &changed)) {
            ok = false;
        }
    }

    // Declared before the directory is created, so the temporary directory is removed on every
    // exit from here on, including an exception from the creation itself or from the steps below.
    const TemporaryDirectoryGuard temporaryDirectory(*this);
    const QString temporary = CreateTemporaryDirectory();
    const NativeHdrPaths nativeHdr = GetNativeHdrPaths();
    const QString& nativeHdrPath = nativeHdr.workingPath;
    if (QFileInfo::exists(nativeHdrPath)) {
        LogPieces(TraceLevel, "nativeHdrFilePath :", Utf8(nativeHdrPath));
        // The native HDR profile is re-saved from a temporary copy onto its own working path, so
        // the re-save never reads the file it is writing.
        const QString copy = temporary + QLatin1Char('/') + nativeHdr.fileName;
        LogPieces(TraceLevel, "nativeHdrFileTempPath :", Utf8(copy));
        // Removed first because QFile::copy does not overwrite an existing file.
        RemoveFile(copy);
        QFile::copy(nativeHdrPath, copy);
        modifier.ResaveProfile(copy, nativeHdrPath);
    }
    LogPieces(InfoLevel, "Tag correction ", ok ? "succeeded " : "failed or not needed");
    // Runs while the temporary directory still exists; the guard removes it only when this
    // function returns.
    LogPieces(InfoLevel, "Native HDR profile is ", ReplaceNativeHdrProfile() ? "modified" : "not modified");
    LogPieces(InfoLevel, "Profile descriptor ", CorrectDescriptorTags() ? "needs " : "does not need ", "an update");
}

// Returns true only when the native HDR working file exists, its luminance is below
// GenericNativeHdrThreshold, the generic resource exists and putting it in place succeeds.
bool ProfileRestorer::ReplaceNativeHdrProfile()
{
    const QString nativePath = GetNativeHdrPaths().workingPath;
    if (!QFileInfo::exists(nativePath)) {
        return false;
    }
    const Spectrine::UniString enginePath(KVUniStringCreateFromUtf8(nativePath.toUtf8().constData()));
    const double luminance = m_ProfileDataObtainer->FetchLuminance(enginePath.Get());
    // Negated comparison: a luminance equal to or above the threshold returns false, and so does a
    // NaN luminance, for which the comparison is false.
    if (!(ProfileCorrection::GenericNativeHdrThreshold > luminance)) {
        return false;
    }
    if (!QFileInfo::exists(ProfileCorrection::GenericNativeHdrResource)) {
        LogPieces(InfoLevel, "No need to modify the Native_HDR profile");
        return false;
    }
    // The native profile stays until the generic one is completely in its place.
    QString error;
    // On failure error holds ProfileCorrection's text, which is logged before returning false.
    if (!ProfileCorrection::PutGenericNativeHdrProfile(m_WorkingDirectory, nativePath, error)) {
        LogPieces(WarnLevel, "Failed to put the generic native HDR profile in place: ", Utf8(error));
        return false;
    }
    LogPieces(InfoLevel, "Replaced the Native_HDR file in the DisplayProfiles directory");
    return true;
}

// Checks the working copy of each listed profile plus the native HDR file, skipping names without
// a file, and fixes each whose description lacks the expected descriptor. Returns true when any
// fix was attempted, even if that write then failed.
bool ProfileRestorer::CorrectDescriptorTags()
{
    QStringList fileNames;
    for (const auto& profile : m_ProfileDataList) {
        fileNames << FileName(profile->GetName());
    }
    fileNames << GetNativeHdrPaths().fileName;
    bool needed = false;
    for (const QString& file : fileNames) {
        const QString path = WorkingPath(file);
        if (QFileInfo::exists(path) && !CheckDescriptorTag(path, file)) {
            FixDescriptorTag(path, file);
            needed = true;
        }
    }
    return needed;
}

// Panel id, an underscore, then the file name after its second underscore with every ".icm"
// removed case-sensitively. For example, panel "P1" and "X_Y_Default.icm" give "P1_Default"; a
// name with fewer than two underscores gives just "P1_".
QString ProfileRestorer::ExpectedDescriptor(const QString& panelId, const QString& fileName)
{
    const qsizetype first = fileName.indexOf(QLatin1Char('_'));
    const qsizetype second = first < 0 ? -1 : fileName.indexOf(QLatin1Char('_'), first + 1);
    QString rest = second < 0 ? QString() : fileName.mid(second + 1);
    rest.remove(QStringLiteral(".icm"), Qt::CaseSensitive);
    return panelId + QLatin1Char('_') + rest;
}

QString ProfileRestorer::ProfileDescription(const QString& path)
{
    const std::optional<QString> description = ProfileCorrection::ReadProfileDescription(path);
    // An unreadable profile yields an empty description, which CheckDescriptorTag treats as not
    // matching.
    if (!description) {
        LogPieces(WarnLevel, "KVProfileFromPathCreate failed!");
        return QString();
    }
    return *description;
}

bool ProfileRestorer::CheckDescriptorTag(const QString& path, const QString& fileName)
{
    LogPieces(InfoLevel, "Checking descriptor tag of ", Utf8(path));
    // Substring test: a description holding the expected text among other text passes; an empty
    // description never passes, since the expected text always holds at least the underscore.
    return ProfileDescription(path).contains(ExpectedDescriptor(m_DisplayHelper->GetInternalPanelId(), fileName));
}

void ProfileRestorer::FixDescriptorTag(const QString& path, const QString& fileName)
{
    LogPieces(InfoLevel, "Fixing descriptor tag of ", Utf8(path));
    LogPieces(InfoLevel, "Existing descriptor tag is: ", Utf8(ProfileDescription(path)));
    const ProfileCorrection::DescriptionWrite written = ProfileCorrection::WriteProfileDescription(
        path, ExpectedDescriptor(m_DisplayHelper->GetInternalPanelId(), fileName));
    // An open failure and a too long text both log the same message and skip the status line.
    if (written == ProfileCorrection::DescriptionWrite::NotOpened ||
        written == ProfileCorrection::DescriptionWrite::TooLong) {
        LogPieces(WarnLevel, "KVEditableICCProfileFromPathCreate failed!");
        return;
    }
    // Any result other than Written is logged as not ok, and the description is then not read
    // back.
    const bool ok = written == ProfileCorrection::DescriptionWrite::Written;
    LogPieces(InfoLevel, "Status: ", ok ? "ok" : "not ok");
    if (ok) {
        LogPieces(InfoLevel, "Updated descriptor tag is now: ", Utf8(ProfileDescription(path)));
    }
}

/*
 * Free helpers for profile correction built on the colour engine. ColorantTargetFor decides where
 * a colorant matrix should come from for a given profile type and colour space kind.
 * ReadColorantTarget then fetches that matrix, either from the default profile's RGB XYZ tags or
 * from the engine's standard chromaticities. The other helpers install the bundled generic native
 * HDR profile at a target path and read or write a profile's description text.
 */
#include "ProfileData/ProfileCorrection.h"

#include "Common/Application/FileSystem.h"
#include "Common/Spectrine/Resource.h"
#include "ProfileData/ProfileData.h"
#include "WindowsStandIn/Win32.h"

#include <QFile>
#include <QFileInfo>

namespace ProfileCorrection {

namespace Common = Korvel::DisplayCalibration::Common;
namespace Spectrine = Korvel::DisplayCalibration::Common::Spectrine;

namespace {

// Engine codes of the standard colour spaces.
constexpr int StandardAdobeRgb = 0;
constexpr int StandardSrgb = 1;
constexpr int StandardP3 = 3;

}  // namespace

// Checks run in order. No colour space means the default profile, whatever the type; otherwise
// only MHC2 matrix/TRC profiles get a standard space, and unknown kinds stay unchanged. DCI-P3 and
// Display P3 share one standard code, so both read the same chromaticities.
ColorantTarget ColorantTargetFor(int profileType, int colorSpaceKind)
{
    if (colorSpaceKind == ColorSpaceNone) {
        return {ColorantTarget::DefaultProfile, -1};
    }
    if (profileType != KVProfileTypeMatrixTrcMhc2) {
        return {ColorantTarget::NotMhc2, -1};
    }
    switch (colorSpaceKind) {
    case ColorSpaceSrgb:
        return {ColorantTarget::Standard, StandardSrgb};
    case ColorSpaceAdobeRgb:
        return {ColorantTarget::Standard, StandardAdobeRgb};
    case ColorSpaceDciP3:
    case ColorSpaceDisplayP3:
        return {ColorantTarget::Standard, StandardP3};
    default:
        return {ColorantTarget::Unchanged, -1};
    }
}

// Writes matrix only on success, so on false the caller's matrix is untouched. NotMhc2 and
// Unchanged targets always give false, and an empty default path counts as a failure without
// asking the modifier.
bool ReadColorantTarget(ProfileModifier& modifier, const ColorantTarget& target, const QString& defaultProfilePath,
                        ColorantMatrix& matrix)
{
    ColorantMatrix read{};
    bool ok = false;
    switch (target.source) {
    case ColorantTarget::DefaultProfile:
        ok = !defaultProfilePath.isEmpty() && modifier.GetRgbXyzTagValues(defaultProfilePath, read);
        break;
    case ColorantTarget::Standard:
        ok = modifier.getChromaticity(target.standard, read);
        break;
    default:
        break;
    }
    if (ok) {
        matrix = read;
    }
    return ok;
}

bool PutGenericNativeHdrProfile(const QString& directory, const QString& target, QString& error)
{
    const QString copy = directory + QLatin1Char('/') + GenericNativeHdrFileName;
    // The stale copy is removed first because QFile::copy does not overwrite an existing file.
    Common::RemoveFile(copy);
    QFile source(GenericNativeHdrResource);
    if (!source.copy(copy)) {
        error = QStringLiteral("cannot copy %1 to %2: %3").arg(GenericNativeHdrResource, copy, source.errorString());
        Common::RemoveFile(copy);
        return false;
    }
    // Owner read and write are added to whatever permissions the copied file came with.
    QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The copy is staged in the directory and then moved onto target. On either failure, error
    // names the failing step and the staged copy is removed.
    if (!Common::MoveEntry(copy, target)) {
        error = QStringLiteral("cannot rename %1 to %2: %3")
                    .arg(copy, target, QString::fromStdString(Common::PlatformError(GetLastError()).message()));
        Common::RemoveFile(copy);
        return false;
    }
    return true;
}

std::optional<QString> ReadProfileDescription(const QString& path)
{
    const Spectrine::UniString enginePath(KVUniStringCreate(path.toStdWString().c_str()));
    KVStatus status = KVSuccess;
    // Gives nullopt only when the profile cannot be opened; a description that cannot be read
    // still gives a string, just an empty one.
    const Spectrine::Profile profile(KVProfileFromPathCreate(enginePath.Get(), &status));
    if (status != KVSuccess || !profile) {
        return std::nullopt;
    }
    // A failed read gives no string, hence no text.
    const Spectrine::UniString description(KVProfileGetDescription(profile.Get(), &status));
    const char* text = KVUniStringToUtf8(description.Get());
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

DescriptionWrite WriteProfileDescription(const QString& path, const QString& description)
{
    // Both lengths are counted in wide characters and checked before the profile is opened, so a
    // too-long request touches no file.
    if (path.toStdWString().size() > std::size_t(MaxEngineTextLength) ||
        description.toStdWString().size() > std::size_t(MaxEngineTextLength)) {
        return DescriptionWrite::TooLong;
    }
    const Spectrine::UniString enginePath(KVUniStringCreate(path.toStdWString().c_str()));
    KVStatus status = KVSuccess;
    const Spectrine::EditableProfile profile(KVEditableICCProfileFromPathCreate(enginePath.Get(), &status));
    if (status != KVSuccess || !profile) {
        return DescriptionWrite::NotOpened;
    }
    const Spectrine::UniString text(KVUniStringCreate(description.toStdWString().c_str()));
    KVEditableICCProfileSetDescription(profile.Get(), text.Get(), &status);
    if (status != KVSuccess) {
        return DescriptionWrite::NotWritten;
    }
    // Saves over the same path the profile was opened from; a failed set skips the save entirely.
    KVEditableICCProfileSaveToPath(profile.Get(), enginePath.Get(), &status);
    return status == KVSuccess ? DescriptionWrite::Written : DescriptionWrite::NotWritten;
}

}  // namespace ProfileCorrection

/*
 * Builds the profile records the user interface shows for the panel's required profiles. The
 * constructor fills the shared ProfileTable from each profile file found in the Windows colour
 * directory, reading white point, gamma and luminance through the colour engine's measurement
 * data. It also picks the profiles filter whose model name matches this computer.
 * BuildProfileDataList then adds records for the required, filter-allowed entries to
 * m_ProfileDataList, which the brightness and preview methods update in place. Previews come from
 * ImageTransformer threads, one per listed profile, whose output files LoadPreviewImages reads
 * back. Every engine reader goes through ReadCxfData, which opens and releases the handles and
 * runs a query over the decoded data.
 */
#include "ProfileData/ProfileDataObtainer.h"

#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/HardwareInfo/BiosTools.h"
#include "Common/Profile/IProfileHelper.h"
#include "Common/Settings/ILogConfiguration.h"
#include "Common/Spectrine/Resource.h"
#include "Gui/TrayMenu.h"
#include "ProfileData/ImageTransformer.h"
#include "ProfileData/ProfileTable.h"
#include "WindowsStandIn/ColorSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace Korvel::DisplayCalibration::Common;
using Logging::InfoLevel;
using Logging::TraceLevel;
using Logging::WarnLevel;
using Spectrine::UniString;

// Buffer length in wide characters for GetColorDirectoryW; the size handed to it is the buffer's
// byte count.
constexpr DWORD ColorDirectoryLength = 260;
constexpr qsizetype EnginePathLength = 255;  // wide characters, terminator included
// A transformed preview is a JPEG of the preview picture's size (tens of KiB); a larger file, or
// anything that is no regular file, reads as no picture.
constexpr std::int64_t MaximumPreviewFileSize = 16 * 1024 * 1024;
const QSize ScaledPreviewSize(408, 600);

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Indexes the name table by the engine's gamma type; a negative or past-the-end type gives
// Unknown.
const char* GammaTypeName(std::int32_t type)
{
    static const char* const Names[] = {"Standard", "Custom", "sRGB", "LStar", "DICOM", "BT1886", "HLG", "PQ", "Native"};
    return type >= 0 && type < std::int32_t(std::size(Names)) ? Names[type] : "Unknown";
}

// Same lookup for white point types, used only in log lines.
const char* WhitePointTypeName(std::int32_t type)
{
    static const char* const Names[] = {"CIEIlluminant", "Native",   "XYZ",      "Yxy",
                                        "Yupvp",         "DaylightColorTemp", "Measured", "FromMeasurement"};
    return type >= 0 && type < std::int32_t(std::size(Names)) ? Names[type] : "Unknown";
}

// Each coordinate must lie within machine epsilon of its value. Near 255 neighbouring doubles are
// further apart than epsilon, so only an exact 255 passes there.
bool Equals(const double coordinates[3], double r, double g, double b)
{
    constexpr double Epsilon = std::numeric_limits<double>::epsilon();
    return std::fabs(coordinates[0] - r) <= Epsilon && std::fabs(coordinates[1] - g) <= Epsilon &&
           std::fabs(coordinates[2] - b) <= Epsilon;
}

}  // namespace

ProfileDataObtainer::ProfileDataObtainer(ILogConfiguration* logConfiguration, IBiosTools* biosTools,
                                         TrayMenu* trayMenu, IProfileHelper* profileHelper, const PanelInfo& panelInfo,
                                         const QString& profileFileNameFormat)
    : Loggable("ProfileDataObtainer"),
      m_LogConfiguration(logConfiguration),
      m_BiosTools(biosTools),
      m_TrayMenu(trayMenu),
      m_ProfileHelper(profileHelper),
      m_PanelInfo(panelInfo),
      m_ProfileFileNameFormat(profileFileNameFormat),
      m_ImagesDirectory(ApplicationDataDirectory() + QStringLiteral("/images")),
      m_ProfilesFilter(nullptr)
{
    // Runs before the filter lookup, so a throw from the colour directory read aborts construction
    // before any filter is chosen.
    PopulateProfiles();
    const QString model = m_BiosTools->GetComputerModelName();
    // The first filter whose model name matches case-insensitively wins; with no match
    // m_ProfilesFilter stays null, which later means every profile is allowed.
    for (const Settings::ProfilesFilter& filter : m_LogConfiguration->ProfilesFilters()) {
        if (filter.ModelName().compare(model, Qt::CaseInsensitive) == 0) {
            m_ProfilesFilter = &filter;
            break;
        }
    }
}

ProfileDataObtainer::~ProfileDataObtainer() = default;

QString ProfileDataObtainer::FileName(const QString& key) const
{
    // The format is copied first, so the member is unchanged; every occurrence of the placeholder
    // is replaced by the key.
    return QString(m_ProfileFileNameFormat).replace(ProfileNamePlaceholder, key);
}

QString ProfileDataObtainer::ColorDirectory() const
{
    return m_ProfileHelper->ColorDirectory();
}

// Gathers one set of values per key, then builds one row per table slot by position. The constants
// must therefore hold at least ProfileTable::Size keys in table order.
void ProfileDataObtainer::PopulateProfiles()
{
    const ProfileTable::ConstantLists& constants = ProfileTable::Constants(m_PanelInfo.GetDefaultProfileColorSpace());
    QStringList fullPaths;
    QList<Chromaticity> whitePoints;
    QStringList gammaTexts;
    QStringList luminanceTexts;
    for (const QString& key : constants.keys) {
        const QString fileName = FileName(key);
        // The colour directory is asked for again on each key; any failure throws
        // ReadColorDirectoryException and leaves the shared table as it was.
        wchar_t directory[ColorDirectoryLength] = {};
        DWORD size = sizeof(directory);
        if (!GetColorDirectoryW(nullptr, directory, &size)) {
            throw ReadColorDirectoryException("Failure to fetch color directory");
        }
        const QString path = QString::fromWCharArray(directory) + QLatin1Char('/') + fileName;
        const UniString pathString(KVUniStringCreate(path.toStdWString().c_str()));
        // The path goes through the engine's string and back to UTF-8, so fullPath is the text the
        // engine itself sees.
        const QString fullPath = QString::fromUtf8(KVUniStringToUtf8(pathString.Get()));
        Chromaticity whitePoint(0, 0);
        QString gammaText = QStringLiteral("N/A");
        QString luminanceText = QStringLiteral("N/A");
        // A missing file keeps white point (0, 0) and N/A texts but still gets an entry, so the
        // per-key lists stay aligned with the keys.
        if (!QFileInfo::exists(fullPath)) {
            LogPieces(TraceLevel, "Skipping nonexistent profile ", Utf8(fileName), "...");
        } else {
            LogPieces(TraceLevel, "Populating data for profile ", Utf8(fileName), "...");
            // HDR10 profiles are not read at all; they get the D65 chromaticity (0.3127, 0.329),
            // the PQ curve name and the translatable HDR brightness text.
            if (fileName.contains(QLatin1String("HDR10"), Qt::CaseInsensitive)) {
                LogPieces(TraceLevel, "Inserting fixed set of data for profile ", Utf8(fileName), "...");
                whitePoint = {0.3127, 0.329};
                gammaText = QStringLiteral("PQ (SMPTE ST 2084)");
                luminanceText = QObject::tr("100% HDR Brightness");
            } else {
                whitePoint = FetchWhitePoint(pathString.Get());
                gammaText = GammaToString(FetchGamma(pathString.Get()));
                const double luminance = FetchLuminance(pathString.Get());
                // FetchLuminance returns 0 on failure, so 0 shows as N/A; any other value gets two
                // decimals, e.g. 120.456 gives "120.46".
                luminanceText = luminance == 0.0 ? QStringLiteral("N/A") : QString::number(luminance, 'f', 2);
                if (fileName.contains(QLatin1String("Default"))) {
                    FetchGamma(pathString.Get());
                    FetchRgbPrimaries(pathString.Get());
                }
            }
        }
        fullPaths << fullPath;
        whitePoints << whitePoint;
        gammaTexts << gammaText;
        luminanceTexts << luminanceText;
    }

    QVector<ProfileData> table;
    table.reserve(ProfileTable::Size);
    for (int i = 0; i < ProfileTable::Size; ++i) {
        // "P3" is its own file but shows what "DisplayP3" shows.
        const int source = i == ProfileTable::P3Index ? ProfileTable::DisplayP3Index : i;
        table.append(ProfileData(fullPaths[i], constants.keys[i], constants.displayNames[i], QString(),
                                 constants.kinds[source], whitePoints[source], gammaTexts[source],
                                 luminanceTexts[source], 0, constants.descriptions[source]));
    }
    // The whole shared table is swapped in only after every key was read, so a throw above leaves
    // the previous table in place.
    ProfileTable::Replace(std::move(table));
}

// Appends without clearing, so a second call adds the records again. A false return keeps the
// records appended before the unknown name.
bool ProfileDataObtainer::BuildProfileDataList()
{
    const QStringList names = m_PanelInfo.GetRequiredProfiles() + m_PanelInfo.GetRequiredProfilesHdr10();
    for (const QString& name : names) {
        const QVector<ProfileData>& table = ProfileTable::Entries();
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [&](const ProfileData& data) { return data.GetName() == name; });
        if (entry == table.end()) {
            return false;
        }
        // The table entry read this path's report when it was made.
        if (m_ProfilesFilter == nullptr || m_ProfilesFilter->SupportedProfiles().contains(name)) {
            m_ProfileDataList.append(std::make_shared<ProfileData>(entry->ListedAs(FileName(name), 100)));
        }
    }
    WarnMissingFilteredProfiles();
    return true;
}

void ProfileDataObtainer::WarnMissingFilteredProfiles()
{
    if (m_ProfilesFilter == nullptr) {
        return;
    }
    // A supported name counts as present when any listed name contains it as a substring;
    // otherwise one tray warning is shown per missing name.
    for (const QString& name : m_ProfilesFilter->SupportedProfiles()) {
        const bool listed = std::any_of(m_ProfileDataList.begin(), m_ProfileDataList.end(),
                                        [&](const auto& data) { return data->GetName().contains(name); });
        if (!listed) {
            m_TrayMenu->ShowWarningNotification(
                QStringLiteral("[WARNING] %1 profile is listed in profiles filter, but it is missing from color "
                               "directory.")
                    .arg(name));
        }
    }
}

// Returns one level per required name, SDR names first then HDR10, whether or not the filter lists
// that profile; RefreshBrightnessLevels relies on this order.
QList<int> ProfileDataObtainer::ReadBrightnessLevels()
{
    QList<int> levels;
    const QStringList names = m_PanelInfo.GetRequiredProfiles() + m_PanelInfo.GetRequiredProfilesHdr10();
    const QVector<ProfileData>& table = ProfileTable::Entries();
    for (const QString& name : names) {
        if (std::none_of(table.begin(), table.end(), [&](const ProfileData& data) { return data.GetName() == name; })) {
            throw std::invalid_argument("Invalid profile name specified: " + Utf8(name));
        }
        // Uses the profile helper's colour directory, not the one PopulateProfiles asked Windows
        // for.
        const QString path = ColorDirectory() + QLatin1Char('/') + FileName(name);
        // A profile with no file reports full brightness, 100.
        levels << (QFileInfo::exists(path) ? m_ProfileHelper->ReadProfileBrightness(path) : 100);
    }
    return levels;
}

void ProfileDataObtainer::RefreshBrightnessLevels()
{
    const QStringList names = m_PanelInfo.GetRequiredProfiles() + m_PanelInfo.GetRequiredProfilesHdr10();
    // This call can throw std::invalid_argument before any record is changed.
    const QList<int> levels = ReadBrightnessLevels();
    // By key: the list holds only the profiles the filter allows.
    for (const auto& data : m_ProfileDataList) {
        // indexOf finds the first occurrence, so a name required twice takes the level read for
        // its first position.
        const qsizetype index = names.indexOf(data->GetName());
        if (index >= 0) {
            data->SetBrightnessLevel(levels[index]);
        }
    }
}

void ProfileDataObtainer::RefreshPreviewImages()
{
    // Forced, so every preview is deleted and made again before the records reload their pictures.
    RunImageTransformers(true);
    LoadPreviewImages();
}

ProfileDataList ProfileDataObtainer::GetProfileDataList() const
{
    return m_ProfileDataList;
}

void ProfileDataObtainer::RunImageTransformers(bool force)
{
    const QString previewSource = m_ImagesDirectory + QLatin1Char('/') + PreviewImageFileName;
    // Forcing removes the whole folder, including the preview source, which is then copied again
    // from the resource.
    if (force) {
        RemoveFolder(m_ImagesDirectory);
    }
    MakeFolder(m_ImagesDirectory);
    if (!QFileInfo::exists(previewSource)) {
        CopyReplacing(PreviewImageResource, previewSource);
    }
    QList<ImageTransformer*> transformers;
    // One thread per listed profile, all started before any is waited on; each writes a file named
    // after its own profile.
    for (const auto& data : m_ProfileDataList) {
        auto* transformer = new ImageTransformer(data->GetName(), data->GetFileName(), m_ImagesDirectory,
                                                 ColorDirectory(), previewSource, force);
        transformer->start(QThread::InheritPriority);
        transformers << transformer;
    }
    // The threads have no parent, so each is waited for and deleted here. The method returns only
    // after every preview is written or skipped.
    for (ImageTransformer* transformer : transformers) {
        transformer->wait();
        delete transformer;
    }
}

void ProfileDataObtainer::LoadPreviewImages()
{
    // HDR profiles get no transformed preview of their own. They show the DCIP3 one when any
    // listed name contains DCIP3, and the sRGB one otherwise.
    const bool dciP3Listed = std::any_of(m_ProfileDataList.begin(), m_ProfileDataList.end(),
                                         [](const auto& data) { return data->GetName().contains(QLatin1String("DCIP3")); });
    const QString fallback = dciP3Listed ? QStringLiteral("DCIP3") : QStringLiteral("sRGB");
    for (const auto& data : m_ProfileDataList) {
        const QString key =
            data->GetName().contains(QLatin1String("hdr"), Qt::CaseInsensitive) ? fallback : data->GetName();
        // Decoded when the preferences window first shows it.
        const FileContent preview = ReadRegularFile(
            m_ImagesDirectory + QLatin1Char('/') + TransformedPreviewFileName.arg(key), MaximumPreviewFileSize);
        data->SetEncodedPreviewImage(preview.bytes, ScaledPreviewSize);
    }
}

bool ProfileDataObtainer::ReadCxfData(KVUniStringRef path, const char* allocationFailureText,
                                      const std::function<void(const CxfData&)>& query)
{
    KVStatus status = KVSuccess;
    const UniString buffer(KVProfileGetCxfDataBuffer(path, &status));
    // Without the profile's embedded measurement buffer nothing else is opened, so this failure
    // needs no cleanup.
    if (status != KVSuccess || !buffer) {
        LogPieces(WarnLevel, allocationFailureText);
        return false;
    }
    KVCxf3StreamRef stream = KVCxf3OpenStream(&status);
    if (status != KVSuccess || stream == nullptr) {
        LogPieces(WarnLevel, "Failure to open CxF open stream.");
        return false;
    }
    bool ok = false;
    KVCxf3ProcessFileParamsRef processParams = KVCxf3ProcessFileParamsCreate(&status);
    if (status != KVSuccess || processParams == nullptr) {
        LogPieces(WarnLevel, "Failure to process CxF parameters.");
    } else {
        CxfData data;
        KVDataUnmarshalFromCxf3(stream, buffer.Get(), processParams, &data.measurements, &data.targets, &data.count,
                                &data.params, &data.errorText, &status);
        if (status != KVSuccess) {
            const char* error = KVUniStringToUtf8(data.errorText);
            LogPieces(WarnLevel, "Failure to unmarshal from CxF:");
            LogPieces(WarnLevel, "  Error:  ", error != nullptr ? error : "");
            LogPieces(WarnLevel, "  Status: ", status);
        } else {
            query(data);
            ok = true;
        }
        // Released even after an unmarshal failure, in reverse order of creation, before the
        // stream is closed.
        KVReleaseChart(data.measurements, data.count);
        KVReleaseChart(data.targets, data.count);
        KVProfileDisplayParamsRelease(data.params);
        KVUniStringRelease(data.errorText);
        KVCxf3ProcessFileParamsRelease(processParams);
    }
    // Reset so that an earlier failure status cannot read as a close failure; the stream is closed
    // whether or not the query ran.
    status = KVSuccess;
    KVCxf3CloseStream(stream, &status);
    if (status != KVSuccess) {
        LogPieces(WarnLevel, "Failure to close profile stream handle.");
    }
    return ok;
}

// Packs the result into one double that GammaToString decodes. Standard and custom types give the
// numeric gamma, sRGB gives -1, BT1886 gives -2, every other type gives 1, and 0 means nothing
// could be read.
double ProfileDataObtainer::FetchGamma(KVUniStringRef path)
{
    LogPieces(TraceLevel, "Fetching gamma from color profile...");
    double gamma = 0.0;
    ReadCxfData(path, "Failure to allocate CxF data buffer. Setting following gamma value: 0.",
                [&](const CxfData& data) {
                    KVStatus status = KVSuccess;
                    const std::int32_t type = KVProfileDisplayParamsGetGammaType(data.params, &status);
                    if (status != KVSuccess) {
                        LogPieces(WarnLevel, "Failure to obtain gamma type from profile. Error code: ", status);
                        return;
                    }
                    LogPieces(InfoLevel, "Obtained gamma type: ", GammaTypeName(type));
                    if (type == KVGammaTypeStandard || type == KVGammaTypeCustom) {
                        const double value =
                            type == KVGammaTypeStandard
                                ? KVProfileDisplayParamsGetGamma(data.params, &status)
                                : [&] {
                                      double first = 0;
                                      KVProfileDisplayParamsGetCustomGamma(data.params, &first, nullptr, nullptr,
                                                                           nullptr, nullptr, &status);
                                      return first;
                                  }();
                        // On this failure gamma stays 0, which the table shows as N/A.
                        if (status != KVSuccess) {
                            const char* error = KVUniStringToUtf8(data.errorText);
                            LogPieces(WarnLevel, "Failure to obtain gamma from profile. Error code: ", status,
                                      ", errorMsg: ", error != nullptr ? error : "");
                            return;
                        }
                        gamma = value;
                    } else if (type == KVGammaTypeSrgb) {
                        gamma = -1.0;
                    } else if (type == KVGammaTypeBt1886) {
                        gamma = -2.0;
                    } else {
                        gamma = 1.0;
                    }
                    LogPieces(InfoLevel, "Obtained gamma: ", gamma);
                });
    return gamma;
}

// Luminance is the Y of the profile's white XYZ triple, index 1, read straight from the profile
// rather than from measurement data.
double ProfileDataObtainer::FetchLuminance(KVUniStringRef path)
{
    LogPieces(TraceLevel, "Fetching luminance from color profile...");
    KVStatus status = KVSuccess;
    double* white = KVProfileGetWhiteXYZ(path, &status);
    if (status != KVSuccess || white == nullptr) {
        // Freed on the failure path too, since an error status can still come with a non-null
        // pointer.
        KVFree(white);
        LogPieces(WarnLevel, "Failure to get hit target luminosity. Error code: ", status);
        return 0.0;
    }
    const double luminance = white[1];
    KVFree(white);
    LogPieces(InfoLevel, "Obtained luminance: ", luminance);
    return luminance;
}

ProfileDataObtainer::Chromaticity ProfileDataObtainer::FetchWhitePoint(KVUniStringRef path)
{
    LogPieces(TraceLevel, "Fetching white point from color profile...");
    Chromaticity whitePoint(0, 0);
    ReadCxfData(path, "Failure to allocate CxF data buffer. Setting following white point value: (0, 0).",
                [&](const CxfData& data) {
                    KVStatus status = KVSuccess;
                    const std::int32_t type = KVProfileDisplayParamsGetWhitePointType(data.params, &status);
                    if (status != KVSuccess) {
                        LogPieces(WarnLevel, "Failed to obtain white point type. Error code: ", status);
                        return;
                    }
                    LogPieces(InfoLevel, "White point type: ", WhitePointTypeName(type));
                    // Only chromaticity x and y are kept; Y is logged. The result stays (0, 0) on
                    // any failure.
                    double Y = 0, x = 0, y = 0;
                    KVProfileDisplayParamsGetWhiteYxy(data.params, &Y, &x, &y, &status);
                    if (status != KVSuccess) {
                        LogPieces(WarnLevel, "Failure to obtain white point Yxy. Error code: ", status);
                        return;
                    }
                    LogPieces(InfoLevel, "White Point Y: ", Y, "  x: ", x, "  y: ", y);
                    whitePoint = {x, y};
                });
    return whitePoint;
}

int ProfileDataObtainer::FetchProfileType(QString path)
{
    LogPieces(TraceLevel, "FetchProfileType start...");
    const std::wstring wide = path.toStdWString();
    // The limit counts wide characters and includes the terminator, so a 254-character path passes
    // and a 255-character one gives -1.
    if (qsizetype(wide.size()) >= EnginePathLength) {
        LogPieces(WarnLevel, "Profile path is too long: ", Utf8(path));
        return -1;
    }
    const UniString pathString(KVUniStringCreate(wide.c_str()));
    int type = -1;
    ReadCxfData(pathString.Get(), "Failure to allocate CxF data buffer.", [&](const CxfData& data) {
        KVStatus status = KVSuccess;
        const std::int32_t value = KVProfileDisplayParamsGetProfileType(data.params, &status);
        if (status != KVSuccess) {
            LogPieces(WarnLevel, "Failed to obtain profile type. Error code: ", status);
            return;
        }
        // Values outside the engine's None to MatrixTrcMhc2 range become -1, the same as a failed
        // read.
        type = value >= KVProfileTypeNone && value <= KVProfileTypeMatrixTrcMhc2 ? value : -1;
    });
    return type;
}

QList<ProfileDataObtainer::Chromaticity> ProfileDataObtainer::FetchRgbPrimaries(KVUniStringRef path)
{
    LogPieces(TraceLevel, "Fetching RGB primaries from color profile...");
    const QList<Chromaticity> none = {{0, 0}, {0, 0}, {0, 0}};
    // Finds the chart patches whose target is pure red, green or blue (255 on one channel, 0 on
    // the others). Each one's measurement is converted to Yxy, and its x and y are kept.
    QList<Chromaticity> primaries = none;
    ReadCxfData(path, "Failure to allocate CxF data buffer.", [&](const CxfData& data) {
        const double patches[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        bool found[3] = {false, false, false};
        // The scan stops once all three are found; until then a later patch with the same target
        // overwrites an earlier one.
        for (std::int32_t i = 0; i < data.count && !(found[0] && found[1] && found[2]); ++i) {
            KVStatus status = KVSuccess;
            double target[3] = {};
            const std::int32_t n = KVColorGetCoordinates(data.targets[i], target, &status);
            if (status != KVSuccess || n != 3) {
                LogPieces(WarnLevel, "Failed to get target color i: ", i, ". Status: ", status,
                          " Number of coordinates: ", n);
                // Any engine failure ends the scan; the check below then resets all three to (0,
                // 0) unless every primary was already found.
                break;
            }
            int patch = -1;
            for (int p = 0; p < 3; ++p) {
                if (Equals(target, patches[p][0], patches[p][1], patches[p][2])) {
                    patch = p;
                }
            }
            if (patch < 0) {
                continue;
            }
            KVColorRef yxy = KVConvertColor(data.measurements[i], KVColorSpaceYxy, &status);
            if (status != KVSuccess || yxy == nullptr) {
                KVColorRelease(yxy);
                LogPieces(WarnLevel, "Failed to convert measurement color. Status: ", status);
                break;
            }
            double coordinates[3] = {};
            const std::int32_t m = KVColorGetCoordinates(yxy, coordinates, &status);
            KVColorRelease(yxy);
            if (status != KVSuccess || m != 3) {
                LogPieces(WarnLevel, "Failed to get measurement color. Status: ", status, " Number of coordinates: ", m);
                break;
            }
            // coordinates[0] is Y; [1] and [2] are the x and y kept.
            primaries[patch] = {coordinates[1], coordinates[2]};
            found[patch] = true;
        }
        if (!(found[0] && found[1] && found[2])) {
            LogPieces(WarnLevel, "Failed to find RGB primaries!");
            primaries = none;
            return;
        }
        LogPieces(InfoLevel, "Red    x: ", primaries[0].first, "  y: ", primaries[0].second);
        LogPieces(InfoLevel, "Green  x: ", primaries[1].first, "  y: ", primaries[1].second);
        LogPieces(InfoLevel, "Blue   x: ", primaries[2].first, "  y: ", primaries[2].second);
    });
    return primaries;
}

// Decodes FetchGamma's encoding; any other value prints with one decimal, e.g. 2.2 gives "2.2". A
// measured gamma of exactly 1.0 also shows as Native.
QString ProfileDataObtainer::GammaToString(double gamma)
{
    if (gamma == 1.0) {
        return QStringLiteral("Native");
    }
    if (gamma == 0.0) {
        return QStringLiteral("N/A");
    }
    if (gamma == -1.0) {
        return QStringLiteral("sRGB");
    }
    if (gamma == -2.0) {
        return QStringLiteral("BT1886");
    }
    return QString::number(gamma, 'f', 1);
}

// Log names for the engine's profile types; -1 and any unknown value take the default text.
const char* ProfileDataObtainer::ProfileTypeToString(int type)
{
    switch (type) {
    case KVProfileTypeTable:
        return "PROFILE_TYPE_TABLE";
    case KVProfileTypeMatrix:
        return "PROFILE_TYPE_MATRIX";
    case KVProfileTypeMatrixA2B:
        return "PROFILE_TYPE_MATRIX_A2B";
    case KVProfileTypeMatrix1DLut:
        return "PROFILE_TYPE_MATRIX_1D_LUT";
    case KVProfileTypeMatrixTrcMhc2:
        return "PROFILE_TYPE_MATRIX_TRC_MHC2";
    default:
        return "PROFILE_TYPE_UNNKOWN";
    }
}

QString FindProfileDataByName(const ProfileDataList& list, const QString& name)
{
    for (const auto& data : list) {
        if (data->GetName() == name) {
            return data->GetFullPath();
        }
    }
    return QString();
}

/*
 * Implements the profile archiver over the ZIP library and the standalone extraction in
 * ArchiveExtraction. Compression checks that every input exists before the old archive is removed,
 * then adds the files one at a time. Both decompressions and ExtractEntry run through Decompress,
 * so every error leaves as DecompressProfilesException, and a failed read of the archive leaves as
 * ReadFailureOf that class with the platform's code.
 */
#include "Common/Archive/ProfileArchiver.h"

#include "Common/Archive/Standalone/ArchiveExtraction.h"
#include "WindowsStandIn/Files.h"
#include "ZipArchive/ZipArchive.h"

#include <QFileInfo>

namespace Korvel::DisplayCalibration::Common::Archive {

namespace {

// Runs an extraction; every failure becomes a DecompressProfilesException with its text, a failed read
// of the archive a read failure with the platform's text for its code.
template <typename Extraction>
void Decompress(const Extraction& extraction)
{
    try {
        extraction();
    } catch (const ArchiveReadError& error) {
        // ArchiveReadError is caught before std::exception, one of its bases, so a failed read
        // keeps its code and its read-failure type.
        throw Exception::ReadFailureOf<DecompressProfilesException>(std::int32_t(error.Code()), error.what());
    } catch (const std::exception& error) {
        throw DecompressProfilesException(error.what());
    } catch (...) {
        throw DecompressProfilesException("Unknown error");
    }
}

}  // namespace

void ProfileArchiver::CompressProfiles(const QStringList& files, const QString& archivePath)
{
    // All inputs are checked first, so a missing file throws while any old archive is still in
    // place.
    for (const QString& file : files) {
        if (!QFileInfo::exists(file)) {
            throw CompressProfilesException("File does not exist: " + file.toStdString());
        }
    }
    const std::string archive = archivePath.toStdString();
    // A link at the archive's name goes as a link: the archive is made anew.
    DeleteFileW(archivePath.toStdWString().c_str());
    try {
        for (const QString& file : files) {
            ZipFile::AddFile(archive, file.toStdString(), DeflateMethod::Create());
        }
    } catch (const std::exception& error) {
        throw CompressProfilesException(error.what());
    } catch (...) {
        throw CompressProfilesException("Unknown error.");
    }
}

void ProfileArchiver::DecompressProfiles(const QString& archivePath, const QString& destination,
                                         const QStringList& /*expectedFiles*/)
{
    // A null filter chooses every file entry.
    Decompress([&] { ExtractArchive(archivePath.toStdString(), destination.toStdString(), nullptr); });
}

void ProfileArchiver::DecompressFile(const QString& archivePath, const QString& destination, const QString& fileName)
{
    const std::string wanted = fileName.toStdString();
    Decompress([&] {
        ExtractArchive(archivePath.toStdString(), destination.toStdString(),
                       [&](const ZipArchiveEntry& entry) { return entry.GetName() == wanted; });
    });
}

void ProfileArchiver::ExtractEntry(const std::shared_ptr<ZipArchiveEntry>& entry, const std::string& destination)
{
    // A fresh extractor is made for each call, so its running byte total starts at zero every
    // time.
    Decompress([&] { EntryExtractor(destination).Extract(*entry); });
}

IProfileArchiver* ProfileArchiverFactory::Create()
{
    // The caller owns the returned object.
    return new ProfileArchiver();
}

}  // namespace Korvel::DisplayCalibration::Common::Archive

/*
 * Writes, on its own thread, the preview picture as seen through one colour profile to a
 * per-profile file in the images folder. run keeps an existing output unless forced. It gives the
 * profile named Native a plain copy of the stock preview. Otherwise it has the colour engine
 * transform the preview source through the profile file in the colour directory. Whenever the
 * engine reports failure, the stock preview is copied over the output instead.
 */
#include "ProfileData/ImageTransformer.h"

#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Spectrine/Resource.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using Korvel::DisplayCalibration::Common::PreviewImageResource;
using Korvel::DisplayCalibration::Common::TransformedPreviewFileName;
using Korvel::DisplayCalibration::Common::Spectrine::UniString;

// Reads the whole source, writes it to a randomly suffixed temporary beside the destination, then
// moves that over the destination. Returns false if the source cannot be opened, the write is
// short or the move fails; the temporary is then removed.
bool CopyReplacing(const QString& source, const QString& destination)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray content = input.readAll();
    // A temporary file beside the destination, renamed over it (no flush to disk: a preview can be
    // made again).
    const QString temporary = destination + QStringLiteral(".tmp%1").arg(QRandomGenerator::global()->generate());
    QFile output(temporary);
    const bool written = output.open(QIODevice::WriteOnly) && output.write(content) == content.size();
    output.close();
    if (!written || !Korvel::DisplayCalibration::Common::MoveEntry(temporary, destination)) {
        Korvel::DisplayCalibration::Common::RemoveFile(temporary);
        return false;
    }
    return true;
}

ImageTransformer::ImageTransformer(const QString& profileName, const QString& profileFileName,
                                   const QString& imagesDirectory, const QString& colorDirectory,
                                   const QString& previewImagePath, bool force)
    : QThread(nullptr),
      m_ProfileName(profileName),
      m_ProfileFileName(profileFileName),
      m_ImagesDirectory(imagesDirectory),
      m_ColorDirectory(colorDirectory),
      m_PreviewImagePath(previewImagePath),
      m_OutputPath(imagesDirectory + QLatin1Char('/') + TransformedPreviewFileName.arg(profileName)),
      m_Force(force)
{
}

ImageTransformer::~ImageTransformer() = default;

void ImageTransformer::run()
{
    // Without force an existing output is kept, so an unforced run only fills in missing previews.
    if (!m_Force && QFileInfo::exists(m_OutputPath)) {
        return;
    }
    // Native has no transform to apply, so its preview is the stock picture unchanged.
    if (m_ProfileName == QLatin1String("Native")) {
        CopyReplacing(PreviewImageResource, m_OutputPath);
        return;
    }
    Transform();
}

void ImageTransformer::Transform()
{
    // The engine takes all three paths as its own strings, built from UTF-8.
    const QString profilePath = m_ColorDirectory + QLatin1Char('/') + m_ProfileFileName;
    const UniString profile(KVUniStringCreateFromUtf8(profilePath.toUtf8().constData()));
    const UniString source(KVUniStringCreateFromUtf8(m_PreviewImagePath.toUtf8().constData()));
    const UniString output(KVUniStringCreateFromUtf8(m_OutputPath.toUtf8().constData()));
    KVStatus status = KVSuccess;
    KVImageTransform(source.Get(), profile.Get(), output.Get(), &status);
    if (status != KVSuccess) {
        // The engine leaves the output as it was; the stock photograph replaces whatever is there.
        CopyReplacing(PreviewImageResource, m_OutputPath);
    }
}

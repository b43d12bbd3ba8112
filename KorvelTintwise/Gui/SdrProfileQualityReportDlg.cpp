/*
 * Shows a display-profile quality report as a page kept to the proportions of an A4 sheet, and
 * lets the user save that page as a PDF. The constructor sizes and places the dialog, then fills
 * labels, the colour-gamut diagram and two charts from an SdrQualityReportData that the dialog
 * owns. A resize handler keeps the dialog at a fixed height, and an event filter keeps the page's
 * height tied to its width. Saving hides the button, renders the page onto an A4 PDF and writes
 * the file whole. The last folder chosen is kept in an encrypted, Base64-coded shortcut file under
 * the application data directory, with the Documents folder as the fallback.
 */
#include "Gui/SdrProfileQualityReportDlg.h"

#include "Common/Application/CheckedConnection.h"
#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/Profile/RegistryLoader.h"
#include "Common/Security/DecrypterFactory.h"
#include "Common/Security/ISymmetricDecrypter.h"
#include "Gui/ColorGamutScene.h"
#include "Gui/Graphs/BarChartContainer.h"
#include "Gui/Graphs/LineGraphContainer.h"
#include "ProfileData/ProfileQualityReportParser.h"

#include "ui_SdrProfileQualityReportDlg.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStyle>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <vector>

namespace {

namespace Common = Korvel::DisplayCalibration::Common;

// The shortcut holds one folder name, encrypted and in Base64: anything larger is no shortcut.
constexpr qint64 MaximumShortcutSize = 64 << 10;

// Looks the logger up by name on each call, so no logger object is kept here.
log4cplus::Logger Logger()
{
    return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("SdrProfileQualityReportDlg"));
}

void Warn(const QString& text)
{
    LOG4CPLUS_WARN(Logger(), text.toStdString());
}

// value(0) gives an empty string when Qt lists no Documents location.
QString DocumentsFolder()
{
    return QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0);
}

// The pair's first value becomes x and its second y.
QPointF ToPoint(const ProfileQualityReportParser::Chromaticity& chromaticity)
{
    return QPointF(chromaticity.first, chromaticity.second);
}

}  // namespace

// The values are listed in the order of the struct's fields, so reordering either side silently
// swaps values. A luminance that does not convert to a number becomes 0.
SdrQualityReportData SdrQualityReportData::FromReport(const ProfileQualityReportParser& report,
                                                      const QString& reportPath)
{
    return SdrQualityReportData{report.GetComputerSerialNumber(),
                                report.GetProfileName(),
                                report.GetCalibratedLuminance().toDouble(),
                                report.GetDeltaE2000Mean(),
                                report.GetDeltaE2000Max(),
                                report.GetAverageGamma(),
                                report.GetWhitePointColorTemperature(),
                                ToPoint(report.GetRedPrimary()),
                                ToPoint(report.GetGreenPrimary()),
                                ToPoint(report.GetBluePrimary()),
                                ToPoint(report.GetWhitePoint()),
                                report.GetGammaLevels(),
                                report.GetGammaNormalizedValues(),
                                report.GetGammaTargetValues(),
                                report.GetDeltaERgbValues(),
                                report.GetDeltaE2000Values(),
                                reportPath};
}

// The ui and the gamut scene must exist before FillReportValues runs, because it writes into both.
// The scene has the dialog as its parent.
SdrProfileQualityReportDlg::SdrProfileQualityReportDlg(QWidget* parent, SdrQualityReportData reportData)
    : QDialog(parent),
      ui(new Ui_SdrProfileQualityReportDlg),
      gamutScene(new ColorGamutScene(GamutDiagramPicture, this)),
      data(std::move(reportData))
{
    ui->setupUi(this);

    // The screen under the mouse, else the primary one.
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The cursor can sit outside every screen, for example on a screen that was just removed.
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    // With no screen at all, Placement gets an empty rectangle.
    const QRect placed =
        Placement(screen != nullptr ? screen->availableGeometry() : QRect(),
                  QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight), devicePixelRatioF());
    // Kept so that resizeEvent can hold the dialog at this height.
    fixedHeight = placed.height();
    setGeometry(placed);
    // The same minimum and maximum fix the width; only the height is reset later, in resizeEvent.
    setMinimumWidth(placed.width());
    setMaximumWidth(placed.width());
    setFixedHeight(fixedHeight);

    // Installed before the charts are added, so the page gets its A4 height on the first layout
    // pass.
    ui->scrollAreaWidgetContents->installEventFilter(this);
    Common::Application::ConnectChecked(ui->saveReportPushButton, SIGNAL(clicked()), this,
                                        SLOT(OnSaveReportPushButtonClicked()));
    FillReportValues();
    // Only needed when the user saves, through ReadShortcut and WriteShortcut.
    shortcutPath =
        QDir::toNativeSeparators(Common::ApplicationDataDirectory() + "/" + Common::QualityReportsShortcutFileName);

    QGraphicsView* view = ui->gamutGraphicsView;
    view->setScene(gamutScene);
    view->setRenderHint(QPainter::Antialiasing, true);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTransformationAnchor(QGraphicsView::NoAnchor);
    view->setCacheMode(QGraphicsView::CacheBackground);
    view->setInteractive(false);
    view->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF sceneRect = gamutScene->sceneRect();
    // Leaves a 5% margin around the scene. For example, a 400 by 300 scene gives a view of at
    // least 420 by 315.
    view->setMinimumSize(static_cast<int>(sceneRect.width() * 1.05), static_cast<int>(sceneRect.height() * 1.05));
}

// Deleting the scene first takes it off the dialog's children, so QObject's cleanup of the dialog
// does not delete it a second time.
SdrProfileQualityReportDlg::~SdrProfileQualityReportDlg()
{
    delete gamutScene;
    delete ui;
}

// Example: available is 1920 by 1040 at (0,0), the title bar is 30 and the ratio is 1.25. Then the
// offset is 125 and the height is 1010. The width is the smaller of trunc(1010 * A4WidthToHeight *
// 1.25 + 125) and trunc(1920 * 0.55) = 1056. The centre y is 519, so y is 519 - 505 = 14. That is
// above 30, so y becomes 30.
QRect SdrProfileQualityReportDlg::Placement(const QRect& available, int titleBarHeight, qreal pixelRatio)
{
    const int sizeOffset = qRound(pixelRatio * 100);
    const int height = available.height() - titleBarHeight;
    const int width = std::min(static_cast<int>(std::trunc(height * Common::A4WidthToHeight * pixelRatio + sizeOffset)),
                               static_cast<int>(std::trunc(available.width() * 0.55)));
    int y = available.center().y() - height / 2;
    if (y < available.top() + titleBarHeight) {
        y = available.top() + titleBarHeight;
    } else {
        // Otherwise the top is pulled up so the bottom edge stays inside the available area.
        y = std::min(y, available.top() + available.height() - height);
    }
    return QRect(available.left(), y, width, height);
}

void SdrProfileQualityReportDlg::FillReportValues()
{
    ui->profileValueLabel->setText(data.profileName);
    // The native profile shows a fixed text instead of a luminance. Other profiles show three
    // decimals, for example 120.5 gives "120.500 nits".
    ui->label_3->setText(data.profileName == Common::NativeProfileName
                             ? tr("100% brightness")
                             : QString::number(data.luminance, 'f', 3) + QStringLiteral(" nits"));
    // Two decimals: 1.23456 shows as "1.23".
    ui->maxDeltaEValueLabel->setText(QString::number(data.maxDeltaE, 'f', 2));
    ui->avgDeltaEValueLabel->setText(QString::number(data.meanDeltaE, 'f', 2));
    ui->colorTemperatureValueLabel->setText(data.colorTemperature);
    ui->avgGammaValueLabel->setText(data.averageGamma);
    ui->serialNumberValueLabel->setText(data.serialNumber);
    gamutScene->drawColorGamut(data.red, data.green, data.blue, data.whitePoint);
    AddGammaChart();
    AddDeltaEChart();
}

// The x axis runs over levels 0 to 255, and y over normalized values 0 to 1.
void SdrProfileQualityReportDlg::AddGammaChart()
{
    auto* container = new LineGraphContainer(this);
    container->setTitle(QStringLiteral("Measured Default Gamma"));
    container->setAxes(GraphAxis(0, 255, std::string()), GraphAxis(0, 1, std::string()));

    std::vector<GraphPoint> measured;
    std::vector<GraphPoint> target;
    // Lists of unequal length are cut to the shortest one, so every point has a level, a measured
    // value and a target value.
    const qsizetype rows =
        std::min({data.gammaLevels.size(), data.measuredGamma.size(), data.targetGamma.size()});
    for (qsizetype i = 0; i < rows; ++i) {
        measured.push_back({static_cast<double>(data.gammaLevels[i]), data.measuredGamma[i]});
        target.push_back({static_cast<double>(data.gammaLevels[i]), data.targetGamma[i]});
    }
    // Two series are built from the same measured points so that the curve can be drawn both under
    // and over the target band.
    auto measuredSeries = std::make_shared<DefaultGraphData>(measured);
    auto targetSeries = std::make_shared<DefaultGraphData>(target);
    auto measuredOnTop = std::make_shared<DefaultGraphData>(measured);
    measuredSeries->setUserValue(0);
    targetSeries->setUserValue(2);
    measuredOnTop->setUserValue(1);

    // Even positions draw thin blue lines with markers, odd ones a broad pale band: the measured
    // curve, the target band under it, the measured curve again on top.
    LineGraphView* view = container->graphView();
    view->addGraph(measuredOnTop);
    view->addGraph(targetSeries);
    view->addGraph(measuredSeries);
    // Adding the widget to the layout puts it inside the report page, so it is part of the PDF.
    ui->defaultGammaGridLayout->addWidget(container);
}

// The chart is kept in barChartContainer. There is one unlabelled, opaque bar per patch, and only
// as many bars as the shorter of the colour and error lists.
void SdrProfileQualityReportDlg::AddDeltaEChart()
{
    barChartContainer = new BarChartContainer(this);
    barChartContainer->setTitle(data.profileName + QStringLiteral(" Color Performance (\u2206E2000)"));
    QList<BarGraphItem> bars;
    const qsizetype count = std::min(data.patchColors.size(), data.patchErrors.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QList<int>& rgb = data.patchColors[i];
        // QList::value gives 0 for a missing index, so a patch with fewer than three components
        // gets 0 for the missing channels.
        bars.append({QString(), QColor(rgb.value(0), rgb.value(1), rgb.value(2), 255), data.patchErrors[i]});
    }
    barChartContainer->setData(bars);
    ui->colorPerformanceGridLayout->addWidget(barChartContainer);
    // Uses the width the chart has at this moment, which is set before the dialog is shown.
    barChartContainer->setMinimumHeight(barChartContainer->width());
}

void SdrProfileQualityReportDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The width follows the resize, but any height change is undone back to fixedHeight.
    setGeometry(geometry().x(), geometry().y(), event->size().width(), fixedHeight);
}

bool SdrProfileQualityReportDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The page keeps the proportions of an A4 sheet at whatever width the scroll area gives it,
    // after every layout pass (a width set while it was being shown arrives without a resize
    // event); the scroll area scrolls what the dialog cannot show.
    QWidget* page = ui->scrollAreaWidgetContents;
    if (watched == page && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        const int height = static_cast<int>(page->width() / Common::A4WidthToHeight);
        if (page->minimumHeight() != height || page->maximumHeight() != height) {
            // The check ends the cycle: the resize this causes leaves the width unchanged, so the
            // next pass finds the height already right.
            page->setFixedHeight(height);
        }
    }
    // Nothing is consumed here; every event continues on its normal way.
    return QDialog::eventFilter(watched, event);
}

void SdrProfileQualityReportDlg::OnSaveReportPushButtonClicked()
{
    // replace acts on every ".txt" in any letter case. For example, "Report.TXT" becomes
    // "Report.pdf".
    const QString defaultName =
        QFileInfo(data.reportPath).fileName().replace(QStringLiteral(".txt"), QStringLiteral(".pdf"), Qt::CaseInsensitive);
    const QString defaultPath = QDir::toNativeSeparators(ReadShortcut() + "/" + defaultName);
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save As..."), defaultPath,
                                                        QStringLiteral("PDF Files (*.pdf)"), nullptr,
                                                        QFileDialog::DontUseNativeDialog);
    // A cancelled dialog still records the folder it opened in, as long as that folder exists.
    if (chosen.isEmpty()) {
        const QDir folder = QFileInfo(defaultPath).absoluteDir();
        if (folder.exists()) {
            WriteShortcut(folder.absolutePath());
        }
        return;
    }
    const QDir folder = QFileInfo(chosen).absoluteDir();
    // Returns without saving or any message when the chosen folder is gone.
    if (!folder.exists()) {
        return;
    }
    WriteShortcut(folder.absolutePath());
    // Set before saving, so the failure message and the next save both use this name.
    data.reportPath = chosen;
    // The button stays out of the PDF.
    ui->saveReportPushButton->hide();
    const bool saved = SaveAsPdf();
    ui->saveReportPushButton->show();
    if (!saved) {
        QMessageBox::warning(this, QGuiApplication::applicationDisplayName(),
                             tr("The quality report could not be saved as %1.")
                                 .arg(QDir::toNativeSeparators(data.reportPath)));
    }
}

// Returns false after logging. QSaveFile drops its temporary file when it is destroyed without a
// commit.
bool SdrProfileQualityReportDlg::SaveAsPdf()
{
    // Written beside the chosen file and put in its place whole: a failed or killed save leaves a
    // report saved there before as it was.
    QSaveFile file(data.reportPath);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG4CPLUS_ERROR(Logger(), "Failed to write the quality report " << data.reportPath.toStdString());
        return false;
    }
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer)) {
        LOG4CPLUS_ERROR(Logger(), "Failed to write the quality report " << data.reportPath.toStdString());
        return false;
    }
    QWidget* page = ui->scrollAreaWidgetContents;
    const int pageWidth = writer.width();
    const int pageHeight = writer.height();
    // At least 1, so an empty page cannot divide by zero below.
    const int contentWidth = std::max(1, page->width());
    const int contentHeight = std::max(1, page->height());
    // Whole-number enlargements, across and down, centred on the sheet.
    const double scaleX = std::max(1, pageWidth / contentWidth);
    const double scaleY = std::max(1, pageHeight / contentHeight);
    const double dx = (pageWidth / scaleX - contentWidth) * 0.5;
    const double dy = (pageHeight / scaleY - contentHeight) * 0.5;
    painter.scale(scaleX, scaleY);
    painter.translate(dx, dy);
    page->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // The painter must finish the PDF before commit moves the file into place. Because of the
    // short circuit, commit does not run when end fails.
    if (!painter.end() || !file.commit()) {
        LOG4CPLUS_ERROR(Logger(), "Failed to write the quality report " << data.reportPath.toStdString());
        return false;
    }
    return true;
}

// Returns the remembered folder, or the Documents folder. Whenever it falls back (the file is
// absent, unreadable, empty, or does not decrypt), it also rewrites the shortcut with the
// Documents folder.
QString SdrProfileQualityReportDlg::ReadShortcut()
{
    // The shortcut lies below the data root: a link on the way there becomes a folder before the read.
    Common::ReplaceSymbolicLinks(Common::ApplicationDataDirectory() + "/");
    const Common::FileContent shortcut = Common::ReadRegularFile(shortcutPath, MaximumShortcutSize);
    if (shortcut.status == Common::FileContent::Status::Absent) {
        return WriteDefaultShortcut();
    }
    if (shortcut.status != Common::FileContent::Status::Read) {
        // What a link shows is not the machine's, and a FIFO or a device is never waited for: the
        // default replaces it.
        Warn(QStringLiteral("Failed to open quality report shortcut file (%1); it is replaced.").arg(shortcut.problem));
        return WriteDefaultShortcut();
    }
    const QByteArray& text = shortcut.bytes;
    const QString folder = text.isEmpty() ? QString() : DecryptShortcut(QString::fromUtf8(text));
    return folder.isEmpty() ? WriteDefaultShortcut() : folder;
}

// When the folder cannot be encoded, the existing shortcut is left untouched. A failed write is
// only logged, so saving goes on either way.
void SdrProfileQualityReportDlg::WriteShortcut(const QString& folder)
{
    QString encoded;
    try {
        encoded = RegistryLoader::EncryptToBase64(folder);
    } catch (const std::exception& error) {
        Warn(QStringLiteral("Quality report shortcut kept: the folder cannot be encoded (%1)").arg(error.what()));
        return;
    }
    // Replaced whole: a link at its name or on its way goes, its target stays as it was.
    Common::ReplaceSymbolicLinks(shortcutPath);
    if (!Common::ReplaceFileWhole(shortcutPath, encoded.toUtf8())) {
        Warn(QStringLiteral("Failed to open quality report shortcut file."));
    }
}

// Returns the Documents folder even when writing the shortcut failed.
QString SdrProfileQualityReportDlg::WriteDefaultShortcut()
{
    const QString documents = DocumentsFolder();
    WriteShortcut(documents);
    return documents;
}

// Each failure logs a warning and returns an empty string, which makes ReadShortcut fall back to
// the Documents folder.
QString SdrProfileQualityReportDlg::DecryptShortcut(const QString& text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        Warn(QStringLiteral("Quality report shortcut file is not Base64; the Documents folder is used."));
        return QString();
    }
    QByteArray plain;
    try {
        plain = Common::Security::DecrypterFactory().CreateSymmetricDecrypter()->Decrypt(*decoded);
    } catch (const std::exception& error) {
        Warn(QStringLiteral("Quality report shortcut file cannot be decrypted (%1); the Documents folder is used.")
                 .arg(error.what()));
        return QString();
    }
    // A separate decoder is used so that invalid UTF-8 can be detected through hasError, instead
    // of being silently replaced.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString folder = utf8(plain);
    if (utf8.hasError()) {
        Warn(QStringLiteral("Quality report shortcut file holds no text; the Documents folder is used."));
        return QString();
    }
    return folder;
}

/*
 * Drives the quality report dialog's "Save report" button from start to finish. Save installs a
 * WhenModal hook that records the folder and name the file dialog proposes, then either accepts a
 * target or cancels, and clicks the button. The tests check the written PDF with the pdfinfo,
 * pdftotext and pdftoppm tools. They also check the shortcut file in the application data
 * directory, which remembers the last folder and which RememberedFolder decrypts with openssl
 * using AesKeyHex and AesIvHex. Shortcuts that are empty, garbled, too long, a FIFO, a folder or a
 * symbolic link must make the dialog offer Documents while the save still completes, and a failed
 * write must show a warning box over the dialog.
 */
#include "Common/Application/Paths.h"
#include "Gui/ColorGamutScene.h"
#include "Gui/SdrProfileQualityReportDlg.h"
#include "WindowsStandIn/Machine.h"
#include "tests/KorvelTintwise/Gui/ReportTestSupport.h"

#include <QFileDialog>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

using ReportTestSupport::ReportFixture;
using ReportTestSupport::WhenModal;
using TestSupport::AesIvHex;
using TestSupport::AesKeyHex;

namespace {

// Where the save dialog started.
struct Proposal {
    // Absolute folder of the file the dialog had selected when it opened.
    QString folder;
    // File name part of that proposal, for example "sRGB_Quality.pdf".
    QString name;
};

// The openssl command's AES-256-CBC ciphertext of `plain`, Base64 on one line.
QByteArray OpenSslEncrypt(const QByteArray& plain, const QString& keyHex = AesKeyHex)
{
    // The plaintext goes through a temporary file because the command reads its input from a path;
    // the flush makes the bytes visible to openssl while the file stays open.
    QTemporaryFile input;
    EXPECT_TRUE(input.open());
    input.write(plain);
    input.flush();
    // "-a" with "-A" gives Base64 without line breaks, the same form RememberedFolder decodes.
    const auto result =
        TestSupport::Run("openssl", {"enc", "-aes-256-cbc", "-K", keyHex, "-iv", AesIvHex, "-a", "-A", "-in", input.fileName()});
    // A nonzero exit fails the current test only; whatever output there was is still returned.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // trimmed drops surrounding whitespace such as a final newline, so the bytes can be written as
    // the whole shortcut.
    return result.out.trimmed().toUtf8();
}

// True when any captured line has level 30000 or higher; the tests use it to require that a
// fallback or a failed write was logged.
bool HasWarning(const TestSupport::LogCapture& log)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.level >= 30000; });
}

class QualityReportSaveTest : public ReportFixture {
protected:
    // The tests replace this path with garbage, a folder, a FIFO or a link, as well as reading it
    // back.
    QString ShortcutPath() const
    {
        return Korvel::DisplayCalibration::Common::ApplicationDataDirectory() + "/QualityReportsShortcut.txt";
    }

    // The folder the shortcut file holds, as the openssl command decrypts it.
    QString RememberedFolder() const
    {
        // Decrypts with the same key and IV so the remembered folder can be compared as plain
        // text.
        const auto result = TestSupport::Run("openssl", {"enc", "-d", "-aes-256-cbc", "-K", AesKeyHex, "-iv", AesIvHex, "-a", "-A",
                                            "-in", ShortcutPath()});
        // On failure the openssl error comes back wrapped in "<openssl: ...>", which never equals
        // a folder, so the comparison fails and shows the reason.
        return result.exitCode == 0 ? result.out : QStringLiteral("<openssl: %1>").arg(result.err);
    }

    // Truncates and writes raw bytes, so a case can plant content the dialog cannot decode.
    void WriteShortcut(const QByteArray& content) const
    {
        QFile file(ShortcutPath());
        // An ASSERT in a void helper returns only from the helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Presses "Save report" and answers the save dialog with `target` (cancels it when empty).
    Proposal Save(SdrProfileQualityReportDlg& dialog, const QString& target)
    {
        // Filled in by the hook while the file dialog runs, and read after the click returns.
        Proposal proposal;
        // The lambda captures by reference, so the hook must fire before this function returns;
        // answer.Seen checks that it did.
        WhenModal<QFileDialog> answer([&](QFileDialog* fileDialog) {
            const QFileInfo proposed(fileDialog->selectedFiles().value(0));
            proposal = {proposed.absolutePath(), proposed.fileName()};
            // The file dialog must be parented to the report dialog, not opened as a separate
            // top-level window.
            EXPECT_EQ(fileDialog->parentWidget(), &dialog);
            // An empty target cancels the dialog, which lets a test look at the proposal without
            // saving anything.
            if (target.isEmpty()) {
                fileDialog->reject();
            } else {
                fileDialog->selectFile(target);
                // selectFile leaves the name field alone while it has the focus, which the shown
                // dialog may have given it already.
                auto* name = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                name->setText(QFileInfo(target).fileName());
                static_cast<QDialog*>(fileDialog)->accept();  // as its Save button does
            }
        });
        // Seen below confirms that this click opened a modal file dialog.
        SaveButton(dialog)->click();
        EXPECT_TRUE(answer.Seen());
        return proposal;
    }

    // Looked up by object name; the result is null if the form has no such button.
    static QPushButton* SaveButton(SdrProfileQualityReportDlg& dialog)
    {
        return dialog.findChild<QPushButton*>(QStringLiteral("saveReportPushButton"));
    }

    // Creates every level of `name` under the temporary root, so nested names such as "a/b/c"
    // work, and returns the absolute path.
    QString Folder(const QString& name) const
    {
        const QString path = QDir(saves.path()).absoluteFilePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Removed with its contents when the fixture is destroyed, so each test's PDFs go away with
    // it.
    QTemporaryDir saves;
};

TEST_F(QualityReportSaveTest, WritesTheReportPageCentredOnOneA4Page)
{
    const SdrQualityReportData report = Report();
    SdrProfileQualityReportDlg dialog(nullptr, report);
    dialog.show();
    const QString pdf = Folder(QStringLiteral("pdf")) + "/report.pdf";
    Save(dialog, pdf);

    // pdfinfo prints the page count and a line such as "Page size: 595 x 842 pts (A4)"; the regex
    // also accepts a fractional width or a height of 841.x.
    const auto info = TestSupport::Run("pdfinfo", {pdf});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_TRUE(info.out.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.out;
    EXPECT_TRUE(info.out.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x (842|841\\.\\d+) pts \\(A4\\)"))) << info.out;

    // "-" sends the text to standard output; the later "Save report" check shows the button is
    // left out of the printed page.
    const auto text = TestSupport::Run("pdftotext", {pdf, "-"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    for (const QString& expected : {QStringLiteral("Display Calibration Performance"), QStringLiteral("Calibrated Luminosity:"),
                                    report.profileName, report.serialNumber, QStringLiteral("245.300 nits"),
                                    QStringLiteral("Measured Default Gamma")}) {
        EXPECT_TRUE(text.out.contains(expected)) << expected;
    }
    EXPECT_FALSE(text.out.contains(QStringLiteral("Save report")));

    const QString png = saves.filePath(QStringLiteral("page"));
    // With -singlefile the image is written as exactly png + ".png"; at 150 dpi an A4 sheet is
    // about 1240 x 1754 pixels.
    const auto raster = TestSupport::Run("pdftoppm", {"-png", "-r", "150", "-singlefile", pdf, png});
    ASSERT_EQ(raster.exitCode, 0) << raster.err;
    const QImage image(png + ".png");
    ASSERT_FALSE(image.isNull());

    // The page's grey ground on the white sheet: centred, enlarged evenly (an A4 page on an A4
    // sheet); its size gives the scale.
    QRect page;
    // Grows `page` to the bounding box of every pixel with grey below 250, which is the report's
    // grey ground on the white sheet.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 250) {
                page |= QRect(x, y, 1, 1);
            }
        }
    }
    // Rules out a box made only of stray dark marks.
    ASSERT_GT(page.width(), image.width() / 2);
    // The left margin (page.left) and right margin (width - 1 - right) may differ by at most 2
    // pixels; the next line checks the vertical margins the same way.
    EXPECT_LE(std::abs(page.left() - (image.width() - 1 - page.right())), 2) << page.left() << " " << page.right();
    EXPECT_LE(std::abs(page.top() - (image.height() - 1 - page.bottom())), 2) << page.top() << " " << page.bottom();
    // 210 / 297 is about 0.7071, so a page stretched on one axis misses by more than 0.005.
    EXPECT_NEAR(double(page.width()) / page.height(), 210.0 / 297.0, 0.005);

    // The triangle's corners are dark where the view puts the primaries; inside it is not.
    QWidget* content = dialog.findChild<QWidget*>(QStringLiteral("scrollAreaWidgetContents"));
    auto* view = dialog.findChild<QGraphicsView*>(QStringLiteral("gamutGraphicsView"));
    const auto* scene = dynamic_cast<const ColorGamutScene*>(view->scene());
    ASSERT_NE(scene, nullptr);
    // Maps a chromaticity from scene to view to the scroll content's coordinates, then scales by
    // the page box size over the content size to get image pixels.
    const auto onPaper = [&](const QPointF& chromaticity) {
        const QPoint inView = view->mapFromScene(scene->chromaticityToScene(chromaticity));
        const QPointF onPage = view->viewport()->mapTo(content, inView);
        return QPoint(page.left() + static_cast<int>(onPage.x() * page.width() / content->width()),
                      page.top() + static_cast<int>(onPage.y() * page.height() / content->height()));
    };
    // Takes the least r+g+b over a 5x5 neighbourhood, so a line one or two pixels off still
    // counts; white sums to 765.
    const auto darkest = [&image](const QPoint& p) {
        int least = 255 * 3;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QColor c = image.pixelColor(p + QPoint(dx, dy));
                least = std::min(least, c.red() + c.green() + c.blue());
            }
        }
        return least;
    };
    // The primaries' centroid; a point a quarter of the way to it from a corner lies inside the
    // triangle, away from its edges.
    const QPointF centre = (report.red + report.green + report.blue) / 3;
    for (const QPointF& corner : {report.red, report.green, report.blue}) {
        SCOPED_TRACE(corner.x());
        EXPECT_LT(darkest(onPaper(corner)), 150);
        EXPECT_GT(darkest(onPaper(corner + (centre - corner) * 0.25)), 300);
    }
}

TEST_F(QualityReportSaveTest, TheFolderOfTheLastSaveIsTheStartOfTheNext)
{
    // Starting without a shortcut makes the first proposal come from the default folder.
    ASSERT_FALSE(QFile::exists(ShortcutPath()));
    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();

    // First save: Documents, remembered; cancelling keeps it.
    Proposal proposal = Save(dialog, QString());
    EXPECT_EQ(proposal.folder, Documents());
    EXPECT_EQ(proposal.name, "sRGB_Quality.pdf");
    // Even a cancelled first dialog leaves a shortcut naming the folder it offered.
    EXPECT_EQ(RememberedFolder(), Documents());

    const QString elsewhere = Folder(QStringLiteral("Reports"));
    // A save into another folder replaces the remembered folder.
    Save(dialog, elsewhere + "/first.pdf");
    EXPECT_TRUE(QFileInfo(elsewhere + "/first.pdf").size() > 0);
    EXPECT_EQ(RememberedFolder(), elsewhere);
    // Saving does not close the report dialog.
    EXPECT_TRUE(SaveButton(dialog)->isVisible());

    // The same dialog offers the PDF's own name; a cancel there keeps the folder.
    proposal = Save(dialog, QString());
    EXPECT_EQ(proposal.folder, elsewhere);
    // The second proposal takes the name of the PDF just written, not the report's.
    EXPECT_EQ(proposal.name, "first.pdf");
    EXPECT_EQ(RememberedFolder(), elsewhere);

    // A new report starts there too, its own name proposed.
    SdrProfileQualityReportDlg next(nullptr, Report(QStringLiteral("Native")));
    next.show();
    proposal = Save(next, QString());
    EXPECT_EQ(proposal.folder, elsewhere);
    EXPECT_EQ(proposal.name, "Native_Quality.pdf");
}

TEST_F(QualityReportSaveTest, TheProposedNameEndsInPdfWhateverTheCaseOfTheReportsSuffix)
{
    // A .txt suffix in any letter case becomes .pdf; a name without a suffix is proposed
    // unchanged.
    const struct {
        const char *reportName, *proposed;
    } cases[] = {
        {"sRGB_Quality.TXT", "sRGB_Quality.pdf"},
        {"sRGB_Quality.Txt", "sRGB_Quality.pdf"},
        {"sRGB Quality", "sRGB Quality"},
    };
    for (const auto& c : cases) {
        SdrQualityReportData data = Report();
        data.reportPath = saves.filePath(QString::fromLatin1(c.reportName));
        SdrProfileQualityReportDlg dialog(nullptr, data);
        dialog.show();
        EXPECT_EQ(Save(dialog, QString()).name, c.proposed) << c.reportName;
    }
}

TEST_F(QualityReportSaveTest, AShortcutThatCannotBeReadOffersDocumentsAndTheSaveGoesAhead)
{
    // Each case plants a shortcut the dialog must not use: empty, not Base64, truncated Base64,
    // encrypted with another 64-hex-digit (32-byte) key, not UTF-8, or too long.
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"not Base64", "not a Base64 text!"},
        {"Base64 cut short", OpenSslEncrypt(saves.path().toUtf8()).chopped(3)},
        {"another key", OpenSslEncrypt(saves.path().toUtf8(), QString(64, '1'))},
        {"no UTF-8 text", OpenSslEncrypt("/tmp/\xff\xfe")},
        {"over 352 bytes", OpenSslEncrypt(QByteArray(360, 'a'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the previous case's shortcut, which that case's save had rewritten.
        WriteShortcut(c.content);
        // Captures only the dialog's logger, so HasWarning sees the dialog's own warnings.
        TestSupport::LogCapture log("SdrProfileQualityReportDlg");
        SdrProfileQualityReportDlg dialog(nullptr, Report());
        dialog.show();
        const QString target = Folder(QString::fromLatin1(c.name)) + "/report.pdf";
        EXPECT_EQ(Save(dialog, target).folder, Documents());
        EXPECT_TRUE(QFileInfo(target).size() > 0);
        // The save still writes a valid shortcut naming the new folder over the bad one.
        EXPECT_EQ(RememberedFolder(), QFileInfo(target).absolutePath());
        // Only the empty shortcut may pass without a warning.
        EXPECT_TRUE(HasWarning(log) || c.content.isEmpty());
    }

    // A folder in the file's place: nothing can be read or written there.
    QFile::remove(ShortcutPath());
    // A directory at the path fails both the read and the write, so the remembered folder is not
    // checked here.
    ASSERT_TRUE(QDir().mkpath(ShortcutPath()));
    TestSupport::LogCapture log("SdrProfileQualityReportDlg");
    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();
    const QString target = Folder(QStringLiteral("unreadable")) + "/report.pdf";
    EXPECT_EQ(Save(dialog, target).folder, Documents());
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    EXPECT_TRUE(HasWarning(log));
}

// A FIFO at the shortcut file is not waited for (nobody writes to it): Documents is offered at once,
// with a warning, and the shortcut the save writes replaces it.
TEST_F(QualityReportSaveTest, FifoAtTheShortcutIsNotWaitedFor)
{
    QFile::remove(ShortcutPath());
    // Mode 0600; a blocking read of a FIFO waits for a writer, so the test would hang if the
    // dialog read it that way.
    ASSERT_EQ(::mkfifo(QFile::encodeName(ShortcutPath()).constData(), 0600), 0);
    TestSupport::LogCapture log("SdrProfileQualityReportDlg");
    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();
    const QString target = Folder(QStringLiteral("fifo")) + "/report.pdf";
    EXPECT_EQ(Save(dialog, target).folder, Documents());
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    EXPECT_TRUE(HasWarning(log));
    // The save leaves a regular shortcut that openssl can read in place of the FIFO.
    EXPECT_EQ(RememberedFolder(), QFileInfo(target).absolutePath());
}

// A symbolic link at the shortcut file is neither read nor written through: Documents is offered,
// the folder saved to is remembered in the machine's own file, the link's target stays as it was.
TEST_F(QualityReportSaveTest, LinkAtTheShortcutIsNeitherTrustedNorWrittenThrough)
{
    const TestSupport::OutsideFolder outside;
    // The planted shortcut names a real folder, so the proposal would show it if the link were
    // followed.
    const QByteArray planted = OpenSslEncrypt(Folder(QStringLiteral("planted")).toUtf8());
    TestSupport::WriteFile(outside.FilePath("shortcut.txt"), planted);
    // Snapshot of the outside folder, compared at the end to prove nothing was written through the
    // link.
    const auto before = outside.Contents();
    TestSupport::PlantLink(outside.FilePath("shortcut.txt"), ShortcutPath());

    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();
    const QString target = Folder(QStringLiteral("chosen")) + "/report.pdf";
    EXPECT_EQ(Save(dialog, target).folder, Documents());
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    // The shortcut path ends up as a regular file, not the link.
    EXPECT_FALSE(QFileInfo(ShortcutPath()).isSymLink());
    EXPECT_EQ(RememberedFolder(), QFileInfo(target).absolutePath());
    EXPECT_EQ(outside.Contents(), before);
}

// A symbolic link on the way to the shortcut (the data folder is shared by the machine's users) is not
// followed: the shortcut in the folder it leads to is neither offered nor written over.
TEST_F(QualityReportSaveTest, LinkOnTheWayToTheShortcutIsNotFollowed)
{
    const TestSupport::OutsideFolder outside;
    // The planted file sits at the same relative path under the outside folder as the real
    // shortcut sits under the data folder.
    TestSupport::WriteFile(outside.FilePath("Korvel Inc/Korvel Tintwise/QualityReportsShortcut.txt"),
                           OpenSslEncrypt(Folder(QStringLiteral("planted")).toUtf8()));
    const auto before = outside.Contents();
    // The simulated machine's location for that Windows folder; replacing it with a link would
    // reroute every path beneath it.
    const QString link = WinSim::MapWindowsPath("C:/ProgramData");
    TestSupport::PlantLink(outside.Path(), link);

    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();
    const QString target = Folder(QStringLiteral("chosen")) + "/report.pdf";
    EXPECT_EQ(Save(dialog, target).folder, Documents());
    EXPECT_TRUE(QFileInfo(target).size() > 0);
    // After the save the folder is no longer a link.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(outside.Contents(), before);
}

TEST_F(QualityReportSaveTest, AFolderTooLongToEncodeLeavesTheOldShortcut)
{
    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();
    const QString kept = Folder(QStringLiteral("kept"));
    Save(dialog, kept + "/report.pdf");
    ASSERT_EQ(RememberedFolder(), kept);

    // Three 120-character levels under the temporary root give more than 350 UTF-8 bytes, which
    // the next line asserts.
    const QString deep = Folder(QString(120, 'a') + "/" + QString(120, 'b') + "/" + QString(120, 'c'));
    ASSERT_GT(deep.toUtf8().size(), 350);
    TestSupport::LogCapture log("SdrProfileQualityReportDlg");
    Save(dialog, deep + "/report.pdf");
    EXPECT_TRUE(QFileInfo(deep + "/report.pdf").size() > 0);
    // The PDF is written, but the shortcut keeps the earlier folder.
    EXPECT_EQ(RememberedFolder(), kept);
    EXPECT_TRUE(HasWarning(log));
}

TEST_F(QualityReportSaveTest, APdfThatCannotBeWrittenIsReportedOverTheDialog)
{
    SdrProfileQualityReportDlg dialog(nullptr, Report());
    dialog.show();
    TestSupport::LogCapture log("SdrProfileQualityReportDlg");
    QString shown;
    // The box must be parented to the report dialog, must show the warning icon, and must appear
    // while the dialog is still visible; its text is recorded for the checks below.
    WhenModal<QMessageBox> box([&](QMessageBox* message) {
        EXPECT_EQ(message->parentWidget(), &dialog);
        EXPECT_TRUE(SaveButton(dialog)->isVisible());
        EXPECT_EQ(message->icon(), QMessageBox::Warning);
        shown = message->text();
        message->close();
    });
    // Nobody, not even root, makes files in /proc.
    Save(dialog, QStringLiteral("/proc/report.pdf"));
    EXPECT_TRUE(box.Seen());
    // The message names the path that could not be written.
    EXPECT_TRUE(shown.contains("/proc/report.pdf")) << shown;
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/report.pdf")));
    EXPECT_TRUE(HasWarning(log));
    EXPECT_TRUE(SaveButton(dialog)->isVisible());
}

}  // namespace

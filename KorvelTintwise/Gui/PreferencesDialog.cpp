/*
 * Shows the profile preview, profile information, settings and about pages, with one stacked
 * widget switched by four tab buttons. Two profile combo boxes, one on the preview page and one on
 * the profile-information page, list the caller's profiles after a blank first item, so list index
 * i is item i + 1 everywhere. A user's pick only emits ProfileChangeTriggered; SelectProfile is
 * what records currentProfileIndex, updates both boxes and fills the information page. That page
 * shows a DICOM form or a standard form, preferring a loadable quality report's values over the
 * profile's own. The constructor sets the initial check-box states before ConnectSignals, so those
 * settings are not written back at start-up.
 */
#include "Gui/PreferencesDialog.h"

#include "Common/Application/CheckedConnection.h"
#include "Common/Application/Constants.h"
#include "Common/HardwareInfo/DisplayHelper.h"
#include "Common/Exception/ReadFailureException.h"
#include "Common/Settings/IConfiguration.h"
#include "Common/Settings/IStartupHelper.h"
#include "Gui/AcknowledgementsDialog.h"
#include "Gui/ColorGamutScene.h"
#include "Gui/CreateIconFromPattern.h"
#include "Gui/Messages.h"
#include "Gui/ProfileInfoData.h"
#include "Gui/SdrProfileQualityReportDlg.h"
#include "Gui/StyleSheets.h"
#include "Gui/TrayMenu.h"
#include "ProfileData/ProfileData.h"
#include "ProfileData/ProfileQualityReportParser.h"
#include "ProfileData/QualityReportPath.h"
#include "ui_PreferencesDialog.h"

#include <QDesktopServices>
#include <QFile>
#include <QScreen>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QUrl>
#include <QWindow>

namespace Constants = Korvel::DisplayCalibration::Common;
using Korvel::DisplayCalibration::Common::Application::ConnectChecked;
using Korvel::DisplayCalibration::Common::Logging::DebugLevel;
using Korvel::DisplayCalibration::Common::Logging::ErrorLevel;
using Korvel::DisplayCalibration::Common::Logging::InfoLevel;
using Korvel::DisplayCalibration::Common::Logging::WarnLevel;

namespace {

// The pixel sizes for which each tab icon is built from its pattern.
const QList<int> TabIconSizes = {30, 45, 60, 90, 120, 150, 256};
// A profile whose name contains this, in any letter case, counts as an HDR profile; every other
// profile counts as SDR.
const QString HdrProfileKey = QStringLiteral("Korvel_HDR10");
// Shown for an unmeasured white-point coordinate, and passed through unchanged by LuminanceText.
const QString NotAvailable = QStringLiteral("N/A");

// The maker's and the sibling brand's sites (reserved example hosts).
const QString KorvelHomePage = QStringLiteral("https://www.korvel.example/");
// Opened by the about page's privacy-policy link.
const QString KorvelPrivacyPolicy = QStringLiteral("https://www.korvel.example/legal/privacy-policy");
// Opened by the about page's sibling-brand link.
const QString HuebergHomePage = QStringLiteral("https://www.hueberg.example/");

// Joined to a ten-pixel vertical scroll-bar sheet for the preview page's profile description box.
const QString GroupBoxStyle =
    QStringLiteral("QGroupBox { border: 1px solid rgb(158, 162, 162); color: rgb(130, 133, 134); }");

// Set only between a failed change of the logon task and the check-box echo it causes.
bool runOnStartupRevertGuard = false;

using Chromaticity = std::pair<double, double>;

// The pair's first value becomes x and the second becomes y, which is the order the gamut scene
// receives its points in.
QPointF ToPoint(const Chromaticity& chromaticity)
{
    return QPointF(chromaticity.first, chromaticity.second);
}

// Always four decimals, so Coordinate("x", 0.64) gives "x: 0.6400".
QString Coordinate(const char* axis, double value)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(axis), QString::number(value, 'f', 4));
}

// A white-point coordinate of exactly 0 was not measured.
QString WhiteCoordinate(const char* axis, double value)
{
    // The comparison is exact: WhiteCoordinate("y", 0.0) gives "y: N/A", while 0.00001 still
    // prints as "y: 0.0000".
    return value == 0.0 ? QStringLiteral("%1: %2").arg(QLatin1String(axis), NotAvailable) : Coordinate(axis, value);
}

QString LuminanceText(const QString& text)
{
    // "N/A" and texts such as "100% brightness" already read as complete; any other text is taken
    // as a bare number.
    if (text == NotAvailable || text.startsWith(QLatin1String("100%"))) {
        return text;
    }
    // A text of "250" has that number substituted into Constants::NitsFormat.
    return Constants::NitsFormat.arg(text);
}

// Both patterns are registered for the Selected mode and differ only in the On or Off state, so
// the checked state of the tab button picks which picture is drawn.
QIcon TabIcon(const QString& plain, const QString& active)
{
    QIcon icon;
    CreateIconFromPattern(icon, plain, TabIconSizes, QIcon::Selected, QIcon::Off);
    CreateIconFromPattern(icon, active, TabIconSizes, QIcon::Selected, QIcon::On);
    return icon;
}

void OpenLink(const QString& address)
{
    // TolerantMode lets QUrl repair minor mistakes in the address instead of rejecting it.
    QDesktopServices::openUrl(QUrl(address, QUrl::TolerantMode));
}

}  // namespace

// Centres the window, builds the two information forms, wires the widgets and fills both combo
// boxes. No profile is selected at the end: currentProfileIndex stays -1 until SelectProfile is
// called.
PreferencesDialog::PreferencesDialog(TrayMenu* trayMenu, QVersionNumber version, IStartupHelper* startupHelper,
                                     IDisplayHelper* displayHelper, IConfiguration* configuration,
                                     const ProfileList* profiles, bool lidClosed, QWidget* parent)
    : QDialog(parent),
      Loggable("PreferencesDialog"),
      trayMenu(trayMenu),
      previewDialog(displayHelper, this),
      startupHelper(startupHelper),
      displayHelper(displayHelper),
      configuration(configuration),
      profiles(profiles),
      version(std::move(version)),
      lidClosed(lidClosed)
{
    // The scene is parented to the window but is also deleted explicitly in the destructor.
    gamutScene = new ColorGamutScene(GamutDiagramPicture, this);
    ui = std::make_unique<Ui_PreferencesDialog>();
    // The centring below needs a window handle; without one the window keeps the position that
    // setupUi gave it.
    setAttribute(Qt::WA_NativeWindow);
    ui->setupUi(this);

    // Both forms live on the information page and start hidden; UpdateProfileInfo shows at most
    // one of them.
    dicomForm = std::make_shared<ProfileInfoDataDicom>(ui->ProfileInfo_Page);
    dicomForm->hide();
    standardForm = std::make_shared<ProfileInfoDataStandard>(ui->ProfileInfo_Page);
    standardForm->hide();

    // Only the screen's size is used. A 1920×1080 screen and an 800×600 window give move(560,
    // 240).
    if (QWindow* handle = windowHandle()) {
        const QSize screen = handle->screen()->geometry().size();
        move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    }

    // Initialize sets check boxes that ConnectSignals wires afterwards, so those settings trigger
    // no task change and no configuration write.
    Initialize();
    ConnectSignals();

    // UpdateProfileInfo hides whatever this pointer names, so it must be non-null before the first
    // selection.
    shownProfileDataWidget = ui->ProfileData_ProfileInfo_Widget;
    ui->ProfileData_ProfileInfo_Widget->hide();

    // The stock photograph until a profile is shown: decoded only when drawn (the button) or when
    // the full-screen preview opens.
    previewDialog.SetPreviewPixmap(QPixmap());
    stockPreviewPending = true;
    ui->PreviewImage_PreviewPage_PushButton->setIcon(CreatePictureIcon(Constants::PreviewImageResource));

    // The HDR state is read now, so the enabled and disabled marks reflect the display mode at
    // this moment.
    FillProfileComboBoxes();

    HideDdsAlignmentOptions();
}

PreferencesDialog::~PreferencesDialog()
{
    // qualityReportDialog is null unless a report is open, and deleting null does nothing.
    delete gamutScene;
    ui.reset();
    delete qualityReportDialog;
    standardForm.reset();
    dicomForm.reset();
}

void PreferencesDialog::Initialize()
{
    // Removes the title-bar help button.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    ui->About_Button->setIcon(TabIcon(Constants::AboutIconPath, Constants::AboutIconActivePath));
    ui->Preview_Button->setIcon(TabIcon(Constants::PreviewIconPath, Constants::PreviewIconActivePath));
    ui->ProfileInfo_Button->setIcon(TabIcon(Constants::ProfileIconPath, Constants::ProfileIconActivePath));
    ui->Settings_Button->setIcon(TabIcon(Constants::SettingsIconPath, Constants::SettingsIconActivePath));

    QIcon fullScreen;
    CreateIconFromPattern(fullScreen, Constants::FullScreenIconPath, PreviewDialog::FullScreenIconSizes, QIcon::Normal, QIcon::Off);
    ui->FullScreen_PreviewPage_PushButton->setIcon(fullScreen);

    // Page 0 is the preview page, the same page the preview tab opens.
    ui->PreferencesDialog_StackedWidget->setCurrentIndex(0);
    SetUpGamutView();

    // The box starts unchecked from the form, so only an enabled logon task needs reflecting here.
    if (startupHelper->IsEnabled()) {
        ui->Startup_SettingsPage_CheckBox->setChecked(true);
    }
    LogText(InfoLevel, "Setting initial value of profiles alignment on DDS mode change to: false");
    ui->ProfileAlignmentInDDS_SettingsPage_CheckBox->setChecked(false);
    ui->ApplicationVersion_AboutPage_Label->setText(tr("version: %1").arg(version.toString()));

    ui->AboutProfile_PreviewPage_GroupBox->setStyleSheet(GroupBoxStyle + VerticalScrollBarStyleSheet(10));

    // The report buttons wait for SelectProfile to find a report file, and the warning signs wait
    // for OnBrightnessMismatchFound.
    ui->QualityReport_PreviewPage_PushButton->hide();
    ui->QualityReport_ProfileInfoPage_PushButton->hide();
    ui->Warning_ProfileInfoPage_Label->hide();
    ui->Warning_PreviewPage_Label->hide();
}

void PreferencesDialog::SetUpGamutView()
{
    QGraphicsView* view = ui->GamutDiagram_ProfileInfoPage_GraphicsView;
    view->show();
    view->setScene(gamutScene);
    view->setRenderHint(QPainter::Antialiasing, true);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTransformationAnchor(QGraphicsView::NoAnchor);
    view->setCacheMode(QGraphicsView::CacheBackground);
    view->setInteractive(false);
    view->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF sceneRect = gamutScene->sceneRect();
    // The view is never smaller than the scene's rectangle, truncated to whole pixels; with both
    // scroll bars off, the whole diagram stays visible.
    view->setMinimumSize(static_cast<int>(sceneRect.width()), static_cast<int>(sceneRect.height()));

    // The scene has no meta-object of its own: member-function connections.
    connect(this, &PreferencesDialog::drawColorGamut, gamutScene, &ColorGamutScene::drawColorGamut,
            Qt::DirectConnection);
    connect(this, &PreferencesDialog::clearColorGamut, gamutScene, &ColorGamutScene::clearColorGamut,
            Qt::DirectConnection);
}

// Wires each sender's signal to a slot or to another signal from one table. The start-up check
// box, the restore button and the update button are forwarded as the window's own signals; the
// start-up box passes its raw state, 0 or 2. The combo boxes use activated(int), which fires on a
// user's choice but not on setCurrentIndex, so SelectProfile's own index changes do not loop back
// into a selection.
void PreferencesDialog::ConnectSignals()
{
    const struct {
        const QObject* sender;
        const char* signal;
        const char* method;
    } wiring[] = {
        {ui->Preview_Button, SIGNAL(clicked()), SLOT(OnPreviewButtonClicked())},
        {ui->ProfileInfo_Button, SIGNAL(clicked()), SLOT(OnProfileInfoButtonClicked())},
        {ui->Settings_Button, SIGNAL(clicked()), SLOT(OnSettingsButtonClicked())},
        {ui->About_Button, SIGNAL(clicked()), SLOT(OnAboutButtonClicked())},
        {ui->QualityReport_PreviewPage_PushButton, SIGNAL(clicked()), SLOT(OnQualityReportButtonClicked())},
        {ui->QualityReport_ProfileInfoPage_PushButton, SIGNAL(clicked()), SLOT(OnQualityReportButtonClicked())},
        {ui->FullScreen_PreviewPage_PushButton, SIGNAL(clicked()), SLOT(OnFullScreenPreviewClicked())},
        {ui->PreviewImage_PreviewPage_PushButton, SIGNAL(clicked()), SLOT(OnFullScreenPreviewClicked())},
        {ui->SelectProfile_PreviewPage_ComboBox, SIGNAL(activated(int)), SLOT(OnProfileComoboxItemSelected(int))},
        {ui->SelectProfile_ProfileInfoPage_ComboBox, SIGNAL(activated(int)), SLOT(OnProfileComoboxItemSelected(int))},
        {ui->AcknowledgementsLink_AboutPage_PushButton, SIGNAL(clicked()), SLOT(OnAcknowledgementsLinkActivated())},
        {ui->Startup_SettingsPage_CheckBox, SIGNAL(stateChanged(int)), SIGNAL(RunOnStartupChanged(int))},
        {ui->RestoreFromCloud_SettingsPage_PushButton, SIGNAL(clicked()), SIGNAL(RestoreProfilesTriggered())},
        {ui->CheckForUpdates_AboutPage_PushButton, SIGNAL(clicked()), SIGNAL(CheckForUpdateTriggered())},
        {ui->PrivacyPolicyLink_AboutPage_PushButton, SIGNAL(clicked()), SLOT(OnPrivacyPolicyLinkClicked())},
        {ui->KorvelLink_AboutPage_PushButton, SIGNAL(clicked()), SLOT(OnKorvelLinkClicked())},
        {ui->HuebergLink_AboutPage_PushButton, SIGNAL(clicked()), SLOT(OnHuebergLinkClicked())},
        {ui->ProfileAlignmentInDDS_SettingsPage_CheckBox, SIGNAL(stateChanged(int)),
         SLOT(OnProfileAlignmentInDDSStateChanged(int))},
    };
    for (const auto& connection : wiring) {
        ConnectChecked(connection.sender, connection.signal, this, connection.method);
    }
}

void PreferencesDialog::FillProfileComboBoxes()
{
    QComboBox* boxes[] = {ui->SelectProfile_PreviewPage_ComboBox, ui->SelectProfile_ProfileInfoPage_ComboBox};
    for (QComboBox* box : boxes) {
        // Item 0 is a blank entry that stands for "no profile" and has no list index.
        box->clear();
        box->insertItem(0, QIcon(), QString());
    }
    // Read once for the whole list, so every item is marked against the same display mode.
    const bool hdrOn = displayHelper->IsHdrActive();
    for (int i = 0; i < profiles->size(); ++i) {
        const ProfileData& profile = *profiles->at(i);
        for (QComboBox* box : boxes) {
            box->insertItem(i + 1, QIcon(), profile.GetDisplayName());
        }
        for (QComboBox* box : boxes) {
            // Marking comes after insertion because it looks the item up by its index in the
            // model.
            MarkItemForDynamicRange(box, profile.GetName(), i + 1, hdrOn);
        }
    }
}

void PreferencesDialog::MarkItemForDynamicRange(QComboBox* comboBox, const QString& name, int itemIndex, bool hdrOn)
{
    // Only a QStandardItemModel gives per-item flags; with any other model the item stays as it
    // was inserted.
    auto* model = qobject_cast<QStandardItemModel*>(comboBox->model());
    QStandardItem* item = model != nullptr ? model->item(itemIndex, 0) : nullptr;
    if (item == nullptr) {
        return;
    }
    const bool hdrProfile = name.contains(HdrProfileKey, Qt::CaseInsensitive);
    // A profile is usable when its kind matches the display mode. For example, with HDR off, a
    // name containing "korvel_hdr10" is greyed out, cannot be chosen, and gets the tip that
    // explains how to turn HDR on.
    if (hdrOn == hdrProfile) {
        item->setToolTip(QString());
        item->setFlags(item->flags() | Qt::ItemIsEnabled);
        item->setData(QColor(Qt::white), Qt::ForegroundRole);
        return;
    }
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    item->setData(QColor(Qt::darkGray), Qt::ForegroundRole);
    item->setToolTip(hdrProfile
                         ? tr("THIS IS HDR PROFILE!\nIn order to use it, enable HDR settings in Windows:\n"
                              "    1. Select the Start button or Search field, then enter settings. Select Settings > "
                              "System > Display > Windows HD Color Settings.\n"
                              "    2. If you have multiple displays connected to your PC, choose the internal display.\n"
                              "    3. Turn on Use HDR.")
                         : tr("THIS IS SDR PROFILE!\nIn order to use it, disable HDR settings in Windows:\n"
                              "    1. Select the Start button or Search field, then enter settings. Select Settings > "
                              "System > Display > Windows HD Color Settings.\n"
                              "    2. If you have multiple displays connected to your PC, choose the internal display.\n"
                              "    3. Turn off Use HDR."));
}

QString PreferencesDialog::GetCurrentProfileName() const
{
    // This is a display name: it is empty for the blank item and for no selection.
    return ui->SelectProfile_PreviewPage_ComboBox->currentText();
}

// The result is a combo item index, not a list index. With profiles A and B the items are "", A
// and B, so FindProfileIndex("B") returns 2, which is list index 1. Each item's text is logged
// while searching.
int PreferencesDialog::FindProfileIndex(const QString& name)
{
    // An empty name returns -1 rather than matching the blank item 0.
    if (name.isEmpty()) {
        return -1;
    }
    QComboBox* box = ui->SelectProfile_PreviewPage_ComboBox;
    for (int i = 0; i < box->count(); ++i) {
        const QString text = box->itemText(i);
        LogTextRef(InfoLevel, text.toStdString());
        if (text.size() == name.size() && text == name) {
            return i;
        }
    }
    return -1;
}

std::shared_ptr<ProfileData> PreferencesDialog::CurrentProfile() const
{
    // The index -1 that SetCurrentProfileIndex stores, or an index beyond a list that has since
    // shrunk, yields null.
    if (currentProfileIndex < 0 || currentProfileIndex >= profiles->size()) {
        return nullptr;
    }
    return profiles->at(currentProfileIndex);
}

void PreferencesDialog::SelectProfile(int index)
{
    // Any out-of-range index, including -1, clears the selection instead of throwing.
    if (index < 0 || index >= profiles->size()) {
        SetCurrentProfileIndex();
        return;
    }
    // Set before UpdateProfileInfo, which reads the profile through CurrentProfile.
    currentProfileIndex = index;
    const ProfileData& profile = *profiles->at(index);
    ui->SelectProfile_PreviewPage_ComboBox->setCurrentIndex(index + 1);
    ui->SelectProfile_ProfileInfoPage_ComboBox->setCurrentIndex(index + 1);
    ui->AboutProfile_PreviewPage_TextEdit->setText(profile.GetDescription());

    UpdateProfileInfo();

    const QString reportPath = QualityReportPath(profile.GetFullPath());
    // The report buttons need both a derivable path and an existing file.
    const bool hasReport = !reportPath.isEmpty() && QFile::exists(reportPath);
    ui->QualityReport_PreviewPage_PushButton->setVisible(hasReport);
    ui->QualityReport_ProfileInfoPage_PushButton->setVisible(hasReport);

    ui->PreviewImage_PreviewPage_PushButton->setIcon(QIcon(profile.GetScaledPreviewImage()));
    previewDialog.SetPreviewPixmap(profile.GetPreviewImage());
    // The profile's picture replaces the stock one, so the full-screen preview no longer decodes
    // the stock resource.
    stockPreviewPending = false;
}

void PreferencesDialog::SetCurrentProfileIndex()
{
    currentProfileIndex = -1;
    // Index -1 leaves both boxes showing nothing, not even the blank item.
    ui->SelectProfile_PreviewPage_ComboBox->setCurrentIndex(-1);
    ui->SelectProfile_ProfileInfoPage_ComboBox->setCurrentIndex(-1);
    ui->QualityReport_PreviewPage_PushButton->hide();
    ui->QualityReport_ProfileInfoPage_PushButton->hide();
    UpdateProfileInfo();
}

void PreferencesDialog::ShowSelectedProfile()
{
    // Maps list index n to item n + 1 and keeps -1 as no item. For example, list index 2 selects
    // item 3 in both boxes.
    const int item = currentProfileIndex < 0 ? -1 : currentProfileIndex + 1;
    ui->SelectProfile_PreviewPage_ComboBox->setCurrentIndex(item);
    ui->SelectProfile_ProfileInfoPage_ComboBox->setCurrentIndex(item);
}

void PreferencesDialog::UpdateProfileInfo()
{
    // Hides the previous form first, so at most one form is visible afterwards.
    shownProfileDataWidget->hide();
    const auto profile = CurrentProfile();
    if (!profile) {
        ui->AboutProfile_PreviewPage_GroupBox->hide();
        return;
    }
    const QString& name = profile->GetName();
    // The DICOM profiles get their own form and no gamut diagram.
    if (name == Constants::DicomOfficeProfileName || name == Constants::DicomDimProfileName) {
        shownProfileDataWidget = dicomForm.get();
        dicomForm->show();
        ui->AboutProfile_PreviewPage_GroupBox->show();
        ui->AboutProfile_PreviewPage_TextEdit->setText(profile->GetDescription());
        emit clearColorGamut();
        return;
    }
    FillStandardForm(*profile);
}

// First fills the standard form from the profile, then overwrites the primaries and luminance with
// the quality report's values when the report loads. The gamma always comes from the profile. A
// colour-space type of 4 hides the form and clears the diagram when there is no report. With a
// report, that type instead keeps the diagram and shows "100% brightness" as the luminance.
void PreferencesDialog::FillStandardForm(const ProfileData& profile)
{
    // The chromaticities in the eight cells, the profile's gamma text, and the gamut drawn.
    const auto showValues = [this, &profile](const Chromaticity& red, const Chromaticity& green,
                                             const Chromaticity& blue, const Chromaticity& white) {
        standardForm->SetRedX(Coordinate("x", red.first));
        standardForm->SetRedY(Coordinate("y", red.second));
        standardForm->SetGreenX(Coordinate("x", green.first));
        standardForm->SetGreenY(Coordinate("y", green.second));
        standardForm->SetBlueX(Coordinate("x", blue.first));
        standardForm->SetBlueY(Coordinate("y", blue.second));
        standardForm->SetWhitePointX(WhiteCoordinate("x", white.first));
        standardForm->SetWhitePointY(WhiteCoordinate("y", white.second));
        standardForm->SetGamma(profile.GetGammaText());
        emit drawColorGamut(ToPoint(red), ToPoint(green), ToPoint(blue), ToPoint(white));
    };
    const bool noColorSpace = profile.GetColorSpaceType() == 4;

    standardForm->show();
    // This first pass fills every cell even when a report replaces them later, so a report that
    // fails to load still leaves the profile's own values.
    showValues(profile.GetRedPrimary(), profile.GetGreenPrimary(), profile.GetBluePrimary(), profile.GetWhitePoint());
    shownProfileDataWidget = standardForm.get();
    standardForm->show();

    const QString reportPath = QualityReportPath(profile.GetFullPath());
    ProfileQualityReportParser report;
    QString error;
    if (reportPath.isEmpty() || !QFile::exists(reportPath)) {
        if (noColorSpace) {
            emit clearColorGamut();
            standardForm->hide();
        }
        standardForm->SetLuminance(LuminanceText(profile.GetLuminanceText()));
    } else if (!report.Load(reportPath, error)) {
        standardForm->SetLuminance(LuminanceText(profile.GetLuminanceText()));
    } else {
        // The report's calibrated luminance always gets the nits format, unlike the profile's
        // text.
        standardForm->SetLuminance(Constants::NitsFormat.arg(report.GetCalibratedLuminance()));
        showValues(report.GetRedPrimary(), report.GetGreenPrimary(), report.GetBluePrimary(), report.GetWhitePoint());
        if (noColorSpace) {
            standardForm->SetLuminance(tr("100% brightness"));
        }
    }
    ui->AboutProfile_PreviewPage_GroupBox->show();
    ui->AboutProfile_PreviewPage_TextEdit->setText(profile.GetDescription());
}

void PreferencesDialog::HideDdsAlignmentOptions()
{
    ui->DdsAlignmentWidget->hide();
    LogText(InfoLevel, "DDS alignment options are hidden");
}

void PreferencesDialog::ApplyRunOnStartup(int state)
{
    // The guard is file-scoped and is cleared by the first call that sees it, so exactly one call
    // is skipped.
    if (runOnStartupRevertGuard) {
        runOnStartupRevertGuard = false;
        return;
    }
    // By the time the stateChanged echo arrives, the box already shows the new state. For example,
    // checking the box gives state 2 and a Checked box; if Enable throws, previous is Checked and
    // the box is set to Unchecked.
    const Qt::CheckState previous = ui->Startup_SettingsPage_CheckBox->checkState();
    try {
        if (state == Qt::Checked) {
            startupHelper->Enable();
        } else {
            startupHelper->Disable();
        }
    } catch (...) {
        // setCheckState emits stateChanged again, which is forwarded as RunOnStartupChanged. The
        // guard makes that echo leave the logon task alone.
        runOnStartupRevertGuard = true;
        ui->Startup_SettingsPage_CheckBox->setCheckState(previous == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
    }
}

void PreferencesDialog::OnLidStateChanged(bool closed)
{
    // Only recorded; the full-screen preview reads it on each click.
    lidClosed = closed;
}

void PreferencesDialog::OnBrightnessMismatchFound()
{
    const QString tip = tr("Brightness not accurate for the selected profile, \nReselect the profile to the correct brightness.");
    // Both pages' signs show together; a new pick in either combo box hides them again.
    for (QLabel* sign : {ui->Warning_PreviewPage_Label, ui->Warning_ProfileInfoPage_Label}) {
        sign->show();
        sign->setToolTip(tip);
    }
}

void PreferencesDialog::HideWarningSigns()
{
    ui->Warning_PreviewPage_Label->hide();
    ui->Warning_ProfileInfoPage_Label->hide();
}

void PreferencesDialog::OnPreviewButtonClicked()
{
    // The stacked pages are 0 preview, 1 profile information, 2 settings and 3 about.
    ui->PreferencesDialog_StackedWidget->setCurrentIndex(0);
}

void PreferencesDialog::OnProfileInfoButtonClicked()
{
    ui->PreferencesDialog_StackedWidget->setCurrentIndex(1);
}

void PreferencesDialog::OnSettingsButtonClicked()
{
    ui->PreferencesDialog_StackedWidget->setCurrentIndex(2);
}

void PreferencesDialog::OnAboutButtonClicked()
{
    ui->PreferencesDialog_StackedWidget->setCurrentIndex(3);
}

void PreferencesDialog::OnQualityReportButtonClicked()
{
    const auto profile = CurrentProfile();
    if (!profile) {
        return;
    }
    ProfileQualityReportParser report;
    QString error;
    // The report is parsed again on each click, so a file that changed or vanished since
    // SelectProfile is caught here and reported with the parser's error text.
    if (!report.Load(QualityReportPath(profile->GetFullPath()), error)) {
        trayMenu->ShowWarningNotification(Constants::QualityReportPrepareFailureText.arg(error));
        return;
    }
    auto* dialog =
        new SdrProfileQualityReportDlg(this, SdrQualityReportData::FromReport(report, QualityReportPath(profile->GetFullPath())));
    // Kept so that the finished handler or the destructor can dispose of the dialog.
    qualityReportDialog = dialog;
    ConnectChecked(dialog, SIGNAL(finished(int)), this, SLOT(OnSdrProfileQualityReportDlgFinished(int)));
    // Modal but shown without exec, so this slot returns while the report stays open.
    dialog->setModal(true);
    dialog->show();
    dialog->raise();
}

void PreferencesDialog::OnSdrProfileQualityReportDlgFinished(int result)
{
    // Any nonzero result is reported with its number substituted into the failure text.
    if (result != 0) {
        trayMenu->ShowWarningNotification(Constants::QualityReportPresentFailureText.arg(result));
    }
    // The dialog is still in its own finished() signal: it goes once control is back in the event loop.
    if (qualityReportDialog != nullptr) {
        qualityReportDialog->deleteLater();
        qualityReportDialog = nullptr;
    }
}

void PreferencesDialog::OnFullScreenPreviewClicked()
{
    // Checked before any hardware read, so a closed lid never reaches the display helper.
    if (lidClosed) {
        LogText(WarnLevel, "The lid is closed. Preview cannot be shown on external panel.");
        trayMenu->ShowWarningNotification(Constants::LidMustBeOpenedText);
        return;
    }
    bool available = false;
    try {
        available = displayHelper->IsInternalDisplayAvailable();
    } catch (const Korvel::DisplayCalibration::Common::Exception::ReadFailureException& error) {
        // The display set-up could not be read: no preview, and the program runs on.
        LogPieces(ErrorLevel, "Failed to read the display set-up: ", error.what());
        // Only a ReadFailureException is handled here; any other exception leaves this slot.
        Messages::ReportReadFailure(error);
        return;
    }
    if (!available) {
        trayMenu->ShowWarningNotification(Constants::PreviewRestrictedText);
        return;
    }
    // The stock photograph is decoded only on the first full-screen opening before any profile has
    // been shown.
    if (stockPreviewPending) {
        previewDialog.SetPreviewPixmap(QPixmap::fromImage(ReadPicture(Constants::PreviewImageResource)));
        stockPreviewPending = false;
    }
    previewDialog.ShowOnInternalPanel(true);
    // exec runs a nested event loop until the preview closes.
    previewDialog.exec();
}

void PreferencesDialog::OnProfileComoboxItemSelected(int itemIndex)
{
    // Picking the blank item restores the current profile in both boxes. With no profile shown,
    // index -1 maps to the blank item 0 itself.
    if (itemIndex == 0) {
        ui->SelectProfile_PreviewPage_ComboBox->setCurrentIndex(currentProfileIndex + 1);
        ui->SelectProfile_ProfileInfoPage_ComboBox->setCurrentIndex(currentProfileIndex + 1);
        return;
    }
    // Emits the list index, so item 3 emits 2. The boxes keep the user's pick until the receiver
    // calls SelectProfile or ShowSelectedProfile.
    emit ProfileChangeTriggered(itemIndex - 1);
    HideWarningSigns();
}

void PreferencesDialog::OnAcknowledgementsLinkActivated()
{
    // Parentless and modal; it reads the window's own version member, which outlives the dialog.
    AcknowledgementsDialog dialog(&version, nullptr);
    dialog.exec();
}

void PreferencesDialog::OnStartupCheckBoxStateChanged(int state)
{
    // Only Checked gives 1; both Unchecked and PartiallyChecked give 0.
    emit RunOnStartupChanged(state == Qt::Checked ? 1 : 0);
}

void PreferencesDialog::OnPrivacyPolicyLinkClicked()
{
    OpenLink(KorvelPrivacyPolicy);
}

void PreferencesDialog::OnKorvelLinkClicked()
{
    OpenLink(KorvelHomePage);
}

void PreferencesDialog::OnHuebergLinkClicked()
{
    OpenLink(HuebergHomePage);
}

void PreferencesDialog::OnProfileAlignmentInDDSStateChanged(int state)
{
    // Any nonzero state, partial included, means true.
    const bool value = state != 0;
    LogPieces(InfoLevel, "Setting profiles alignment on DDS mode change to: ", value ? "true" : "false");
    configuration->SetAlignProfilesOnDDSModeChange(value);
    // Logs the value read back from the configuration, so a setting that did not take shows up in
    // the debug log.
    LogPieces(DebugLevel, "Profiles alignment on DDS mode change set to: ",
              configuration->AlignProfilesOnDDSModeChange() ? "true" : "false");
}

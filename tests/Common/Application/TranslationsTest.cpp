// Translation loading, run by tests/helpers/translationprobe under a chosen system locale, with Debian's
// Qt translations and files made by lrelease.
#include "tests/fixtures/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using TestSupport::BinaryPath;
using TestSupport::Run;

namespace {

using TestSupport::ReleaseTranslations;

// Translations of Qt itself, as Debian ships them.
QString QtTranslation(const QString& name)
{
    // The folder where the Qt installation keeps its own translations.
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/" + name;
}

// What the helper prints under the system locale `locale`: the locale name, then its other lines.
QStringList Translate(const QString& program, const QString& locale, const QStringList& arguments)
{
    // LANGUAGE is emptied so it cannot put a language preference ahead of LC_ALL and LANG.
    QProcessEnvironment environment;
    environment.insert("LC_ALL", locale);
    environment.insert("LANG", locale);
    environment.insert("LANGUAGE", "");
    const auto result = Run(program, arguments, environment);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Skipping empty parts drops the empty piece after the final newline.
    return result.out.split('\n', Qt::SkipEmptyParts);
}

TEST(TranslationsTest, LocaleNameFollowsTheSystemLocale)
{
    // Each system locale maps to one name. "nn_NO" and "no" become "nb", "zh_HK" and "zh_MO"
    // become "zh_TW", "zh_SG" becomes "zh_CN", and three-letter codes such as "nso" are kept.
    const struct {
        const char* locale;
        const char* name;
    } cases[] = {
        {"de_DE.UTF-8", "de"}, {"pt_BR.UTF-8", "pt"}, {"fr", "fr"},         {"en_US", "en"},
        {"nb_NO.UTF-8", "nb"}, {"nn_NO.UTF-8", "nb"}, {"no", "nb"},         {"zh_HK.UTF-8", "zh_TW"},
        {"zh_MO", "zh_TW"},    {"zh_SG", "zh_CN"},    {"zh_CN", "zh_CN"},   {"zh_TW.UTF-8", "zh_TW"},
        {"nso_ZA", "nso"},     {"nnh_CM", "nnh"},     {"ja_JP.eucJP", "ja"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Translate(BinaryPath("translationprobe"), c.locale, {}), QStringList{c.name}) << c.locale;
    }
}

TEST(TranslationsTest, InstallsEachMatchingFileOfTheFolderThatLoads)
{
    const QTemporaryDir directory;
    const QString folder = directory.filePath("translations");
    // A directory whose name looks like a matching file, which the loader must not stop on.
    QDir().mkpath(folder + "/folder_fr.qm");
    ReleaseTranslations(folder + "/app_fr.qm", "fr_FR", {{"Probe", "Hello", "Bonjour"}});
    ReleaseTranslations(folder + "/app_de.qm", "de_DE", {{"Probe", "Hello", "Hallo"}});
    ReleaseTranslations(folder + "/app_nb.qm", "nb_NO", {{"Probe", "Hello", "Hei"}});
    // Has no language suffix, so it is never installed; "broken_fr.qm" below matches but is not a
    // translation file, so "Broken" stays untranslated in every case.
    ReleaseTranslations(folder + "/broken.qm", "fr_FR", {{"Probe", "Broken", "Cass\u00e9"}});
    // The upper-case extension still matches, as "Annuler" in the French cases shows.
    ASSERT_TRUE(QFile::copy(QtTranslation("qtbase_fr.qm"), folder + "/qt_fr.QM"));
    TestSupport::WriteFile(folder + "/broken_fr.qm", "not a translation file");

    const struct {
        const char* locale;
        QStringList folders;
        QStringList translated;  // Hello, Broken, Cancel
    } cases[] = {
        {"fr_FR", {folder}, {"Bonjour", "Broken", "Annuler"}},
        {"fr_CA.UTF-8", {folder}, {"Bonjour", "Broken", "Annuler"}},
        {"de_DE", {folder}, {"Hallo", "Broken", "Cancel"}},
        {"nn_NO", {folder}, {"Hei", "Broken", "Cancel"}},
        {"en_US", {folder}, {"Hello", "Broken", "Cancel"}},
        {"fr_FR", {directory.filePath("missing")}, {"Hello", "Broken", "Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale + (" " + c.folders.join(' ')).toStdString());
        QStringList arguments;
        for (const QString& path : c.folders) {
            arguments << "--install" << path;
        }
        arguments << "--tr" << "Probe" << "Hello" << "--tr" << "Probe" << "Broken" << "--tr" << "QPlatformTheme"
                  << "Cancel";
        // mid(1) drops the locale-name line, leaving one line per --tr request.
        EXPECT_EQ(Translate(BinaryPath("translationprobe"), c.locale, arguments).mid(1), c.translated);
    }
}

// The program folder's two translation folders are loaded, the later one taking precedence, before
// the error texts are filled.
TEST(TranslationsTest, LoadTranslationsReadsBothFoldersThenFillsTheErrorTexts)
{
    const QTemporaryDir directory;
    // The helper is renamed so it looks for its own file under translations/KorvelTintwise, as set
    // up below.
    const QString helper = directory.filePath("KorvelTintwise");
    const QString translations = directory.filePath("translations");
    ASSERT_TRUE(QDir().mkpath(translations + "/KorvelTintwise"));
    ASSERT_TRUE(QFile::copy(BinaryPath("translationprobe"), helper));
    ASSERT_TRUE(QFile::copy(QtTranslation("qtbase_zh_TW.qm"), translations + "/qtbase_zh_TW.qm"));
    ReleaseTranslations(translations + "/KorvelTintwise/KorvelTintwise_zh_TW.qm", "zh_TW",
                        {{"QPlatformTheme", "Cancel", "\u53d6\u6d88 (KT)"}, {"Probe", "Hello", "\u4f60\u597d"}});

    // "zh_HK" maps to "zh_TW"; the error texts take the app file's Cancel, Save comes from Qt's
    // file, and Hello comes from the app file.
    EXPECT_EQ(Translate(helper, "zh_HK.UTF-8", {"--load", "--tr", "QPlatformTheme", "Save", "--tr", "Probe", "Hello"}),
              (QStringList{"zh_TW", "error texts: \u53d6\u6d88 (KT)", "\u5132\u5b58", "\u4f60\u597d"}));
    // With no Japanese files anywhere, every text stays English.
    EXPECT_EQ(Translate(helper, "ja_JP", {"--load", "--tr", "QPlatformTheme", "Save"}),
              (QStringList{"ja", "error texts: Cancel", "Save"}));
}

}  // namespace

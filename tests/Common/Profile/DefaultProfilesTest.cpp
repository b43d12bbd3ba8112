// The display's default profiles read before an update and put back after it, and their record on a
// temporary machine with the real profile helper: what cannot be read is never put back, and what a
// killed update left recorded is put back once, unless its update still runs.
#include "tests/Common/Profile/ProfileHelperFixture.h"

#include "Common/Profile/DefaultProfiles.h"
#include "Common/Profile/ProfileHelper.h"
#include "WindowsStandIn/ColorSystem.h"
#include "WindowsStandIn/StateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Korvel::DisplayCalibration::Common::Profile;
using Outcome = LeftDefaultProfiles::Outcome;

namespace {

const QString Picked = QStringLiteral("KV_Picked.icm");
const QString Native = QStringLiteral("KV_Native.icm");
const QString NativeHdr = QStringLiteral("KV_NativeHdr.icm");
const QString Srgb = QStringLiteral("sRGB Color Space Profile.icm");

class DefaultProfilesTest : public ProfileHelperMachine {
protected:
    // The user's pick is the SDR default and, with `advancedColor`, the native profile the
    // advanced-colour one.
    void SetUp() override
    {
        ProfileHelperMachine::SetUp();
        const QString colour = WinSim::ColorDirectory();
        ASSERT_TRUE(QFile::copy("/usr/share/color/icc/colord/sRGB.icc", colour + "/" + Picked));
        ASSERT_TRUE(QFile::copy("/usr/share/color/icc/colord/AdobeRGB1998.icc", colour + "/" + Native));
        ASSERT_TRUE(QFile::copy("/usr/share/color/icc/colord/AppleRGB.icc", colour + "/" + NativeHdr));
        helper = std::make_unique<ProfileHelper>();
        helper->ActivateProfile(Picked, false);
    }

    // The SDR and advanced-colour defaults; "" for none.
    QStringList Defaults() const
    {
        QStringList defaults;
        for (const bool advancedColor : {false, true}) {
            try {
                defaults << helper->ReadActiveProfile(advancedColor);
            } catch (const ReadActiveProfileException&) {
                defaults << QString();
            }
        }
        return defaults;
    }

    static void WriteRecord(const QByteArray& content)
    {
        TestSupport::WriteFile(DefaultProfilesRecord::Path(), content);
    }

    std::unique_ptr<ProfileHelper> helper;
};

struct PutBackCase {
    const char* name;
    bool advancedColorBefore;
    const char* unreadable;  // the default-reading call that fails while the update reads them
    bool updateSetsAdvancedColor;
    QJsonObject recorded;
    QStringList after;
    DefaultProfiles::PutBackResult result;
    const char* failsWhilePuttingBack = nullptr;  // a call that fails while the defaults are put back
};

void PrintTo(const PutBackCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class DefaultsPutBack : public DefaultProfilesTest, public testing::WithParamInterface<PutBackCase> {};

// An update records the defaults, switches to sRGB (and, in some cases, to another advanced-colour
// default) and fails: only what was read is put back, and the record goes with the update.
TEST_P(DefaultsPutBack, OnlyWhatWasRead)
{
    const PutBackCase& c = GetParam();
    if (c.advancedColorBefore) {
        helper->ActivateProfile(Native, true);
    }
    {
        if (c.unreadable != nullptr) {
            WinSim::SetInjectedFailure(c.unreadable, ERROR_ACCESS_DENIED);
        }
        const DefaultProfilesRecord record(*helper);
        if (c.unreadable != nullptr) {
            WinSim::SetInjectedFailure(c.unreadable, 0);
        }
        ASSERT_TRUE(record.Recorded()) << record.Failure().toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(TestSupport::ReadFile(DefaultProfilesRecord::Path())).object(), c.recorded);
        // A road that would change what it could not read is told so, for that default alone.
        const bool sdrUnread = c.unreadable != nullptr && QByteArray(c.unreadable) == "WcsGetDefaultColorProfile";
        const bool advancedColorUnread = c.unreadable != nullptr && !sdrUnread;
        if (sdrUnread) {
            EXPECT_THROW(record.Previous().ThrowIfSdrUnread(), ReadActiveProfileException);
        } else {
            EXPECT_NO_THROW(record.Previous().ThrowIfSdrUnread());
        }
        if (advancedColorUnread) {
            EXPECT_THROW(record.Previous().ThrowIfAdvancedColorUnread(), ReadActiveProfileException);
        } else {
            EXPECT_NO_THROW(record.Previous().ThrowIfAdvancedColorUnread());
        }
        EXPECT_EQ(record.Previous().AdvancedColorUnread(), advancedColorUnread);

        helper->ActivateSrgbProfile();
        if (c.updateSetsAdvancedColor) {
            helper->ActivateProfile(NativeHdr, true);
        }
        if (c.failsWhilePuttingBack != nullptr) {
            WinSim::SetInjectedFailure(c.failsWhilePuttingBack, ERROR_ACCESS_DENIED);
        }
        QString failure;
        EXPECT_EQ(record.Previous().PutBack(*helper, failure), c.result) << failure.toStdString();
        EXPECT_EQ(c.result == DefaultProfiles::PutBackResult::Failed ||
                      c.result == DefaultProfiles::PutBackResult::AdvancedColorFailed,
                  !failure.isEmpty())
            << failure.toStdString();
        if (c.failsWhilePuttingBack != nullptr) {
            WinSim::SetInjectedFailure(c.failsWhilePuttingBack, 0);
        }
        EXPECT_EQ(Defaults(), c.after);
    }
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultsPutBack,
    testing::Values(
        PutBackCase{"BothRead", true, nullptr, true, QJsonObject{{"sdr", Picked}, {"advancedColor", Native}},
                    {Picked, Native}, DefaultProfiles::PutBackResult::PreviousInUse},
        // None is known: the advanced-colour default the update made goes again.
        PutBackCase{"NoAdvancedColorDefault", false, nullptr, true, QJsonObject{{"sdr", Picked}, {"advancedColor", ""}},
                    {Picked, ""}, DefaultProfiles::PutBackResult::PreviousInUse},
        // Unknown is not none: the advanced-colour default that exists stays.
        PutBackCase{"AdvancedColorUnreadable", true, "ColorProfileGetDisplayDefault", false,
                    QJsonObject{{"sdr", Picked}}, {Picked, Native}, DefaultProfiles::PutBackResult::PreviousInUse},
        PutBackCase{"AdvancedColorUnreadableUpdateChangedIt", true, "ColorProfileGetDisplayDefault", true,
                    QJsonObject{{"sdr", Picked}}, {Picked, NativeHdr}, DefaultProfiles::PutBackResult::PreviousInUse},
        PutBackCase{"SdrUnreadable", true, "WcsGetDefaultColorProfile", true, QJsonObject{{"advancedColor", Native}},
                    {Srgb, Native}, DefaultProfiles::PutBackResult::NoSdrProfile},
        // No adapter to put the advanced-colour default back on: the SDR default still goes back.
        PutBackCase{"AdvancedColorCannotBePutBack", true, nullptr, true,
                    QJsonObject{{"sdr", Picked}, {"advancedColor", Native}}, {Picked, NativeHdr},
                    DefaultProfiles::PutBackResult::AdvancedColorFailed, "CreateDXGIFactory2"},
        PutBackCase{"AdvancedColorCannotBePutBackNoSdrKnown", true, "WcsGetDefaultColorProfile", true,
                    QJsonObject{{"advancedColor", Native}}, {Srgb, NativeHdr}, DefaultProfiles::PutBackResult::Failed,
                    "CreateDXGIFactory2"},
        PutBackCase{"SdrCannotBePutBack", true, nullptr, true, QJsonObject{{"sdr", Picked}, {"advancedColor", Native}},
                    {Srgb, Native}, DefaultProfiles::PutBackResult::Failed, "WcsSetDefaultColorProfile"}),
    [](const testing::TestParamInfo<PutBackCase>& info) { return std::string(info.param.name); });

struct LeftRecordCase {
    const char* name;
    QByteArray content;
    Outcome outcome;
    QStringList after;  // empty: the defaults stay as the killed update left them
};

void PrintTo(const LeftRecordCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class LeftRecord : public DefaultProfilesTest, public testing::WithParamInterface<LeftRecordCase> {};

// A killed update left its record and the display on sRGB with another advanced-colour default: a
// start puts back what the record holds, and removes it however it reads.
TEST_P(LeftRecord, IsPutBackOnceOrRemoved)
{
    const LeftRecordCase& c = GetParam();
    helper->ActivateSrgbProfile();
    helper->ActivateProfile(NativeHdr, true);
    const QStringList left = Defaults();
    WriteRecord(c.content);

    const LeftDefaultProfiles found = DefaultProfilesRecord::PutBackLeftRecord(*helper);
    EXPECT_EQ(found.outcome, c.outcome) << found.Description().toStdString();
    EXPECT_EQ(Defaults(), c.after.isEmpty() ? left : c.after);
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::None);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftRecord,
    testing::Values(
        LeftRecordCase{"Both", R"({"sdr": "KV_Picked.icm", "advancedColor": "KV_Native.icm"})", Outcome::PutBack,
                       {Picked, Native}},
        LeftRecordCase{"SdrOnly", R"({"sdr": "KV_Picked.icm"})", Outcome::PutBack, {Picked, NativeHdr}},
        LeftRecordCase{"NoneKnown", "{}", Outcome::PutBack, {}},
        // A profile that is no longer installed can never come back: the record goes.
        LeftRecordCase{"ProfileGone", R"({"sdr": "KV_Gone.icm"})", Outcome::NotPutBack, {}},
        LeftRecordCase{"CutShort", R"({"sdr": "KV_Pic)", Outcome::Unreadable, {}},
        LeftRecordCase{"Empty", "", Outcome::Unreadable, {}},
        LeftRecordCase{"NotAPlainFileName", R"({"sdr": "../KV_Picked.icm"})", Outcome::Unreadable, {}},
        LeftRecordCase{"NotAText", R"({"sdr": 7})", Outcome::Unreadable, {}},
        LeftRecordCase{"UnknownKey", R"({"sdr": "KV_Picked.icm", "hdr": "KV_Native.icm"})", Outcome::Unreadable,
                       {}}),
    [](const testing::TestParamInfo<LeftRecordCase>& info) { return std::string(info.param.name); });

struct FailingCall {
    const char* name;
    const char* function;  // fails with ERROR_ACCESS_DENIED while the record is found
    Outcome outcome;
    QStringList meanwhile;  // the defaults then (what could be put back is); empty: as the update left them
};

void PrintTo(const FailingCall& c, std::ostream* stream)
{
    *stream << c.name;
}

class LeftRecordThatCannotBeHandledNow : public DefaultProfilesTest, public testing::WithParamInterface<FailingCall> {
};

// A record that cannot be read now, or whose defaults cannot be put back now, is the only place the
// user's defaults are known: it stays as it is, an update meanwhile neither writes over it nor changes
// anything, and the next start once the call works puts the defaults back.
TEST_P(LeftRecordThatCannotBeHandledNow, StaysForTheNextProgram)
{
    const FailingCall& c = GetParam();
    helper->ActivateSrgbProfile();
    helper->ActivateProfile(NativeHdr, true);
    const QStringList left = Defaults();
    const QByteArray content = R"({"sdr": "KV_Picked.icm", "advancedColor": "KV_Native.icm"})";
    WriteRecord(content);

    WinSim::SetInjectedFailure(c.function, ERROR_ACCESS_DENIED);
    const LeftDefaultProfiles found = DefaultProfilesRecord::PutBackLeftRecord(*helper);
    {
        const DefaultProfilesRecord update(*helper);
        WinSim::SetInjectedFailure(c.function, 0);
        EXPECT_EQ(update.Left().outcome, c.outcome);
        EXPECT_FALSE(update.Recorded());
        EXPECT_THROW(update.Previous().ThrowIfSdrUnread(), ReadActiveProfileException);
        EXPECT_THROW(update.Previous().ThrowIfAdvancedColorUnread(), ReadActiveProfileException);
    }
    EXPECT_EQ(found.outcome, c.outcome) << found.Description().toStdString();
    EXPECT_TRUE(found.stays);
    EXPECT_TRUE(found.Description().endsWith("the record is left for the next program to try."))
        << found.Description().toStdString();
    EXPECT_EQ(Defaults(), c.meanwhile.isEmpty() ? left : c.meanwhile);
    EXPECT_EQ(TestSupport::ReadFile(DefaultProfilesRecord::Path()), content);

    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::PutBack);
    EXPECT_EQ(Defaults(), (QStringList{Picked, Native}));
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftRecordThatCannotBeHandledNow,
    testing::Values(FailingCall{"Opened", "CreateFileW", Outcome::ReadFailed, {}},
                    FailingCall{"Read", "ReadFile", Outcome::ReadFailed, {}},
                    FailingCall{"SdrDefaultSet", "WcsSetDefaultColorProfile", Outcome::NotPutBack, {Srgb, Native}},
                    FailingCall{"AdvancedColorDefaultSet", "CreateDXGIFactory2", Outcome::NotPutBack,
                                {Picked, NativeHdr}}),
    [](const testing::TestParamInfo<FailingCall>& info) { return std::string(info.param.name); });

// An update whose own put-back fails keeps its record for the next program, as a killed one does.
TEST_F(DefaultProfilesTest, UpdateThatCannotPutItsDefaultsBackKeepsItsRecord)
{
    {
        DefaultProfilesRecord update(*helper);
        ASSERT_TRUE(update.Recorded());
        helper->ActivateSrgbProfile();
        WinSim::SetInjectedFailure("WcsSetDefaultColorProfile", ERROR_ACCESS_DENIED);
        QString failure;
        EXPECT_EQ(update.PutBack(*helper, failure), DefaultProfiles::PutBackResult::Failed);
        WinSim::SetInjectedFailure("WcsSetDefaultColorProfile", 0);
    }
    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::PutBack);
    EXPECT_EQ(Defaults()[0], Picked);
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

TEST_F(DefaultProfilesTest, RecordThatIsALinkIsRemovedAndItsTargetKept)
{
    helper->ActivateSrgbProfile();
    QTemporaryDir elsewhere;
    const QByteArray content = R"({"sdr": "KV_Picked.icm"})";
    const QString target = elsewhere.filePath("record.json");
    TestSupport::WriteFile(target, content);
    ASSERT_TRUE(QFile::link(target, DefaultProfilesRecord::Path()));

    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::Unreadable);
    EXPECT_EQ(Defaults()[0], Srgb);
    EXPECT_FALSE(QFileInfo(DefaultProfilesRecord::Path()).isSymLink());
    EXPECT_EQ(TestSupport::ReadFile(target), content);
}

// A folder standing at the record's name (with a link inside to a file elsewhere) is removed like a
// record that does not read, its link as a link: the next update records the defaults again.
TEST_F(DefaultProfilesTest, FolderAtTheRecordsNameIsRemovedAndTheNextUpdateRecords)
{
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("kept.txt");
    TestSupport::WriteFile(target, "kept");
    const QString folder = DefaultProfilesRecord::Path();
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    ASSERT_TRUE(QFile::link(target, folder + "/inside/link"));

    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::Unreadable);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(TestSupport::ReadFile(target), QByteArray("kept"));

    ASSERT_TRUE(QDir().mkpath(folder));
    const DefaultProfilesRecord update(*helper);
    EXPECT_TRUE(update.Recorded()) << update.Notes().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

// While an update runs (its record object alive, as in another program) a start leaves its record
// alone; the update's own end removes it.
TEST_F(DefaultProfilesTest, RecordOfARunningUpdateIsLeftAlone)
{
    {
        const DefaultProfilesRecord running(*helper);
        ASSERT_TRUE(running.Recorded());
        helper->ActivateSrgbProfile();
        EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::UpdateRunning);
        EXPECT_EQ(Defaults()[0], Srgb);
        EXPECT_TRUE(QFileInfo::exists(DefaultProfilesRecord::Path()));

        // A second update meanwhile records nothing, leaves the first one's record and knows no
        // previous defaults: its failure puts nothing back over the defaults the first one sets.
        const DefaultProfilesRecord second(*helper);
        EXPECT_FALSE(second.Recorded());
        EXPECT_FALSE(second.Previous().Sdr());
        EXPECT_FALSE(second.Previous().AdvancedColor());
        EXPECT_NO_THROW(second.Previous().ThrowIfSdrUnread()) << "nothing failed to read: the update goes on";
        EXPECT_NO_THROW(second.Previous().ThrowIfAdvancedColorUnread());
        EXPECT_FALSE(second.Previous().AdvancedColorUnread()) << "unknown, but not for a failed read";
        helper->ActivateProfile(Native, false);
        helper->ActivateProfile(NativeHdr, true);
        QString failure;
        EXPECT_EQ(second.Previous().PutBack(*helper, failure), DefaultProfiles::PutBackResult::NoSdrProfile);
        EXPECT_EQ(Defaults(), (QStringList{Native, NativeHdr}));
    }
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

// The defaults are the user's, and so are the record and its lock: another user's start neither puts
// a killed update's record back nor removes it, and another user's update records its own while the
// first one's runs.
TEST_F(DefaultProfilesTest, RecordIsTheUsersOwn)
{
    std::optional<TestSupport::ScopedEnvironment> user(std::in_place, "USER", "alex");
    helper->ActivateSrgbProfile();
    const QString alexs = DefaultProfilesRecord::Path();
    WriteRecord(R"({"sdr": "KV_Picked.icm"})");

    user.emplace("USER", "bob");
    EXPECT_NE(DefaultProfilesRecord::Path(), alexs);
    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::None);
    EXPECT_EQ(Defaults()[0], Srgb);
    EXPECT_TRUE(QFileInfo::exists(alexs));

    user.emplace("USER", "alex");
    {
        const DefaultProfilesRecord running(*helper);
        EXPECT_EQ(running.Left().outcome, Outcome::PutBack);
        EXPECT_EQ(Defaults()[0], Picked);
        ASSERT_TRUE(running.Recorded());
        user.emplace("USER", "bob");
        const DefaultProfilesRecord bobs(*helper);
        EXPECT_TRUE(bobs.Recorded()) << bobs.Failure().toStdString();
        EXPECT_EQ(bobs.Previous().Sdr(), Picked);
        EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::UpdateRunning);
        user.emplace("USER", "alex");
    }
    EXPECT_FALSE(QFileInfo::exists(alexs));
}

// An update that finds a killed one's record puts it back before it reads the defaults it records.
TEST_F(DefaultProfilesTest, UpdatePutsBackALeftRecordFirst)
{
    helper->ActivateSrgbProfile();
    WriteRecord(R"({"sdr": "KV_Picked.icm", "advancedColor": ""})");
    const DefaultProfilesRecord record(*helper);
    EXPECT_EQ(record.Left().outcome, Outcome::PutBack);
    EXPECT_EQ(record.Previous().Sdr(), Picked);
    EXPECT_EQ(QJsonDocument::fromJson(TestSupport::ReadFile(DefaultProfilesRecord::Path())).object(),
              (QJsonObject{{"sdr", Picked}, {"advancedColor", ""}}));
}

}  // namespace

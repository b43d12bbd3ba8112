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
        // Its SDR profile alone is gone: what can be is put back, and the record goes all the same.
        LeftRecordCase{"SdrProfileGone", R"({"sdr": "KV_Gone.icm", "advancedColor": "KV_Native.icm"})",
                       Outcome::NotPutBack, {Srgb, Native}},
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
    const char* fileName;  // the file it fails for alone; null: every call
    Outcome outcome;
    bool stays;
    QStringList meanwhile;  // the defaults then (what could be put back is); empty: as the update left them
    const char* said;       // what the log line says
    const char* content = R"({"sdr": "KV_Picked.icm", "advancedColor": "KV_Native.icm"})";
};

void PrintTo(const FailingCall& c, std::ostream* stream)
{
    *stream << c.name;
}

class LeftRecordWhileACallFails : public DefaultProfilesTest, public testing::WithParamInterface<FailingCall> {};

// A killed update's record whose SDR default is in force again goes, even when its advanced-colour
// default cannot be put back (no adapter) or its removal fails once; one that cannot be read now, or
// whose SDR default cannot be put back now, stays as it is, and the next try once the call works puts
// the defaults back and removes it.
TEST_P(LeftRecordWhileACallFails, EndsOnceItsSdrDefaultIsInForce)
{
    const FailingCall& c = GetParam();
    helper->ActivateSrgbProfile();
    helper->ActivateProfile(NativeHdr, true);
    const QStringList left = Defaults();
    const QByteArray content = c.content;
    WriteRecord(content);
    const QString only = c.fileName != nullptr ? QString::fromLatin1(c.fileName) : QString();

    WinSim::SetInjectedFailure(c.function, ERROR_ACCESS_DENIED, only);
    const LeftDefaultProfiles found = DefaultProfilesRecord::PutBackLeftRecord(*helper);
    WinSim::SetInjectedFailure(c.function, 0, only);
    EXPECT_EQ(found.outcome, c.outcome) << found.Description().toStdString();
    EXPECT_EQ(Defaults(), c.meanwhile.isEmpty() ? left : c.meanwhile);
    EXPECT_EQ(QFileInfo::exists(DefaultProfilesRecord::Path()), c.stays);
    if (c.stays) {
        EXPECT_EQ(TestSupport::ReadFile(DefaultProfilesRecord::Path()), content);
    }
    const QString said = found.Description();
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.said))) << said.toStdString();
    EXPECT_TRUE(said.endsWith(!found.removalFailure.isEmpty() ? "; the record could not be removed: Access is denied. (5)."
                              : c.stays ? "; the record is left for the next program to try."
                                        : "; the record is removed."))
        << said.toStdString();

    const LeftDefaultProfiles next = DefaultProfilesRecord::PutBackLeftRecord(*helper);
    EXPECT_EQ(next.outcome, c.stays ? Outcome::PutBack : Outcome::None) << next.Description().toStdString();
    EXPECT_EQ(Defaults(), c.stays ? (QStringList{Picked, Native}) : c.meanwhile);
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftRecordWhileACallFails,
    testing::Values(
        FailingCall{"Opened", "CreateFileW", nullptr, Outcome::ReadFailed, true, {}, "cannot be read now"},
        FailingCall{"Read", "ReadFile", nullptr, Outcome::ReadFailed, true, {}, "cannot be read now"},
        FailingCall{"SdrDefaultSet", "WcsSetDefaultColorProfile", nullptr, Outcome::NotPutBack, true, {Srgb, Native},
                    "could not be put back (SDR KV_Picked.icm, advanced colour KV_Native.icm: Failed to activate "
                    "KV_Picked.icm profile.\nAccess is denied. (5))"},
        FailingCall{"AdvancedColorDefaultSet", "CreateDXGIFactory2", nullptr, Outcome::PutBack, false,
                    {Picked, NativeHdr},
                    "were put back but the advanced-colour one, which is left as it is (SDR KV_Picked.icm, advanced "
                    "colour KV_Native.icm: Failed to activate KV_Native.icm profile - no suitable adapter found."},
        // A recorded "none" cannot be told from what is in force when that cannot be read.
        FailingCall{"AdvancedColorNoneUnread", "ColorProfileGetDisplayDefault", nullptr, Outcome::PutBack, false,
                    {Picked, NativeHdr},
                    "which is left as it is (SDR KV_Picked.icm, advanced colour none: The advanced-colour default "
                    "profile cannot be read.)",
                    R"({"sdr": "KV_Picked.icm", "advancedColor": ""})"},
        FailingCall{"Removed", "DeleteFileW", "PreviousDefaultProfiles.json", Outcome::PutBack, true, {Picked, Native},
                    "were put back (SDR KV_Picked.icm, advanced colour KV_Native.icm)"}),
    [](const testing::TestParamInfo<FailingCall>& info) { return std::string(info.param.name); });

struct UpdateOverRecordCase {
    const char* name;
    const char* function;  // fails with ERROR_ACCESS_DENIED while the update starts
    bool failsAgain;       // and again while the failed update puts its defaults back
    bool completes;        // the update completes; else it fails and puts its defaults back
    QStringList after;     // the defaults once the update has ended
    bool stays;            // the killed update's record still stands then
};

void PrintTo(const UpdateOverRecordCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class UpdateOverALeftRecord : public DefaultProfilesTest, public testing::WithParamInterface<UpdateOverRecordCase> {};

// An update finds a killed update's record that it cannot read or put back now: it goes on all the same
// and never writes over that record. Once it completes it supersedes the record; when it fails it puts
// back the record's defaults where the record reads (and the record goes once they are in force),
// else those it found in force, leaving the record.
TEST_P(UpdateOverALeftRecord, GoesOnAndEndsTheRecordOnlyWhenItsDefaultsAreSuperseded)
{
    const UpdateOverRecordCase& c = GetParam();
    helper->ActivateSrgbProfile();
    helper->ActivateProfile(NativeHdr, true);
    const QByteArray content = R"({"sdr": "KV_Picked.icm", "advancedColor": "KV_Native.icm"})";
    WriteRecord(content);
    const bool readFails = QByteArray(c.function) == "ReadFile";
    {
        WinSim::SetInjectedFailure(c.function, ERROR_ACCESS_DENIED);
        DefaultProfilesRecord update(*helper);
        WinSim::SetInjectedFailure(c.function, 0);
        EXPECT_EQ(update.Left().outcome, readFails ? Outcome::ReadFailed : Outcome::NotPutBack);
        EXPECT_NO_THROW(update.Previous().ThrowIfSdrUnread());
        EXPECT_NO_THROW(update.Previous().ThrowIfAdvancedColorUnread());
        // The record's defaults where it reads, else those in force.
        EXPECT_EQ(update.Previous().Sdr(), readFails ? Srgb : Picked);
        EXPECT_EQ(update.Recorded(), !readFails);
        EXPECT_EQ(TestSupport::ReadFile(DefaultProfilesRecord::Path()), content);

        // The update's own changes.
        helper->ActivateProfile(Native, false);
        helper->ActivateProfile(Picked, true);
        if (!c.completes) {
            if (c.failsAgain) {
                WinSim::SetInjectedFailure(c.function, ERROR_ACCESS_DENIED);
            }
            QString failure;
            update.PutBack(*helper, failure);
            WinSim::SetInjectedFailure(c.function, 0);
        }
        EXPECT_EQ(update.End(), QStringList());
    }
    EXPECT_EQ(Defaults(), c.after);
    EXPECT_EQ(QFileInfo::exists(DefaultProfilesRecord::Path()), c.stays);
    if (c.stays) {
        EXPECT_EQ(TestSupport::ReadFile(DefaultProfilesRecord::Path()), content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateOverALeftRecord,
    testing::Values(
        UpdateOverRecordCase{"UnreadRecordUpdateCompletes", "ReadFile", false, true, {Native, Picked}, false},
        UpdateOverRecordCase{"UnreadRecordUpdateFails", "ReadFile", false, false, {Srgb, NativeHdr}, true},
        UpdateOverRecordCase{"SdrNotPutBackUpdateCompletes", "WcsSetDefaultColorProfile", false, true,
                             {Native, Picked}, false},
        UpdateOverRecordCase{"SdrNotPutBackUpdateFails", "WcsSetDefaultColorProfile", false, false, {Picked, Native},
                             false},
        UpdateOverRecordCase{"SdrNotPutBackAgainUpdateFails", "WcsSetDefaultColorProfile", true, false,
                             {Native, Native}, true}),
    [](const testing::TestParamInfo<UpdateOverRecordCase>& info) { return std::string(info.param.name); });

struct OwnPutBackCase {
    const char* name;
    const char* function;  // fails while the update puts its defaults back
    DefaultProfiles::PutBackResult result;
    bool stays;
};

void PrintTo(const OwnPutBackCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class UpdatesOwnPutBack : public DefaultProfilesTest, public testing::WithParamInterface<OwnPutBackCase> {};

// An update whose own put-back leaves its SDR default out of force keeps its record for the next try, as
// a killed one does; one whose advanced-colour default alone cannot be put back removes it.
TEST_P(UpdatesOwnPutBack, KeepsTheRecordOnlyWhileItsSdrDefaultIsNotInForce)
{
    const OwnPutBackCase& c = GetParam();
    helper->ActivateProfile(Native, true);
    {
        DefaultProfilesRecord update(*helper);
        ASSERT_TRUE(update.Recorded());
        helper->ActivateSrgbProfile();
        helper->ActivateProfile(NativeHdr, true);
        WinSim::SetInjectedFailure(c.function, ERROR_ACCESS_DENIED);
        QString failure;
        EXPECT_EQ(update.PutBack(*helper, failure), c.result);
        WinSim::SetInjectedFailure(c.function, 0);
    }
    EXPECT_EQ(QFileInfo::exists(DefaultProfilesRecord::Path()), c.stays);
    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, c.stays ? Outcome::PutBack : Outcome::None);
    EXPECT_EQ(Defaults()[0], Picked);
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdatesOwnPutBack,
                         testing::Values(OwnPutBackCase{"SdrDefault", "WcsSetDefaultColorProfile",
                                                        DefaultProfiles::PutBackResult::Failed, true},
                                         OwnPutBackCase{"AdvancedColorDefault", "CreateDXGIFactory2",
                                                        DefaultProfiles::PutBackResult::AdvancedColorFailed, false}),
                         [](const testing::TestParamInfo<OwnPutBackCase>& info) { return std::string(info.param.name); });

// A record that cannot be removed when its update ends is said so; it stays until a later try removes it.
TEST_F(DefaultProfilesTest, RecordThatCannotBeRemovedIsLogged)
{
    DefaultProfilesRecord update(*helper);
    ASSERT_TRUE(update.Recorded());
    WinSim::SetInjectedFailure("DeleteFileW", ERROR_ACCESS_DENIED, "PreviousDefaultProfiles.json");
    const QStringList notes = update.End();
    WinSim::SetInjectedFailure("DeleteFileW", 0, "PreviousDefaultProfiles.json");
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains("could not be removed")) << notes.first().toStdString();
    EXPECT_TRUE(notes.first().endsWith("Access is denied. (5)")) << notes.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(DefaultProfilesRecord::Path()));
    EXPECT_EQ(DefaultProfilesRecord::PutBackLeftRecord(*helper).outcome, Outcome::PutBack);
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));
}

// The user's pick supersedes a killed update's record, however it reads; a running update's record is
// that update's own.
TEST_F(DefaultProfilesTest, PickSupersedesALeftRecordButNotARunningUpdates)
{
    EXPECT_EQ(DefaultProfilesRecord::SupersedeLeftRecord(), QString());
    WriteRecord(R"({"sdr": "KV_Picked.icm"})");
    WinSim::SetInjectedFailure("ReadFile", ERROR_ACCESS_DENIED);
    const QString superseded = DefaultProfilesRecord::SupersedeLeftRecord();
    WinSim::SetInjectedFailure("ReadFile", 0);
    EXPECT_TRUE(superseded.contains("superseded by the user's pick; it is removed")) << superseded.toStdString();
    EXPECT_FALSE(QFileInfo::exists(DefaultProfilesRecord::Path()));

    const DefaultProfilesRecord running(*helper);
    ASSERT_TRUE(running.Recorded());
    EXPECT_EQ(DefaultProfilesRecord::SupersedeLeftRecord(), QString());
    EXPECT_TRUE(QFileInfo::exists(DefaultProfilesRecord::Path()));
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

/*
 * Tests the project's exception types. It checks how OsErrorException builds what() from a caller
 * message and the platform text for a code, and that no text made from a platform code keeps a
 * line break. It checks that subclasses declared by macro copy and catch like their base, and that
 * read-failure classes are also their shared class. It also checks that the core exception logs
 * itself and that DetailedException keeps two texts. Each injected failure is cleared with code 0
 * right after use, so later calls run normally.
 */
#include "Common/Application/FileSystem.h"
#include "Common/Application/OobeCompletedDetection.h"
#include "Common/Exception/CoreException.h"
#include "Common/Exception/DetailedException.h"
#include "Common/Exception/OsErrorException.h"
#include "Common/Exception/ReadFailureException.h"
#include "Common/Exception/SystemMessage.h"
#include "Common/HardwareInfo/HardwareInfoExceptions.h"
#include "WindowsStandIn/StateFile.h"
#include "tests/fixtures/TestSupport.h"

#include <log4cplus/loglevel.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

using Korvel::DisplayCalibration::Common::Exception::OsErrorException;
using Korvel::DisplayCalibration::Common::Exception::ReadFailureException;
namespace HardwareInfo = Korvel::DisplayCalibration::Common::HardwareInfo;

namespace {

// The first macro declares a subclass of OsErrorException; the second declares one that the
// read-failure test must find to be a ReadFailureException.
KORVEL_DECLARE_OS_ERROR_EXCEPTION(SampleOperationException);
KORVEL_DECLARE_READ_FAILURE_EXCEPTION(SampleReadException);

struct TextCase {
    std::int32_t code;
    std::string message;
    std::string expected;
};

// gtest uses this to name a failing parameter; it prints only the code, so a failing case is
// identified by its code alone.
void PrintTo(const TextCase& c, std::ostream* stream)
{
    *stream << "code " << c.code;
}

class SystemErrorTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(SystemErrorTextTest, WhatCombinesMessageAndSystemText)
{
    const TextCase& c = GetParam();
    // The expected what() is the message with blanks trimmed, then ".\n", the system text and the
    // code in parentheses. A message that trims to nothing leaves only the system text and code,
    // so 87 gives "The parameter is incorrect. (87)". A code with no system text, such as 0 or
    // 123456, leaves the text empty, as in "Nothing wrong.\n (0)". The code is printed unsigned,
    // so -1 shows as 4294967295.
    const OsErrorException exception(c.code, c.message);
    EXPECT_EQ(exception.what(), c.expected);
    EXPECT_EQ(exception.Code(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SystemErrorTextTest,
    testing::Values(TextCase{2, "Install failed", "Install failed.\nThe system cannot find the file specified. (2)"},
                    TextCase{5, " \t Access check\r\n", "Access check.\nAccess is denied. (5)"},
                    TextCase{87, " \n\t\f\v ", "The parameter is incorrect. (87)"},
                    TextCase{0, "Nothing wrong", "Nothing wrong.\n (0)"},
                    TextCase{-1, "No code", "No code.\n (4294967295)"},
                    TextCase{1223, "Prompt", "Prompt.\nThe operation was canceled by the user. (1223)"},
                    TextCase{5023, "",
                             "The group or resource is not in the correct state to perform the requested "
                             "operation. (5023)"},
                    TextCase{123456, "Unknown code", "Unknown code.\n (123456)"},
                    TextCase{std::int32_t(0x80070005), "As HRESULT", "As HRESULT.\nAccess is denied. (2147942405)"}));

// No text made from a platform code keeps FormatMessage's line break: not the reason alone, not the
// exception's text, not a failed read of a file (open, size, bytes), not the log line of a failed
// registration.
TEST(PlatformReasonTest, NoTextKeepsTheSystemsLineBreak)
{
    const TestSupport::TemporaryMachine machine;
    const QString file = machine.Path() + "/reason.txt";
    TestSupport::WriteFile(file, "text");
    // The codes mix plain codes, a value with the high bit set and a code with no system text;
    // none may yield CR or LF in any text built from it.
    const std::uint32_t codes[] = {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_IO_DEVICE, 0x80070005, 123456};
    for (const std::uint32_t code : codes) {
        SCOPED_TRACE(code);
        // The reason must also end in no whitespace, which is how a kept trailing line break from
        // the system would show.
        const std::string reason = Korvel::DisplayCalibration::Common::Exception::SystemMessage(std::int32_t(code));
        std::vector<std::pair<const char*, std::string>> texts{
            {"reason", reason},
            {"code only", OsErrorException(std::int32_t(code), "").what()},
            // Its one line break is the one after the message.
            {"after the message", std::string(OsErrorException(std::int32_t(code), "Step failed").what())
                                      .substr(std::string("Step failed.\n").size())},
            {"error code", Korvel::DisplayCalibration::Common::PlatformError(code).message()},
        };
        for (const char* function : {"CreateFileW", "GetFileSizeEx", "ReadFile"}) {
            // The failure is set for one function at a time and only for "reason.txt", so each
            // read fails at exactly one step: open, size or bytes.
            WinSim::SetInjectedFailure(function, code, QStringLiteral("reason.txt"));
            // The file exists and holds "text", so only the injected failure can make this read
            // fail.
            const auto read = Korvel::DisplayCalibration::Common::ReadRegularFile(file, 100);
            EXPECT_EQ(read.status, Korvel::DisplayCalibration::Common::FileContent::Status::Failed) << function;
            texts.emplace_back(function, read.problem.toStdString());
            WinSim::SetInjectedFailure(function, 0, QStringLiteral("reason.txt"));
        }
        {
            // Registration is set to fail before the detection object is built. The log capture is
            // created before the constructor because the constructor is what writes the line.
            TestSupport::RunWinsim({"fail", "RegisterWaitUntilOOBECompleted", QString::number(code)});
            const TestSupport::LogCapture log("OobeCompletedDetection");
            const Korvel::DisplayCalibration::Common::Application::OobeCompletedDetection detection;
            for (const auto& line : log.Lines()) {
                // Only the registration-failure line is kept, so other lines from the detection
                // add nothing to the count.
                if (line.message.find("Failure to register OOBE completed callback.") != std::string::npos) {
                    texts.emplace_back("registration", line.message);
                }
            }
        }
        // The count of 8 is the four built texts, the three file functions and the registration
        // line. A missing log line stops this code here instead of checking fewer texts.
        ASSERT_EQ(texts.size(), 8u);
        EXPECT_TRUE(reason.empty() || !std::isspace(static_cast<unsigned char>(reason.back()))) << reason;
        for (const auto& [builder, text] : texts) {
            EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << builder << ": " << text;
        }
    }
}

// With no code, what() is the message exactly as given: no trimming, no added '.' or system text.
// Code() is -1.
TEST(OsErrorExceptionTest, MessageOnlyIsUntrimmedWithoutCode)
{
    const OsErrorException exception("  padded message \n");
    EXPECT_STREQ(exception.what(), "  padded message \n");
    EXPECT_EQ(exception.Code(), -1);
}

TEST(OsErrorExceptionTest, SubclassForwardsAndCopiesLikeItsBase)
{
    try {
        throw SampleOperationException(2, "Sample failed");
    } catch (const OsErrorException& caught) {
        // The copy is a plain OsErrorException, sliced from the subclass, yet it keeps what() and
        // Code(). The dynamic_cast on the caught reference shows the thrown type itself survives
        // the catch.
        const OsErrorException copy = caught;
        EXPECT_STREQ(copy.what(), "Sample failed.\nThe system cannot find the file specified. (2)");
        EXPECT_EQ(copy.Code(), 2);
        EXPECT_NE(dynamic_cast<const SampleOperationException*>(&caught), nullptr);
    }
}

// A read that failed is caught as a read failure, as an OsErrorException with its text and code,
// and, thrown for a class that other failures share, as that class; the class's other failures are
// no read failures.
TEST(ReadFailureExceptionTest, IsCaughtAsAReadAsAnOsErrorAndAsItsSharedClass)
{
    // Each case throws through a function pointer. The read field says whether the caught object
    // must be a ReadFailureException; isSharedClass, where set, checks the shared class by
    // dynamic_cast.
    const struct {
        const char* name;
        void (*raise)();
        bool read;
        // Whether it is the class it shares with other failures, if any.
        bool (*isSharedClass)(const OsErrorException&);
    } cases[] = {
        {"own class", [] { throw SampleReadException(5, "Sample read"); }, true, nullptr},
        {"power scheme", [] { throw HardwareInfo::ReadPowerSchemeException(5, "Sample read"); }, true,
         [](const OsErrorException& e) {
             return dynamic_cast<const HardwareInfo::SetBrightnessLevelException*>(&e) != nullptr;
         }},
        {"display read", [] { throw HardwareInfo::DisplayReadException(5, "Sample read"); }, true,
         [](const OsErrorException& e) {
             return dynamic_cast<const HardwareInfo::DisplayHelperException*>(&e) != nullptr;
         }},
        {"HDR state change", [] { throw HardwareInfo::DisplayHelperException(5, "Sample read"); }, false,
         [](const OsErrorException& e) {
             return dynamic_cast<const HardwareInfo::DisplayHelperException*>(&e) != nullptr;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
        } catch (const OsErrorException& caught) {
            const OsErrorException copy = caught;
            EXPECT_STREQ(copy.what(), "Sample read.\nAccess is denied. (5)");
            EXPECT_EQ(copy.Code(), 5);
            // "HDR state change" throws the shared class itself and must not be a read failure,
            // while "display read" must be both a read failure and that class.
            EXPECT_EQ(dynamic_cast<const ReadFailureException*>(&caught) != nullptr, c.read);
            if (c.isSharedClass != nullptr) {
                EXPECT_TRUE(c.isSharedClass(caught));
            }
            continue;
        }
        // This is reached only when raise returns without throwing, because continue skips it
        // after any catch.
        ADD_FAILURE() << "not caught as an OsErrorException";
    }
}

TEST(CoreExceptionTest, LogsItselfAtErrorOnKVException)
{
    // The capture must exist before construction, because the constructor itself logs.
    const TestSupport::LogCapture capture("KVException");
    const Korvel::DisplayCalibration::Core::Exception exception(1, "M");
    EXPECT_STREQ(exception.what(), "M");
    EXPECT_EQ(exception.Code(), 1);
    const auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, log4cplus::ERROR_LOG_LEVEL);
    // The log line is the message plus the code as 0x and eight hex digits, so 1 gives "M
    // (0x00000001)". what() holds the message alone.
    EXPECT_EQ(lines[0].message, "M (0x00000001)");

    const Korvel::DisplayCalibration::Core::Exception configuration(0x03010101, "config");
    // The capture accumulates lines, so the second construction's line is the last one.
    EXPECT_EQ(capture.Lines().back().message, "config (0x03010101)");
}

TEST(DetailedExceptionTest, CarriesBothTexts)
{
    try {
        throw DetailedException(QStringLiteral("Message"), QStringLiteral("Details"));
    } catch (const DetailedException& caught) {
        // Message and Details come back as two separate texts, not joined.
        EXPECT_EQ(caught.Message(), "Message");
        EXPECT_EQ(caught.Details(), "Details");
    }
}

}  // namespace

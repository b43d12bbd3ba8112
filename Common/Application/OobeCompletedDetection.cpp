/*
 * Counts down a wait of WaitHours hours that begins once the system's out-of-box setup has
 * completed, and emits OobeCompleted when it ends. The constructor registers for the platform's
 * completion notification; the callback, or a registration refused with ERROR_INVALID_STATE,
 * starts a timer that runs SaveRemainingOOBETime every StepMilliseconds as scaled by
 * WinSim::ScaledWait. Each step reads the remaining seconds, a monotonic time and a wall-clock
 * time from an encrypted base64 file in the log directory, subtracts the time passed and writes
 * the three back, so the count survives restarts of the application and of the machine. A registry
 * value set by UserEndedOobe, possibly in another process, ends the wait early.
 */
#include "Common/Application/OobeCompletedDetection.h"

#include "Common/Application/Constants.h"
#include "Common/Application/FileSystem.h"
#include "Common/Application/Paths.h"
#include "Common/Exception/SystemMessage.h"
#include "Common/Security/DecrypterFactory.h"
#include "Common/Security/EncrypterFactory.h"
#include "WindowsStandIn/RegistrySettings.h"
#include "WindowsStandIn/Time.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QTimer>

#include <limits>

namespace Korvel::DisplayCalibration::Common::Application {
namespace {

using namespace Logging;

constexpr int WaitHours = 3;
// 3 hours gives 10800 seconds.
constexpr std::int64_t WaitSeconds = WaitHours * 3600;
// Both the timer's interval and the amount a regular step subtracts.
constexpr int StepSeconds = 5;
constexpr int StepMilliseconds = StepSeconds * 1000;
// Wall-clock seconds between two writes that still count as one regular step.
constexpr std::int64_t RegularStepSeconds = 7;
// Monotonic differences are divided by this; integer division truncates toward zero.
constexpr std::int64_t NanosecondsPerSecond = 1000000000;
// The file holds three numbers, encrypted: anything larger is no count of ours.
constexpr std::int64_t MaximumOobeFileSize = 64 * 1024;

// a - b, kept within 64 bits.
std::int64_t Difference(std::int64_t a, std::int64_t b)
{
    // The 128-bit difference cannot overflow: INT64_MAX - (-1) is INT64_MAX + 1, clamped to
    // INT64_MAX.
    const __int128 difference = __int128(a) - b;
    if (difference > std::numeric_limits<std::int64_t>::max()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (difference < std::numeric_limits<std::int64_t>::min()) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return std::int64_t(difference);
}

std::int64_t Magnitude(std::int64_t value)
{
    // Plain negation of INT64_MIN would overflow; here it becomes INT64_MAX + 1, clamped to
    // INT64_MAX.
    return value < 0 ? Difference(0, value) : value;
}

QString CountText(std::int64_t remaining, std::int64_t steady, std::int64_t wall)
{
    // "remaining,steady,wall", for example "10800,5000000000,1000"; ReadOobeFile splits on the
    // commas in this order.
    return QString::number(remaining) + "," + QString::number(steady) + "," + QString::number(wall);
}

}  // namespace

OobeCompletedDetection::OobeCompletedDetection()
    : QObject(), Loggable("OobeCompletedDetection"), callback(&OobeCompletedDetection::OnOobeCompletedCallback),
      oobeFilePath(LogDirectory() + "/" + OobeTimeFileName),
      settings(WinSim::OpenRegistrySettings("HKEY_CURRENT_USER\\Software\\" + QCoreApplication::organizationName() +
                                            "\\" + QCoreApplication::applicationName()))
{
    // Runs in the constructor, and may already start the timer.
    Register();
}

OobeCompletedDetection::~OobeCompletedDetection()
{
    // Deleted at once here, since no timer step can be running; the wait is unregistered so the
    // callback cannot reach a destroyed object.
    delete timer;
    timer = nullptr;
    if (waitHandle != nullptr) {
        UnregisterWaitUntilOOBECompleted(waitHandle);
    }
}

bool OobeCompletedDetection::IsCompleted() const
{
    return state == Completed;
}

void OobeCompletedDetection::Register()
{
    state = Waiting;
    // On success the state stays Waiting until the callback starts the count.
    if (RegisterWaitUntilOOBECompleted(callback, this, &waitHandle)) {
        LogPieces(DebugLevel, "Callback successfully registered. ", WaitHours,
                  "h timer will be started after OOBE completion.");
        return;
    }
    // Read straight after the failed call, before logging can change it.
    const DWORD code = GetLastError();
    const QString description = QString::fromStdString(Exception::SystemMessage(std::int32_t(code)));
    LogError(ErrorLevel, "Failure to register OOBE completed callback.",
             QStringLiteral(" Error code: %1; Description: %2").arg(int(code)).arg(description).toStdWString());
    if (code == ERROR_SUCCESS) {
        LogText(InfoLevel, "Successfully registered OOBE notification handler.");
    } else if (code == ERROR_INVALID_STATE) {
        // The setup is already over, so the count starts at once.
        LogText(WarnLevel, "OOBE already finished. No need for registration of OOBE notification handler.");
        state = Counting;
        StartTimer();
    } else {
        LogPieces(ErrorLevel, "Failure to register OOBE notification handler [err code: ", code, "]");
        // No timer runs in this state, and IsCompleted stays false.
        state = RegistrationFailed;
    }
}

void OobeCompletedDetection::OnOobeCompletedCallback(PVOID context)
{
    auto* detection = static_cast<OobeCompletedDetection*>(context);
    // The queued call runs StartTimer in the event loop of the object's thread, whatever thread
    // the callback comes from, so the timer and its connection are made there.
    QMetaObject::invokeMethod(detection, [detection] { detection->StartTimer(); }, Qt::QueuedConnection);
}

// One step first, then the timer: a count that is already over completes in that step, and the
// timer's first tick completes it once more.
void OobeCompletedDetection::StartTimer()
{
    LogText(DebugLevel, "Initializing and starting the timer...");
    SaveRemainingOOBETime();
    // A timer from an earlier StartTimer is replaced, not doubled.
    delete timer;
    timer = new QTimer();
    timer->setInterval(int(WinSim::ScaledWait(StepMilliseconds)));
    // A precise timer keeps regular steps close to StepSeconds of wall time, below
    // RegularStepSeconds.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, &OobeCompletedDetection::SaveRemainingOOBETime);
    timer->start();
}

// The timer may be the sender of the running step: it is deleted by the event loop.
void OobeCompletedDetection::StopTimer()
{
    if (timer != nullptr) {
        timer->stop();
        timer->deleteLater();
        timer = nullptr;
    }
}

void OobeCompletedDetection::UserEndedOobe()
{
    // This process's count stops whether or not the registry write succeeds.
    StopTimer();
    settings->setValue(OobeSettingsKey, UserEndedOobeValue);
    // A second start ends without destructors: the value must be in the registry before it exits.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        WinSim::RevertToStore(*settings, OobeSettingsKey);
        LogText(ErrorLevel, "Registry write failed: User ended OOBE timer by clicking the application");
        return;
    }
    LogText(InfoLevel, "Registry Added: User ended OOBE timer by clicking the application");
}

void OobeCompletedDetection::WaitAfterOobeCompleted()
{
    LogPieces(DebugLevel, "Waited for ", WaitHours, "h after OOBE completed.");
    StopTimer();
    state = Completed;
    emit OobeCompleted();
}

void OobeCompletedDetection::Complete()
{
    LogText(InfoLevel, "OOBE was completed");
    state = Completed;
    StopTimer();
    emit OobeCompleted();
}

void OobeCompletedDetection::SaveRemainingOOBETime()
{
    const QFileInfo file(oobeFilePath);
    // A missing or empty file starts a fresh count of 10800 seconds at the current times; nothing
    // is subtracted in this step.
    if (!file.exists() || file.size() == 0) {
        LogPieces(InfoLevel, "Starting the OOBE timer for ", WaitHours, " hours");
        if (!WriteOobeFile(CountText(WaitSeconds, WinSim::MonotonicNanoseconds(), WinSim::WallClockSeconds()))) {
            StopTimer();
            LogText(ErrorLevel, "Writting to OOBE file failed!");
        }
        return;
    }
    QStringList fields;
    if (!ReadOobeFile(fields)) {
        // The timer stops, and the count stays where it was until StartTimer runs again.
        StopTimer();
        LogText(ErrorLevel, "Reading from OOBE file failed!");
        return;
    }
    // A first field that is not a number reads as 0 and so completes the wait.
    const std::int64_t remaining = fields[0].toInt();
    const std::int64_t previousSteady = fields[1].toLongLong();
    const std::int64_t previousWall = fields[2].toLongLong();

    // Another process (a second start) may have written it.
    settings->sync();
    const QString registryValue = settings->value(OobeSettingsKey).toString();
    qDebug() << "remaining time:" << remaining;
    qDebug() << "registryValue:" << registryValue;
    // Tested before subtracting: a remaining 3 is written as -2, and the next step completes.
    if (remaining <= 0 || registryValue == UserEndedOobeValue) {
        Complete();
        return;
    }

    const std::int64_t steady = WinSim::MonotonicNanoseconds();
    const std::int64_t wall = WinSim::WallClockSeconds();
    // Negative when the monotonic clock is below the last written value, as after a reboot.
    const std::int64_t monotonicSeconds = Difference(steady, previousSteady) / NanosecondsPerSecond;
    // As a magnitude, a clock set back is as irregular as one set forward.
    const std::int64_t wallSeconds = Magnitude(Difference(wall, previousWall));
    std::int64_t next = remaining - StepSeconds;
    // Wall gap 5: a regular step, 5 off. After 600 s with the application closed: wall and
    // monotonic 600, 600 off. Clock set forward by an hour: wall 3600, monotonic 5, 5 off. After a
    // reboot: monotonic negative, the wall gap 600 comes off.
    if (wallSeconds > RegularStepSeconds) {
        if (monotonicSeconds < 0) {
            LogText(InfoLevel, "System restart was detected");
            next = Difference(remaining, wallSeconds);
        } else {
            LogText(InfoLevel, monotonicSeconds >= RegularStepSeconds ? "Application restart was detected"
                                                                       : "A time or time zone change was detected");
            next = Difference(remaining, monotonicSeconds);
        }
        LogPieces(InfoLevel, "Previous OOBE wait time: ", remaining, " secs Current OOBE wait time: ", next, " secs");
    }
    // The current times are stored, so the next step measures from this one.
    if (!WriteOobeFile(CountText(next, steady, wall))) {
        StopTimer();
        LogText(ErrorLevel, "Writting to OOBE file failed!");
    }
}

QString OobeCompletedDetection::RestartCount()
{
    LogPieces(InfoLevel, "Re-starting the OOBE timer for ", WaitHours, " hours");
    const QString text = CountText(WaitSeconds, WinSim::MonotonicNanoseconds(), WinSim::WallClockSeconds());
    if (!WriteOobeFile(text)) {
        StopTimer();
        LogText(ErrorLevel, "Writting to OOBE file failed!");
    }
    // The fresh text is returned even when writing it failed, and the caller counts on with it.
    return text;
}

bool OobeCompletedDetection::ReadOobeFile(QStringList& fields)
{
    const FileContent content = ReadRegularFile(oobeFilePath, MaximumOobeFileSize);
    if (content.status == FileContent::Status::Damaged) {
        // Ours: the next start counts afresh. A folder there stays.
        LogPieces(ErrorLevel, "OOBE file is damaged: ", content.problem.toStdString());
        // RemoveFile leaves a folder standing, and the status below still ends this step with
        // false.
        RemoveFile(oobeFilePath);
    }
    // Absent and Failed also fail the read, and the caller stops the timer.
    if (content.status != FileContent::Status::Read) {
        LogText(ErrorLevel, "App start time could not be logged! File creation failed!");
        return false;
    }
    const QByteArray cipher = QByteArray::fromBase64(content.bytes);
    try {
        fields = QString::fromUtf8(Security::DecrypterFactory().CreateSymmetricDecrypter()->Decrypt(cipher))
                     .split(',', Qt::KeepEmptyParts);
    } catch (const std::exception&) {
        LogText(ErrorLevel, "Decryption of OOBE file failed");
        // An undecryptable file restarts the full wait, and this step goes on with the fresh
        // fields.
        fields = RestartCount().split(',');
        return true;
    }
    // Fewer than the three values: as unreadable as a file that does not decrypt.
    if (fields.size() < 3) {
        LogText(ErrorLevel, "OOBE file holds fewer than three values");
        // More than three fields pass; only the first three are used.
        fields = RestartCount().split(',');
    }
    return true;
}

bool OobeCompletedDetection::WriteOobeFile(const QString& text)
{
    // Links on the way from the machine drive are removed first, so the replace lands in real
    // folders.
    ReplaceSymbolicLinks(oobeFilePath);
    QByteArray cipher;
    try {
        cipher = Security::EncrypterFactory().CreateSymmetricEncrypter()->Encrypt(text.toUtf8());
    } catch (const std::exception&) {
        // An encryption failure leaves the file as it was.
        return false;
    }
    // Written beside and renamed over it: a process killed while it writes leaves the count of the
    // step before, never an empty file (which would start the whole wait again).
    if (!ReplaceFileWhole(oobeFilePath, cipher.toBase64())) {
        LogText(ErrorLevel, "App start time could not be logged! File creation failed!");
        return false;
    }
    return true;
}

}  // namespace Korvel::DisplayCalibration::Common::Application

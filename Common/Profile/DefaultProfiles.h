#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

namespace Korvel::DisplayCalibration::Common {
class NamedMutex;
}

namespace Korvel::DisplayCalibration::Common::Profile {

class IProfileHelper;

// The internal display's default SDR and advanced-colour profiles at one moment, so that a road that
// changes them and then fails can put them back. Each is known (a profile's file name, or empty when
// none is set) or unknown (it could not be read); only known ones are ever put back.
class DefaultProfiles {
public:
    // Reads both defaults.
    static DefaultProfiles Read(IProfileHelper& helper);
    // Throw ReadActiveProfileException (the failed read's code, naming the default) when Read() could
    // not read the default. An update calls the SDR one before its first change: what it cannot put
    // back stays as it is. A road calls the advanced-colour one before its first change only when it
    // would set one.
    void ThrowIfSdrUnread() const;
    void ThrowIfAdvancedColorUnread() const;
    // The advanced-colour default is unknown because its read failed (ThrowIfAdvancedColorUnread
    // throws): a road that may set one learns whether it would before its first change.
    bool AdvancedColorUnread() const { return !advancedColor && advancedColorUnread; }

    enum class PutBackResult {
        PreviousInUse,        // every known default is in force again, an SDR profile among them
        NoSdrProfile,         // the known ones are in force again; no SDR profile was known (none, or unread)
        AdvancedColorFailed,  // the known SDR profile is in force again; the advanced-colour default could
                              // not be put back (the helper's text in `failure`)
        Failed,               // the SDR default could not be put back, or the advanced-colour one while no
                              // SDR profile was known (the helper's text in `failure`)
    };
    // Makes the known defaults the display's defaults again where the current ones differ. An
    // advanced-colour default that was none is removed again; an SDR default that was none is left
    // as it is (Windows has no way back to none). Each is put back even when the other cannot be.
    PutBackResult PutBack(IProfileHelper& helper, QString& failure) const;

    // The same defaults with the SDR one unknown (never put back): what of a record can still be put
    // back once its SDR profile is gone.
    DefaultProfiles WithoutSdr() const
    {
        DefaultProfiles defaults = *this;
        defaults.sdr.reset();
        defaults.sdrUnread = nullptr;
        return defaults;
    }

    const std::optional<QString>& Sdr() const { return sdr; }
    const std::optional<QString>& AdvancedColor() const { return advancedColor; }

    // The known defaults as a JSON object ("sdr", "advancedColor"; an unknown one is left out), and
    // back: nullopt unless every value there is a profile's plain file name or empty.
    QJsonObject ToJson() const;
    static std::optional<DefaultProfiles> FromJson(const QJsonObject& object);

private:
    friend class DefaultProfilesRecord;

    std::optional<QString> sdr;
    std::optional<QString> advancedColor;
    // Why each unknown default is unknown (a failed read), if known.
    std::exception_ptr sdrUnread;
    std::exception_ptr advancedColorUnread;
};

// What a start (or an update) found of a record that a killed update left.
struct LeftDefaultProfiles {
    enum class Outcome {
        None,           // no record
        UpdateRunning,  // its update runs in another program: left alone
        PutBack,        // its SDR default is in force again (an advanced-colour default that could not be
                        // put back is named in `detail` and left): the record is removed
        NotPutBack,     // its SDR default could not be put back: the record stays for the next try, unless
                        // its SDR profile is no longer installed (then it is removed)
        Unreadable,     // it is damaged (no regular file, too large, not a record): removed, nothing changed
        ReadFailed,     // it could not be read now: it stays for the next try
    };
    Outcome outcome = Outcome::None;
    QString detail;
    QString failure;  // why a default of the record could not be put back
    // Why a record that was to be removed still stands; empty when it went (or was to stay).
    QString removalFailure;
    // The record's defaults (the user's of before the killed update) when it reads and stays.
    std::optional<DefaultProfiles> recorded;

    // A line for the log; empty when there was no record.
    QString Description() const;
};

// The defaults of before an update's switch to Windows' sRGB profile, recorded while the update runs
// so that a killed update does not leave the display on sRGB: the next start of the tray program or
// of Quillon puts them back. The defaults are the user's, and so is the record: one file in the
// user's data directory, which both programs share, written whole and never through a symbolic link;
// the update holds a named lock of the user's, which the kernel releases when its holder dies, for as
// long as its record stands. Another user's programs neither see nor remove it.
//
// A record ends when its SDR default is in force again, when it is damaged, when its SDR profile is no
// longer installed, or when a newer choice supersedes it (the user's pick, an update that completes).
// Until then nothing waits on it: each start, display change or update tries the put-back again.
class DefaultProfilesRecord {
public:
    // Takes the lock, puts back what a killed update left recorded (Left()), reads the display's
    // defaults (Previous()) and records them. Without the lock (another program's update holds it)
    // or when the file cannot be written nothing is recorded: Recorded() is false, Failure() says
    // why, and the update goes on without a record. While another program's update holds the lock,
    // the defaults are that update's: Previous() knows none. A killed update's record that stays is
    // left as it is and the update goes on: where it reads, its defaults are Previous() and it is
    // this update's record from now on; where it cannot be read now, Previous() holds the defaults
    // found in force and the record stays for the next try unless this update completes.
    explicit DefaultProfilesRecord(IProfileHelper& helper);
    // End(), unless it ran.
    ~DefaultProfilesRecord();
    DefaultProfilesRecord(const DefaultProfilesRecord&) = delete;
    DefaultProfilesRecord& operator=(const DefaultProfilesRecord&) = delete;

    // After a failure: Previous().PutBack. The record then stays while its SDR default is not in force
    // and its SDR profile is installed, and a killed update's record that could not be read stays.
    DefaultProfiles::PutBackResult PutBack(IProfileHelper& helper, QString& failure);
    // The update has ended: a failure whose PutBack left the record standing keeps it; otherwise it is
    // removed (a completed update supersedes a killed one's record). Releases the lock. Lines for the
    // log: a record that cannot be removed.
    QStringList End();

    const DefaultProfiles& Previous() const { return previous; }
    const LeftDefaultProfiles& Left() const { return left; }
    bool Recorded() const { return !recordPath.isEmpty(); }
    const QString& Failure() const { return failure; }
    // Lines for the log: what was found of a left record, and why nothing is recorded.
    QStringList Notes() const;

    // The current user's record. Throws UserDataDirectoryException for a user name that names no folder.
    static QString Path();
    // At a program's start, and before the tray program's pick or display-change work: puts back the
    // defaults that a killed update left recorded. Never throws.
    static LeftDefaultProfiles PutBackLeftRecord(IProfileHelper& helper);
    // After the user's pick is applied: it supersedes a killed update's record, which is removed
    // (unless an update that runs holds it). A line for the log; empty when no record was there.
    // Never throws.
    static QString SupersedeLeftRecord();

private:
    std::unique_ptr<NamedMutex> lock;
    DefaultProfiles previous;
    LeftDefaultProfiles left;
    QString recordPath;  // the record that holds `previous`; empty: nothing recorded
    QString unreadPath;  // a killed update's record that cannot be read now
    QString failure;
    bool kept = false;   // the last PutBack left the record standing
    bool ended = false;
};

}  // namespace Korvel::DisplayCalibration::Common::Profile

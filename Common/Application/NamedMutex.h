// A named mutex of the machine, the one lock of the programs' processes (elevated runs, profile
// installations, the defaults record, the first instance): held while the object lives, and free once
// its holder ends however it ends (the platform reports it abandoned then, and hands it on).
#pragma once

#include <QString>

#include <cstdint>

namespace Korvel::DisplayCalibration::Common {

class NamedMutex {
public:
    // Takes the mutex `name` at once, or within `waitMilliseconds` while another holder has it.
    explicit NamedMutex(const QString& name, std::uint32_t waitMilliseconds = 0);
    // Releases it.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool Held() const { return mutex != nullptr; }
    // Not held because another holder kept it for the whole wait (else the mutex could not be made
    // or waited for).
    bool HeldByAnother() const { return heldByAnother; }

private:
    void* mutex = nullptr;
    bool heldByAnother = false;
};

}  // namespace Korvel::DisplayCalibration::Common

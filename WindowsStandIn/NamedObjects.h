// Names of operating-system objects that processes find by name (shared memory segments, local
// servers). Windows keeps them in the session's namespace; here each simulated machine has its own,
// so that the programs of two machines on one host never meet.
#pragma once

#include <QString>

namespace WinSim {

// `name` made unique to this process's machine; the same in every process of the machine.
QString LocalObjectName(const QString& name);

// The named mutex `name` of this process's machine (Synchronization.h), held while the object lives,
// for the stand-in's tools and tests (the programs take mutexes through Common's NamedMutex).
class NamedLock {
public:
    // Takes the mutex at once, or within `waitMilliseconds` while another process holds it.
    explicit NamedLock(const QString& name, int waitMilliseconds = 0);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool Held() const { return mutex != nullptr; }
    bool HeldByAnother() const { return heldByAnother; }

private:
    void* mutex = nullptr;
    bool heldByAnother = false;  // else, when not held, the mutex could not be made
};

}  // namespace WinSim

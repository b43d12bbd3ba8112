#pragma once

#include "Common/Exception/OsErrorException.h"

#include <cstdint>
#include <exception>
#include <string>

namespace Korvel::DisplayCalibration::Common::Exception {

// Base of the exceptions thrown for a read that failed: what was to be read is unknown, neither
// empty, absent nor switched off. Its OsErrorException base is virtual, so that a class thrown for
// reads and for other failures can have its reads thrown as ReadFailureOf<that class>; every class
// below it therefore constructs OsErrorException itself.
class ReadFailureException : public virtual OsErrorException {
public:
    explicit ReadFailureException(const std::string& message) : OsErrorException(message) {}
    ReadFailureException(std::int32_t code, const std::string& message) : OsErrorException(code, message) {}
    ~ReadFailureException() override = default;
};

// `Base`, a class declared with KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION, thrown for a read that
// failed: caught as `Base` and as a read failure.
template <class Base>
class ReadFailureOf : public Base, public ReadFailureException {
public:
    explicit ReadFailureOf(const std::string& message)
        : OsErrorException(message), Base(message), ReadFailureException(message)
    {
    }
    ReadFailureOf(std::int32_t code, const std::string& message)
        : OsErrorException(code, message), Base(code, message), ReadFailureException(code, message)
    {
    }
};

// Throws `error`'s text as `Base`, a class declared with KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION: as
// ReadFailureOf<Base> when `error` is a read failure, so that a step that wraps the failures of what
// it calls keeps a failed read one.
template <class Base>
[[noreturn]] void ThrowAs(const std::exception& error)
{
    if (dynamic_cast<const ReadFailureException*>(&error) != nullptr) {
        throw ReadFailureOf<Base>(error.what());
    }
    throw Base(error.what());
}

}  // namespace Korvel::DisplayCalibration::Common::Exception

// Declares an exception class for one read that can fail.
#define KORVEL_DECLARE_READ_FAILURE_EXCEPTION(Name)                                                   \
    class Name : public ::Korvel::DisplayCalibration::Common::Exception::ReadFailureException {       \
    public:                                                                                           \
        explicit Name(const std::string& message)                                                     \
            : ::Korvel::DisplayCalibration::Common::Exception::OsErrorException(message),             \
              ::Korvel::DisplayCalibration::Common::Exception::ReadFailureException(message)          \
        {                                                                                             \
        }                                                                                             \
        Name(std::int32_t code, const std::string& message)                                           \
            : ::Korvel::DisplayCalibration::Common::Exception::OsErrorException(code, message),       \
              ::Korvel::DisplayCalibration::Common::Exception::ReadFailureException(code, message)    \
        {                                                                                             \
        }                                                                                             \
    }

// Declares an exception class thrown both for reads that fail and for other failures: its throw
// sites decide, a read throwing ReadFailureOf<Name>.
#define KORVEL_DECLARE_SHARED_OS_ERROR_EXCEPTION(Name)                                                \
    class Name : public virtual ::Korvel::DisplayCalibration::Common::Exception::OsErrorException {   \
    public:                                                                                           \
        explicit Name(const std::string& message)                                                     \
            : ::Korvel::DisplayCalibration::Common::Exception::OsErrorException(message)              \
        {                                                                                             \
        }                                                                                             \
        Name(std::int32_t code, const std::string& message)                                           \
            : ::Korvel::DisplayCalibration::Common::Exception::OsErrorException(code, message)        \
        {                                                                                             \
        }                                                                                             \
    }

#pragma once
// The error kinds of the whole system, as one hierarchy. Each carries its
// message text exactly as the raising code wrote it.

#include <stdexcept>
#include <string>

namespace platform {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    // The kind's name as users see it before the message ("ValueError").
    virtual const char* kind() const noexcept { return "Error"; }
};

#define TORVALIN_ERROR_KIND(Name, Base)                                   \
    class Name : public Base {                                            \
    public:                                                               \
        using Base::Base;                                                 \
        const char* kind() const noexcept override { return #Name; }      \
    }

// Bad inputs, values and configuration.
TORVALIN_ERROR_KIND(ValueError, Error);
// A field or argument of the wrong type.
TORVALIN_ERROR_KIND(TypeError, Error);
// A missing key of a mapping.
TORVALIN_ERROR_KIND(KeyError, Error);
// A position outside a sequence.
TORVALIN_ERROR_KIND(IndexError, Error);
// A file or folder that does not exist.
TORVALIN_ERROR_KIND(FileNotFoundError, Error);
// Reading or writing a file failed for another reason.
TORVALIN_ERROR_KIND(IOError, Error);
// A file that an operation would not replace already exists.
TORVALIN_ERROR_KIND(FileExistsError, Error);
// An operation stopped on request before it finished (a run whose window
// was closed).
TORVALIN_ERROR_KIND(CancelledError, Error);

}  // namespace platform

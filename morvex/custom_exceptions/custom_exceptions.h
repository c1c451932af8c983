#pragma once
// Exception kinds of the microbial simulator. Each carries exactly the
// message it was built with.

#include <string>

#include "platform/core/errors.h"

namespace morvex {

// An operation that needs data another operation prepares first, called
// before that data is ready.
class UnauthorizedOperationError : public platform::Error {
public:
    explicit UnauthorizedOperationError(const std::string& message) : platform::Error(message) {}
    const char* kind() const noexcept override { return "UnauthorizedOperationError"; }
};

// A constraint equation text that is not in the accepted form.
class WrongEquationFormatError : public platform::Error {
public:
    explicit WrongEquationFormatError(const std::string& message) : platform::Error(message) {}
    const char* kind() const noexcept override { return "WrongEquationFormatError"; }
};

}  // namespace morvex

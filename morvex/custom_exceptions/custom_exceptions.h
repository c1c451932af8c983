#pragma once
// Exception kinds of the microbial simulator. Each carries exactly the
// message it was built with.

#include <string>

#include "platform/core/errors.h"

namespace morvex {

// A constraint equation text that is not in the accepted form.
class WrongEquationFormatError : public platform::Error {
public:
    explicit WrongEquationFormatError(const std::string& message) : platform::Error(message) {}
    const char* kind() const noexcept override { return "WrongEquationFormatError"; }
};

}  // namespace morvex

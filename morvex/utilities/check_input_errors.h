#pragma once
// The gate every start of the microbial facade passes before it loads
// anything: the missing and unconvertible values the inputs record
// collected, then the rules on the time step and the duration, the first
// that fails raised as a ValueError:
//   "Missing inputs:\n" and the record's lines;
//   "Conversion errors:\n" and the record's lines;
//   "The time step must be greater than 0.";
//   "The duration must be greater than 0.";
//   "The time step must be smaller than the duration." (equal passes).

#include "morvex/mvc/view/inputs/basic_inputs.h"

namespace morvex {

void check_input_errors(const mvc::BasicInputs& inputs);

}  // namespace morvex

/*
 * Checks the collected inputs in a fixed order and throws at the first failure. The two error
 * texts must be tested before the inputs are converted to numbers.
 */
#include "morvex/utilities/check_input_errors.h"

#include "platform/core/errors.h"

namespace morvex {

void check_input_errors(const mvc::BasicInputs& inputs) {
    if (!inputs.missing_values_errors.empty())
        throw platform::ValueError("Missing inputs:\n" + inputs.missing_values_errors);
    if (!inputs.conversion_errors.empty())
        throw platform::ValueError("Conversion errors:\n" + inputs.conversion_errors);
    // Without missing or conversion errors both are reals.
    const morvex::BasicInputs values = inputs.analysis_inputs();
    if (values.time_step <= 0.0) throw platform::ValueError("The time step must be greater than 0.");
    if (values.duration <= 0.0) throw platform::ValueError("The duration must be greater than 0.");
    // Both values are known to be positive here. A step of 2 with a duration of 1 fails.
    if (values.time_step > values.duration)
        throw platform::ValueError("The time step must be smaller than the duration.");
}

}  // namespace morvex

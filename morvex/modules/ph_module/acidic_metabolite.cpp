/*
 * Turns a pKa into the rate constants of the pH integration and refuses values that it could not
 * work with. from_cells tests the kinds of the raw cells, then goes through the same constructor
 * as a direct call, so both ways in meet the same range checks. The constructor derives ka from
 * pka and then backward_rate from ka; when one of its steps raises a ValueError, no record is
 * made.
 */
#include "morvex/modules/ph_module/acidic_metabolite.h"

#include <cmath>

#include "morvex/parameter_setup/parameters/attribute_kinds.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

AcidicMetabolite::AcidicMetabolite(std::string identifier_, double pka_, double initial_concentration_,
                                   bool is_buffer_)
    : identifier(std::move(identifier_)),
      pka(pka_),
      initial_concentration(initial_concentration_),
      is_buffer(is_buffer_) {
    check_negative_initial_concentration();
    // ka still holds its default of 0 here, so calculate_backward_rate has to come second.
    calculate_ka();
    calculate_backward_rate();
}

AcidicMetabolite AcidicMetabolite::from_cells(const platform::Cell& identifier, const platform::Cell& pka,
                                              const platform::Cell& initial_concentration,
                                              const platform::Cell& is_buffer) {
    check_attribute_kinds({{"identifier", identifier, AttributeKind::Text},
                           {"pka", pka, AttributeKind::Real},
                           {"initial_concentration", initial_concentration, AttributeKind::Real},
                           {"is_buffer", is_buffer, AttributeKind::Boolean}});
    return AcidicMetabolite(text_of(identifier), real_of(pka), real_of(initial_concentration), boolean_of(is_buffer));
}

void AcidicMetabolite::check_negative_initial_concentration() const {
    if (initial_concentration < 0)
        throw platform::ValueError("initial_concentration attribute cannot be negative for " + identifier + ".");
}

void AcidicMetabolite::calculate_ka() {
    // A pKa of 5 gives ka = 1e-5, and with the forward rate of 1e7 a backward rate of 1e12.
    const double value = std::pow(10.0, -pka);
    // Zero would make the backward rate a division by zero, infinity an
    // acid that never associates: either way no equilibrium to integrate.
    if (!(value > 0) || !std::isfinite(value))
        throw platform::ValueError("The pka " + platform::float_text(pka) + " of '" + identifier +
                                   "' is out of range: its ka, 10 to the power of minus pka, is " +
                                   platform::float_text(value) + " in floating-point arithmetic.");
    ka = value;
}

void AcidicMetabolite::calculate_backward_rate() {
    const double value = forward_rate / ka;
    // ka can pass its own test and still be too small: at a pKa of 305 it is about 1e-305, and 1e7
    // / 1e-305 overflows to infinity.
    if (!std::isfinite(value))
        throw platform::ValueError("The pka " + platform::float_text(pka) + " of '" + identifier +
                                   "' is out of range: its backward rate, forward_rate / ka, is " +
                                   platform::float_text(value) + " in floating-point arithmetic.");
    backward_rate = value;
}

}  // namespace morvex

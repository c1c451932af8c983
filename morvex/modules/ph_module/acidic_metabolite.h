#pragma once
// One acid of the parameters workbook's "ph" sheet: its identifier, pKa,
// initial concentration (mmol/L) and whether it is a buffer (an acid no
// organism of the run has in its model), with the rate constants of its
// dissociation HA <=> H+ + A-: the forward rate, the same for every acid,
// and the backward rate forward_rate / ka.
//
// A plain record: the fields can be assigned freely; after a change of
// `pka` a caller recomputes `ka`, then `backward_rate`.

#include <string>

#include "platform/workbook/table.h"

namespace morvex {

class AcidicMetabolite {
public:
    // Per hour, the community loop's time unit.
    static constexpr double FORWARD_RATE = 1.0e7;

    // Runs check_negative_initial_concentration, calculate_ka and
    // calculate_backward_rate.
    AcidicMetabolite(std::string identifier, double pka, double initial_concentration, bool is_buffer);

    // The same from cells, whose kinds are tested first, in field order,
    // without conversion: TypeError
    // "Attribute '{field}' must be of type {kind}, but got {kind found}."
    // (an integral number is an int, not a float).
    static AcidicMetabolite from_cells(const platform::Cell& identifier, const platform::Cell& pka,
                                       const platform::Cell& initial_concentration, const platform::Cell& is_buffer);

    // ValueError "initial_concentration attribute cannot be negative for {identifier}."; zero is accepted.
    void check_negative_initial_concentration() const;
    // ka := 10^-pka. A pKa for which that is zero (above about 323.6), not
    // finite (below about -308.25) or NaN raises a ValueError naming the acid.
    void calculate_ka();
    // backward_rate := forward_rate / ka. A result that is not finite (a
    // pKa above about 301, where ka is subnormal) raises a ValueError
    // naming the acid.
    void calculate_backward_rate();

    friend bool operator==(const AcidicMetabolite& a, const AcidicMetabolite& b) = default;

    std::string identifier;
    double pka;
    double initial_concentration;
    bool is_buffer;
    double forward_rate = FORWARD_RATE;
    double ka = 0.0;
    double backward_rate = 0.0;
};

}  // namespace morvex

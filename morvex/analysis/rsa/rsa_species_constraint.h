#pragma once
// A real interval with an inclusion flag at each end: the quantity range that
// one state of a regulatory species stands for. Its text form is
// "[" or "]", lower, ",", upper, "]" or "["; a bracket facing outward
// excludes its end ("]0,1]" excludes 0), infinite ends are written "inf".

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace morvex {

class RSASpeciesConstraint {
public:
    // Checks nothing: a lower end above the upper end is kept as given.
    RSASpeciesConstraint(double lower_bound, double upper_bound, bool lower_bound_included,
                         bool upper_bound_included) noexcept
        : lower_bound_(lower_bound),
          upper_bound_(upper_bound),
          lower_bound_included_(lower_bound_included),
          upper_bound_included_(upper_bound_included) {}

    // Parses an interval text such as "[0,0.5[" or " ]1e3, INF] ". A text
    // that is not one bracket, two numbers around the first comma and one
    // bracket raises a ValueError; so does a lower end above the upper end.
    static RSASpeciesConstraint create_species_constraint_from_string(std::string_view species_constraint_string);

    double lower_bound() const noexcept { return lower_bound_; }
    double upper_bound() const noexcept { return upper_bound_; }
    bool lower_bound_included() const noexcept { return lower_bound_included_; }
    bool upper_bound_included() const noexcept { return upper_bound_included_; }

    // The interval text, numbers as Python prints floats: "]1000.0,inf]".
    std::string str() const;

    std::size_t hash() const noexcept;
    friend bool operator==(const RSASpeciesConstraint&, const RSASpeciesConstraint&) = default;

private:
    double lower_bound_;
    double upper_bound_;
    bool lower_bound_included_;
    bool upper_bound_included_;
};

// Combines `value` into a running hash.
inline void hash_combine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace morvex

template <>
struct std::hash<morvex::RSASpeciesConstraint> {
    std::size_t operator()(const morvex::RSASpeciesConstraint& c) const noexcept { return c.hash(); }
};

#pragma once
// The kinetic parameters of one exchange reaction, named by the reaction's
// descriptive name: a maximum rate (1.0) and a half-saturation constant
// (0.0). The per-step uptake bounds do not read them; they are kept per
// exchange for the models that will.

#include <concepts>
#include <string>

namespace morvex {

class KineticParameters {
public:
    explicit KineticParameters(std::string name) : name_(std::move(name)) {}

    const std::string& name() const noexcept { return name_; }
    double vmax() const noexcept { return vmax_; }
    double ks() const noexcept { return ks_; }

    void set_name(std::string name) { name_ = std::move(name); }
    void set_vmax(double vmax) { vmax_ = vmax; }
    void set_ks(double ks) { ks_ = ks; }
    // Rates are real numbers: an integer is refused where it is written.
    template <std::integral T>
    void set_vmax(T) = delete;
    template <std::integral T>
    void set_ks(T) = delete;

    friend bool operator==(const KineticParameters&, const KineticParameters&) = default;

private:
    std::string name_;
    double vmax_ = 1.0;
    double ks_ = 0.0;
};

}  // namespace morvex

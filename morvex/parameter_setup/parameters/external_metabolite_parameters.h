#pragma once
// One metabolite of the culture medium (the environment sheet): its
// identifier, its initial concentration (mmol/L), whether it stays at that
// value ("constant") or varies ("variable"), and its interest class (0
// neither, 1 a target, 2 a source).
//
// Construction checks, in this order: the kinds (when built from cells), an
// "M_" prefix, a negative or NaN concentration, the type, the interest
// class. The fields can be assigned afterwards without checks (the pH
// module does so when it sets a run up).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/workbook/table.h"

namespace morvex {

class ExternalMetaboliteParameters {
public:
    ExternalMetaboliteParameters(std::string identifier, double initial_concentration, std::string type,
                                 std::int64_t interest_class);

    // Kind names in the message stand between single quotes:
    // "Attribute 'interest_class' must be of type 'int', but got 'float'."
    static ExternalMetaboliteParameters from_cells(const platform::Cell& identifier,
                                                   const platform::Cell& initial_concentration,
                                                   const platform::Cell& type, const platform::Cell& interest_class);

    const std::string& identifier() const noexcept { return identifier_; }
    double initial_concentration() const noexcept { return initial_concentration_; }
    const std::string& type() const noexcept { return type_; }
    std::int64_t interest_class() const noexcept { return interest_class_; }

    void set_identifier(std::string identifier) { identifier_ = std::move(identifier); }
    void set_initial_concentration(double value) { initial_concentration_ = value; }
    void set_type(std::string type) { type_ = std::move(type); }
    void set_interest_class(std::int64_t value) { interest_class_ = value; }

    void check_metabolite_identifier() const;
    void check_negative_initial_concentration() const;
    void check_type_value() const;
    void check_interest_class() const;

    std::string text() const;

    friend bool operator==(const ExternalMetaboliteParameters& a, const ExternalMetaboliteParameters& b);

private:
    std::string identifier_;
    double initial_concentration_;
    std::string type_;
    std::int64_t interest_class_;
};

std::size_t hash_value(const ExternalMetaboliteParameters& metabolite);

}  // namespace morvex

template <>
struct std::hash<morvex::ExternalMetaboliteParameters> {
    std::size_t operator()(const morvex::ExternalMetaboliteParameters& m) const { return morvex::hash_value(m); }
};

/*
 * Builds one metabolite of the medium and refuses bad values with a ValueError that names the
 * metabolite and the sheet to correct. Values arrive through the constructor or through
 * from_cells, which tests the cell kinds, converts the cells and then calls the constructor, so
 * the same four checks run on both paths. The setters run none of them, but the check methods are
 * public and const and can be called again after a change. Equality and hash read the same four
 * fields.
 */
#include "morvex/parameter_setup/parameters/external_metabolite_parameters.h"

#include <cmath>

#include "morvex/parameter_setup/parameters/attribute_kinds.h"
#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace morvex {

ExternalMetaboliteParameters::ExternalMetaboliteParameters(std::string identifier, double initial_concentration,
                                                           std::string type, std::int64_t interest_class)
    : identifier_(std::move(identifier)),
      initial_concentration_(initial_concentration),
      type_(std::move(type)),
      interest_class_(interest_class) {
    // The checks run once all members are set, because their messages quote identifier_. The first
    // failure ends construction, so the order decides which error is reported when several values
    // are wrong.
    check_metabolite_identifier();
    check_negative_initial_concentration();
    check_type_value();
    check_interest_class();
}

ExternalMetaboliteParameters ExternalMetaboliteParameters::from_cells(const platform::Cell& identifier,
                                                                      const platform::Cell& initial_concentration,
                                                                      const platform::Cell& type,
                                                                      const platform::Cell& interest_class) {
    // Kinds are tested before any conversion, so the calls below meet only cells of the kind they
    // read. The final true asks for the message form with kind names between single quotes.
    check_attribute_kinds({{"identifier", identifier, AttributeKind::Text},
                           {"initial_concentration", initial_concentration, AttributeKind::Real},
                           {"type", type, AttributeKind::Text},
                           {"interest_class", interest_class, AttributeKind::Integer}},
                          true);
    return ExternalMetaboliteParameters(text_of(identifier), real_of(initial_concentration), text_of(type),
                                        integer_of(interest_class));
}

void ExternalMetaboliteParameters::check_metabolite_identifier() const {
    // rfind with start position 0 can match only at the very beginning: "M_glc__D_e" is refused,
    // while "glc__D_e" and "HM_x" pass. The test is case-sensitive.
    if (identifier_.rfind("M_", 0) == 0)
        throw platform::ValueError("The metabolite name '" + identifier_ +
                                   "' should not start with 'M_'.\nPlease check the 'environment' sheet of the main "
                                   "parameters file.");
}

void ExternalMetaboliteParameters::check_negative_initial_concentration() const {
    // Begins with the quote that closes the identifier opened in both messages below.
    const std::string where = "'.\nPlease check the initial_concentration for '" + identifier_ +
                              "' in the 'environment' sheet of the main parameters file.";
    // NaN needs its own test: it compares false with everything, so `< 0` would let it through.
    // Zero is accepted.
    if (std::isnan(initial_concentration_))
        throw platform::ValueError("initial_concentration attribute cannot be NaN for '" + identifier_ + where);
    if (initial_concentration_ < 0)
        throw platform::ValueError("initial_concentration attribute cannot be negative for '" + identifier_ + where);
}

void ExternalMetaboliteParameters::check_type_value() const {
    if (type_ != "constant" && type_ != "variable")
        throw platform::ValueError("type attribute should either be 'constant' or 'variable' for '" + identifier_ +
                                   "'.\nPlease check the type for '" + identifier_ +
                                   "' in the 'environment' sheet of the main parameters file.");
}

void ExternalMetaboliteParameters::check_interest_class() const {
    if (interest_class_ < 0 || interest_class_ > 2)
        throw platform::ValueError("'Target / Source' attribute should be 0, 1 or 2 for '" + identifier_ +
                                   "'.\nPlease check the 'Target / Source' for '" + identifier_ +
                                   "' in the 'environment' sheet of the main parameters file.");
}

std::string ExternalMetaboliteParameters::text() const {
    return "ExternalMetaboliteParameters(identifier=" + platform::quoted_text(identifier_) +
           ", initial_concentration=" + platform::float_text(initial_concentration_) +
           ", type=" + platform::quoted_text(type_) + ", interest_class=" + std::to_string(interest_class_) + ")";
}

bool operator==(const ExternalMetaboliteParameters& a, const ExternalMetaboliteParameters& b) {
    return a.identifier_ == b.identifier_ && a.initial_concentration_ == b.initial_concentration_ &&
           a.type_ == b.type_ && a.interest_class_ == b.interest_class_;
}

// Covers all four fields, so a setter can change the hash. An object used as a key in an unordered
// container must not be modified while it is there.
std::size_t hash_value(const ExternalMetaboliteParameters& metabolite) {
    std::size_t seed = std::hash<std::string>{}(metabolite.identifier());
    hash_combine(seed, hash_real(metabolite.initial_concentration()));
    hash_combine(seed, std::hash<std::string>{}(metabolite.type()));
    hash_combine(seed, std::hash<std::int64_t>{}(metabolite.interest_class()));
    return seed;
}

}  // namespace morvex

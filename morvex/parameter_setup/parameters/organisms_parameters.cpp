/*
 * Builds one organism's settings and refuses values a run cannot use: NaN or negative numbers,
 * file names with the wrong ending and file names with a folder part. from_cells tests the kinds
 * of the nine cells, converts them and calls the constructor, which runs the seven checks and
 * raises a ValueError naming the organism at the first failure. The numeric checks share
 * check_sign, the two file checks share ends_with and check_plain. With no setters, the values
 * that passed stay as they are for the object's life, and so does the hash.
 */
#include "morvex/parameter_setup/parameters/organisms_parameters.h"

#include <cmath>

#include "morvex/parameter_setup/parameters/attribute_kinds.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/core/value.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

// Compares the last characters of the text, with case: "model.xml" ends with ".xml", "model.XML"
// does not. The size test must come first, because the subtraction is unsigned: a 3-character text
// against ".xlsx" would give 3 - 5, wrap to a huge position and make compare throw
// std::out_of_range.
bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The files are looked for in their data folders only: a folder part or
// an absolute path would read a file from anywhere.
void check_plain(const char* field, const std::string& name, const std::string& organism_name) {
    if (!platform::is_plain_file_name(name))
        throw platform::ValueError(std::string("Attribute '") + field + "' should be a plain file name, without a " +
                                   "folder part, for " + organism_name + ": '" + name + "'.");
}

}  // namespace

OrganismParameters::OrganismParameters(std::string organism_name, double initial_biomass_concentration,
                                       double max_growth_rate, double death_rate, double ngam_atpm,
                                       double efflux_factor, bool used, std::string model_file_name,
                                       std::string model_constraints_file_name)
    : organism_name_(std::move(organism_name)),
      initial_biomass_concentration_(initial_biomass_concentration),
      max_growth_rate_(max_growth_rate),
      death_rate_(death_rate),
      ngam_atpm_(ngam_atpm),
      efflux_factor_(efflux_factor),
      used_(used),
      model_file_name_(std::move(model_file_name)),
      model_constraints_file_name_(std::move(model_constraints_file_name)) {
    // The checks follow the order of the constructor's arguments, numbers before file names. An
    // organism with a negative death rate and a wrong model ending is reported for the death rate.
    // They read organism_name_ for their messages, so they can run only after the member
    // initialisation. `used` is not consulted.
    check_negative_initial_biomass_concentration();
    check_negative_max_growth_rate();
    check_negative_death_rate();
    check_negative_ngam_atpm();
    check_negative_efflux_factor();
    check_model_file_name();
    check_model_constraints_file_name();
}

OrganismParameters OrganismParameters::from_cells(
    const platform::Cell& organism_name, const platform::Cell& initial_biomass_concentration,
    const platform::Cell& max_growth_rate, const platform::Cell& death_rate, const platform::Cell& ngam_atpm,
    const platform::Cell& efflux_factor, const platform::Cell& used, const platform::Cell& model_file_name,
    const platform::Cell& model_constraints_file_name) {
    // Kinds first, for all nine cells, so that the conversions below meet only cells of the kind
    // they read. The field names given here are the constructor's argument names, and each must
    // stay paired with its own cell, or a kind error would point to the wrong column.
    check_attribute_kinds({{"organism_name", organism_name, AttributeKind::Text},
                           {"initial_biomass_concentration", initial_biomass_concentration, AttributeKind::Real},
                           {"max_growth_rate", max_growth_rate, AttributeKind::Real},
                           {"death_rate", death_rate, AttributeKind::Real},
                           {"ngam_atpm", ngam_atpm, AttributeKind::Real},
                           {"efflux_factor", efflux_factor, AttributeKind::Real},
                           {"used", used, AttributeKind::Boolean},
                           {"model_file_name", model_file_name, AttributeKind::Text},
                           {"model_constraints_file_name", model_constraints_file_name, AttributeKind::Text}});
    return OrganismParameters(text_of(organism_name), real_of(initial_biomass_concentration),
                              real_of(max_growth_rate), real_of(death_rate), real_of(ngam_atpm),
                              real_of(efflux_factor), boolean_of(used), text_of(model_file_name),
                              text_of(model_constraints_file_name));
}

// Shared by the five numeric checks; `field` serves only to name the attribute in the message.
// Zero passes, so a death rate or an efflux factor of 0 is valid.
void OrganismParameters::check_sign(const char* field, double value) const {
    // Tested apart from the sign, since NaN < 0 is false and NaN would otherwise be accepted.
    if (std::isnan(value))
        throw platform::ValueError(std::string("Attribute '") + field + "' should not be NaN for " + organism_name_ +
                                   ".");
    if (value < 0)
        throw platform::ValueError(std::string("Attribute '") + field + "' should not be negative for " +
                                   organism_name_ + ".");
}

void OrganismParameters::check_negative_initial_biomass_concentration() const {
    check_sign("initial_biomass_concentration", initial_biomass_concentration_);
}
void OrganismParameters::check_negative_max_growth_rate() const { check_sign("max_growth_rate", max_growth_rate_); }
void OrganismParameters::check_negative_death_rate() const { check_sign("death_rate", death_rate_); }
void OrganismParameters::check_negative_ngam_atpm() const { check_sign("ngam_atpm", ngam_atpm_); }
void OrganismParameters::check_negative_efflux_factor() const { check_sign("efflux_factor", efflux_factor_); }

void OrganismParameters::check_model_file_name() const {
    // The ending is tested before the folder part: "models/a.txt" is reported for its ending,
    // "models/a.xml" passes here and is refused by check_plain below.
    if (!ends_with(model_file_name_, ".xml") && !ends_with(model_file_name_, ".sbml"))
        throw platform::ValueError("Attribute 'model_file_name' should be a .xml or .sbml file for " + organism_name_ +
                                   ".");
    check_plain("model_file_name", model_file_name_, organism_name_);
}

void OrganismParameters::check_model_constraints_file_name() const {
    // Only ".xlsx" is accepted, so an older ".xls" workbook is refused here, before the folder
    // part is looked at.
    if (!ends_with(model_constraints_file_name_, ".xlsx"))
        throw platform::ValueError("Attribute 'model_constraints_file_name' should be a .xlsx file for " +
                                   organism_name_ + ".");
    check_plain("model_constraints_file_name", model_constraints_file_name_, organism_name_);
}

std::string OrganismParameters::text() const {
    return "OrganismParameters(organism_name=" + platform::quoted_text(organism_name_) +
           ", initial_biomass_concentration=" + platform::float_text(initial_biomass_concentration_) +
           ", max_growth_rate=" + platform::float_text(max_growth_rate_) +
           ", death_rate=" + platform::float_text(death_rate_) + ", ngam_atpm=" + platform::float_text(ngam_atpm_) +
           ", efflux_factor=" + platform::float_text(efflux_factor_) + ", used=" + platform::bool_text(used_) +
           ", model_file_name=" + platform::quoted_text(model_file_name_) +
           ", model_constraints_file_name=" + platform::quoted_text(model_constraints_file_name_) + ")";
}

// All nine fields count, `used` included: the same organism switched on and switched off are two
// different values.
bool operator==(const OrganismParameters& a, const OrganismParameters& b) {
    return a.organism_name_ == b.organism_name_ &&
           a.initial_biomass_concentration_ == b.initial_biomass_concentration_ &&
           a.max_growth_rate_ == b.max_growth_rate_ && a.death_rate_ == b.death_rate_ &&
           a.ngam_atpm_ == b.ngam_atpm_ && a.efflux_factor_ == b.efflux_factor_ && a.used_ == b.used_ &&
           a.model_file_name_ == b.model_file_name_ && a.model_constraints_file_name_ == b.model_constraints_file_name_;
}

// Mixes in the same nine fields that operator== compares, in declaration order. A field added to
// the class belongs in both; one hashed but not compared would let equal organisms have different
// hashes.
std::size_t hash_value(const OrganismParameters& organism) {
    std::size_t seed = std::hash<std::string>{}(organism.organism_name());
    hash_combine(seed, hash_real(organism.initial_biomass_concentration()));
    hash_combine(seed, hash_real(organism.max_growth_rate()));
    hash_combine(seed, hash_real(organism.death_rate()));
    hash_combine(seed, hash_real(organism.ngam_atpm()));
    hash_combine(seed, hash_real(organism.efflux_factor()));
    hash_combine(seed, std::hash<bool>{}(organism.used()));
    hash_combine(seed, std::hash<std::string>{}(organism.model_file_name()));
    hash_combine(seed, std::hash<std::string>{}(organism.model_constraints_file_name()));
    return seed;
}

}  // namespace morvex

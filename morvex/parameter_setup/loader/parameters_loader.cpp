/*
 * Holds the parts of loading that do not depend on the file format: resolving the path, the
 * sequence of the load steps, the limits on the initial volume and the maps derived from the
 * loaded rows. The steps are virtual; a derived loader supplies them and writes its results into
 * the lists and fields held here. The maps are computed anew from those lists at each call, so
 * they are empty before loading and follow later changes to the lists.
 */
#include "morvex/parameter_setup/loader/parameters_loader.h"

#include <cmath>
#include <filesystem>

#include "morvex/config/paths.h"
#include "morvex/parameter_setup/parameters/attribute_kinds.h"
#include "platform/core/errors.h"

namespace morvex {

ParametersLoader::ParametersLoader(const std::string& parameters_file_name) {
    const std::filesystem::path name(parameters_file_name);
    parameters_file_path = name.is_absolute() ? parameters_file_name
                                              : (std::filesystem::path(paths::data_dir()) / name).string();
}

// Kept out of this class's constructor because create_parameters_checker is pure virtual, and a
// call during base construction would not reach the derived override.
void ParametersLoader::set_up() {
    parameters_checker_ = create_parameters_checker();
    parameters_checker_->check_parameters_structure();
    parameters_checker_->check_all_parameters();
}

void ParametersLoader::set_initial_volume(double value) {
    // NaN needs a test of its own: `NaN < 0` is false, so it would pass the next line. Zero is
    // accepted.
    if (std::isnan(value)) throw platform::ValueError("The initial volume value should not be NaN.");
    if (value < 0) throw platform::ValueError("The initial volume value should not be negative.");
    initial_volume_ = value;
}

void ParametersLoader::set_initial_volume(const platform::Cell& value) {
    if (!cell_has_kind(value, AttributeKind::Real))
        throw platform::TypeError("The initial volume value passed as argument is not of type float.");
    set_initial_volume(value.as_number());
}

void ParametersLoader::load_all_parameters(const ProgressCallback& callback) {
    if (callback) callback("Loading parameters", 0);
    load_simulation_parameters();
    load_external_environment_parameters();
    load_organism_simulation_parameters();
    load_initial_volume();
    if (callback) callback("Loading parameters", 50);
    load_feeds();
    load_effluxes();
    // Must precede load_initial_values, which in the workbook loader consults the network file
    // name set here to decide whether a missing initial values name is an error.
    load_regulatory_network();
    load_initial_values();
    if (callback) callback("Loading parameters", 100);
}

platform::OrderedMap<std::string, double> ParametersLoader::get_external_metabolites_initial_concentrations() const {
    platform::OrderedMap<std::string, double> out;
    for (const auto& metabolite : external_environment_parameters_) {
        // `find` yields a pointer to the held value, so the sum grows in place: rows of 2 and 3
        // for one identifier give 5, at the position of the first row.
        if (double* sum = out.find(metabolite.identifier()))
            *sum += metabolite.initial_concentration();
        else
            out.insert_or_assign(metabolite.identifier(), metabolite.initial_concentration());
    }
    return out;
}

// `field` selects the getter, which lets the three public maps share one loop. Unused organisms
// are skipped before the insert, so an unused row cannot overwrite the value of a used one with
// the same name.
platform::OrderedMap<std::string, double> ParametersLoader::organisms_map(
    double (OrganismParameters::*field)() const) const {
    platform::OrderedMap<std::string, double> out;
    for (const auto& organism : organism_simulation_parameters_)
        if (organism.used()) out.insert_or_assign(organism.organism_name(), (organism.*field)());
    return out;
}

platform::OrderedMap<std::string, double> ParametersLoader::get_organisms_initial_biomass_concentrations() const {
    return organisms_map(&OrganismParameters::initial_biomass_concentration);
}

platform::OrderedMap<std::string, double> ParametersLoader::get_organisms_max_growth_rates() const {
    return organisms_map(&OrganismParameters::max_growth_rate);
}

platform::OrderedMap<std::string, double> ParametersLoader::get_organisms_efflux_factors() const {
    return organisms_map(&OrganismParameters::efflux_factor);
}

}  // namespace morvex

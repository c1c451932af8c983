#pragma once
// The loader of a microbial run's main parameters file: where the file
// lies, its structure check when the loader is made, the records its loads
// fill, the fixed order of the loads with progress reports, and the
// per-metabolite and per-organism maps the community simulation starts from.
//
// The accessors hand out the held lists and records themselves, never
// copies: the loads append to them, and a caller that appends (the plant
// coupling's daily exudate feed) changes the loader's own list. A loader is
// loaded once; loading again appends every row again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "morvex/parameter_setup/checker/parameters_checker.h"
#include "morvex/parameter_setup/parameters/efflux_parameters.h"
#include "morvex/parameter_setup/parameters/external_metabolite_parameters.h"
#include "morvex/parameter_setup/parameters/feed_parameters.h"
#include "morvex/parameter_setup/parameters/organisms_parameters.h"
#include "morvex/parameter_setup/parameters/simulation_parameters.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

// A message and a percentage from 0 to 100.
using ProgressCallback = std::function<void(const std::string&, int)>;

class ParametersLoader {
public:
    virtual ~ParametersLoader() = default;
    ParametersLoader(const ParametersLoader&) = delete;
    ParametersLoader& operator=(const ParametersLoader&) = delete;

    // The path as resolved at construction: an absolute name unchanged, any
    // other under paths::data_dir().
    std::string parameters_file_path;

    SimulationParameters& simulation_parameters() noexcept { return simulation_parameters_; }
    std::vector<ExternalMetaboliteParameters>& external_environment_parameters() noexcept {
        return external_environment_parameters_;
    }
    std::vector<OrganismParameters>& organism_simulation_parameters() noexcept {
        return organism_simulation_parameters_;
    }
    double initial_volume() const noexcept { return initial_volume_; }
    std::vector<FeedParameters>& feeds() noexcept { return feeds_; }
    std::vector<EffluxParameters>& effluxes() noexcept { return effluxes_; }
    ParametersChecker& parameters_checker() noexcept { return *parameters_checker_; }
    const std::string& regulatory_network_file_name() const noexcept { return regulatory_network_file_name_; }
    const std::string& initial_values_file_name() const noexcept { return initial_values_file_name_; }

    const SimulationParameters& simulation_parameters() const noexcept { return simulation_parameters_; }
    const std::vector<ExternalMetaboliteParameters>& external_environment_parameters() const noexcept {
        return external_environment_parameters_;
    }
    const std::vector<OrganismParameters>& organism_simulation_parameters() const noexcept {
        return organism_simulation_parameters_;
    }
    const std::vector<FeedParameters>& feeds() const noexcept { return feeds_; }
    const std::vector<EffluxParameters>& effluxes() const noexcept { return effluxes_; }

    // ValueError "The initial volume value should not be negative." (also
    // for NaN, "... should not be NaN."); the volume is unchanged on failure.
    void set_initial_volume(double value);
    // From a cell: TypeError "The initial volume value passed as argument is
    // not of type float." unless it holds a non-integral number.
    void set_initial_volume(const platform::Cell& value);
    void set_regulatory_network_file_name(std::string name) { regulatory_network_file_name_ = std::move(name); }
    void set_initial_values_file_name(std::string name) { initial_values_file_name_ = std::move(name); }
    // Replaces the held list's contents: holders of feeds() see the new feeds.
    void set_feeds(std::vector<FeedParameters> feeds) { feeds_ = std::move(feeds); }

    virtual void load_simulation_parameters() = 0;
    virtual void load_external_environment_parameters() = 0;
    virtual void load_organism_simulation_parameters() = 0;
    virtual void load_initial_volume() = 0;
    virtual void load_feeds() = 0;
    virtual void load_effluxes() = 0;
    virtual void load_regulatory_network() = 0;
    virtual void load_initial_values() = 0;
    virtual std::unique_ptr<ParametersChecker> create_parameters_checker() = 0;

    // ("Loading parameters", 0), the simulation, environment, organisms and
    // initial volume, ("Loading parameters", 50), the feeds, effluxes,
    // regulatory network and initial values, ("Loading parameters", 100).
    // The first failure ends the call; what was loaded before it stays.
    void load_all_parameters(const ProgressCallback& callback = {});

    // Initial concentration per metabolite, rows of one identifier summed,
    // in the order of first appearance.
    platform::OrderedMap<std::string, double> get_external_metabolites_initial_concentrations() const;
    // Per used organism, a later row of one name replacing the value.
    platform::OrderedMap<std::string, double> get_organisms_initial_biomass_concentrations() const;
    platform::OrderedMap<std::string, double> get_organisms_max_growth_rates() const;
    platform::OrderedMap<std::string, double> get_organisms_efflux_factors() const;

protected:
    // Resolves the path and sets the initial state; a derived loader then
    // calls set_up(), which creates the checker and runs both checks.
    explicit ParametersLoader(const std::string& parameters_file_name);
    void set_up();

private:
    platform::OrderedMap<std::string, double> organisms_map(double (OrganismParameters::*field)() const) const;

    SimulationParameters simulation_parameters_;
    std::vector<ExternalMetaboliteParameters> external_environment_parameters_;
    std::vector<OrganismParameters> organism_simulation_parameters_;
    double initial_volume_ = 0.0;
    std::vector<FeedParameters> feeds_;
    std::vector<EffluxParameters> effluxes_;
    std::unique_ptr<ParametersChecker> parameters_checker_;
    std::string regulatory_network_file_name_;
    std::string initial_values_file_name_;
};

}  // namespace morvex

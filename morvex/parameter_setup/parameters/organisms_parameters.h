#pragma once
// One organism of the organisms sheet: its initial biomass (gDCW/L), its
// maximum growth rate, death rate, non-growth maintenance (ATPM) and efflux
// factor, whether it takes part in the run, and the file names of its SBML
// model (".xml" or ".sbml") and of its constraints workbook (".xlsx").
//
// Construction checks, in this order: the kinds (when built from cells),
// the five numbers for a negative or NaN value, the model file name, the
// constraints file name. An organism that is not used is checked alike.
// No field changes after construction.

#include <cstddef>
#include <functional>
#include <string>

#include "platform/workbook/table.h"

namespace morvex {

class OrganismParameters {
public:
    OrganismParameters(std::string organism_name, double initial_biomass_concentration, double max_growth_rate,
                       double death_rate, double ngam_atpm, double efflux_factor, bool used,
                       std::string model_file_name, std::string model_constraints_file_name);

    static OrganismParameters from_cells(const platform::Cell& organism_name,
                                         const platform::Cell& initial_biomass_concentration,
                                         const platform::Cell& max_growth_rate, const platform::Cell& death_rate,
                                         const platform::Cell& ngam_atpm, const platform::Cell& efflux_factor,
                                         const platform::Cell& used, const platform::Cell& model_file_name,
                                         const platform::Cell& model_constraints_file_name);

    const std::string& organism_name() const noexcept { return organism_name_; }
    double initial_biomass_concentration() const noexcept { return initial_biomass_concentration_; }
    double max_growth_rate() const noexcept { return max_growth_rate_; }
    double death_rate() const noexcept { return death_rate_; }
    double ngam_atpm() const noexcept { return ngam_atpm_; }
    double efflux_factor() const noexcept { return efflux_factor_; }
    bool used() const noexcept { return used_; }
    const std::string& model_file_name() const noexcept { return model_file_name_; }
    const std::string& model_constraints_file_name() const noexcept { return model_constraints_file_name_; }

    void check_negative_initial_biomass_concentration() const;
    void check_negative_max_growth_rate() const;
    void check_negative_death_rate() const;
    void check_negative_ngam_atpm() const;
    void check_negative_efflux_factor() const;
    void check_model_file_name() const;
    void check_model_constraints_file_name() const;

    std::string text() const;

    friend bool operator==(const OrganismParameters& a, const OrganismParameters& b);

private:
    void check_sign(const char* field, double value) const;

    std::string organism_name_;
    double initial_biomass_concentration_;
    double max_growth_rate_;
    double death_rate_;
    double ngam_atpm_;
    double efflux_factor_;
    bool used_;
    std::string model_file_name_;
    std::string model_constraints_file_name_;
};

std::size_t hash_value(const OrganismParameters& organism);

}  // namespace morvex

template <>
struct std::hash<morvex::OrganismParameters> {
    std::size_t operator()(const morvex::OrganismParameters& o) const { return morvex::hash_value(o); }
};

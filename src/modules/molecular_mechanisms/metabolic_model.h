#pragma once
// The plant's constraint-based metabolic model: two copies of one SBML model,
// one set up for the leaf's export of sucrose and starch in light, one for
// the formation of leaf biomass from imported sucrose.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/core/ordered_map.h"
#include "platform/core/value.h"
#include "src/modules/carbon_dynamic/carbon_dynamic_model.h"
#include "src/modules/molecular_mechanisms/utilities/fba_logger.h"

namespace sylvara {

// Current state of the metabolic model.
struct MetabolicState {
    bool is_light = true;
    double photosynthesis_rate = 0.0;
    double sucrose_flux = 0.0;
    double starch_flux = 0.0;
    double leaf_biomass_formation = 0.0;
    double root_biomass_formation = 0.0;
    double ABA_flux = 0.0;
    double CO2_flux = 0.0;
    double ROS_flux = 0.0;
    double SA_flux = 0.0;
    double JA_flux = 0.0;
    double ET_flux = 0.0;
    double ABA_concentration = 1e-06;
    double SA_concentration = 0.0;
    double JA_concentration = 0.0;
    double ET_concentration = 0.0;
};

// The production flags of the plant's regulatory networks, in the order of
// the hormone entries of the flux bounds file.
enum class ProductionFlag { ABA_production, ros_production, SA_production, JA_production, ET_production };

// What the metabolic model reads of the regulatory networks' state.
class RegulatorySignals {
public:
    virtual ~RegulatorySignals() = default;
    virtual bool stomatal_closure() const = 0;
    virtual bool production(ProductionFlag flag) const = 0;
};

class MetabolicModel : public PhotosynthesisFluxSource {
public:
    // Reads the SBML model twice and the flux bounds file once, and sets up
    // both copies. FileNotFoundError "Could not find FBA model at {path}"
    // when the model file does not exist.
    MetabolicModel(const std::string& model_dir, const std::string& model_file, const std::string& bounds_config,
                   bool enable_logging = true, const std::string& log_dir = "Results/test_logger",
                   const RegulatorySignals* regulatory_model = nullptr);

    // Lit-step export of the leaf: (sucrose flux, starch flux) per g of leaf
    // and hour. A solve that does not end optimal gives (0, 0).
    std::pair<double, double> calculate_photosynthesis_fluxes(double net_photosynthesis_rate,
                                                              const std::string& limiting_factor,
                                                              bool is_light) override;

    // Leaf biomass formed per g of leaf from `available_carbon` g of carbon,
    // or `biosynthesis_minimal_growth` when the solve does not end optimal;
    // such a solve makes no hormone (the state's hormone fluxes of the
    // entries it has a reaction for become 0).
    double calculate_biosynthesis_flux(double available_carbon, double available_biomass);

    MetabolicState state;
    // The parsed flux bounds file; the stress signalling rewrites the ABA
    // production pair, which the next biosynthesis call applies. Regulatory
    // entries are looked up afresh at every call, so a removed or replaced
    // entry is ignored like an absent one.
    platform::Value constraints;

    const std::string& model_dir() const noexcept { return model_dir_; }
    const std::string& model_file() const noexcept { return model_file_; }
    const std::string& bounds_config() const noexcept { return bounds_config_; }
    bool enable_logging() const noexcept { return enable_logging_; }
    const FBALogger* photosynthesis_logger() const noexcept { return photosynthesis_logger_.get(); }
    const FBALogger* biosynthesis_logger() const noexcept { return biosynthesis_logger_.get(); }
    const RegulatorySignals* regulatory_model() const noexcept { return regulatory_model_; }
    platform::cbm::Model& photosynthesis_model() noexcept { return photosynthesis_model_; }
    platform::cbm::Model& leaf_biomass_model() noexcept { return leaf_biomass_model_; }

    // Solves that did not end optimal, by "{context}: {status}", in the
    // order they first happened.
    const platform::OrderedMap<std::string, int>& failed_solves() const noexcept { return failed_solves_; }
    // One line for the run's log: "FBA solves not optimal: none" or
    // "FBA solves not optimal: photosynthesis: infeasible 3, ...".
    std::string failed_solves_summary() const;
    // Biosynthesis solves so far, failed ones included.
    long biosynthesis_calls() const noexcept { return biosynthesis_calls_; }
    // No hormone made: the state's hormone fluxes of the entries it has a
    // reaction for become 0, as after a failed solve.
    void _clear_biosynthesis_hormone_fluxes();

    // Set-up and steps, exposed for tests.
    void _load_models();
    void _load_constraints_config();
    void _apply_photosynthesis_context(platform::cbm::Model& model);
    void _apply_photosynthesis_constraints(platform::cbm::Model& model);
    void _apply_biosynthesis_context(platform::cbm::Model& model);
    void _update_light_conditions(platform::cbm::Model& model, bool is_light,
                                  std::optional<double> photosynthesis_rate = std::nullopt,
                                  const std::optional<std::string>& limiting_factor = std::nullopt);
    void _apply_photosynthesis_regulatory_bounds(platform::cbm::Model& model);
    void _apply_biosynthesis_regulatory_bounds(platform::cbm::Model& model);
    platform::cbm::Solution _run_fba_optimization(platform::cbm::Model& model);

private:
    // A reaction list of the bounds file, resolved once against one copy.
    struct ReactionList {
        bool present = false;
        std::vector<std::string> ids;
        std::vector<int> positions;  // -1 where the copy lacks the reaction
    };
    ReactionList resolve_list(const char* key, const platform::cbm::Model& model) const;
    // The reaction of a regulatory entry, resolved once: the entries' pairs
    // may be rewritten during a run, their reactions not.
    struct RegulatoryReaction {
        std::string id;     // empty when the entry or its id is absent
        int position = -1;  // -1 where the copy lacks the reaction
    };
    RegulatoryReaction resolve_regulatory(const char* entry_name, const platform::cbm::Model& model) const;
    const ReactionList& required(const ReactionList& list, const char* key) const;
    void set_list_bounds(platform::cbm::Model& model, const ReactionList& list, double lower, double upper) const;
    void set_list_upper(platform::cbm::Model& model, const ReactionList& list, double upper) const;
    double sum_fluxes(const platform::cbm::Solution& solution, const ReactionList& list) const;
    void close_boundaries_and_apply_file_bounds(platform::cbm::Model& model);
    void _update_current_state_photosynthesis(const platform::cbm::Solution& solution,
                                              double net_photosynthesis_rate);
    void _update_current_state_biosynthesis(const platform::cbm::Solution& solution);
    void note_failure(const std::string& context, platform::cbm::SolveStatus status, long call);
    const platform::Value::Map* regulatory_bounds() const;
    // The entry as `constraints` holds it now, or null when it is no longer
    // there (or not a map): such an entry is ignored, as an absent one is.
    const platform::Value* regulatory_entry(const char* entry_name) const;

    std::string model_dir_;
    std::string model_file_;
    std::string bounds_config_;
    bool enable_logging_ = true;
    std::unique_ptr<FBALogger> photosynthesis_logger_;
    std::unique_ptr<FBALogger> biosynthesis_logger_;
    const RegulatorySignals* regulatory_model_ = nullptr;
    platform::cbm::Model photosynthesis_model_;
    platform::cbm::Model leaf_biomass_model_;

    // Lists of the photosynthesis copy.
    ReactionList photon_uptake_;
    ReactionList electron_limiting_;
    ReactionList rubisco_limiting_;
    ReactionList sucrose_exchange_;
    ReactionList starch_exchange_;
    std::vector<std::string> photosynthesis_log_reactions_;
    FBALogger::FluxColumns photosynthesis_log_columns_;
    RegulatoryReaction co2_exchange_;
    platform::Value::Map photosynthesis_row_;
    // Lists of the leaf-biomass copy.
    ReactionList bio_photon_uptake_;
    ReactionList bio_sucrose_exchange_;
    ReactionList bio_context_;
    // Logged reactions: the file's lists, then the regulatory entries' reactions.
    std::vector<std::string> biosynthesis_log_reactions_;
    FBALogger::FluxColumns biosynthesis_log_columns_;
    std::array<RegulatoryReaction, 5> bio_regulatory_;  // in the order of the hormone entries
    platform::Value::Map biosynthesis_row_;

    platform::OrderedMap<std::string, int> failed_solves_;
    long photosynthesis_calls_ = 0;
    long biosynthesis_calls_ = 0;
};

}  // namespace sylvara

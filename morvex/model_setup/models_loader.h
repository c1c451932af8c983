#pragma once
// The organism models of one microbial run, made from its loaded parameters:
// every used organism's SBML model read from the models folder as a
// ModelDFBA with the run's solver and a solver time-out of 1 s, a warning
// for environment metabolites no model knows, each organism's constraints
// workbook checked and applied (exchange bounds, other bounds, gene
// knock-outs, flux equations, then the maintenance flux and the maximum
// growth rate), and the maximum uptakes those constraints leave.
//
// load_models_and_set_constraints is all or nothing: when any step fails,
// the loader keeps the models and maximum uptakes it had before the call
// (none for a first call), so no half set-up model reaches a run. The steps
// called one by one leave what they did before a failure.
//
// Constraints workbook sheets (names and columns are settings):
// - exchanges ("R_EX"): "Name" an exchange identifier beginning with "EX_",
//   "Lower_bound" and "Upper_bound" numbers (mmol/gDCW/h);
// - other reactions ("Reactions"): the same for every other reaction; rows
//   whose bounds are not 0, -1000 or 1000 are reported to the user;
// - genes ("Genes"): "Name" a gene identifier, "Value" 1 (active) or 0
//   (knocked out, all of a sheet's at once after its last row);
// - equations ("Equations"): "Equation string", a linear relation between
//   reaction fluxes.
// A bound cell that is empty or not a number is refused with the cell
// named. Every error met on a row names the workbook, the organism, the
// sheet and the cell or row on a line of its own.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "morvex/model_setup/constraints/constraints_checker.h"
#include "morvex/model_setup/model_dfba.h"
#include "morvex/parameter_setup/loader/parameters_loader.h"
#include "platform/cbm/model.h"
#include "platform/core/ordered_map.h"

namespace morvex {

// The percentage reported for item i (from 1) of n: (i / n) * 100 in
// floating point, truncated, so 29 of 100 reports 28.
int progress_percentage(std::size_t i, std::size_t n);

// Reaction identifier to (lower, upper) bound.
using BoundsMap = platform::OrderedMap<std::string, std::pair<double, double>>;

class ModelsLoader {
public:
    // The bounds the template writes; other bounds of the reactions sheet
    // are reported.
    static constexpr double REGULAR_BOUNDS[] = {0.0, -1000.0, 1000.0};

    // UnauthorizedOperationError "Missing simulation parameters. Please make
    // sure the parameters file has organism and metabolite parameters."
    // before the parameters are loaded. The loader keeps a reference to
    // `parameters_loader` and never changes it.
    explicit ModelsLoader(ParametersLoader& parameters_loader);
    // Copies the models, the maximum uptakes and the checker; the copy reads
    // the same parameters loader.
    ModelsLoader(const ModelsLoader& other);
    ModelsLoader& operator=(const ModelsLoader&) = delete;

    static void check_loaded_parameters(const ParametersLoader& parameters_loader);
    // The workbook checker for a workbook loader, the JSON checker otherwise.
    static std::unique_ptr<ConstraintsChecker> create_constraints_checker(const ParametersLoader& parameters_loader);

    ConstraintsChecker& constraints_checker() noexcept { return *constraints_checker_; }
    ParametersLoader& parameters_loader() noexcept { return parameters_loader_; }
    const ParametersLoader& parameters_loader() const noexcept { return parameters_loader_; }
    std::vector<ModelDFBA>& dfba_models() noexcept { return dfba_models_; }
    const std::vector<ModelDFBA>& dfba_models() const noexcept { return dfba_models_; }
    void set_dfba_models(std::vector<ModelDFBA> models) { dfba_models_ = std::move(models); }
    const ExchangeMaxBounds& initial_exchange_max_bounds() const noexcept { return initial_exchange_max_bounds_; }

    // Loads the models, checks the environment metabolites, sets the
    // constraints (without the genes sheets when `knock_out`), records the
    // maximum uptakes.
    void load_models_and_set_constraints(const ProgressCallback& update_callback = {},
                                         const WarningCallback& warning_callback = {}, bool knock_out = false);

    // ("Loading models", 0), then ("Loading models ( i / n )", p) before
    // each used organism's model is read. FileNotFoundError listing the
    // model files of used organisms that do not exist, before any is read.
    void load_models(const ProgressCallback& update_callback = {}, const WarningCallback& warning_callback = {});
    void check_environment_metabolites_in_models(const WarningCallback& warning_callback = {});
    static void _set_model_solver_timeout(platform::cbm::Model& model, int timeout);
    // The model file names of used organisms that do not exist: a file no
    // run reads does not stop one.
    std::vector<std::string> check_all_model_files() const;
    static ModelDFBA create_dfba_model(platform::cbm::Model model, const OrganismParameters& organism_parameters,
                                       const WarningCallback& warning_callback = {});

    // ("Setting models constraints", 0), the checks, then per model
    // ("Setting models constraints ( i / n )", p) and its four sheets,
    // set_atpm_boundaries and set_biomass_max_growth_rate; finally one
    // warning per model with irregular bounds on its reactions sheet.
    // UnauthorizedOperationError "No models found in ModelLoader. Please
    // load models first." without models.
    void set_models_constraints(const ProgressCallback& update_callback = {},
                                const WarningCallback& warning_callback = {}, bool knock_out = false);
    void _load_exchange_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path);
    BoundsMap _load_non_exchange_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path);
    void _load_genes_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path);
    void _load_equations_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path);

    // Sorted identifiers, without repeats, of the "EX_", "SK_" and "SINK_"
    // reactions (any letter case) of every environment metabolite with an
    // initial concentration above 0, in every model that holds it.
    std::vector<std::string> get_initial_medium() const;
    // Per model name, each exchange's maximum uptake as the constraints
    // left it: the negated lower bound of a reaction written as release
    // (A ->), the upper bound of one written as supply (-> A).
    void set_initial_exchange_max_bounds();

private:
    ParametersLoader& parameters_loader_;
    std::unique_ptr<ConstraintsChecker> constraints_checker_;
    std::vector<ModelDFBA> dfba_models_;
    ExchangeMaxBounds initial_exchange_max_bounds_;
};

}  // namespace morvex

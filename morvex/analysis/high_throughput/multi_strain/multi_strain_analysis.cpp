/*
 * Runs one simulation per selected strain and writes one workbook per successful run. The caller's
 * side checks the names and the genotype workbook, reads the constraints, tries them on local
 * strain models, and sends the maps of the accepted strains to a first pool. The worker side
 * rebuilds the strain from those maps, makes it the loader's only model and returns the result as
 * JSON. Decoded results then go through a second pool that saves them, and the error counts of
 * both stages are added before the final warning. The loader is shared state: super_model refers
 * to a model in it, and a strain run replaces its models.
 */
#include "morvex/analysis/high_throughput/multi_strain/multi_strain_analysis.h"

#include <filesystem>
#include <stdexcept>

#include "morvex/analysis/high_throughput/file_names/file_names.h"
#include "morvex/analysis/high_throughput/multi_strain/genotype_file_checker.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "platform/core/errors.h"

namespace morvex {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The result refers to the loader's own model, so the loader has to outlive whoever keeps it. The
// emptiness test must come first, since front() on an empty list is undefined.
const ModelDFBA& first_model(const ModelsLoader& loader) {
    if (loader.dfba_models().empty())
        throw platform::ValueError(
            "Multi strain analysis needs one used organism: the parameters file uses none. Please select one model "
            "in the parameters file.");
    return loader.dfba_models().front();
}

template <class Map>
json entries_to_json(const Map& map) {
    json list = json::array();
    // Each entry becomes a two-element array, so a map holding g1 with 0 is sent as [["g1", 0]];
    // entries_from_json reads the positions back in that order.
    for (const auto& [key, value] : map) list.push_back(json::array({key, value}));
    return list;
}

template <class Map, class Value>
Map entries_from_json(const json& list) {
    if (!list.is_array()) throw platform::TypeError("A strain's constraints are not a list of entries");
    Map map;
    // A key that occurs twice keeps its last value, and an entry with fewer than two elements
    // makes at() throw.
    for (const json& entry : list) map.insert_or_assign(entry.at(0).get<std::string>(), entry.at(1).get<Value>());
    return map;
}

}  // namespace

MultiStrainAnalysis::MultiStrainAnalysis(ModelsLoader& loader, const MultiStrainAnalysisInputs& inputs)
    : HighThroughputAnalysis(&loader, static_cast<const BasicInputs&>(inputs)),
      super_model(first_model(loader)),
      genotype_file_name(inputs.strains_file_name),
      strain_names(inputs.selected_strains) {
    // The position is discarded: the call is made for its ValueError, so that parameters without a
    // used organism fail at construction and not in the middle of a run.
    used_organism_position(loader.parameters_loader(), super_model);
}

std::size_t MultiStrainAnalysis::used_organism_position(const ParametersLoader& parameters, const ModelDFBA& model) {
    const auto& organisms = parameters.organism_simulation_parameters();
    // The record of the organism the model was built for, not the first row.
    for (std::size_t i = 0; i < organisms.size(); ++i)
        if (organisms[i].used() && organisms[i].organism_name() == model.organism_simulation_parameters().organism_name())
            return i;
    // Reached when no used record carries the model's organism name, as can happen once
    // run_strain_analysis has renamed the record. With records A (unused) and B (used), a model
    // named B gives 1 in the first loop, and a model named X gives 1 here.
    for (std::size_t i = 0; i < organisms.size(); ++i)
        if (organisms[i].used()) return i;
    throw platform::ValueError(
        "Multi strain analysis needs one used organism: the parameters file uses none. Please select one model in "
        "the parameters file.");
}

std::string MultiStrainAnalysis::strain_results_file_name(const std::string& strain_name) {
    return "Multi_strain_" + checked_file_name_part(strain_name, "Strain name") + "_results.xlsx";
}

StrainConstraints MultiStrainAnalysis::get_constraints() const {
    return StrainConstraintsReader(genotype_file_name, strain_names, super_model).get_constraints();
}

void MultiStrainAnalysis::create_strains() {
    // The qualifier is needed because the member of the same name hides the free function.
    strains = morvex::create_strains(super_model, strain_names);
    // Counted before the constraints are applied, so strains that are refused later are included
    // in this total.
    total_analysis = static_cast<int>(strains.size());
}

void MultiStrainAnalysis::set_strains_constraints(const StrainConstraints& constraints) {
    std::vector<ModelDFBA> applied;
    for (ModelDFBA& strain : strains) {
        // Taken as a copy, so the catch block has its own string to report.
        const std::string name = strain.name();
        try {
            knock_out_strain_genes(constraints.strain_to_genotype, strain, name);
            set_protein_reaction_bounds(constraints.strain_to_overexpression_constraints, strain, name);
            set_reaction_constraints(constraints.strain_to_reaction_constraints, strain, name);
            // Last in the block, so a strain that fails halfway through its changes is not kept.
            // If the second of three strains is refused, the first and third remain, in their
            // order.
            applied.push_back(std::move(strain));
        } catch (const platform::ValueError& e) {
            // The strain cannot be built; the others still run.
            update_error_analysis("Strain '" + name + "': " + e.what());
        }
    }
    strains = std::move(applied);
}

std::vector<std::string> MultiStrainAnalysis::run_all_analysis(const ProgressCallback& update_callback,
                                                               const WarningCallback& warning_callback) {
    // Nothing to run: a results folder would stand empty with no word why.
    if (strain_names.empty()) {
        const std::string message = "No strain is selected for the multi strain analysis: nothing was run.";
        logger().warning(message);
        if (warning_callback) warning_callback(message);
        return {};
    }
    check_strain_names(strain_names);
    // The structure is checked before get_constraints reads the workbook, so a missing sheet or
    // column is reported as such.
    GenotypeFileChecker(genotype_file_name).check_genotype_file_structure();
    constraints_ = get_constraints();
    create_strains();
    set_strains_constraints(constraints_);
    notify_analysis_start("Starting multi strain analysis for " + std::to_string(total_analysis) + " strains",
                          update_callback);
    // Before the pool: a missing results setting stops the analysis before any run.
    multi_strain_results_dir = create_results_dir("_multi_strain_results");
    {
        auto pool = create_new_pool();
        const ResultCallback partial_update = get_partial_update_analysis_end(update_callback);
        const json inputs = basic_inputs_to_json(basic_inputs);
        for (const ModelDFBA& strain : strains) {
            const std::string& name = strain.name();
            // The maps are looked up with at(), so an accepted strain needs an entry in each of
            // the three, even if that entry is empty.
            json arguments{{"inputs", inputs},
                           {"parameters_file", models_loader->parameters_loader().parameters_file_path},
                           {"strain_name", name},
                           {"genotype", entries_to_json(constraints_.strain_to_genotype.at(name))},
                           {"overexpression", entries_to_json(constraints_.strain_to_overexpression_constraints.at(name))},
                           {"reaction_constraints", entries_to_json(constraints_.strain_to_reaction_constraints.at(name))}};
            submit_task(*pool, RUN_STRAIN_ANALYSIS_TASK, std::move(arguments), partial_update);
        }
        pool->close();
        // Waiting here matters because save_results walks the results that the callbacks of this
        // pool deliver.
        pool->join();
    }
    std::vector<std::string> paths = save_results(multi_strain_results_dir, update_callback);
    // A workbook that could not be written is a strain without results.
    error_analysis += error_generated_results;
    // Has to follow the addition above: with 1 failed run and 2 failed saves the count is 3.
    notify_analysis_end_errors(warning_callback);
    return paths;
}

MultiStrainResult MultiStrainAnalysis::run_strain_analysis(const ModelDFBA& strain,
                                                           const ProgressCallback& update_callback) {
    logger().info("Running analysis for strain " + strain.name());
    ParametersLoader& parameters = models_loader->parameters_loader();
    auto& organisms = parameters.organism_simulation_parameters();
    const std::size_t position = used_organism_position(parameters, strain);
    const OrganismParameters& old = organisms[position];
    // The new record is complete before the assignment overwrites the slot that old refers to.
    // Only the name changes; the biomass, rates, flags and file names are carried over.
    organisms[position] = OrganismParameters(strain.name(), old.initial_biomass_concentration(), old.max_growth_rate(),
                                             old.death_rate(), old.ngam_atpm(), old.efflux_factor(), old.used(),
                                             old.model_file_name(), old.model_constraints_file_name());
    // The renamed record and the single model must both be in the loader before the analysis is
    // created from it. Afterwards the loader no longer holds its earlier models.
    models_loader->set_dfba_models({strain});
    const auto morvex_analysis = create_morvex_analysis(*models_loader);
    return create_multi_strain_result(strain.name(), morvex_analysis->run_analysis(update_callback));
}

std::vector<std::string> MultiStrainAnalysis::save_results(const std::string& results_dir,
                                                           const ProgressCallback& update_callback) {
    if (update_callback) update_callback("Saving " + std::to_string(results.size()) + " results", 0);
    std::vector<std::string> paths;
    // One flag per result, sized in advance so that callbacks write to fixed slots without
    // reallocation. It is declared outside the pool's block because the callbacks hold a reference
    // to it until join returns.
    std::vector<char> saved(results.size(), 0);
    {
        auto pool = create_new_pool();
        const SaveResultCallback partial_update = get_partial_update_save_results(update_callback);
        for (std::size_t i = 0; i < results.size(); ++i) {
            // The cast relies on decode_task_result, which creates the records as
            // MultiStrainResult.
            const auto& result = static_cast<const MultiStrainResult&>(*results[i]);
            const std::string path = (fs::path(results_dir) / strain_results_file_name(result.strain_name())).string();
            // Added for each result, whether or not its save succeeds, so that paths[i] and
            // saved[i] describe the same one.
            paths.push_back(path);
            json arguments{{"morvex_results", morvex_results_to_json(result.morvex_results())},
                           {"parameters_file", models_loader->parameters_loader().parameters_file_path},
                           {"results_path", path}};
            pool->apply_async(
                SAVE_RESULTS_TASK, std::move(arguments),
                [&saved, i, partial_update](const json&) {
                    saved[i] = 1;
                    partial_update(std::nullopt);
                },
                [this](const std::string& message) { notify_error_save_results(message); });
        }
        pool->close();
        pool->join();
    }
    std::vector<std::string> written;
    // A failed save leaves its flag at 0. Flags 1, 0, 1 return the first and third paths.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (saved[i]) written.push_back(paths[i]);
    return written;
}

MultiStrainResult MultiStrainAnalysis::create_multi_strain_result(const std::string& strain_name,
                                                                  std::shared_ptr<const MorvexResults> morvex_results) {
    return MultiStrainResult(std::move(morvex_results), strain_name);
}

MultiStrainAnalysis::ResultRecord MultiStrainAnalysis::decode_task_result(const json& result) const {
    return std::make_shared<const MultiStrainResult>(MultiStrainResult::from_json(result));
}

json MultiStrainAnalysis::run_strain_analysis_task(const json& arguments) {
    if (!arguments.is_object()) throw platform::TypeError("The arguments of a strain run are not a mapping");
    MultiStrainAnalysisInputs inputs;
    static_cast<BasicInputs&>(inputs) = basic_inputs_from_json(arguments.at("inputs"));
    const std::string name = arguments.at("strain_name").get<std::string>();
    // The strains file name stays empty: the constraints arrive in the arguments, so the worker
    // does not read the genotype workbook.
    inputs.selected_strains = {name};
    // This pointer has to live until the end of the run, because the loader is built on the object
    // it owns.
    const auto parameters_loader = load_parameters_workbook(arguments.at("parameters_file").get<std::string>());
    ModelsLoader loader(*parameters_loader);
    // As the analysis's caller loads it: without the constraints workbook's gene knock-outs.
    loader.load_models_and_set_constraints({}, {}, true);
    MultiStrainAnalysis analysis(loader, inputs);
    StrainConstraints constraints;
    // Gene states are read as int, the two reaction maps below as double.
    constraints.strain_to_genotype.insert_or_assign(name, entries_from_json<GeneStates, int>(arguments.at("genotype")));
    constraints.strain_to_overexpression_constraints.insert_or_assign(
        name, entries_from_json<ReactionValues, double>(arguments.at("overexpression")));
    constraints.strain_to_reaction_constraints.insert_or_assign(
        name, entries_from_json<ReactionValues, double>(arguments.at("reaction_constraints")));
    // The strain is built from super_model before run_strain_analysis replaces the loader's
    // models.
    std::vector<ModelDFBA> strain = morvex::create_strains(analysis.super_model, {name});
    // This is the free function, not the member that counts refusals: an exception it throws is
    // not caught here and leaves the task.
    morvex::set_strains_constraints(strain, constraints);
    return analysis.run_strain_analysis(strain.front()).to_json();
}

}  // namespace morvex

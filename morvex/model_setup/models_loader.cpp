/*
 * Builds one flux model per used organism from its SBML file and then lays the organism's
 * constraints workbook over it: reaction bounds, switched-off genes and linear flux equations.
 * load_models_and_set_constraints drives the whole run: load the models, compare them with the
 * environment metabolites, apply the workbook, then record the largest uptakes, which have to be
 * computed from the final bounds. The steps share dfba_models_, filled in the order of the used
 * organisms and altered in place afterwards. If a step throws, the previous models and uptakes are
 * put back. Errors gain a line on their way up that names the workbook row or cell, or the model
 * file, they came from.
 */
#include "morvex/model_setup/models_loader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "morvex/analysis/utilities/build_constraint_from_equation.h"
#include "morvex/config/paths.h"
#include "morvex/custom_exceptions/custom_exceptions.h"
#include "morvex/log/logger.h"
#include "morvex/model_setup/constraints/constraints_checker_excel.h"
#include "morvex/model_setup/constraints/constraints_checker_json.h"
#include "morvex/parameter_setup/loader/parameters_loader_excel.h"
#include "morvex/parameter_setup/loader/sheet_row.h"
#include "platform/cbm/model_cache.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook.h"

namespace morvex {

using platform::Cell;
using platform::cbm::Model;

namespace {

// Used for prefix tests alone; model lookups get the name as it was written. The cast to unsigned
// char matters because std::toupper is undefined for negative values other than EOF, and non-ASCII
// bytes are negative where char is signed.
std::string upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// With a start position of 0, rfind can match at index 0 alone, so the rest of the text is not
// searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// "['a', 'b']"
std::string list_text(const std::vector<std::string>& items) {
    std::string out = "[";
    // The separator goes in front of each item but the first, so an empty list gives "[]". Quotes
    // inside an item are not escaped, as the result is for messages and logs.
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", '" : "'") + items[i] + "'";
    return out + "]";
}

// Rethrows the active error, of the same kind, with `line` appended on a
// line of its own.
[[noreturn]] void rethrow_with_line(const std::string& line) {
    // Must be called from inside a catch block: a bare throw with no active exception ends the
    // process. Handlers are tried from top to bottom, so a type derived from another one in this
    // list has to stand before it, or it would be rebuilt as its base. An error that matches no
    // handler leaves the function unchanged, without the added line.
    try {
        throw;
    } catch (const WrongEquationFormatError& e) {
        throw WrongEquationFormatError(e.what() + line);
    } catch (const UnauthorizedOperationError& e) {
        throw UnauthorizedOperationError(e.what() + line);
    } catch (const platform::ValueError& e) {
        throw platform::ValueError(e.what() + line);
    } catch (const platform::TypeError& e) {
        throw platform::TypeError(e.what() + line);
    } catch (const platform::KeyError& e) {
        throw platform::KeyError(e.what() + line);
    } catch (const platform::IndexError& e) {
        throw platform::IndexError(e.what() + line);
    } catch (const platform::FileNotFoundError& e) {
        throw platform::FileNotFoundError(e.what() + line);
    } catch (const platform::IOError& e) {
        throw platform::IOError(e.what() + line);
    }
}

// "\nIn the constraints workbook '{path}' of the organism '{name}', sheet
// '{sheet}', cell B3 (column 'Lower_bound')." or "..., row 3."
std::string row_place(const std::string& path, const std::string& organism, const CellPlace& place) {
    std::string out = "\nIn the constraints workbook '" + path + "' of the organism '" + organism + "', sheet '" +
                      place.sheet + "', ";
    // An empty column means that the error concerns the row as a whole, for example after a loader
    // has called clear_column.
    if (place.column.empty()) return out + "row " + std::to_string(place.row_number) + ".";
    // The printed row number counts from 1 while cell_reference takes it from 0, so row 3 is
    // passed as 2.
    return out + "cell " +
           platform::cell_reference(static_cast<std::size_t>(place.row_number - 1), place.column_position) +
           " (column '" + place.column + "').";
}

// One sheet of a constraints workbook, as a loader reads it.
struct ConstraintsSheet {
    // Emptiness is the signal the loaders test: they return at once and leave the model as it is,
    // so a sheet without a setting is optional.
    std::string name;  // the sheet's name from its setting; empty when the setting is not defined
    std::string file;  // the workbook's file name, without its folder
    platform::Table table;
};

// For an undefined or empty setting the result carries just the file name, and the workbook is not
// opened here.
ConstraintsSheet read_constraints_sheet(const char* sheet_name_env, const std::string& constraint_file_path) {
    ConstraintsSheet sheet;
    sheet.file = std::filesystem::path(constraint_file_path).filename().string();
    const auto name = paths::setting(sheet_name_env);
    if (!name || name->empty()) return sheet;
    sheet.name = *name;
    sheet.table = platform::read_sheet(constraint_file_path, sheet.name);
    logger().debug("Reading " + sheet.name + " sheet for file " + sheet.file + " ...");
    return sheet;
}

// Calls `apply` for every row of the sheet, naming the row's place in any
// error it raises.
template <class Apply>
void for_each_row(const ConstraintsSheet& sheet, const std::string& path, const std::string& organism, Apply&& apply) {
    // Declared outside the loop and the try block because the handler reads it after the row's
    // work has been abandoned. Each SheetRow gets a pointer to it and keeps it on the current
    // position.
    CellPlace place;
    place.sheet = sheet.name;
    for (std::size_t r = 0; r < sheet.table.row_count(); ++r) {
        const SheetRow row(sheet.table, r, &place);
        try {
            // Rows take effect one at a time. When row 5 fails, what the earlier rows changed in
            // the model stays, and it is load_models_and_set_constraints that discards the
            // half-altered models.
            apply(row);
        } catch (const platform::Error&) {
            rethrow_with_line(row_place(path, organism, place));
        }
    }
}

// A bound must be a number: an empty or text cell handed to the model would
// make every later solve meaningless.
double bound_cell(const SheetRow& row, const char* column, const std::string& reaction, const ConstraintsSheet& sheet) {
    const Cell& cell = row.cell(column);
    // Tested ahead of the plain return below, so that a number too large for the solver is
    // reported with its value and the limit instead of being passed on.
    if (cell.is_number() && platform::cbm::beyond_model_magnitude(cell.as_number()))
        throw platform::ValueError("The " + std::string(column) + " of reaction '" + reaction + "' in the sheet '" +
                                   sheet.name + "' of the constraints file '" + sheet.file + "' is " +
                                   platform::float_text(cell.as_number()) + ", beyond the " +
                                   platform::float_text(platform::cbm::MAX_MODEL_MAGNITUDE) +
                                   " the solver can hold");
    if (cell.is_number()) return cell.as_number();
    // The message tells an empty cell from one of the wrong kind, and for the latter shows both
    // the kind and the content.
    const std::string found = cell.is_empty() ? "an empty cell" : std::string(cell.kind_name()) + " '" + cell.str() + "'";
    throw platform::ValueError("The " + std::string(column) + " of reaction '" + reaction + "' in the sheet '" +
                               sheet.name + "' of the constraints file '" + sheet.file + "' is not a number: " + found);
}

// The models of the used organisms' files, each file read once, several
// at a time on threads of their own (a file read before in this process
// and unchanged since is not read again); an organism takes a copy of its
// file's model. Waits for the reads still running when it goes, also after
// a failure.
class ModelReads {
public:
    // One path per used organism, in their order.
    explicit ModelReads(const std::vector<std::string>& organism_paths) {
        // Paths are compared as text. For organisms with files A, B, A this gives paths_ = {A, B},
        // file_of_ = {0, 1, 0} and, further down, users_ = {2, 1}.
        for (const std::string& path : organism_paths) {
            const auto known = std::find(paths_.begin(), paths_.end(), path);
            // For a new path `known` is the end, so the difference equals the index that push_back
            // gives the path on the next line. The push has to come last because it invalidates
            // `known`.
            file_of_.push_back(static_cast<std::size_t>(known - paths_.begin()));
            if (known == paths_.end()) paths_.push_back(path);
        }
        users_.assign(paths_.size(), 0);
        for (std::size_t f : file_of_) ++users_[f];
        models_.resize(paths_.size());
        if (paths_.size() < 2) return;  // one file is read by its first user
        // Promises and futures are all in place before the first thread starts. The workers index
        // reads_ without a lock, so it must not be resized from then on.
        reads_.resize(paths_.size());
        for (std::size_t f = 0; f < paths_.size(); ++f) pending_.push_back(reads_[f].get_future());
        // Two files get two threads, ten files get four.
        const std::size_t threads = std::min<std::size_t>(paths_.size(), kConcurrentReads);
        for (std::size_t t = 0; t < threads; ++t) {
            // A thread the system refuses (a loaded machine) must not end the
            // process: the workers already started read every file, and
            // without any the files are read by their first users.
            try {
                workers_.emplace_back([this] {
                    // fetch_add hands each index to one worker, so no promise is set twice. With
                    // two files and two workers, 0 and 1 are read, and the values 2 and 3 end the
                    // loops.
                    for (std::size_t f; (f = next_.fetch_add(1)) < paths_.size();) {
                        try {
                            reads_[f].set_value(platform::cbm::read_kept_sbml_model(paths_[f]));
                        } catch (...) {
                            // An exception that left the thread's function would end the process.
                            // Stored in the promise, it comes out of get() in take, on the thread
                            // that asked for the model.
                            reads_[f].set_exception(std::current_exception());
                        }
                    }
                });
            } catch (const std::system_error&) {
                break;
            }
        }
        // Without a worker no promise would be fulfilled and get() would wait forever. An empty
        // pending_ makes take read the file itself.
        if (workers_.empty()) pending_.clear();
    }
    ~ModelReads() {
        // Destroying a std::thread that has not been joined ends the process. The workers also use
        // this object's members, which must therefore outlive them.
        for (std::thread& worker : workers_) worker.join();
    }
    // The workers hold `this`, so the object must stay where it was built.
    ModelReads(const ModelReads&) = delete;
    ModelReads& operator=(const ModelReads&) = delete;

    // The read's error for a file that could not be read.
    Model take(std::size_t organism) {
        // Call this once per organism, from one thread: users_ counts down with each call, and
        // neither it nor models_ is locked.
        const std::size_t f = file_of_[organism];
        // A future gives its value once, so the first user of a file moves the result into models_
        // and later users find it there. After a call that threw, the future is spent, and the
        // same file must not be asked for again; load_models stops at the first error.
        if (!models_[f]) models_[f] = pending_.empty() ? platform::cbm::read_kept_sbml_model(paths_[f]) : pending_[f].get();
        // Organisms that share a file each get their own bounds and knock-outs, so the shared
        // model stays const and is copied.
        Model copy = *models_[f];
        // Released after the copy, since this may be the last reference. For a file with two users
        // the count goes 2, 1, 0, and the second call lets the model go, which keeps fewer large
        // models in memory during the loading.
        if (--users_[f] == 0) models_[f].reset();
        return copy;
    }

private:
    // A genome-scale document takes some hundred megabytes while it is read.
    static constexpr std::size_t kConcurrentReads = 4;
    std::vector<std::string> paths_;
    // Indexed by organism, with an index into paths_ as its value. The vectors users_, models_,
    // reads_ and pending_ are indexed by file.
    std::vector<std::size_t> file_of_;
    // Organisms that have yet to take the file's model.
    std::vector<std::size_t> users_;
    std::vector<std::shared_ptr<const Model>> models_;
    std::vector<std::promise<std::shared_ptr<const Model>>> reads_;
    // Empty when no worker runs, either because there is just one file or because no thread could
    // be started.
    std::vector<std::future<std::shared_ptr<const Model>>> pending_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::thread> workers_;
};

// The comparison is exact, with no tolerance, so a bound of 999.9 counts as irregular and gets
// reported.
bool is_regular_bound(double value) {
    for (double regular : ModelsLoader::REGULAR_BOUNDS)
        if (value == regular) return true;
    return false;
}

}  // namespace

// Cuts off the fraction: 1 of 3 gives 33, 2 of 3 gives 66 and 3 of 3 gives 100. `n` must not be 0;
// both callers throw on an empty list before they get here.
int progress_percentage(std::size_t i, std::size_t n) {
    return static_cast<int>(static_cast<double>(i) / static_cast<double>(n) * 100.0);
}

// --- construction ---

ModelsLoader::ModelsLoader(ParametersLoader& parameters_loader)
    : parameters_loader_((check_loaded_parameters(parameters_loader), parameters_loader)),
      constraints_checker_(create_constraints_checker(parameters_loader)) {}

// The checker is cloned so that the two loaders do not share one, and the models are copied with
// the bounds they have at this moment.
ModelsLoader::ModelsLoader(const ModelsLoader& other)
    : parameters_loader_(other.parameters_loader_),
      constraints_checker_(other.constraints_checker_->clone()),
      dfba_models_(other.dfba_models_),
      initial_exchange_max_bounds_(other.initial_exchange_max_bounds_) {}

// Called in the constructor's initialiser through the comma operator, ahead of the use of the
// loader there, so construction fails when either table is empty.
void ModelsLoader::check_loaded_parameters(const ParametersLoader& parameters_loader) {
    if (parameters_loader.external_environment_parameters().empty() ||
        parameters_loader.organism_simulation_parameters().empty())
        throw UnauthorizedOperationError(
            "Missing simulation parameters. Please make sure the parameters file has organism and metabolite "
            "parameters.");
}

// The checker follows the loader's dynamic type: an Excel loader, or a type derived from it, gets
// the Excel checker, and whatever else comes in gets the JSON one.
std::unique_ptr<ConstraintsChecker> ModelsLoader::create_constraints_checker(const ParametersLoader& parameters_loader) {
    if (dynamic_cast<const ParametersLoaderExcel*>(&parameters_loader))
        return std::make_unique<ConstraintsCheckerExcel>();
    return std::make_unique<ConstraintsCheckerJson>();
}

// --- the whole set-up ---

void ModelsLoader::load_models_and_set_constraints(const ProgressCallback& update_callback,
                                                   const WarningCallback& warning_callback, bool knock_out) {
    // The models can be moved out because load_models starts by assigning an empty list. The
    // uptakes are copied instead, since set_initial_exchange_max_bounds adds to the existing map
    // and entries of other model names are meant to stay.
    std::vector<ModelDFBA> kept_models = std::move(dfba_models_);
    ExchangeMaxBounds kept_bounds = initial_exchange_max_bounds_;
    try {
        load_models(update_callback, warning_callback);
        check_environment_metabolites_in_models(warning_callback);
        set_models_constraints(update_callback, warning_callback, knock_out);
        set_initial_exchange_max_bounds();
    } catch (...) {
        dfba_models_ = std::move(kept_models);
        initial_exchange_max_bounds_ = std::move(kept_bounds);
        throw;
    }
}

// --- models ---

void ModelsLoader::load_models(const ProgressCallback& update_callback, const WarningCallback& warning_callback) {
    // Without this a second load would append its models to the earlier ones.
    dfba_models_ = {};
    if (update_callback) update_callback("Loading models", 0);
    // Checked for all organisms before the first read, so that one error lists every missing file
    // and no long read is wasted.
    const std::vector<std::string> missing = check_all_model_files();
    if (!missing.empty()) {
        std::string message = "The following sbml files are missing : \n";
        for (const auto& name : missing) message += "- " + name + "\n";
        throw platform::FileNotFoundError(message);
    }
    const std::string folder = paths::models_dir();
    const std::string& solver = solver_value(parameters_loader_.simulation_parameters().solver());
    // Points into the parameter loader's own list, which must not change while the models load.
    // The position in `used` is also the position in `paths` and the index given to
    // ModelReads::take.
    std::vector<const OrganismParameters*> used;
    for (const auto& organism : parameters_loader_.organism_simulation_parameters())
        if (organism.used()) used.push_back(&organism);
    if (used.empty())
        throw platform::ValueError("No organism is marked used in the organisms sheet of the parameters file '" +
                                   parameters_loader_.parameters_file_path +
                                   "'.\nPlease set 'Used' for the organisms to simulate.");
    std::vector<std::string> paths;
    for (const OrganismParameters* organism : used) paths.push_back(folder + "/" + organism->model_file_name());
    // Reading starts here in the background when there are at least two different files. If the
    // loop below throws, the destructor waits for the workers before the error travels on.
    ModelReads reads(paths);
    for (std::size_t i = 0; i < used.size(); ++i) {
        const OrganismParameters& organism = *used[i];
        if (update_callback)
            update_callback("Loading models ( " + std::to_string(i + 1) + " / " + std::to_string(used.size()) + " )",
                            progress_percentage(i + 1, used.size()));
        const std::string path = folder + "/" + organism.model_file_name();
        logger().debug("Reading sbml file : " + organism.model_file_name());
        try {
            // A failed background read surfaces in take, inside this try block, so the error names
            // the organism whose file it was.
            ModelDFBA model = create_dfba_model(reads.take(i), organism, warning_callback);
            model.set_solver(solver);
            _set_model_solver_timeout(model, 1);
            // Added once the solver and the time limit are set, so the list holds no half-prepared
            // model.
            dfba_models_.push_back(std::move(model));
        } catch (const platform::Error&) {
            rethrow_with_line("\nIn the model file '" + path + "' of the organism '" + organism.organism_name() + "'.");
        }
    }
}

std::vector<std::string> ModelsLoader::check_all_model_files() const {
    logger().debug("Checking existance of sbml files");
    std::vector<std::string> missing;
    for (const auto& organism : parameters_loader_.organism_simulation_parameters()) {
        if (!organism.used()) continue;
        std::error_code ec;
        // With the error_code overload a path that cannot be examined does not throw; exists
        // returns false and the file counts as missing. A file shared by two organisms is listed
        // twice.
        if (!std::filesystem::exists(std::filesystem::path(paths::models_dir()) / organism.model_file_name(), ec))
            missing.push_back(organism.model_file_name());
    }
    return missing;
}

// Takes the model by value and moves it on, so the copy made by ModelReads::take is not copied a
// second time.
ModelDFBA ModelsLoader::create_dfba_model(Model model, const OrganismParameters& organism_parameters,
                                          const WarningCallback& warning_callback) {
    return ModelDFBA(std::move(model), organism_parameters, warning_callback);
}

void ModelsLoader::_set_model_solver_timeout(Model& model, int timeout) { model.set_time_limit(timeout); }

// An unknown metabolite leads to a warning and does not stop the set-up. One model that has it is
// enough: with two models, a metabolite found in the second alone is not reported.
void ModelsLoader::check_environment_metabolites_in_models(const WarningCallback& warning_callback) {
    logger().debug("Checking environment metabolites in models");
    std::vector<std::string> not_found;
    for (const auto& [id, concentration] : parameters_loader_.get_external_metabolites_initial_concentrations()) {
        // The init-capture gives the lambda a name of its own for `id`, because before C++20 a
        // structured binding cannot be captured directly.
        const bool found = std::any_of(dfba_models_.begin(), dfba_models_.end(),
                                       [&id = id](const ModelDFBA& model) { return model.has_metabolite(id); });
        if (!found) not_found.push_back(id);
    }
    if (not_found.empty()) return;
    const std::string message = "The following metabolites were not found in any of the loaded models:\n" +
                                list_text(not_found) +
                                "\nPlease check the metabolites in the 'environment' sheet of the main parameters file.";
    logger().warning(message);
    if (warning_callback) warning_callback(message);
}

// --- constraints ---

void ModelsLoader::set_models_constraints(const ProgressCallback& update_callback,
                                          const WarningCallback& warning_callback, bool knock_out) {
    if (update_callback) update_callback("Setting models constraints", 0);
    if (dfba_models_.empty())
        throw UnauthorizedOperationError("No models found in ModelLoader. Please load models first.");
    // The checker sees all the models before the first of them is altered.
    constraints_checker_->check_all_constraints(dfba_models_);
    logger().debug("Setting model constraints");
    const std::size_t n = dfba_models_.size();
    // Gathered during the loop and reported after it, so these warnings appear once all models
    // have been set up without an error.
    platform::OrderedMap<std::string, BoundsMap> models_constraints;
    for (std::size_t i = 0; i < n; ++i) {
        ModelDFBA& model = dfba_models_[i];
        if (update_callback)
            update_callback("Setting models constraints ( " + std::to_string(i + 1) + " / " + std::to_string(n) + " )",
                            progress_percentage(i + 1, n));
        const std::string path = constraint_file_path(model);
        // The order counts, as the steps change the same model. Gene knock-outs follow both bounds
        // sheets, since a later bounds row could reopen a reaction they closed. The ATPM and
        // growth limits come last, so no sheet row overwrites them. A reaction that is in neither
        // sheet keeps the bounds from its model file unless a later step changes them.
        _load_exchange_constraints(model, path);
        BoundsMap irregular = _load_non_exchange_constraints(model, path);
        if (!irregular.empty()) models_constraints.insert_or_assign(model.name(), std::move(irregular));
        // A true `knock_out` skips the genes sheet; the knock-outs listed there are applied when
        // it is false.
        if (!knock_out) _load_genes_constraints(model, path);
        _load_equations_constraints(model, path);
        model.set_atpm_boundaries();
        model.set_biomass_max_growth_rate();
    }
    for (const auto& [name, reactions] : models_constraints) {
        std::string message = "Model '" + name + "' has reactions with constraints different than 0, -1000 or 1000 :\n";
        for (const auto& [reaction, bounds] : reactions)
            message += reaction + " : (" + platform::float_text(bounds.first) + ", " +
                       platform::float_text(bounds.second) + ")\n";
        logger().warning(message);
        if (warning_callback) warning_callback(message);
    }
    logger().debug("All constraints are correctly set.");
}

void ModelsLoader::_load_exchange_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path) {
    const ConstraintsSheet sheet = read_constraints_sheet("CONSTRAINTS_EXCHANGE_SHEET_NAME", constraint_file_path);
    if (sheet.name.empty()) return;
    for_each_row(sheet, constraint_file_path, dfba_model.name(), [&](const SheetRow& row) {
        const std::string reaction = row.cell("Name").str();
        const std::string id = upper(reaction);
        // Tested before the "EX_" prefix so that "R_EX_abc" is reported for its "R_" and not as a
        // non exchange reaction. The tests ignore case, but the lookup below gets the name as
        // written.
        if (starts_with(id, "R_"))
            throw platform::ValueError("The reaction '" + reaction + "' in the sheet '" + sheet.name +
                                       "' of the constraints file '" + sheet.file + "' should not start with 'R_'\n");
        if (!starts_with(id, "EX_"))
            throw platform::ValueError("WARNING : There is a non exchange reaction '" + reaction + "' in the sheet '" +
                                       sheet.name + "' of the constraints file '" + sheet.file +
                                       "'\nPlease fill the value in the sheet 'Reactions'");
        const int position = dfba_model.reaction_index(reaction);
        if (position < 0)
            throw platform::ValueError("The following exchange reaction was not found inside the model '" +
                                       dfba_model.name() + "' : '" + reaction + "'.\nPlease check the sheet '" +
                                       sheet.name + "' of the constraints file '" + sheet.file + "'");
        // Both bounds are read before either is set, so a bad upper bound leaves the reaction
        // untouched.
        const double lower = bound_cell(row, "Lower_bound", reaction, sheet);
        const double upper_bound = bound_cell(row, "Upper_bound", reaction, sheet);
        // From here on an error, for instance from set_bounds, belongs to the pair of bounds and
        // is placed on the row instead of on the last cell read.
        row.clear_column();
        dfba_model.set_bounds(static_cast<std::size_t>(position), lower, upper_bound);
    });
}

// Works like the exchange loader with the prefix rule turned round, and returns the reactions
// whose bounds the caller should warn about, under their names as written in the sheet.
BoundsMap ModelsLoader::_load_non_exchange_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path) {
    BoundsMap reactions_to_constraints;
    const ConstraintsSheet sheet = read_constraints_sheet("CONSTRAINTS_REACTIONS_SHEET_NAME", constraint_file_path);
    if (sheet.name.empty()) return reactions_to_constraints;
    for_each_row(sheet, constraint_file_path, dfba_model.name(), [&](const SheetRow& row) {
        const std::string reaction = row.cell("Name").str();
        const std::string id = upper(reaction);
        if (starts_with(id, "R_"))
            throw platform::ValueError("The reaction '" + reaction + "' in the sheet '" + sheet.name +
                                       "' of the constraints file '" + sheet.file + "' should not start with 'R_'\n");
        if (starts_with(id, "EX_"))
            throw platform::ValueError("WARNING : There is an exchange reaction '" + reaction + "' in the sheet '" +
                                       sheet.name + "' of the constraints file '" + sheet.file +
                                       "'\nPlease fill the value in the sheet 'R_EX'");
        const int position = dfba_model.reaction_index(reaction);
        if (position < 0)
            throw platform::ValueError("The following reaction was not found inside the model '" + dfba_model.name() +
                                       "' : '" + reaction + "'.\nPlease check the sheet '" + sheet.name +
                                       "' of the constraints file '" + sheet.file + "'");
        const double lower = bound_cell(row, "Lower_bound", reaction, sheet);
        const double upper_bound = bound_cell(row, "Upper_bound", reaction, sheet);
        row.clear_column();
        dfba_model.set_bounds(static_cast<std::size_t>(position), lower, upper_bound);
        // One unusual bound is enough, and the pair is kept whole: (-1000, 5) is reported because
        // of the 5, (0, 1000) is not.
        if (!is_regular_bound(lower) || !is_regular_bound(upper_bound))
            reactions_to_constraints.insert_or_assign(reaction, std::make_pair(lower, upper_bound));
    });
    return reactions_to_constraints;
}

void ModelsLoader::_load_genes_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path) {
    const ConstraintsSheet sheet = read_constraints_sheet("CONSTRAINTS_GENES_SHEET_NAME", constraint_file_path);
    if (sheet.name.empty()) return;
    // Genes are collected first and knocked out in one call after the loop, so a bad row throws
    // before any gene of this model is switched off.
    std::vector<std::string> ko_genes_list;
    for_each_row(sheet, constraint_file_path, dfba_model.name(), [&](const SheetRow& row) {
        const Cell& name = row.cell("Name");
        // The identifier as the cell holds it: a number cell names no gene.
        const std::string gene = name.str();
        if (!name.is_text() || !dfba_model.has_gene(gene))
            throw platform::ValueError("The following gene was not found inside the model '" + dfba_model.name() +
                                       "' : '" + gene + "'.\nPlease check the sheet '" + sheet.name +
                                       "' of the constraints file '" + sheet.file + "'");
        const Cell& value = row.cell("Value");
        // Stands for "no usable value": an empty or text cell leaves it at -1 and fails the test
        // for 0 or 1 below. A boolean cell is accepted, with true as 1 and false as 0.
        double number = -1.0;
        if (value.is_number()) number = value.as_number();
        if (value.is_bool()) number = value.as_bool() ? 1.0 : 0.0;
        if (number != 0.0 && number != 1.0)
            throw platform::ValueError("Gene '" + gene + "' has a value different than 0 or 1 in the sheet '" +
                                       sheet.name + "' of the constraints file '" + sheet.file + "'");
        // A value of 1 is checked but changes nothing; it does not restore a gene.
        if (number == 0.0) ko_genes_list.push_back(gene);
    });
    if (ko_genes_list.empty()) return;
    logger().debug("Knocking out " + list_text(ko_genes_list) + " genes in model " + dfba_model.name());
    std::vector<std::string> closed;
    // The returned positions are those of reactions, not genes, and serve here to log which
    // reactions were closed.
    for (int position : dfba_model.knock_out_genes(ko_genes_list))
        closed.push_back(dfba_model.reaction(static_cast<std::size_t>(position)).id);
    logger().debug("Knocked out " + list_text(closed) + " reactions in model " + dfba_model.name());
}

void ModelsLoader::_load_equations_constraints(ModelDFBA& dfba_model, const std::string& constraint_file_path) {
    const ConstraintsSheet sheet = read_constraints_sheet("CONSTRAINTS_EQUATIONS_SHEET_NAME", constraint_file_path);
    if (sheet.name.empty()) return;
    for_each_row(sheet, constraint_file_path, dfba_model.name(), [&](const SheetRow& row) {
        const Cell& cell = row.cell("Equation string");
        // A number or an empty cell is refused here, before as_text is asked for an equation.
        if (!cell.is_text())
            throw platform::ValueError("The equation of the sheet '" + sheet.name + "' of the constraints file '" +
                                       sheet.file + "' is not a text: " +
                                       (cell.is_empty() ? std::string("an empty cell")
                                                        : std::string(cell.kind_name()) + " '" + cell.str() + "'"));
        platform::cbm::LinearConstraint constraint = build_flux_constraint_from_equation(cell.as_text(), dfba_model);
        // Logged before the constraint is added, because the move below leaves it without
        // dependable content.
        logger().debug("Adding equation constraint to model " + dfba_model.name() + " : " +
                       constraint.expression.text() + " with bounds " + platform::float_text(constraint.lower) + "/" +
                       platform::float_text(constraint.upper));
        dfba_model.add_flux_constraint(std::move(constraint));
    });
}

// --- initial medium and maximum uptakes ---

std::vector<std::string> ModelsLoader::get_initial_medium() const {
    // The set removes duplicates and sorts, so a reaction that several models share appears once
    // and the result does not depend on the order of the models.
    std::set<std::string> medium;
    const auto concentrations = parameters_loader_.get_external_metabolites_initial_concentrations();
    for (const ModelDFBA& model : dfba_models_) {
        for (const auto& [id, concentration] : concentrations) {
            // Written as a negation so that a NaN concentration is skipped together with zero and
            // negative ones.
            if (!(concentration > 0.0)) continue;
            const int metabolite = model.metabolite_index(id);
            if (metabolite < 0) continue;
            for (int position : model.metabolite(static_cast<std::size_t>(metabolite)).reactions) {
                const std::string& reaction = model.reaction(static_cast<std::size_t>(position)).id;
                const std::string key = upper(reaction);
                // The prefix is tested without regard to case, but the identifier is stored as the
                // model spells it.
                if (starts_with(key, "EX_") || starts_with(key, "SK_") || starts_with(key, "SINK_"))
                    medium.insert(reaction);
            }
        }
    }
    return {medium.begin(), medium.end()};
}

// Has to run after the constraints are set, because the uptakes are derived from the reactions'
// current bounds. An entry with the same model name is replaced, and entries of other names stay.
void ModelsLoader::set_initial_exchange_max_bounds() {
    for (const ModelDFBA& model : dfba_models_) {
        UptakeMap uptakes;
        for (int position : model.uptake()) {
            const auto& reaction = model.reaction(static_cast<std::size_t>(position));
            const double uptake = platform::cbm::uptake_range(reaction).most;
            // Looks redundant but turns -0.0 into 0.0: the two compare equal, yet the negative
            // zero, which negating a zero bound produces, could show up as "-0" in text.
            uptakes.insert_or_assign(reaction.id, uptake == 0.0 ? 0.0 : uptake);
        }
        initial_exchange_max_bounds_.insert_or_assign(model.name(), std::move(uptakes));
    }
}

}  // namespace morvex

#include "src/modules/molecular_mechanisms/metabolic_model.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "morvex/analysis/utilities/build_constraint_from_equation.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/numeric/interpolation.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace cbm = platform::cbm;
using platform::Value;

namespace {

constexpr double OPEN_BOUND = 1000.0;
constexpr double SOLVER_TIME_LIMIT = 10.0;  // seconds
// g of carbon per mmol of sucrose, as the double product 12 * 12 * 0.001.
constexpr double SUCROSE_CARBON = 12 * 12 * 0.001;

// The hormone entries of the bounds file, the flags that gate them and the
// state fields their fluxes go to.
struct BoundEntry {
    const char* config_key;
    ProductionFlag flag;
    double MetabolicState::*field;
};
constexpr std::array<BoundEntry, 5> BOUND_ENTRIES = {{
    {"ABA_exchange", ProductionFlag::ABA_production, &MetabolicState::ABA_flux},
    {"ROS_production", ProductionFlag::ros_production, &MetabolicState::ROS_flux},
    {"SA_exchange", ProductionFlag::SA_production, &MetabolicState::SA_flux},
    {"JA_exchange", ProductionFlag::JA_production, &MetabolicState::JA_flux},
    {"ET_exchange", ProductionFlag::ET_production, &MetabolicState::ET_flux},
}};

const Value& required_key(const Value& map, const char* key, const std::string& file) {
    const Value* value = map.is_map() ? map.find(key) : nullptr;
    if (value == nullptr)
        throw platform::KeyError(platform::quoted_text(key) + ": missing from the flux bounds file " +
                                 platform::quoted_text(file));
    return *value;
}

// A map-valued key; null reads as no entries.
const Value::Map* map_of(const Value& value, const char* key, const std::string& file) {
    if (value.is_none()) return nullptr;
    if (!value.is_map())
        throw platform::TypeError(platform::quoted_text(key) + " in the flux bounds file " +
                                  platform::quoted_text(file) + " must be a mapping, got " + value.repr());
    return &value.as_map();
}

std::vector<std::string> text_list(const Value& value, const char* key) {
    std::vector<std::string> out;
    if (value.is_none()) return out;
    if (!value.is_list()) throw platform::TypeError(std::string("The flux bounds key '") + key + "' must be a list");
    for (const Value& item : value.as_list()) out.push_back(item.is_text() ? item.as_text() : item.str());
    return out;
}

// The first two numbers of a bound list. An infinite bound leaves that side
// open; NaN is no bound at all.
std::pair<double, double> bound_pair(const Value& value, const std::string& what) {
    if (!value.is_list() || value.as_list().size() < 2 || !value.as_list()[0].is_number() ||
        !value.as_list()[1].is_number())
        throw platform::ValueError("The bounds of " + what + " must be a list of two numbers, got " + value.repr());
    const double lower = value.as_list()[0].as_real();
    const double upper = value.as_list()[1].as_real();
    if (std::isnan(lower) || std::isnan(upper))
        throw platform::ValueError("The bounds of " + what + " must be numbers, got " + value.repr());
    if (cbm::beyond_model_magnitude(lower) || cbm::beyond_model_magnitude(upper))
        throw platform::ValueError("The bounds of " + what + " must be within " +
                                   platform::float_text(cbm::MAX_MODEL_MAGNITUDE) +
                                   " in magnitude (or infinite), got " + value.repr());
    if (lower > upper)
        throw platform::ValueError("The bounds of " + what + " must not have the lower above the upper, got " +
                                   value.repr());
    return {lower, upper};
}

// The reaction id of a regulatory entry, or empty when the entry or its id is absent.
std::string entry_reaction_id(const Value::Map* regulatory, const char* entry_name) {
    if (regulatory == nullptr) return "";
    const Value* entry = regulatory->find(entry_name);
    if (entry == nullptr || !entry->is_map()) return "";
    const Value* id = entry->find("reaction_id");
    if (id == nullptr || id->is_none()) return "";
    return id->is_text() ? id->as_text() : id->str();
}

std::pair<double, double> entry_pair(const Value& entry, const char* key, std::pair<double, double> fallback,
                                     const std::string& entry_name) {
    const Value* value = entry.find(key);
    if (value == nullptr || value->is_none()) return fallback;
    return bound_pair(*value, entry_name + " " + key);
}

// The CO2 bound under closed stomata is interpolated between the ABA
// thresholds and their bounds, as given or by default: one bound per
// threshold, at least one, thresholds that never decrease.
void check_co2_thresholds(const Value& entry, const std::string& in_file) {
    const Value* thresholds = entry.find("ABA_thresholds");
    const Value* bounds = entry.find("CO2_bounds");
    const std::size_t n_thresholds = thresholds != nullptr && thresholds->is_list() ? thresholds->as_list().size() : 2;
    const std::size_t n_bounds = bounds != nullptr && bounds->is_list() ? bounds->as_list().size() : 2;
    if (n_thresholds != n_bounds || n_thresholds == 0)
        throw platform::ValueError("'regulatory_bounds.CO2_exchange.ABA_thresholds' and "
                                   "'regulatory_bounds.CO2_exchange.CO2_bounds'" +
                                   in_file + " must hold one bound per threshold and at least one, got " +
                                   std::to_string(n_thresholds) + " thresholds and " + std::to_string(n_bounds) +
                                   " bounds");
    // The interpolated bound is the lower one under an upper of 0; an
    // infinite one would interpolate to no number.
    if (bounds != nullptr && bounds->is_list())
        for (const Value& x : bounds->as_list())
            if (!std::isfinite(x.as_real()) || x.as_real() > 0.0 || cbm::beyond_model_magnitude(x.as_real()))
                throw platform::ValueError("'regulatory_bounds.CO2_exchange.CO2_bounds'" + in_file +
                                           " must be finite, at most 0 and within " +
                                           platform::float_text(cbm::MAX_MODEL_MAGNITUDE) + " in magnitude, got " +
                                           bounds->repr());
    if (thresholds == nullptr || !thresholds->is_list()) return;
    const Value::List& list = thresholds->as_list();
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].as_real() < list[i - 1].as_real())
            throw platform::ValueError("'regulatory_bounds.CO2_exchange.ABA_thresholds'" + in_file +
                                       " must not decrease, got " + thresholds->repr());
}

// The numbers of the file that are read only during the run, checked when
// it is loaded so that a bad one is named with the file before the run
// starts rather than met at some step.
void check_run_time_numbers(const Value& constraints, const std::string& file) {
    if (!constraints.is_map()) return;
    const std::string in_file = " in the flux bounds file " + platform::quoted_text(file);
    if (const Value* minimal = constraints.find("biosynthesis_minimal_growth");
        minimal != nullptr && !minimal->is_none() && !(minimal->is_number() && std::isfinite(minimal->as_real())))
        throw platform::ValueError("'biosynthesis_minimal_growth'" + in_file + " must be a finite number, got " +
                                   minimal->repr());
    const Value* regulatory = constraints.find("regulatory_bounds");
    if (regulatory == nullptr || !regulatory->is_map()) return;
    for (const auto& [entry_name, entry] : regulatory->as_map()) {
        if (!entry.is_map()) continue;
        for (const char* key : {"ABA_thresholds", "CO2_bounds"}) {
            const Value* list = entry.find(key);
            if (list == nullptr || !list->is_list()) continue;
            for (const Value& x : list->as_list())
                if (!x.is_number() || std::isnan(x.as_real()))
                    throw platform::ValueError("'regulatory_bounds." + entry_name + "." + key + "'" + in_file +
                                               " must be a list of numbers, got " + list->repr());
        }
        if (entry_name == "CO2_exchange") check_co2_thresholds(entry, in_file);
        for (const char* key : {"default_bounds", "production_bounds", "no_production_bounds"})
            if (const Value* pair = entry.find(key); pair != nullptr && !pair->is_none())
                bound_pair(*pair, "regulatory_bounds." + entry_name + "." + key + in_file);
        if (const Value* photon = entry.find("photon_production_bounds");
            photon != nullptr && photon->is_list() && !photon->as_list().empty())
            bound_pair(*photon, "regulatory_bounds." + entry_name + ".photon_production_bounds" + in_file);
    }
}

}  // namespace

MetabolicModel::MetabolicModel(const std::string& model_dir, const std::string& model_file,
                               const std::string& bounds_config, bool enable_logging, const std::string& log_dir,
                               const RegulatorySignals* regulatory_model)
    : model_dir_(model_dir), model_file_(model_file), bounds_config_(bounds_config), enable_logging_(enable_logging) {
    if (enable_logging_) {
        photosynthesis_logger_ = std::make_unique<FBALogger>(create_fba_logger(log_dir, "photosynthesis"));
        biosynthesis_logger_ = std::make_unique<FBALogger>(create_fba_logger(log_dir, "biosynthesis"));
    }
    regulatory_model_ = regulatory_model;
    _load_models();
    _load_constraints_config();
    _apply_photosynthesis_context(photosynthesis_model_);
    _apply_biosynthesis_context(leaf_biomass_model_);
}

void MetabolicModel::_load_models() {
    const std::string path = (std::filesystem::path(model_dir_) / model_file_).string();
    if (!std::filesystem::exists(path)) throw platform::FileNotFoundError("Could not find FBA model at " + path);
    photosynthesis_model_ = cbm::read_sbml_model(path);
    photosynthesis_model_.set_feasibility_tolerance(1e-09);
    // The second copy is a copy of the first as read: independent, and the
    // file is parsed once.
    leaf_biomass_model_ = photosynthesis_model_;
}

void MetabolicModel::_load_constraints_config() {
    constraints = platform::load_yaml_file(bounds_config_);
    check_run_time_numbers(constraints, bounds_config_);
}

MetabolicModel::ReactionList MetabolicModel::resolve_list(const char* key, const cbm::Model& model) const {
    ReactionList list;
    const Value* value = constraints.is_map() ? constraints.find(key) : nullptr;
    if (value == nullptr) return list;
    list.present = true;
    list.ids = text_list(*value, key);
    for (const std::string& id : list.ids) list.positions.push_back(model.reaction_index(id));
    return list;
}

const MetabolicModel::ReactionList& MetabolicModel::required(const ReactionList& list, const char* key) const {
    if (!list.present)
        throw platform::KeyError(platform::quoted_text(key) + ": missing from the flux bounds file " +
                                 platform::quoted_text(bounds_config_));
    return list;
}

void MetabolicModel::set_list_bounds(cbm::Model& model, const ReactionList& list, double lower,
                                     double upper) const {
    for (std::size_t i = 0; i < list.ids.size(); ++i) {
        const int j = list.positions[i] >= 0 ? list.positions[i] : model.reaction_position(list.ids[i]);
        model.set_bounds(static_cast<std::size_t>(j), lower, upper);
    }
}

void MetabolicModel::set_list_upper(cbm::Model& model, const ReactionList& list, double upper) const {
    for (std::size_t i = 0; i < list.ids.size(); ++i) {
        const int j = list.positions[i] >= 0 ? list.positions[i] : model.reaction_position(list.ids[i]);
        // A cap below the reaction's lower bound closes it at that bound
        // rather than giving it crossing bounds.
        const double lower = model.reaction(static_cast<std::size_t>(j)).lower_bound;
        model.set_upper_bound(static_cast<std::size_t>(j), std::max(upper, lower));
    }
}

double MetabolicModel::sum_fluxes(const cbm::Solution& solution, const ReactionList& list) const {
    double total = 0.0;
    for (std::size_t i = 0; i < list.ids.size(); ++i)
        total += list.positions[i] >= 0 ? solution.flux(static_cast<std::size_t>(list.positions[i]))
                                        : solution.flux(list.ids[i]);
    return total;
}

MetabolicModel::RegulatoryReaction MetabolicModel::resolve_regulatory(const char* entry_name,
                                                                     const cbm::Model& model) const {
    RegulatoryReaction reaction;
    reaction.id = entry_reaction_id(regulatory_bounds(), entry_name);
    if (!reaction.id.empty()) reaction.position = model.reaction_index(reaction.id);
    return reaction;
}

const Value::Map* MetabolicModel::regulatory_bounds() const {
    const Value* value = constraints.is_map() ? constraints.find("regulatory_bounds") : nullptr;
    if (value == nullptr || !value->is_map() || value->as_map().empty()) return nullptr;
    return &value->as_map();
}

const Value* MetabolicModel::regulatory_entry(const char* entry_name) const {
    // Looked up at every call: `constraints` is public and its entries may
    // have been rewritten, replaced or removed since construction.
    const Value::Map* regulatory = regulatory_bounds();
    if (regulatory == nullptr) return nullptr;
    const Value* entry = regulatory->find(entry_name);
    return entry != nullptr && entry->is_map() ? entry : nullptr;
}

void MetabolicModel::close_boundaries_and_apply_file_bounds(cbm::Model& model) {
    for (int j : model.exchanges()) model.set_bounds(static_cast<std::size_t>(j), 0.0, 0.0);
    for (std::size_t j = 0; j < model.reaction_count(); ++j) {
        if (model.reaction(j).id.rfind("EX_", 0) == 0) model.set_bounds(j, 0.0, 0.0);
    }
    for (std::size_t j = 0; j < model.reaction_count(); ++j) {
        if (model.reaction(j).id.rfind("SINK_", 0) == 0) model.set_bounds(j, 0.0, 0.0);
    }
    const Value::Map* bounds =
        map_of(required_key(constraints, "reactions_bounds", bounds_config_), "reactions_bounds", bounds_config_);
    if (bounds == nullptr) return;
    for (const auto& [reaction_id, pair] : *bounds) {
        const int j = model.reaction_index(reaction_id);
        if (j < 0) {
            std::cout << "Warning: Reaction " << reaction_id << " not found in model\n";
            continue;
        }
        const auto [lower, upper] = bound_pair(
            pair, "reaction " + reaction_id + " in the flux bounds file " + platform::quoted_text(bounds_config_));
        model.set_bounds(static_cast<std::size_t>(j), lower, upper);
    }
}

// ---------------------------------------------------------------- photosynthesis

void MetabolicModel::_apply_photosynthesis_context(cbm::Model& model) {
    if (!constraints.is_map())
        throw platform::ValueError("The flux bounds file " + bounds_config_ + " does not hold a mapping");
    const Value& objective = required_key(constraints, "photosynthesis_context", bounds_config_);
    model.set_objective(objective.is_text() ? objective.as_text() : objective.str());
    close_boundaries_and_apply_file_bounds(model);
    _apply_photosynthesis_constraints(model);

    photon_uptake_ = resolve_list("photon_uptake", model);
    electron_limiting_ = resolve_list("electron_limiting_factor", model);
    rubisco_limiting_ = resolve_list("rubisco_limiting_factor", model);
    sucrose_exchange_ = resolve_list("sucrose_exchange_reactions", model);
    starch_exchange_ = resolve_list("starch_exchange_reactions", model);
    photosynthesis_log_reactions_.clear();
    for (const char* key : {"sucrose_exchange_reactions", "starch_exchange_reactions", "co2_exchange_reactions",
                            "h2o_exchange_reactions", "electron_limiting_factor", "ROS_reaction_production"}) {
        const Value* value = constraints.find(key);
        if (value == nullptr) continue;
        for (std::string& id : text_list(*value, key)) photosynthesis_log_reactions_.push_back(std::move(id));
    }
    photosynthesis_log_columns_ = FBALogger::flux_columns(photosynthesis_log_reactions_, model);
    co2_exchange_ = resolve_regulatory("CO2_exchange", model);
    photosynthesis_row_.clear();
    for (const char* key : {"net_photosynthesis_rate", "limiting_factor", "is_light", "sucrose_flux", "starch_flux",
                            "time optimization"})
        photosynthesis_row_.insert_or_assign(key, Value());
}

void MetabolicModel::_apply_photosynthesis_constraints(cbm::Model& model) {
    const Value::Map* equations =
        map_of(required_key(constraints, "equation_bounds", bounds_config_), "equation_bounds", bounds_config_);
    std::vector<cbm::LinearConstraint> built;
    if (equations != nullptr) {
        for (const auto& [label, equation] : *equations) {
            (void)label;
            built.push_back(morvex::build_flux_constraint_from_equation(
                equation.is_text() ? equation.as_text() : equation.str(), model));
        }
    }
    if (!built.empty()) model.add_constraints(std::move(built));
}

void MetabolicModel::_update_light_conditions(cbm::Model& model, bool is_light,
                                              std::optional<double> photosynthesis_rate,
                                              const std::optional<std::string>& limiting_factor) {
    if (is_light) {
        set_list_bounds(model, required(photon_uptake_, "photon_uptake"), -OPEN_BOUND, 0.0);
        // A rate of 0 is a rate: it caps the limiting reactions at 0. Kept
        // caps would let a leaf without assimilation (no light) export what
        // the last lit step did, or without any cap yet, far more.
        if (photosynthesis_rate && limiting_factor && !limiting_factor->empty()) {
            const ReactionList& electron = required(electron_limiting_, "electron_limiting_factor");
            const ReactionList& rubisco = required(rubisco_limiting_, "rubisco_limiting_factor");
            if (*limiting_factor == "aj") {
                set_list_upper(model, electron, *photosynthesis_rate);
                set_list_upper(model, rubisco, OPEN_BOUND);
            } else {
                set_list_upper(model, rubisco, *photosynthesis_rate);
                set_list_upper(model, electron, OPEN_BOUND);
            }
        }
    } else {
        set_list_bounds(model, required(photon_uptake_, "photon_uptake"), 0.0, 0.0);
    }
    state.is_light = is_light;
}

void MetabolicModel::_apply_photosynthesis_regulatory_bounds(cbm::Model& model) {
    if (regulatory_model_ == nullptr) return;
    const std::string& reaction_id = co2_exchange_.id;
    const Value* found = regulatory_entry("CO2_exchange");
    if (reaction_id.empty() || found == nullptr) return;
    const Value& entry = *found;
    const int j = co2_exchange_.position;
    if (j < 0) {
        std::cout << "Warning: CO2 exchange reaction " << reaction_id << " not found in model\n";
        return;
    }
    if (regulatory_model_->stomatal_closure()) {
        std::vector<double> thresholds{1e-06, 4e-06};
        std::vector<double> lower_bounds{-25.0, -5.0};
        if (const Value* v = entry.find("ABA_thresholds"); v != nullptr && v->is_list()) {
            thresholds.clear();
            for (const Value& x : v->as_list()) thresholds.push_back(x.as_real());
        }
        if (const Value* v = entry.find("CO2_bounds"); v != nullptr && v->is_list()) {
            lower_bounds.clear();
            for (const Value& x : v->as_list()) lower_bounds.push_back(x.as_real());
        }
        const double lower = platform::interp(state.ABA_concentration, thresholds, lower_bounds);
        model.set_bounds(static_cast<std::size_t>(j), lower, 0.0);
    } else {
        const auto [lower, upper] = entry_pair(entry, "default_bounds", {-OPEN_BOUND, 0.0}, "CO2_exchange");
        model.set_bounds(static_cast<std::size_t>(j), lower, upper);
    }
}

void MetabolicModel::_update_current_state_photosynthesis(const cbm::Solution& solution,
                                                          double net_photosynthesis_rate) {
    const ReactionList& sucrose_list = required(sucrose_exchange_, "sucrose_exchange_reactions");
    const ReactionList& starch_list = required(starch_exchange_, "starch_exchange_reactions");
    // A failed solve carries no fluxes worth passing on: no export this step.
    const bool optimal = solution.is_optimal();
    const double sucrose = optimal ? sum_fluxes(solution, sucrose_list) : 0.0;
    const double starch = optimal ? sum_fluxes(solution, starch_list) : 0.0;
    state.photosynthesis_rate = net_photosynthesis_rate;
    state.sucrose_flux = sucrose;
    state.starch_flux = starch;
    if (!solution.is_optimal()) return;
    if (co2_exchange_.position >= 0) state.CO2_flux = solution.flux(static_cast<std::size_t>(co2_exchange_.position));
}

std::pair<double, double> MetabolicModel::calculate_photosynthesis_fluxes(double net_photosynthesis_rate,
                                                                          const std::string& limiting_factor,
                                                                          bool is_light) {
    ++photosynthesis_calls_;
    _update_light_conditions(photosynthesis_model_, is_light, net_photosynthesis_rate, limiting_factor);
    _apply_photosynthesis_regulatory_bounds(photosynthesis_model_);
    const auto started = std::chrono::steady_clock::now();
    cbm::Solution solution = _run_fba_optimization(photosynthesis_model_);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!solution.is_optimal()) note_failure("photosynthesis", solution.status(), photosynthesis_calls_);
    _update_current_state_photosynthesis(solution, net_photosynthesis_rate);

    if (enable_logging_ && photosynthesis_logger_) {
        // The row's keys were laid out at construction; only the values change.
        Value::Map& row = photosynthesis_row_;
        row.item_at(0).second = Value(net_photosynthesis_rate);
        row.item_at(1).second = Value(limiting_factor);
        row.item_at(2).second = Value(is_light);
        row.item_at(3).second = Value(state.sucrose_flux);
        row.item_at(4).second = Value(state.starch_flux);
        row.item_at(5).second = Value(seconds);
        if (photosynthesis_log_columns_.names.empty())
            photosynthesis_logger_->log_solution(solution, photosynthesis_model_, {}, row);
        else
            photosynthesis_logger_->log_solution(solution, photosynthesis_log_columns_, row);
    }
    return {state.sucrose_flux, state.starch_flux};
}

// ---------------------------------------------------------------- biosynthesis

void MetabolicModel::_apply_biosynthesis_context(cbm::Model& model) {
    const Value& context = required_key(constraints, "biosynthesis_context", bounds_config_);
    std::vector<std::pair<std::string, double>> terms;
    for (const std::string& id : text_list(context, "biosynthesis_context")) terms.emplace_back(id, 1.0);
    model.set_objective(terms);
    close_boundaries_and_apply_file_bounds(model);
    const std::vector<std::string> photon =
        text_list(required_key(constraints, "photon_uptake", bounds_config_), "photon_uptake");
    const std::vector<std::string> starch =
        text_list(required_key(constraints, "starch_exchange_reactions", bounds_config_), "starch_exchange_reactions");
    for (const std::string& id : photon) model.set_bounds(id, 0.0, 0.0);
    for (const std::string& id : starch) model.set_bounds(id, 0.0, 0.0);

    bio_photon_uptake_ = resolve_list("photon_uptake", model);
    bio_sucrose_exchange_ = resolve_list("sucrose_exchange_reactions", model);
    bio_context_ = resolve_list("biosynthesis_context", model);
    biosynthesis_log_reactions_.clear();
    for (const char* key : {"sucrose_exchange_reactions", "starch_exchange_reactions", "biosynthesis_context"}) {
        const Value* value = constraints.find(key);
        if (value == nullptr) continue;
        for (std::string& id : text_list(*value, key)) biosynthesis_log_reactions_.push_back(std::move(id));
    }
    // Then the reaction of every regulatory entry; a bounds file without
    // regulatory entries logs without them.
    const Value* regulatory = constraints.find("regulatory_bounds");
    if (regulatory != nullptr && regulatory->is_map()) {
        for (const auto& item : regulatory->as_map()) {
            std::string id = entry_reaction_id(&regulatory->as_map(), item.first.c_str());
            if (!id.empty()) biosynthesis_log_reactions_.push_back(std::move(id));
        }
    }
    biosynthesis_log_columns_ = FBALogger::flux_columns(biosynthesis_log_reactions_, model);
    for (std::size_t i = 0; i < BOUND_ENTRIES.size(); ++i)
        bio_regulatory_[i] = resolve_regulatory(BOUND_ENTRIES[i].config_key, model);
    biosynthesis_row_.clear();
    for (const char* key : {"sucrose constraint", "available carbon", "available biomass", "solution status"})
        biosynthesis_row_.insert_or_assign(key, Value());
}

void MetabolicModel::_apply_biosynthesis_regulatory_bounds(cbm::Model& model) {
    if (regulatory_model_ == nullptr) return;
    for (std::size_t e = 0; e < BOUND_ENTRIES.size(); ++e) {
        const BoundEntry& row = BOUND_ENTRIES[e];
        const std::string& reaction_id = bio_regulatory_[e].id;
        const Value* found = regulatory_entry(row.config_key);
        if (reaction_id.empty() || found == nullptr) continue;
        const Value& entry = *found;
        std::pair<double, double> bounds;
        if (regulatory_model_->production(row.flag)) {
            bounds = entry_pair(entry, "production_bounds", {0.0, 0.0}, row.config_key);
            const Value* photon = entry.find("photon_production_bounds");
            if (photon != nullptr && photon->is_list() && !photon->as_list().empty()) {
                const auto [lower, upper] =
                    bound_pair(*photon, std::string(row.config_key) + " photon_production_bounds");
                bool missing = false;
                for (std::size_t i = 0; i < bio_photon_uptake_.ids.size(); ++i) {
                    const int j = bio_photon_uptake_.positions[i];
                    if (j < 0) {
                        std::cout << "Warning: " << row.config_key << " reaction " << reaction_id
                                  << " not found in model\n";
                        missing = true;
                        break;
                    }
                    model.set_bounds(static_cast<std::size_t>(j), lower, upper);
                }
                if (missing) continue;
            }
        } else {
            bounds = entry_pair(entry, "no_production_bounds", {0.0, 0.0}, row.config_key);
        }
        const int j = bio_regulatory_[e].position;
        if (j < 0) {
            std::cout << "Warning: " << row.config_key << " reaction " << reaction_id << " not found in model\n";
            continue;
        }
        model.set_bounds(static_cast<std::size_t>(j), bounds.first, bounds.second);
    }
}

void MetabolicModel::_update_current_state_biosynthesis(const cbm::Solution& solution) {
    for (std::size_t e = 0; e < BOUND_ENTRIES.size(); ++e) {
        const int j = bio_regulatory_[e].position;
        if (j >= 0) state.*BOUND_ENTRIES[e].field = solution.flux(static_cast<std::size_t>(j));
    }
}

void MetabolicModel::_clear_biosynthesis_hormone_fluxes() {
    for (std::size_t e = 0; e < BOUND_ENTRIES.size(); ++e)
        if (bio_regulatory_[e].position >= 0) state.*BOUND_ENTRIES[e].field = 0.0;
}

double MetabolicModel::calculate_biosynthesis_flux(double available_carbon, double available_biomass) {
    ++biosynthesis_calls_;
    const double b = available_carbon / SUCROSE_CARBON / available_biomass;
    set_list_bounds(leaf_biomass_model_, required(bio_sucrose_exchange_, "sucrose_exchange_reactions"), -b, 0.0);
    _apply_biosynthesis_regulatory_bounds(leaf_biomass_model_);
    cbm::Solution solution = _run_fba_optimization(leaf_biomass_model_);
    const bool optimal = solution.is_optimal();
    if (!optimal) note_failure("biosynthesis", solution.status(), biosynthesis_calls_);
    // A failed solve makes no hormone: the carbon to pay for it is not
    // there. Its fluxes are not results, and the last good ones would go on
    // feeding the pools.
    if (optimal) _update_current_state_biosynthesis(solution);
    else _clear_biosynthesis_hormone_fluxes();

    if (enable_logging_ && biosynthesis_logger_) {
        Value::Map& row = biosynthesis_row_;
        row.item_at(0).second = Value(b);
        row.item_at(1).second = Value(available_carbon);
        row.item_at(2).second = Value(available_biomass);
        row.item_at(3).second = Value(solution.status_text());
        if (biosynthesis_log_columns_.names.empty())
            biosynthesis_logger_->log_solution(solution, leaf_biomass_model_, {}, row);
        else
            biosynthesis_logger_->log_solution(solution, biosynthesis_log_columns_, row);
    }

    if (!optimal) {
        const Value* minimal = constraints.find("biosynthesis_minimal_growth");
        return minimal != nullptr && !minimal->is_none() ? minimal->as_real() : 0.0;
    }
    return sum_fluxes(solution, required(bio_context_, "biosynthesis_context"));
}

// ---------------------------------------------------------------- solving

cbm::Solution MetabolicModel::_run_fba_optimization(cbm::Model& model) {
    model.set_time_limit(SOLVER_TIME_LIMIT);
    return model.optimize();
}

void MetabolicModel::note_failure(const std::string& context, cbm::SolveStatus status, long call) {
    const std::string key = context + ": " + cbm::status_text(status);
    int& count = failed_solves_[key];
    ++count;
    if (count > 1) return;
    const cbm::Model& model = context == "photosynthesis" ? photosynthesis_model_ : leaf_biomass_model_;
    if (status == cbm::SolveStatus::TimeLimit) {
        std::cout << "Warning: FBA optimization timed out for model " << model.name();
    } else {
        std::cout << "Warning: FBA optimization failed with status: " << cbm::status_text(status);
    }
    std::cout << " (" << context << " call " << call << "; later failures of this kind are counted in the run's "
              << "summary)\n";
}

std::string MetabolicModel::failed_solves_summary() const {
    std::string text = "FBA solves not optimal: ";
    if (failed_solves_.empty()) return text + "none";
    bool first = true;
    for (const auto& [key, count] : failed_solves_) {
        if (!first) text += ", ";
        text += key + " " + std::to_string(count);
        first = false;
    }
    return text;
}

}  // namespace sylvara

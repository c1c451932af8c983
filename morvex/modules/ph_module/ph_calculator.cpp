/*
 * Follows the pH of a run by integrating the dissociation of its acids together with the hydrogen
 * ion. The constructor separates buffers from the other acids, splits the initial concentrations
 * at the starting pH and builds the state vector; calculate_new_concentrations then advances that
 * state by one time step per call. What the community did in a step enters as the difference of
 * two concentration maps, turned into rates. Concentrations are mmol/L in the maps and records but
 * mol/L in the state and the histories. Calls must follow one another in time, since a step starts
 * from the state the last one left.
 */
#include "morvex/modules/ph_module/ph_calculator.h"

#include <cmath>

#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/numeric/radau5.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

// dHA/dt = -v, dA/dt = v + r, dH/dt = sum of v + r_H, with
// v = kf HA - kb A H for each acid.
void acid_base_dynamics(const Eigen::VectorXd& state, Eigen::VectorXd& derivatives,
                        const std::vector<Eigen::Index>& acid_positions,
                        const std::vector<Eigen::Index>& base_positions, const Eigen::VectorXd& forward_rates,
                        const Eigen::VectorXd& backward_rates, const Eigen::VectorXd& base_rates,
                        double hydrogen_rate) {
    const double h = state(0);
    double dh = 0.0;
    for (std::size_t k = 0; k < acid_positions.size(); ++k) {
        const auto i = static_cast<Eigen::Index>(k);
        // Zero at equilibrium: with kf = 1e7, kb = 1e12, h = 1e-7, 9.90e-5 mol/L of acid form and
        // 9.90e-3 mol/L of base form, both products are 990.
        const double v = forward_rates(i) * state(acid_positions[k]) - backward_rates(i) * state(base_positions[k]) * h;
        derivatives(acid_positions[k]) = -v;
        // The community's production or uptake enters through the base form, the form whose
        // concentration it sees; the acid form changes by reaction alone.
        derivatives(base_positions[k]) = v + base_rates(i);
        dh += v;
    }
    derivatives(0) = dh + hydrogen_rate;
}

// The derivatives' Jacobian, into a zeroed `jacobian`: with
// dv/dH = -kb A, dv/dHA = kf, dv/dA = -kb H, the rates do not enter it.
void acid_base_jacobian(const Eigen::VectorXd& state, Eigen::MatrixXd& jacobian,
                        const std::vector<Eigen::Index>& acid_positions,
                        const std::vector<Eigen::Index>& base_positions, const Eigen::VectorXd& forward_rates,
                        const Eigen::VectorXd& backward_rates) {
    const double h = state(0);
    for (std::size_t k = 0; k < acid_positions.size(); ++k) {
        const auto i = static_cast<Eigen::Index>(k);
        const Eigen::Index acid = acid_positions[k], base = base_positions[k];
        const double by_h = -backward_rates(i) * state(base);
        const double by_acid = forward_rates(i);
        const double by_base = -backward_rates(i) * h;
        // The acid row is the derivative of -v, hence the reversed signs; the base row below is
        // that of v.
        jacobian(acid, 0) = -by_h;
        jacobian(acid, acid) = -by_acid;
        jacobian(acid, base) = -by_base;
        jacobian(base, 0) = by_h;
        jacobian(base, acid) = by_acid;
        jacobian(base, base) = by_base;
        // Summed, because all the acids act on the one hydrogen ion; the other entries belong to a
        // single acid and are assigned. The sum, and the untouched entries between different
        // acids, are why the matrix has to be zeroed beforehand.
        jacobian(0, 0) += by_h;
        jacobian(0, acid) = by_acid;
        jacobian(0, base) = by_base;
    }
}

std::string time_text(double time) { return platform::float_text(time); }

// The absolute tolerances of a step from `state`, unevaluated: assigned to
// a vector of their size, they take no new storage.
auto tolerances_of(const Eigen::VectorXd& state) {
    // In proportion to the size of each component, within limits: the floor keeps a species at 0
    // from asking for a tolerance of 0, the cap keeps a plentiful one from being held too loosely.
    return (PHCalculator::ABSOLUTE_TOLERANCE_SHARE * state.array().abs())
        .max(PHCalculator::ABSOLUTE_TOLERANCE_FLOOR)
        .min(PHCalculator::ABSOLUTE_TOLERANCE_CAP)
        .matrix();
}


}  // namespace

PHCalculator::PHCalculator(std::vector<ExternalMetaboliteParameters>& initial_metabolite_parameters,
                           std::vector<AcidicMetabolite> ph_metabolites) {
    // The order is fixed: the equilibrium needs the acids and their ka, the mapping needs the two
    // acid maps, and the initial vector reads the histories that the equilibrium wrote at time 0.
    // The caller's records are edited on the way.
    _load_metabolites(std::move(ph_metabolites));
    _calculate_initial_equilibrium(initial_metabolite_parameters);
    identifier2index_ = _create_identifier_to_index_mapping();
    initial_vector_ = _create_initial_vector();
}

void PHCalculator::_load_metabolites(std::vector<AcidicMetabolite> ph_metabolites) {
    for (auto& metabolite : ph_metabolites) {
        // The proton is the state's first component: as an acid it would
        // stand for two components at once.
        if (metabolite.identifier == HYDROGEN_ION)
            throw platform::ValueError(std::string("'") + HYDROGEN_ION +
                                       "' is the hydrogen ion and cannot be an acidic metabolite of the pH "
                                       "simulation.");
        const std::string identifier = metabolite.identifier;
        // A second pKa for one acid would silently replace the first.
        if (acidic_metabolites_.contains(identifier) || buffer_metabolites_.contains(identifier))
            throw platform::ValueError("The acidic metabolite '" + identifier +
                                       "' is given twice to the pH simulation: each acid takes one pKa.");
        if (metabolite.is_buffer) buffer_metabolites_.insert_or_assign(identifier, std::move(metabolite));
        else acidic_metabolites_.insert_or_assign(identifier, std::move(metabolite));
    }

    // Positions in the state: the hydrogen ion at 0, then n acid forms, n base forms, m buffer
    // acid forms and m buffer base forms. With n = 2 and m = 1 the acids take 1 and 2, their bases
    // 3 and 4, the buffer 5 and its base 6, a state of 7 components.
    const auto n = static_cast<Eigen::Index>(acidic_metabolites_.size());
    const auto m = static_cast<Eigen::Index>(buffer_metabolites_.size());
    const auto total = static_cast<std::size_t>(n + m);
    identifiers_.clear();
    acid_positions_.clear();
    base_positions_.clear();
    forward_rates_.resize(n + m);
    backward_rates_.resize(n + m);
    base_rates_ = Eigen::VectorXd::Zero(n + m);
    identifiers_.reserve(total);
    Eigen::Index k = 0;
    for (const auto& [identifier, metabolite] : acidic_metabolites_) {
        identifiers_.push_back(identifier);
        acid_positions_.push_back(1 + k);
        base_positions_.push_back(1 + n + k);
        forward_rates_(k) = metabolite.forward_rate;
        backward_rates_(k) = metabolite.backward_rate;
        ++k;
    }
    // k runs on from the first loop, so one index into identifiers_ and the rate vectors covers
    // both kinds and k < n tells them apart; j counts the buffers alone.
    Eigen::Index j = 0;
    for (const auto& [identifier, metabolite] : buffer_metabolites_) {
        identifiers_.push_back(identifier);
        acid_positions_.push_back(1 + 2 * n + j);
        base_positions_.push_back(1 + 2 * n + m + j);
        forward_rates_(k) = metabolite.forward_rate;
        backward_rates_(k) = metabolite.backward_rate;
        ++k;
        ++j;
    }
}

void PHCalculator::_calculate_initial_equilibrium(
    std::vector<ExternalMetaboliteParameters>& initial_metabolite_parameters) {
    // Positions rather than pointers: the list may grow by "h_e".
    ConcentrationMap initial_metabolite_concentrations;
    platform::OrderedMap<std::string, std::size_t> identifier_to_parameters;
    for (std::size_t i = 0; i < initial_metabolite_parameters.size(); ++i) {
        const auto& record = initial_metabolite_parameters[i];
        initial_metabolite_concentrations.insert_or_assign(record.identifier(), record.initial_concentration());
        identifier_to_parameters.insert_or_assign(record.identifier(), i);
    }

    const double h0 = _set_initial_hydrogen_concentration_with_ph(initial_metabolite_concentrations,
                                                                  identifier_to_parameters,
                                                                  initial_metabolite_parameters);

    const std::size_t n = acidic_metabolites_.size();
    for (std::size_t k = 0; k < identifiers_.size(); ++k) {
        const std::string& identifier = identifiers_[k];
        const std::size_t* record = identifier_to_parameters.find(identifier);
        if (record == nullptr)
            throw platform::KeyError("The acidic metabolite '" + identifier +
                                     "' has no record among the external metabolites of the environment.");
        const double ka = k < n ? acidic_metabolites_.at(identifier).ka : buffer_metabolites_.at(identifier).ka;
        const double total = initial_metabolite_concentrations.at(identifier) / 1000.0;
        // From ka = h * A / HA with HA + A = total. For 10 mmol/L, ka = 1e-5 and h0 = 1e-7, ka /
        // h0 is 100: the acid form is 0.01 / 101 = 9.90e-5 mol/L and the base form 0.01 / 1.01 =
        // 9.90e-3 mol/L.
        const double acid_form = total / (1.0 + ka / h0);
        const double base_form = total / (1.0 + h0 / ka);
        auto& acid_histories = k < n ? acidic_metabolites_concentration_ : acidic_buffer_metabolites_concentration_;
        auto& base_histories = k < n ? base_metabolites_concentration_ : base_buffer_metabolites_concentration_;
        acid_histories.insert_or_assign(identifier, TimeHistory{{0.0, acid_form}});
        base_histories.insert_or_assign(base_form_identifier(identifier), TimeHistory{{0.0, base_form}});
        // The community sees the base form alone, so the record drops from the 10 mmol/L of the
        // example to about 9.90.
        initial_metabolite_parameters[*record].set_initial_concentration(base_form * 1000.0);
    }
}

double PHCalculator::_set_initial_hydrogen_concentration_with_ph(
    const ConcentrationMap& initial_metabolite_concentrations,
    const platform::OrderedMap<std::string, std::size_t>& identifier_to_parameters,
    std::vector<ExternalMetaboliteParameters>& initial_metabolite_parameters) {
    const double default_h = std::pow(10.0, -DEFAULT_PH);
    double h0 = default_h;
    double ph0 = DEFAULT_PH;
    const std::size_t* record = identifier_to_parameters.find(HYDROGEN_ION);
    // Without a record the hydrogen ion is appended at the default pH. Appending leaves the
    // positions gathered so far valid.
    if (record == nullptr) {
        initial_metabolite_parameters.emplace_back(HYDROGEN_ION, default_h * 1000.0, "variable", 0);
    } else {
        ExternalMetaboliteParameters& hydrogen = initial_metabolite_parameters[*record];
        const double c = initial_metabolite_concentrations.at(HYDROGEN_ION);
        // Strictly between 0 and 1000 mmol/L, so h0 stays below 1 mol/L and the pH above 0: 1e-4
        // mmol/L gives h0 = 1e-7 and pH 7. Zero, negative and NaN values, and those from 1000 up,
        // take the default pH, which is then written back to the record.
        if (c > 0 && c < 1000) {
            h0 = c / 1000.0;
            ph0 = -std::log10(h0);
        } else {
            hydrogen.set_initial_concentration(default_h * 1000.0);
        }
        hydrogen.set_type("variable");
    }
    hydrogen_concentration_.insert_or_assign(0.0, h0);
    pH_values_.insert_or_assign(0.0, ph0);
    return h0;
}

// Walks the maps in the same blocks that _load_metabolites used to compute the positions; a change
// to the layout has to be made in both.
platform::OrderedMap<std::string, std::size_t> PHCalculator::_create_identifier_to_index_mapping() const {
    platform::OrderedMap<std::string, std::size_t> mapping;
    std::size_t position = 0;
    mapping.insert_or_assign(HYDROGEN_ION, position++);
    for (const auto& [identifier, metabolite] : acidic_metabolites_) mapping.insert_or_assign(identifier, position++);
    for (const auto& [identifier, metabolite] : acidic_metabolites_)
        mapping.insert_or_assign(base_form_identifier(identifier), position++);
    for (const auto& [identifier, metabolite] : buffer_metabolites_) mapping.insert_or_assign(identifier, position++);
    for (const auto& [identifier, metabolite] : buffer_metabolites_)
        mapping.insert_or_assign(base_form_identifier(identifier), position++);
    return mapping;
}

// Reads back the entries of time 0 rather than computing the split again, so histories and state
// start from equal values. Those entries must exist, which _calculate_initial_equilibrium sees to.
Eigen::VectorXd PHCalculator::_create_initial_vector() const {
    Eigen::VectorXd state(static_cast<Eigen::Index>(1 + 2 * identifiers_.size()));
    state(0) = hydrogen_concentration_.at(0.0);
    const std::size_t n = acidic_metabolites_.size();
    for (std::size_t k = 0; k < identifiers_.size(); ++k) {
        const std::string& identifier = identifiers_[k];
        const auto& acid_histories = k < n ? acidic_metabolites_concentration_ : acidic_buffer_metabolites_concentration_;
        const auto& base_histories = k < n ? base_metabolites_concentration_ : base_buffer_metabolites_concentration_;
        state(acid_positions_[k]) = acid_histories.at(identifier).at(0.0);
        state(base_positions_[k]) = base_histories.at(base_form_identifier(identifier)).at(0.0);
    }
    return state;
}

// Fills `rates` and leaves metabolite_rates_ alone, so a step that throws later keeps the rates of
// the last completed one.
void PHCalculator::_calculate_rates(const ConcentrationMap& old_metabolite_concentrations,
                                    const ConcentrationMap& new_metabolite_concentrations, double delta_t,
                                    StepRates& rates) const {
    rates.by_identifier.clear();
    const std::size_t old_size = old_metabolite_concentrations.size();
    for (std::size_t i = 0; i < new_metabolite_concentrations.size(); ++i) {
        const auto& [identifier, concentration] = new_metabolite_concentrations.item_at(i);
        // The step's two maps list their metabolites alike, as a rule.
        const double* old = nullptr;
        if (i < old_size && old_metabolite_concentrations.item_at(i).first == identifier)
            old = &old_metabolite_concentrations.item_at(i).second;
        else
            old = old_metabolite_concentrations.find(identifier);
        // A metabolite absent from the old map counts as having been at 0. A rise from 10 to 10.5
        // mmol/L in 0.1 h gives 0.5 / 0.1 / 1000 = 0.005 mol/L/h.
        const double change = old != nullptr ? concentration - *old : concentration;
        rates.by_identifier.push_back(change / delta_t / 1000.0);
    }
    // Where "h_e" and each acid stand in the new map: as a rule where they
    // stood in the last step's.
    const std::size_t size = new_metabolite_concentrations.size();
    // Slot 0 is the hydrogen ion, slot 1 + k the acid identifiers_[k]. New slots start at `size`,
    // a position no entry has, so they are looked up on first use.
    rates.positions.resize(1 + identifiers_.size(), size);
    const auto position_of = [&](std::size_t slot, const std::string& identifier) {
        std::size_t& position = rates.positions[slot];
        // The remembered position is checked by name, so a map whose entries moved costs a search
        // but still gives the right entry.
        if (position >= size || new_metabolite_concentrations.item_at(position).first != identifier)
            position = new_metabolite_concentrations.position(identifier);
        return position;
    };
    // An identifier missing from this step's map keeps its last step's rate.
    const auto rate_of = [&](std::size_t slot, const std::string& identifier) {
        const std::size_t position = position_of(slot, identifier);
        if (position < size) return rates.by_identifier[position];
        if (const double* last = metabolite_rates_.find(identifier)) return *last;
        throw platform::KeyError("No generation rate for '" + identifier +
                                 "' in the pH calculation: no step so far had it among its concentrations.");
    };
    static const std::string hydrogen_ion(HYDROGEN_ION);
    rates.hydrogen_rate = rate_of(0, hydrogen_ion);
    rates.base_rates.resize(static_cast<Eigen::Index>(identifiers_.size()));
    for (std::size_t k = 0; k < identifiers_.size(); ++k)
        rates.base_rates(static_cast<Eigen::Index>(k)) = rate_of(1 + k, identifiers_[k]);
}

void PHCalculator::_system_jacobian(double, const Eigen::VectorXd& state, Eigen::MatrixXd& jacobian) const {
    jacobian.setZero();
    acid_base_jacobian(state, jacobian, acid_positions_, base_positions_, forward_rates_, backward_rates_);
}

// Uses the rates of the last completed step, while the integration in calculate_new_concentrations
// passes those of the step under way.
void PHCalculator::_system_dynamics(double, const Eigen::VectorXd& state, Eigen::VectorXd& derivatives) const {
    acid_base_dynamics(state, derivatives, acid_positions_, base_positions_, forward_rates_, backward_rates_,
                       base_rates_, hydrogen_rate_);
}

Eigen::VectorXd PHCalculator::absolute_tolerances(const Eigen::VectorXd& state) { return tolerances_of(state); }

// Computes the step from the difference of the two maps and from initial_vector_, not from the
// absolute values in the old map. Writes the hydrogen ion and the acids' base forms into the new
// map and returns that same map. When it throws, the map, the histories and the starting state are
// as they were before the call.
ConcentrationMap& PHCalculator::calculate_new_concentrations(const ConcentrationMap& old_metabolite_concentrations,
                                                             ConcentrationMap& new_metabolite_concentrations,
                                                             double delta_t, double current_time) {
    logger().debug("Running pH calculations");
    // Written as a negation so that NaN is refused along with 0 and negative steps.
    if (!(delta_t > 0) || !std::isfinite(delta_t))
        throw platform::ValueError("The time step of the pH calculation must be a positive number of hours, not " +
                                   platform::float_text(delta_t) + ".");
    if (!std::isfinite(current_time))
        throw platform::ValueError("The time of the pH calculation must be a finite number of hours, not " +
                                   platform::float_text(current_time) + ".");

    StepRates& rates = step_rates_;
    _calculate_rates(old_metabolite_concentrations, new_metabolite_concentrations, delta_t, rates);

    const platform::OdeRhs dynamics = [this, &rates](double, const Eigen::VectorXd& state,
                                                     Eigen::VectorXd& derivatives) {
        acid_base_dynamics(state, derivatives, acid_positions_, base_positions_, forward_rates_, backward_rates_,
                           rates.base_rates, rates.hydrogen_rate);
    };
    platform::RadauOptions& options = radau_options_;
    options.rtol = RELATIVE_TOLERANCE;
    // Taken from the state at the start of the step and held for the whole of it; the same values
    // decide below which negative results count as zero.
    options.atol_per_component = tolerances_of(initial_vector_);
    options.max_steps = 0;
    // Set anew each step: a copy of the calculator must not use its original's.
    options.jacobian = [this](double time, const Eigen::VectorXd& state, Eigen::MatrixXd& jacobian) {
        _system_jacobian(time, state, jacobian);
    };
    // Carries on with the step size the last integration proposed, or 0 after a failed one.
    options.first_step = next_step_;
    platform::RadauResult result =
        platform::radau5(dynamics, current_time - delta_t, current_time, initial_vector_, options, radau_carry_);

    Eigen::VectorXd new_state;
    if (result.success) {
        // A hydrogen ion brought to 0 here is still refused further down, since it has no pH.
        new_state = std::move(result.y);
        // The integration holds each species to its absolute tolerance: one
        // that ends a hair below zero within it has run out, and a negative
        // concentration would stop the community's step.
        for (Eigen::Index i = 0; i < new_state.size(); ++i)
            if (new_state(i) < 0.0 && new_state(i) >= -options.atol_per_component(i)) new_state(i) = 0.0;
    } else {
        // The step still counts: the old state is recorded below under current_time, and the
        // acids' values in the new map are replaced by the old base forms.
        new_state = initial_vector_;
        logger().warning("The pH integration of the step ending at " + time_text(current_time) + " h failed (" +
                         result.message + "); the pH and the acids keep their values of " +
                         time_text(current_time - delta_t) + " h.");
    }

    const double new_hydrogen_concentration = new_state(0);
    // The logarithm needs a positive, finite value; the negated comparison also refuses NaN.
    if (!(new_hydrogen_concentration > 0) || !std::isfinite(new_hydrogen_concentration)) {
        // The next step starts again from the state this one did.
        radau_carry_.forget();
        throw platform::ValueError("The pH at " + time_text(current_time) +
                                   " h is undefined: the hydrogen-ion concentration would be " +
                                   platform::float_text(new_hydrogen_concentration) + " mol/L.");
    }

    // From here on nothing fails: the step is written whole.
    for (std::size_t i = 0; i < rates.by_identifier.size(); ++i) {
        const std::string& identifier = new_metabolite_concentrations.item_at(i).first;
        // Where the rates list the map's identifiers alike, by position.
        if (i < metabolite_rates_.size() && metabolite_rates_.item_at(i).first == identifier)
            metabolite_rates_.item_at(i).second = rates.by_identifier[i];
        else
            metabolite_rates_.insert_or_assign(identifier, rates.by_identifier[i]);
    }
    base_rates_ = rates.base_rates;
    hydrogen_rate_ = rates.hydrogen_rate;
    next_step_ = result.success ? result.next_step : 0.0;

    const std::size_t n = acidic_metabolites_.size();
    for (std::size_t k = 0; k < identifiers_.size(); ++k) {
        const double acid_form = new_state(acid_positions_[k]);
        const double base_form = new_state(base_positions_[k]);
        auto& acid_histories = k < n ? acidic_metabolites_concentration_ : acidic_buffer_metabolites_concentration_;
        auto& base_histories = k < n ? base_metabolites_concentration_ : base_buffer_metabolites_concentration_;
        // The histories were filled in the order of identifiers_, with buffers in maps of their
        // own, so a buffer's place is k - n: with n = 2, k = 2 is buffer 0.
        const std::size_t history = k < n ? k : k - n;
        // A second call for the same time replaces that time's entry.
        acid_histories.item_at(history).second.insert_or_assign(current_time, acid_form);
        base_histories.item_at(history).second.insert_or_assign(current_time, base_form);
        // Acid forms never reach the community: its concentration of an acid is that of the base form.
        if (const std::size_t position = rates.positions[1 + k]; position < new_metabolite_concentrations.size())
            new_metabolite_concentrations.item_at(position).second = base_form * 1000.0;
    }
    hydrogen_concentration_.insert_or_assign(current_time, new_hydrogen_concentration);
    // Unlike an acid, the hydrogen ion is added when the new map lacks it.
    if (const std::size_t position = rates.positions[0]; position < new_metabolite_concentrations.size())
        new_metabolite_concentrations.item_at(position).second = new_hydrogen_concentration * 1000.0;
    else
        new_metabolite_concentrations.insert_or_assign(HYDROGEN_ION, new_hydrogen_concentration * 1000.0);
    _calculate_new_ph(current_time, new_hydrogen_concentration);
    // Comes last, because the loop above still reads new_state; the next step starts from here.
    initial_vector_ = std::move(new_state);
    return new_metabolite_concentrations;
}

// The caller has already refused concentrations without a logarithm. 3.2e-8 mol/L gives a pH of
// about 7.49.
void PHCalculator::_calculate_new_ph(double new_time, double new_hydrogen_concentration) {
    pH_values_.insert_or_assign(new_time, -std::log10(new_hydrogen_concentration));
}

}  // namespace morvex

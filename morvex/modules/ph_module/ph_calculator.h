#pragma once
// The acid-base chemistry of one microbial community run: the medium's
// hydrogen-ion concentration, the acid and base forms of every acidic
// metabolite and buffer, and the pH at every time point.
//
// Each acid dissociates, HA <=> H+ + A-, at v = kf HA - kb A H (mol/L per
// hour), kf / kb = ka. A community step's measured change of a metabolite
// (the caller's maps, mmol/L) enters as a constant generation rate of its
// base form, since cells release the charged form; the change of "h_e" as
// one of free protons. The system is stiff (kf = 1e7 per hour against steps
// of hours) and is integrated with the Radau IIA method. Each step's
// integration starts with the step size the last one's error control chose:
// between community steps the medium is near its equilibrium and one step
// of the integrator mostly spans a community step. It also starts with the
// last one's Jacobian and factorisations while they serve the Newton
// iteration well, as the integrator keeps them between its own steps.
//
// Inside the calculator concentrations are in mol/L; the caller's maps are
// in mmol/L. Time is in hours.
//
// State vector, n acids and m buffers: [H+], the n acid forms, their n base
// forms, the m buffer acid forms, their m base forms. The base form of
// "x" is named "x-".
//
// A step is all or nothing: the histories, the rates, the state and the
// caller's map change only once the new state's pH is known. An
// integration that stops short of the step's end is not taken: the state
// stays as it was (the step's time gets the previous values) and a warning
// naming the time is logged.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "morvex/modules/ph_module/acidic_metabolite.h"
#include "platform/numeric/radau5.h"
#include "morvex/parameter_setup/parameters/external_metabolite_parameters.h"
#include "platform/core/ordered_map.h"

namespace morvex {

// Identifier to concentration (mmol/L), as the community loop holds them.
using ConcentrationMap = platform::OrderedMap<std::string, double>;
// Time (h) to a value, in the order of time. The steps of a run come in
// increasing time: each is appended in constant time.
class TimeHistory {
public:
    using value_type = std::pair<double, double>;
    using const_iterator = std::vector<value_type>::const_iterator;

    TimeHistory() = default;
    TimeHistory(std::initializer_list<value_type> values) {
        for (const auto& [time, value] : values) insert_or_assign(time, value);
    }

    std::size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }
    const_iterator begin() const noexcept { return values_.begin(); }
    const_iterator end() const noexcept { return values_.end(); }
    // The entry of a time, or end().
    const_iterator find(double time) const {
        const auto found = lower_bound(time);
        return found != values_.end() && found->first == time ? found : values_.end();
    }
    // std::out_of_range for a time the history does not hold.
    double at(double time) const {
        const auto found = find(time);
        if (found == values_.end()) throw std::out_of_range("TimeHistory::at: no value at that time");
        return found->second;
    }
    void insert_or_assign(double time, double value) {
        if (values_.empty() || values_.back().first < time) {
            values_.emplace_back(time, value);
            return;
        }
        const auto found = lower_bound(time);
        if (found != values_.end() && found->first == time)
            values_[static_cast<std::size_t>(found - values_.begin())].second = value;
        else
            values_.emplace(found, time, value);
    }
    friend bool operator==(const TimeHistory&, const TimeHistory&) = default;

private:
    const_iterator lower_bound(double time) const {
        return std::lower_bound(values_.begin(), values_.end(), time,
                                [](const value_type& entry, double t) { return entry.first < t; });
    }

    std::vector<value_type> values_;
};

class PHCalculator {
public:
    // The pH of a medium whose "h_e" record is missing or outside (0, 1000) mmol/L.
    static constexpr double DEFAULT_PH = 6.8;
    static constexpr const char* HYDROGEN_ION = "h_e";
    // The integration's tolerances. [H+] is about 1e-7 mol/L, so one
    // absolute tolerance for all (1e-6 mol/L) would leave it unchecked:
    // each component's is ABSOLUTE_TOLERANCE_SHARE of its value at the
    // step's start, within [ABSOLUTE_TOLERANCE_FLOOR, ABSOLUTE_TOLERANCE_CAP]
    // mol/L (the floor for a component at 0, the cap for one that may fall
    // far below its start, as [H+] does when a medium is neutralised).
    static constexpr double RELATIVE_TOLERANCE = 1e-3;
    static constexpr double ABSOLUTE_TOLERANCE_SHARE = 1e-6;
    static constexpr double ABSOLUTE_TOLERANCE_FLOOR = 1e-18;
    static constexpr double ABSOLUTE_TOLERANCE_CAP = 1e-12;

    // Changes the records: each acid's starting concentration becomes that
    // of its base form at the starting pH, and "h_e" is made "variable"
    // (or appended when missing, or reset to pH 6.8 when outside (0, 1000)
    // mmol/L). An acid without an environment record raises a KeyError
    // naming it; an acid named "h_e" a ValueError.
    PHCalculator(std::vector<ExternalMetaboliteParameters>& initial_metabolite_parameters,
                 std::vector<AcidicMetabolite> ph_metabolites);

    // One community step from `current_time` - `delta_t` to `current_time`
    // (h). Both maps are in mmol/L. Returns `new_metabolite_concentrations`
    // itself, with "h_e" (added when absent) and every acid that is a key of
    // it set to the new [H+] and the acids' new base forms.
    //
    // KeyError for an acid or "h_e" that no step so far has had in its new
    // map; ValueError for a `delta_t` that is not positive and finite, and
    // for a new [H+] that is not positive (its pH undefined). Nothing
    // changes then.
    ConcentrationMap& calculate_new_concentrations(const ConcentrationMap& old_metabolite_concentrations,
                                                   ConcentrationMap& new_metabolite_concentrations, double delta_t,
                                                   double current_time);

    // [H+] in mol/L, from time 0 on.
    const TimeHistory& hydrogen_concentration() const noexcept { return hydrogen_concentration_; }
    const TimeHistory& pH_values() const noexcept { return pH_values_; }
    // Generation rates (mol/L per hour) of every identifier a step's new map
    // had, each from the last step that had it.
    const platform::OrderedMap<std::string, double>& metabolite_rates() const noexcept { return metabolite_rates_; }
    const platform::OrderedMap<std::string, AcidicMetabolite>& acidic_metabolites() const noexcept {
        return acidic_metabolites_;
    }
    // Acid forms by identifier, base forms by base-form identifier (mol/L).
    const platform::OrderedMap<std::string, TimeHistory>& acidic_metabolites_concentration() const noexcept {
        return acidic_metabolites_concentration_;
    }
    const platform::OrderedMap<std::string, TimeHistory>& base_metabolites_concentration() const noexcept {
        return base_metabolites_concentration_;
    }
    const platform::OrderedMap<std::string, AcidicMetabolite>& buffer_metabolites() const noexcept {
        return buffer_metabolites_;
    }
    const platform::OrderedMap<std::string, TimeHistory>& acidic_buffer_metabolites_concentration() const noexcept {
        return acidic_buffer_metabolites_concentration_;
    }
    const platform::OrderedMap<std::string, TimeHistory>& base_buffer_metabolites_concentration() const noexcept {
        return base_buffer_metabolites_concentration_;
    }
    const platform::OrderedMap<std::string, std::size_t>& identifier2index() const noexcept {
        return identifier2index_;
    }
    // The state (mol/L) the next step starts from.
    const Eigen::VectorXd& initial_vector() const noexcept { return initial_vector_; }

    // "x-" for "x".
    static std::string base_form_identifier(const std::string& identifier) { return identifier + "-"; }

    // The derivatives of the state under the last step's rates (zero rates
    // before the first step); `time` is not used.
    void _system_dynamics(double time, const Eigen::VectorXd& state, Eigen::VectorXd& derivatives) const;
    // Their Jacobian with respect to the state, as the integration uses it.
    void _system_jacobian(double time, const Eigen::VectorXd& state, Eigen::MatrixXd& jacobian) const;

    // The absolute tolerance of each component for a step from `state`.
    static Eigen::VectorXd absolute_tolerances(const Eigen::VectorXd& state);

private:
    Eigen::VectorXd _create_initial_vector() const;
    platform::OrderedMap<std::string, std::size_t> _create_identifier_to_index_mapping() const;
    void _load_metabolites(std::vector<AcidicMetabolite> ph_metabolites);
    void _calculate_initial_equilibrium(std::vector<ExternalMetaboliteParameters>& initial_metabolite_parameters);
    // [H+] at time 0 (mol/L); records the time-0 [H+] and pH.
    double _set_initial_hydrogen_concentration_with_ph(
        const ConcentrationMap& initial_metabolite_concentrations,
        const platform::OrderedMap<std::string, std::size_t>& identifier_to_parameters,
        std::vector<ExternalMetaboliteParameters>& initial_metabolite_parameters);
    // The step's rates: those of the new map's identifiers, and the dense
    // rates of "h_e" and of each acid's base form.
    struct StepRates {
        std::vector<double> by_identifier;  // by position in the new map
        // In the new map, of "h_e" then of each acid; its size when absent.
        std::vector<std::size_t> positions;
        Eigen::VectorXd base_rates;
        double hydrogen_rate = 0;
    };
    void _calculate_rates(const ConcentrationMap& old_metabolite_concentrations,
                          const ConcentrationMap& new_metabolite_concentrations, double delta_t,
                          StepRates& rates) const;
    void _calculate_new_ph(double new_time, double new_hydrogen_concentration);

    TimeHistory hydrogen_concentration_;
    TimeHistory pH_values_;
    platform::OrderedMap<std::string, double> metabolite_rates_;
    platform::OrderedMap<std::string, AcidicMetabolite> acidic_metabolites_;
    platform::OrderedMap<std::string, TimeHistory> acidic_metabolites_concentration_;
    platform::OrderedMap<std::string, TimeHistory> base_metabolites_concentration_;
    platform::OrderedMap<std::string, AcidicMetabolite> buffer_metabolites_;
    platform::OrderedMap<std::string, TimeHistory> acidic_buffer_metabolites_concentration_;
    platform::OrderedMap<std::string, TimeHistory> base_buffer_metabolites_concentration_;
    platform::OrderedMap<std::string, std::size_t> identifier2index_;
    Eigen::VectorXd initial_vector_;

    // Dense per acid, non-buffers then buffers, as the state orders them:
    // identifiers, rate constants, and the current step's base-form rates.
    std::vector<std::string> identifiers_;
    std::vector<Eigen::Index> acid_positions_;
    std::vector<Eigen::Index> base_positions_;
    Eigen::VectorXd forward_rates_;
    Eigen::VectorXd backward_rates_;
    Eigen::VectorXd base_rates_;
    double hydrogen_rate_ = 0;
    // Kept from step to step for their storage.
    StepRates step_rates_;
    platform::RadauOptions radau_options_;
    // The first step size of the next step's integration: where the last
    // one's error control left off (0 lets the integrator choose).
    double next_step_ = 0;
    // The last integration's Jacobian and factorisations, for the next:
    // the Jacobian holds no rates, and each step starts where the last ended.
    platform::RadauCarry radau_carry_;
};

}  // namespace morvex

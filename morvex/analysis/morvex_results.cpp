#include "morvex/analysis/morvex_results.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace morvex {

namespace {

constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

bool absent(double value) { return std::isnan(value); }

// Appends with a growth of one eighth: a history a run did not reserve for
// stays within a few per cent of its numbers.
template <class T>
[[gnu::noinline]] void make_room(std::vector<T>& column) {
    column.reserve(column.size() + column.size() / 8 + 8);
}

template <class T>
[[gnu::always_inline]] inline void push(std::vector<T>& column, T value) {
    if (column.size() == column.capacity()) [[unlikely]]
        make_room(column);
    column.push_back(value);
}

template <class T>
std::size_t bytes_of(const std::vector<T>& v) {
    return sizeof(v) + v.capacity() * sizeof(T);
}

std::size_t bytes_of(const std::string& s) { return sizeof(s) + (s.capacity() > 15 ? s.capacity() + 1 : 0); }

// A map's index holds positions of 4 bytes, at most four slots per key.
constexpr std::size_t kIndexSlotsPerKey = 4;

// Key, column and the map's index slots.
std::size_t bytes_of(const MorvexResults::Columns& columns) {
    std::size_t bytes = sizeof(columns);
    for (const auto& [key, column] : columns)
        bytes += bytes_of(key) + bytes_of(column) + kIndexSlotsPerKey * sizeof(std::uint32_t);
    return bytes;
}

std::string at_time(double time) { return "The state at " + platform::float_text(time) + " h"; }

void refuse(double time, const std::string& what, double value) {
    throw platform::ValueError(at_time(time) + " is not stored: " + what + " is " + platform::float_text(value) + ".");
}

}  // namespace

bool MorvexResults::contains(double time) const { return index_of(time) < times_.size(); }

std::size_t MorvexResults::index_of(double time) const {
    // Runs add in increasing time: a new time is past the last one, found
    // absent at once, and an earlier one by halving.
    if (increasing_) {
        const auto at = std::lower_bound(times_.begin(), times_.end(), time);
        return at != times_.end() && *at == time ? static_cast<std::size_t>(at - times_.begin()) : times_.size();
    }
    for (std::size_t i = times_.size(); i-- > 0;)
        if (times_[i] == time) return i;
    return times_.size();
}

const MorvexResult& MorvexResults::last() const {
    if (times_.empty()) throw platform::IndexError("The results of the run are empty");
    return last_;
}

double MorvexResults::last_time() const {
    if (times_.empty()) throw platform::IndexError("The results of the run are empty");
    return times_.back();
}

MorvexResult MorvexResults::at(double time) const {
    const std::size_t i = index_of(time);
    if (i == times_.size()) throw platform::KeyError("No state at " + platform::float_text(time) + " h");
    return state(i);
}

MorvexResult MorvexResults::state(std::size_t i) const {
    if (i >= times_.size())
        throw platform::IndexError("No state at position " + std::to_string(i) + " of " + std::to_string(times_.size()));
    if (i + 1 == times_.size()) return last_;
    MorvexResult r;
    r.set_volume(volume_[i]);
    r.set_ph(ph_[i]);
    for (const auto& [id, column] : metabolites_)
        if (!absent(column[i])) r.metabolite_concentration().insert_or_assign(id, column[i]);
    for (const auto& [id, column] : biomass_)
        if (!absent(column[i])) r.biomass_concentration().insert_or_assign(id, column[i]);
    for (std::size_t k = 0; k < rsa_lower_.size(); ++k) {
        const auto& [id, lower] = rsa_lower_.item_at(k);
        if (!absent(lower[i])) r.rsa_results().insert_or_assign(id, std::array<double, 2>{lower[i], rsa_upper_.item_at(k).second[i]});
    }
    r.set_medium(media_[medium_[i]]);
    for (const auto& [name, columns] : organisms_) {
        if (absent(columns.optimal_growth_rate[i])) continue;
        auto result = std::make_shared<FBAResult>();
        result->optimal_growth_rate = columns.optimal_growth_rate[i];
        result->atpm_ratio = columns.atpm_ratio[i];
        result->growth_status = statuses_[columns.growth_status[i]];
        for (const auto& [id, column] : columns.exchange_fluxes) {
            const double v = column[i];
            if (absent(v)) continue;
            (std::signbit(v) ? result->secretion_fluxes : result->uptake_fluxes).insert_or_assign(id, v);
        }
        for (const auto& [id, column] : columns.internal_fluxes)
            if (!absent(column[i])) result->internal_fluxes.insert_or_assign(id, column[i]);
        r.fba_results().insert_or_assign(name, std::move(result));
    }
    return r;
}

void MorvexResults::check_state(double time, const MorvexResult& state) const {
    if (std::isnan(time)) throw platform::ValueError("A state cannot be stored at a time that is not a number.");
    const auto quantity = [&](const QuantityMap& map, const char* what) {
        for (const auto& [id, value] : map)
            if (!(value >= 0.0)) refuse(time, std::string("the ") + what + " of '" + id + "'", value);
    };
    quantity(state.metabolite_concentration(), "concentration");
    quantity(state.biomass_concentration(), "biomass concentration");
    if (!(state.volume() >= 0.0)) refuse(time, "the volume", state.volume());
    if (std::isnan(state.ph())) refuse(time, "the pH", state.ph());
    for (const auto& [id, bounds] : state.rsa_results())
        if (std::isnan(bounds[0]) || std::isnan(bounds[1]))
            throw platform::ValueError(at_time(time) + " is not stored: the regulatory bounds of '" + id +
                                       "' are not numbers.");
    for (const auto& [name, result] : state.fba_results()) {
        if (!result) throw platform::ValueError(at_time(time) + " is not stored: the organism '" + name + "' has no result.");
        const auto of = [&name] { return "' of '" + name + "'"; };
        if (std::isnan(result->optimal_growth_rate)) refuse(time, "the growth rate of '" + name + "'", result->optimal_growth_rate);
        if (std::isnan(result->atpm_ratio)) refuse(time, "the maintenance ratio of '" + name + "'", result->atpm_ratio);
        for (const auto& [id, v] : result->uptake_fluxes)
            if (!(v >= 0.0)) refuse(time, "the uptake of '" + id + of(), v);
        for (const auto& [id, v] : result->secretion_fluxes) {
            if (!(v <= 0.0)) refuse(time, "the secretion of '" + id + of(), v);
            if (result->uptake_fluxes.contains(id))
                throw platform::ValueError(at_time(time) + " is not stored: '" + id + of() +
                                           " is both an uptake and a secretion.");
        }
        for (const auto& [id, v] : result->internal_fluxes)
            if (std::isnan(v)) refuse(time, "the flux of '" + id + of(), v);
    }
}

void MorvexResults::reserve(std::size_t points) {
    reserved_ = points;
    // A run continued a day at a time asks for a few points more each day:
    // growing by an eighth at least keeps that from copying every column
    // every day.
    const auto one = [&](auto& column) {
        if (points > column.capacity()) column.reserve(std::max(points, column.capacity() + column.capacity() / 8 + 8));
    };
    const auto all = [&](auto& columns) {
        for (auto& [key, column] : columns) one(column);
    };
    one(times_);
    one(volume_);
    one(ph_);
    one(medium_);
    all(metabolites_);
    all(biomass_);
    all(rsa_lower_);
    all(rsa_upper_);
    for (auto& [name, o] : organisms_) {
        one(o.optimal_growth_rate);
        one(o.atpm_ratio);
        one(o.growth_status);
        all(o.exchange_fluxes);
        all(o.internal_fluxes);
    }
}

void MorvexResults::grow(std::size_t index, const std::vector<char>& filled, bool metabolites_filled) {
    // Every column gets an absent value at `index`, by appending or by
    // clearing what an earlier state there left.
    const auto set_absent = [&](Column& column) {
        if (column.size() == index) push(column, kAbsent);
        else column[index] = kAbsent;
    };
    const auto all = [&](Columns& columns) {
        for (auto& [key, column] : columns) set_absent(column);
    };
    set_absent(volume_);
    set_absent(ph_);
    if (!metabolites_filled) all(metabolites_);
    all(biomass_);
    all(rsa_lower_);
    all(rsa_upper_);
    for (std::size_t k = 0; k < organisms_.size(); ++k) {
        OrganismColumns& o = organisms_.item_at(k).second;
        set_absent(o.optimal_growth_rate);
        set_absent(o.atpm_ratio);
        if (o.growth_status.size() == index) push<std::uint16_t>(o.growth_status, 0);
        all(o.exchange_fluxes);
        if (k >= filled.size() || !filled[k]) all(o.internal_fluxes);
    }
    if (medium_.size() == index) push<std::uint32_t>(medium_, 0);
}

std::uint16_t MorvexResults::status_index(const std::string& status) {
    for (std::size_t k = 0; k < statuses_.size(); ++k)
        if (statuses_[k] == status) return static_cast<std::uint16_t>(k);
    if (statuses_.size() >= 0xffff) throw platform::ValueError("Too many growth statuses in one run");
    statuses_.push_back(status);
    return static_cast<std::uint16_t>(statuses_.size() - 1);
}

std::uint32_t MorvexResults::medium_index(const MorvexResult& state) {
    // Media change seldom: most steps share the latest one, often the very
    // same shared medium.
    const SharedMedium& shared = state.shared_medium();
    for (std::size_t k = media_.size(); k-- > 0;)
        if (is_same_medium(media_[k], &shared, state.medium())) return static_cast<std::uint32_t>(k);
    media_.push_back(shared ? shared : std::make_shared<const Medium>(state.medium()));
    return static_cast<std::uint32_t>(media_.size() - 1);
}

void MorvexResults::insert_or_assign(double time, const MorvexResult& state) {
    if (store(time, state)) last_ = state;
}

void MorvexResults::insert_or_assign(double time, MorvexResult&& state) {
    if (store(time, state)) last_ = std::move(state);
}

bool MorvexResults::store(double time, const MorvexResult& state) {
    check_state(time, state);
    const std::size_t i = index_of(time);
    const bool appended = i == times_.size();
    const std::size_t n = appended ? times_.size() + 1 : times_.size();
    if (appended) {
        if (!times_.empty() && !(time > times_.back())) increasing_ = false;
        push(times_, time);
    }
    // A new last time whose results are laid out as the last ones were gets
    // their internal fluxes appended in one pass: the grow pass would touch
    // each of those columns once more only to mark it absent.
    // The organisms of a state come in the order of the history's.
    const auto organism_position = [&](const std::string& name, std::size_t place) {
        if (place < organisms_.size() && organisms_.item_at(place).first == name) return place;
        return organisms_.position(name);
    };
    filled_.assign(organisms_.size(), 0);
    if (i + 1 == times_.size()) {
        std::size_t place = 0;
        for (const auto& [name, result] : state.fba_results()) {
            const std::size_t organism = organism_position(name, place++);
            if (organism == organisms_.size() || organism >= laid_out_.size() || !result) continue;
            const LaidOutColumns& laid_out = laid_out_[organism];
            const PositionalFluxMap& internal = result->internal_fluxes;
            const Columns& columns = organisms_.item_at(organism).second.internal_fluxes;
            if (internal.layout() && internal.layout() == laid_out.layout && laid_out.columns.size() == columns.size() &&
                (columns.empty() || columns.item_at(0).second.size() == i))
                filled_[organism] = 1;
        }
    }
    // So do concentrations laid out as the last ones that name every
    // metabolite column, at a new time: the last time stored again has its
    // values already, to be replaced.
    const QuantityMap& concentrations = state.metabolite_concentration();
    const bool metabolites_filled = appended && metabolites_laid_out_.layout == concentrations.layout() &&
                                    metabolites_laid_out_.columns.size() == concentrations.size() &&
                                    concentrations.size() == metabolites_.size();
    grow(i, filled_, metabolites_filled);
    if (metabolites_filled)
        for (std::size_t k = 0; k < concentrations.size(); ++k)
            push(metabolites_.item_at(metabolites_laid_out_.columns[k]).second, concentrations.item_at(k).second);
    std::size_t place = 0;
    for (const auto& [name, result] : state.fba_results()) {
        const std::size_t organism = organism_position(name, place++);
        if (organism >= filled_.size() || !filled_[organism]) continue;
        Columns& columns = organisms_.item_at(organism).second.internal_fluxes;
        const std::vector<std::size_t>& at = laid_out_[organism].columns;
        std::as_const(result->internal_fluxes).visit([&](std::size_t k, double v) {
            push(columns.item_at(at[k]).second, v);
            return true;
        });
    }

    // The place of the key's column, made when the key is new. States of one
    // run list their keys in the same order step after step: the column at
    // the key's place in the state is tried before the hash.
    const auto place_of = [&](Columns& columns, const std::string& key, std::size_t place) -> std::size_t {
        if (place < columns.size() && columns.item_at(place).first == key) return place;
        if (const std::size_t found = columns.position(key); found != columns.size()) return found;
        Column column;
        column.reserve(std::max(reserved_, n));
        column.assign(n, kAbsent);
        columns.insert_or_assign(key, std::move(column));
        return columns.size() - 1;
    };
    const auto column_of = [&](Columns& columns, const std::string& key, std::size_t place) -> Column& {
        return columns.item_at(place_of(columns, key, place)).second;
    };
    // A map's values stored at the columns remembered for its layout, which
    // are found afresh (from `first_place` on) for another layout. The
    // places are of this history's columns: one moved from keeps neither,
    // whatever layout it last saw.
    const auto store_laid_out = [&](Columns& columns, const QuantityMap& values,
                                    LaidOutGroup& laid_out, std::size_t first_place, auto value_of) {
        if (laid_out.layout != values.layout() || laid_out.columns.size() != values.size()) {
            laid_out.layout = ~std::uint64_t{0};  // until every place is known
            laid_out.columns.clear();
            std::size_t at = first_place;
            for (const auto& [id, value] : values) laid_out.columns.push_back(place_of(columns, id, at++));
            laid_out.layout = values.layout();
        }
        for (std::size_t k = 0; k < values.size(); ++k)
            columns.item_at(laid_out.columns[k]).second[i] = value_of(values.item_at(k).second);
    };
    volume_[i] = state.volume();
    ph_[i] = state.ph();
    const auto as_it_is = [](double v) { return v; };
    if (!metabolites_filled) store_laid_out(metabolites_, concentrations, metabolites_laid_out_, 0, as_it_is);
    store_laid_out(biomass_, state.biomass_concentration(), biomass_laid_out_, 0, as_it_is);
    place = 0;
    for (const auto& [id, bounds] : state.rsa_results()) {
        column_of(rsa_lower_, id, place)[i] = bounds[0];
        column_of(rsa_upper_, id, place++)[i] = bounds[1];
    }
    medium_[i] = medium_index(state);
    std::size_t organism_place = 0;
    for (const auto& [name, result] : state.fba_results()) {
        const std::size_t known = organism_position(name, organism_place++);
        OrganismColumns* o = known < organisms_.size() ? &organisms_.item_at(known).second : nullptr;
        if (!o) {
            OrganismColumns fresh;
            for (Column* column : {&fresh.optimal_growth_rate, &fresh.atpm_ratio}) {
                column->reserve(std::max(reserved_, n));
                column->assign(n, kAbsent);
            }
            fresh.growth_status.reserve(std::max(reserved_, n));
            fresh.growth_status.assign(n, 0);
            organisms_.insert_or_assign(name, std::move(fresh));
            o = organisms_.find(name);
        }
        o->optimal_growth_rate[i] = result->optimal_growth_rate;
        o->atpm_ratio[i] = result->atpm_ratio;
        o->growth_status[i] = status_index(result->growth_status);
        const std::size_t organism = known < organisms_.size() ? known : organisms_.position(name);
        if (laid_out_.size() <= organism) laid_out_.resize(organism + 1);
        LaidOutColumns& laid_out = laid_out_[organism];
        // Exchange fluxes change places as uptakes turn to secretions: the
        // hint rarely holds there, and a miss costs one comparison. A result
        // stored again (a step that took an earlier one) is stored by place.
        // A zero uptake is stored as 0, a zero secretion as -0.
        store_laid_out(o->exchange_fluxes, result->uptake_fluxes, laid_out.uptakes, 0,
                       [](double v) { return v == 0.0 ? 0.0 : v; });
        store_laid_out(o->exchange_fluxes, result->secretion_fluxes, laid_out.secretions,
                       result->uptake_fluxes.size(), [](double v) { return v == 0.0 ? -0.0 : v; });
        const PositionalFluxMap& internal = result->internal_fluxes;
        if (organism < filled_.size() && filled_[organism]) {
            // Appended after the grow pass.
        } else if (internal.layout() && internal.layout() == laid_out.layout) {
            internal.visit([&](std::size_t k, double v) {
                o->internal_fluxes.item_at(laid_out.columns[k]).second[i] = v;
                return true;
            });
        } else if (internal.layout()) {
            // A result without internal fluxes (one that did not grow) keeps
            // the columns of the last layout for the next that has them.
            laid_out.layout = internal.layout();
            laid_out.columns.clear();
            place = 0;
            for (const auto& [id, v] : internal) {
                const std::size_t at = place_of(o->internal_fluxes, id, place++);
                o->internal_fluxes.item_at(at).second[i] = v;
                laid_out.columns.push_back(at);
            }
        }
    }
    return i + 1 == times_.size();
}

std::size_t MorvexResults::value_count() const {
    std::size_t count = times_.size() + volume_.size() + ph_.size();
    const auto all = [&](const Columns& columns) {
        for (const auto& [key, column] : columns) count += column.size();
    };
    all(metabolites_);
    all(biomass_);
    all(rsa_lower_);
    all(rsa_upper_);
    for (const auto& [name, o] : organisms_) {
        count += o.optimal_growth_rate.size() + o.atpm_ratio.size();
        all(o.exchange_fluxes);
        all(o.internal_fluxes);
    }
    return count;
}

std::size_t MorvexResults::memory_bytes() const {
    std::size_t bytes = sizeof(*this) + bytes_of(times_) + bytes_of(volume_) + bytes_of(ph_) + bytes_of(medium_) +
                        bytes_of(metabolites_) + bytes_of(biomass_) + bytes_of(rsa_lower_) + bytes_of(rsa_upper_);
    for (const auto& [name, o] : organisms_)
        bytes += bytes_of(name) + kIndexSlotsPerKey * sizeof(std::uint32_t) + sizeof(o) + bytes_of(o.optimal_growth_rate) + bytes_of(o.atpm_ratio) +
                 bytes_of(o.growth_status) + bytes_of(o.exchange_fluxes) + bytes_of(o.internal_fluxes);
    for (const std::string& s : statuses_) bytes += bytes_of(s);
    for (const LaidOutColumns& l : laid_out_)
        bytes += sizeof(l) + bytes_of(l.columns) + bytes_of(l.uptakes.columns) + bytes_of(l.secretions.columns);
    bytes += bytes_of(metabolites_laid_out_.columns) + bytes_of(biomass_laid_out_.columns);
    for (const SharedMedium& medium : media_) {
        bytes += sizeof(medium) + bytes_of(*medium);
        for (const std::string& id : *medium) bytes += bytes_of(id) - sizeof(id);
    }
    // The latest state kept whole is one time point's worth, not the history's.
    return bytes;
}

}  // namespace morvex

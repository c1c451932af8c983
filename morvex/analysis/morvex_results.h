#pragma once
// The history of a community run: time (h) to the community's state, in
// insertion order, the last entry the latest state.
//
// Stored column-wise: one vector of doubles over time per metabolite,
// organism, regulatory bound and reaction flux, so a run of many points and
// thousands of fluxes costs little more than its numbers. A value a state
// does not hold is NaN in its column (a metabolite that appears later, an
// exchange without flux). States are rebuilt from the columns on request;
// their maps then come in the order the columns were first met over the
// run, which equality ignores. The latest state is also kept whole.
//
// A stored exchange flux keeps its map by its sign: uptakes are positive
// (+0.0 for a zero uptake) and secretions negative (-0.0), as the flux
// balance step stores them; a result that breaks this is refused.
//
// No NaN and no negative concentration, biomass or volume enters: such a
// state is refused with a ValueError naming its time and the value, and the
// history stays as it was.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "morvex/analysis/morvex_result.h"
#include "platform/core/ordered_map.h"

namespace morvex {

class MorvexResults {
public:
    using Column = std::vector<double>;
    using Columns = platform::OrderedMap<std::string, Column>;

    struct OrganismColumns {
        Column optimal_growth_rate;  // NaN where the state has no result for the organism
        Column atpm_ratio;
        std::vector<std::uint16_t> growth_status;  // into growth_statuses()
        Columns exchange_fluxes;                   // uptake > 0, secretion < 0
        Columns internal_fluxes;
    };

    std::size_t size() const noexcept { return times_.size(); }
    bool empty() const noexcept { return times_.empty(); }
    const std::vector<double>& times() const noexcept { return times_; }
    bool contains(double time) const;
    // Position of a time, or size() when absent.
    std::size_t index_of(double time) const;

    // KeyError naming a time the history does not hold.
    MorvexResult at(double time) const;
    // IndexError for a position past the end.
    MorvexResult state(std::size_t index) const;
    // The latest state, whole; the history must not be empty.
    const MorvexResult& last() const;
    double last_time() const;

    // Appends, or replaces the state of a time already held. The latest
    // state is kept whole: moved in, a state the caller no longer needs
    // costs no copy.
    void insert_or_assign(double time, const MorvexResult& state);
    void insert_or_assign(double time, MorvexResult&& state);
    // Room for this many time points in every column, present and to come.
    void reserve(std::size_t points);

    const Column& volume() const noexcept { return volume_; }
    const Column& ph() const noexcept { return ph_; }
    const Columns& metabolite_concentration() const noexcept { return metabolites_; }
    const Columns& biomass_concentration() const noexcept { return biomass_; }
    const Columns& rsa_lower_bounds() const noexcept { return rsa_lower_; }
    const Columns& rsa_upper_bounds() const noexcept { return rsa_upper_; }
    const platform::OrderedMap<std::string, OrganismColumns>& organisms() const noexcept { return organisms_; }
    const std::vector<std::string>& growth_statuses() const noexcept { return statuses_; }
    // The medium of the state at a position, without rebuilding the state.
    const std::vector<std::string>& medium_at(std::size_t index) const { return *media_.at(medium_.at(index)); }

    // Doubles held, NaN padding included, and the bytes the history takes
    // (capacities, keys and bookkeeping).
    std::size_t value_count() const;
    std::size_t memory_bytes() const;

private:
    void check_state(double time, const MorvexResult& state) const;
    // Stores the state's values in the columns; true when it is the latest.
    bool store(double time, const MorvexResult& state);
    // `filled` marks the organisms whose internal flux columns the store
    // fills whole, `metabolites_filled` the metabolite columns: they are
    // left to it.
    void grow(std::size_t index, const std::vector<char>& filled, bool metabolites_filled);
    std::uint16_t status_index(const std::string& status);
    std::uint32_t medium_index(const MorvexResult& state);

    std::vector<double> times_;
    bool increasing_ = true;  // every time past the one before
    std::size_t reserved_ = 0;
    Column volume_;
    Column ph_;
    Columns metabolites_;
    Columns biomass_;
    Columns rsa_lower_;
    Columns rsa_upper_;
    platform::OrderedMap<std::string, OrganismColumns> organisms_;
    std::vector<std::string> statuses_;
    std::vector<std::uint32_t> medium_;
    std::vector<SharedMedium> media_;
    // The column of each place of a map while its layout is the same: the
    // last state's concentration maps (a step's copy of the state before),
    // an organism's exchange fluxes (a result taken again from an earlier
    // step).
    struct LaidOutGroup {
        std::uint64_t layout = ~std::uint64_t{0};
        std::vector<std::size_t> columns;
    };
    // Per organism, by its place: the layout its latest internal fluxes had
    // and the column of each of their positions, so that results laid out
    // alike are stored by position; likewise its exchange fluxes.
    struct LaidOutColumns {
        std::shared_ptr<const FluxLayout> layout;
        std::vector<std::size_t> columns;
        LaidOutGroup uptakes, secretions;
    };
    std::vector<LaidOutColumns> laid_out_;
    LaidOutGroup metabolites_laid_out_, biomass_laid_out_;
    std::vector<char> filled_;  // of the store in progress, per organism
    MorvexResult last_;
};

}  // namespace morvex

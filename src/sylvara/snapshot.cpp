/*
 * Stores a run's arrays, topology state and development results in one HDF5 file and restores
 * them, refusing contents that do not fit what the writer produces. Writing checks the series
 * lengths, fills one group per part and commits at the end. Reading checks format and version
 * first, then the member names and each part. The topology model is rebuilt last, because its
 * constructor takes the development results and the CumThrm series; until then its record waits in
 * a local variable. Writer and reader walk the same field lists, so a field added to one of them
 * changes both sides, and files written before it are refused.
 */
#include "src/sylvara/snapshot.h"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace fs = std::filesystem;
using platform::hdf5::File;
using platform::hdf5::Group;

namespace {

// These names are part of the stored format and serve both writer and reader. Changing one makes
// existing files fail the member check although their format version still matches.
constexpr const char* ARRAYS = "arrays";
constexpr const char* TOPOLOGY = "topology_model";
constexpr const char* DEVELOPMENT = "development_results";
constexpr const char* ORGAN_DEMAND = "organ_type_demand";
constexpr const char* BIOMASS = "microorganism_biomass";

// --- writing ------------------------------------------------------------------

// A record whose series disagree with its size would give a file that
// cannot be read back.
void check_record(const SimulationArrays& arrays) {
    // A negative input_size is raised to 0 only to keep the cast from wrapping to a huge count.
    // The lambda tests the sign again, so a record with input_size -1 and empty series is still
    // refused.
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(arrays.input_size, 0));
    auto check = [&](const std::vector<double>& series, std::string_view name) {
        if (arrays.input_size < 0 || series.size() != size)
            throw platform::ValueError("Cannot write the simulation snapshot: the series '" + std::string(name) +
                                       "' has " + platform::int_text(static_cast<std::int64_t>(series.size())) +
                                       " elements, the record's input_size is " +
                                       platform::int_text(arrays.input_size));
    };
    // The microorganism biomass is left out on purpose: its series carry their own time points and
    // need not have input_size entries.
    for (const auto& field : SimulationArrays::series_fields()) check(arrays.*field.member, field.name);
    for (OrganType type : ALL_ORGAN_TYPES) check(arrays.demand_of(type), to_string(type));
}

// An optional attribute of the arrays group. Its absence is what tells the reader that there is no
// start day, so nothing is written in its place.
constexpr const char* START_DAY = "morvex_start_day";

void write_arrays(Group& group, const SimulationArrays& arrays, std::optional<std::int64_t> morvex_start_day) {
    group.set_attribute("input_size", arrays.input_size);
    if (morvex_start_day) group.set_attribute(START_DAY, *morvex_start_day);
    for (const auto& field : SimulationArrays::series_fields())
        group.write_doubles(std::string(field.name), arrays.*field.member);
    Group demand = group.create_group(ORGAN_DEMAND);
    for (OrganType type : ALL_ORGAN_TYPES)
        demand.write_doubles(std::string(organ_type_name(type)), arrays.demand_of(type));

    // The nested maps are flattened into two long datasets with an index. Two organisms with 3 and
    // 2 points give offsets 0, 3, 5 and five entries each in time and biomass.
    Group biomass = group.create_group(BIOMASS);
    std::vector<std::string> organisms;
    // The leading 0 makes offsets one longer than organisms. With no organisms it is the single
    // value 0, which the reader accepts against zero time points.
    std::vector<std::int64_t> offsets{0};
    std::vector<double> times, values;
    for (const auto& [organism, series] : arrays.microorganism_biomass) {
        organisms.push_back(organism);
        for (const auto& [time, value] : series) {
            times.push_back(time);
            values.push_back(value);
        }
        // Taken after the organism's points are appended, so it is the end of this organism and
        // the start of the next. An organism without points repeats the previous offset.
        offsets.push_back(static_cast<std::int64_t>(times.size()));
    }
    biomass.write_strings("organisms", organisms);
    biomass.write_int64s("offsets", offsets);
    biomass.write_doubles("time", times);
    biomass.write_doubles("biomass", values);
}

void write_development(Group& group, const DevelopmentResults& results) {
    // The field's static type decides at compile time how it is stored: scalars become attributes,
    // series become datasets and lists of pairs become groups.
    DevelopmentResults::visit_fields(results, [&](std::string_view view, const auto& field) {
        const std::string name(view);
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, Step> || std::is_same_v<T, double>) {
            group.set_attribute(name, field);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            group.write_doubles(name, field);
        } else if constexpr (std::is_same_v<T, StagesReached>) {
            // The pairs are split into two parallel datasets, where entry i of both belongs
            // together. The order of the list is kept, and the reader insists that the steps do
            // not descend.
            Group pairs = group.create_group(name);
            std::vector<std::int64_t> steps;
            std::vector<std::string> stages;
            for (const auto& [step, stage] : field) {
                steps.push_back(step);
                stages.push_back(stage);
            }
            pairs.write_int64s("step", steps);
            pairs.write_strings("stage", stages);
        } else {
            // A field of a type not handled above stops the build here instead of being silently
            // left out of the file.
            static_assert(std::is_same_v<T, YearsReached>);
            Group pairs = group.create_group(name);
            std::vector<std::int64_t> steps, years;
            for (const auto& [step, year] : field) {
                steps.push_back(step);
                years.push_back(year);
            }
            pairs.write_int64s("step", steps);
            pairs.write_int64s("year", years);
        }
    });
}

// --- reading ------------------------------------------------------------------

// The group's members must be exactly `expected`, in any order.
void expect_members(const Group& group, const std::vector<std::string>& expected) {
    // Extra members are looked for before missing ones, so a file with both faults is reported for
    // the extra one. The code after each call reads the members without testing for them again,
    // and so relies on refuse not returning.
    const std::vector<std::string> found = group.member_names();
    const std::unordered_set<std::string> wanted(expected.begin(), expected.end());
    for (const std::string& name : found)
        if (!wanted.count(name)) group.refuse(name, "is not part of a simulation snapshot");
    const std::unordered_set<std::string> present(found.begin(), found.end());
    for (const std::string& name : expected)
        if (!present.count(name)) group.refuse(name, "is missing");
}

std::int64_t input_size_of(const Group& group) {
    if (!group.has_attribute("input_size")) group.refuse("", "has no attribute 'input_size'");
    const std::int64_t size = group.int_attribute("input_size");
    // The callers' casts to an unsigned size need this: a negative value would wrap to an enormous
    // length.
    if (size < 0) group.refuse("", "has a negative input_size " + platform::int_text(size));
    return size;
}

void read_biomass(const Group& group, MicroorganismBiomass& out) {
    expect_members(group, {"organisms", "offsets", "time", "biomass"});
    const std::vector<std::string> organisms = group.read_strings("organisms");
    // The required length is one more than the number of organisms, so at least one offset exists
    // and front() and back() below are valid even with no organisms.
    const std::vector<std::int64_t> offsets = group.read_int64s("offsets", organisms.size() + 1);
    const std::vector<double> times = group.read_doubles("time");
    // Both datasets must have the same length, since one index serves both in the loop below.
    const std::vector<double> values = group.read_doubles("biomass", times.size());
    // Together with the order check below, this makes the ranges cover each point exactly once.
    // The ends alone are not enough: offsets 0, 5, 3 over 3 points pass here, yet the first
    // organism would read entries 3 and 4 beyond the end.
    if (offsets.front() != 0 || offsets.back() != static_cast<std::int64_t>(times.size()))
        group.refuse("offsets", "does not span the " + platform::int_text(static_cast<std::int64_t>(times.size())) +
                                    " time points");
    // Ascending from 0 to the count, every offset is a point of the series.
    for (std::size_t i = 0; i < organisms.size(); ++i)
        if (offsets[i + 1] < offsets[i]) group.refuse("offsets", "is not ascending");
    for (std::size_t i = 0; i < organisms.size(); ++i) {
        // Asked before the subscript below, which would find the existing series and merge the
        // second organism's points into it.
        if (out.contains(organisms[i]))
            group.refuse("organisms", "names " + platform::quoted_text(organisms[i]) + " twice");
        // The subscript creates the entry even when the two offsets are equal, so an organism
        // without points survives a write and a read.
        auto& series = out[organisms[i]];
        for (auto p = static_cast<std::size_t>(offsets[i]); p < static_cast<std::size_t>(offsets[i + 1]); ++p)
            if (!series.try_insert(times[p], values[p]))
                group.refuse("time", "repeats the time point " + platform::float_text(times[p]) + " of " +
                                         platform::quoted_text(organisms[i]));
    }
}

SimulationArrays read_arrays(const Group& group) {
    const std::int64_t input_size = input_size_of(group);
    // Built from the same lists the writer walks, and checked before any series is read, so that a
    // missing or foreign dataset is named as such.
    std::vector<std::string> expected;
    for (const auto& field : SimulationArrays::series_fields()) expected.emplace_back(field.name);
    expected.emplace_back(ORGAN_DEMAND);
    expected.emplace_back(BIOMASS);
    expect_members(group, expected);

    // Each series is checked against input_size before it is allocated.
    SimulationArrays arrays(0);
    // The record is built for zero steps, so its size has to be set by hand. Without this the
    // series would disagree with it and check_record would refuse to write the record again.
    arrays.input_size = input_size;
    const auto size = static_cast<std::size_t>(input_size);
    for (const auto& field : SimulationArrays::series_fields())
        arrays.*field.member = group.read_doubles(std::string(field.name), size);

    const Group demand = group.group(ORGAN_DEMAND);
    std::vector<std::string> organ_names;
    // The dataset names come from organ_type_name, as in write_arrays; the two must stay the same
    // function.
    for (OrganType type : ALL_ORGAN_TYPES) organ_names.emplace_back(organ_type_name(type));
    expect_members(demand, organ_names);
    for (OrganType type : ALL_ORGAN_TYPES)
        arrays.demand_of(type) = demand.read_doubles(std::string(organ_type_name(type)), size);

    read_biomass(group.group(BIOMASS), arrays.microorganism_biomass);
    return arrays;
}

void check_steps(const Group& pairs, const std::vector<std::int64_t>& steps) {
    // Equal neighbours are allowed, as several entries may share a step: 3, 3, 7 passes, while 3,
    // 7, 5 is refused at the 5. The first step has only its sign tested.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] < 0) pairs.refuse("step", "holds the negative step " + platform::int_text(steps[i]));
        if (i > 0 && steps[i] < steps[i - 1]) pairs.refuse("step", "is not in ascending order");
    }
}

DevelopmentResults read_development(const Group& group) {
    std::vector<std::string> expected;
    DevelopmentResults results;
    // A first pass that only gathers names, so that the whole group is checked before any value is
    // read. Steps and doubles are skipped because they are stored as attributes, which are not
    // members; the second pass checks them one by one.
    DevelopmentResults::visit_fields(results, [&](std::string_view view, auto& field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (!std::is_same_v<T, Step> && !std::is_same_v<T, double>) expected.emplace_back(view);
    });
    expect_members(group, expected);

    DevelopmentResults::visit_fields(results, [&](std::string_view view, auto& field) {
        const std::string name(view);
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, Step> || std::is_same_v<T, double>) {
            if (!group.has_attribute(name)) group.refuse("", "has no attribute " + platform::quoted_text(name));
            if constexpr (std::is_same_v<T, Step>)
                field = group.int_attribute(name);
            else
                field = group.real_attribute(name);
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
            // No length is demanded here, unlike for the arrays: the series takes whatever length
            // the file holds.
            field = group.read_doubles(name);
        } else if constexpr (std::is_same_v<T, StagesReached>) {
            const Group pairs = group.group(name);
            expect_members(pairs, {"step", "stage"});
            const std::vector<std::int64_t> steps = pairs.read_int64s("step");
            // Passing the number of steps forces both datasets to one length, which the shared
            // index below depends on.
            std::vector<std::string> stages = pairs.read_strings("stage", steps.size());
            check_steps(pairs, steps);
            // Drops whatever a default-constructed DevelopmentResults holds here, so that the list
            // consists of the file's pairs alone.
            field.clear();
            for (std::size_t i = 0; i < steps.size(); ++i) field.emplace_back(steps[i], std::move(stages[i]));
        } else {
            static_assert(std::is_same_v<T, YearsReached>);
            const Group pairs = group.group(name);
            expect_members(pairs, {"step", "year"});
            const std::vector<std::int64_t> steps = pairs.read_int64s("step");
            const std::vector<std::int64_t> years = pairs.read_int64s("year", steps.size());
            check_steps(pairs, steps);
            field.clear();
            for (std::size_t i = 0; i < steps.size(); ++i) field.emplace_back(steps[i], years[i]);
        }
    });
    return results;
}

}  // namespace

void write_snapshot(const fs::path& path, const SimulationArrays& arrays,
                    const DevelopmentResults& development_results, const TopologySnapshotWriter& write_topology,
                    std::optional<std::int64_t> morvex_start_day) {
    // Comes before anything touches the disk, so an inconsistent record throws without removing or
    // creating a file.
    check_record(arrays);
    // Snapshots that killed runs left half-written beside this one; first,
    // so that their room is free for this one.
    platform::remove_stale_temporaries(path);
    File file = File::create(path);
    Group root = file.root();
    root.set_attribute("format", SNAPSHOT_FORMAT);
    root.set_attribute("format_version", SNAPSHOT_FORMAT_VERSION);
    {
        // The inner blocks end each group's handle before the next group is made and before the
        // commit.
        Group arrays_group = root.create_group(ARRAYS);
        write_arrays(arrays_group, arrays, morvex_start_day);
    }
    {
        // Created even without a writer, because read_snapshot demands all three groups. An empty
        // group is how a run without a topology model is recorded.
        Group topology_group = root.create_group(TOPOLOGY);
        if (write_topology) write_topology(topology_group);
    }
    {
        Group development_group = root.create_group(DEVELOPMENT);
        write_development(development_group, development_results);
    }
    // The new file counts only from here. An exception thrown earlier, also one from the
    // write_topology hook, skips this call and leaves an earlier snapshot in place.
    file.commit();
}

namespace {

void check_format(const fs::path& path, const Group& root) {
    if (!root.has_attribute("format") || root.text_attribute("format") != SNAPSHOT_FORMAT)
        throw platform::ValueError("Cannot read " + platform::quoted_text(path.string()) +
                                   ": it is not a Torvalin simulation snapshot");
    // A file without the attribute is treated as version -1, which cannot match, and the message
    // shows that number. The comparison is for equality, so raising SNAPSHOT_FORMAT_VERSION shuts
    // out older files as well as newer ones.
    const std::int64_t version = root.has_attribute("format_version") ? root.int_attribute("format_version") : -1;
    if (version != SNAPSHOT_FORMAT_VERSION)
        throw platform::ValueError("Cannot read " + platform::quoted_text(path.string()) +
                                   ": snapshot format version " + platform::int_text(version) +
                                   ", this version of Torvalin reads version " +
                                   platform::int_text(SNAPSHOT_FORMAT_VERSION));
}

std::optional<std::int64_t> start_day_of(const Group& arrays) {
    // Unlike input_size, a missing start day is an ordinary case and gives none, not an error.
    if (!arrays.has_attribute(START_DAY)) return std::nullopt;
    return arrays.int_attribute(START_DAY);
}

}  // namespace

Snapshot read_snapshot(const fs::path& path, const TopologySnapshotReader& read_topology) {
    const File file = File::open(path);
    const Group root = file.root();
    // Comes before the member check, so that a foreign HDF5 file is reported as not being a
    // snapshot and not for its unexpected groups.
    check_format(path, root);
    expect_members(root, {ARRAYS, TOPOLOGY, DEVELOPMENT});

    Snapshot snapshot;
    snapshot.arrays = read_arrays(root.group(ARRAYS));
    snapshot.morvex_start_day = start_day_of(root.group(ARRAYS));
    // The hook runs before the development results are read, so it cannot use them. The callers
    // that need both only store the record in the hook and build the model after this function
    // returns.
    if (read_topology) read_topology(root.group(TOPOLOGY));
    snapshot.development_results = read_development(root.group(DEVELOPMENT));
    return snapshot;
}

Snapshot load_snapshot(const fs::path& path) {
    std::optional<TopologySnapshot> record;
    // The lambda selects the overload with the reader hook. An empty group leaves the record
    // unset, which later means no topology model.
    Snapshot snapshot = read_snapshot(path, [&](const Group& topology) {
        if (!topology.member_names().empty()) record = TopologySnapshot::read(topology);
    });
    // Without kept inputs there is nothing to rebuild the model on, so the arrays and results are
    // returned with a null topology_model.
    if (!record || !record->inputs) return snapshot;
    try {
        snapshot.topology_model =
            std::make_unique<RestoredTopology>(*record, snapshot.development_results, snapshot.arrays.CumThrm);
    } catch (const platform::Error& e) {
        // The path is added because the error arises after the file was read and closed, where the
        // constructor is not given the file's name.
        throw platform::ValueError("Cannot read " + platform::quoted_text(path.string()) + ": " + e.what());
    }
    return snapshot;
}

SnapshotEntries read_snapshot_entries(const fs::path& path) {
    SnapshotEntries entries;
    std::optional<TopologySnapshot> record;
    {
        const File file = File::open(path);
        const Group root = file.root();
        check_format(path, root);
        // Takes the place of expect_members at the root only; the arrays and development groups,
        // when read, are checked as strictly as in read_snapshot.
        const std::vector<std::string> members = root.member_names();
        // Entries beyond the three are left unread.
        const auto has = [&](const char* name) { return std::find(members.begin(), members.end(), name) != members.end(); };
        if (!has(ARRAYS))
            throw platform::KeyError("The simulation snapshot " + platform::quoted_text(path.string()) +
                                     " has no entry 'arrays'");
        entries.arrays = read_arrays(root.group(ARRAYS));
        entries.morvex_start_day = start_day_of(root.group(ARRAYS));
        if (has(TOPOLOGY)) {
            const Group topology = root.group(TOPOLOGY);
            if (!topology.member_names().empty()) record = TopologySnapshot::read(topology);
        }
        // A count of zero or less is left as none, so a caller that finds a value can divide by
        // it: 24 is passed on, 0 is not.
        if (record && record->inputs && record->inputs->steps_per_day > 0)
            entries.steps_per_day = record->inputs->steps_per_day;
        // The topology is restored also without development results: on
        // none (no stages reached), since the figures need the plant.
        DevelopmentResults development;
        if (has(DEVELOPMENT)) {
            development = read_development(root.group(DEVELOPMENT));
            // The results are kept in two forms: the mapping goes to the caller, and the typed
            // record is still needed below to restore the topology.
            entries.development_results = development.to_mapping();
        }
        // A record without inputs gives no model, but the arrays and development results are still
        // returned.
        if (record && record->inputs) {
            try {
                entries.topology_model = std::make_unique<RestoredTopology>(*record, development, entries.arrays.CumThrm);
            } catch (const platform::Error& e) {
                throw platform::ValueError("Cannot read " + platform::quoted_text(path.string()) + ": " + e.what());
            }
        }
    }
    return entries;
}

Snapshot read_snapshot(const fs::path& path, const TopologyInputs& inputs) {
    std::optional<TopologySnapshot> record;
    Snapshot snapshot = read_snapshot(path, [&](const Group& topology) {
        if (!topology.member_names().empty()) record = TopologySnapshot::read(topology);
    });
    // Only the record itself is required here. Whether it keeps inputs of its own does not matter,
    // because the caller's `inputs` are used, so a snapshot for which load_snapshot gives no model
    // can still be restored this way.
    if (!record) return snapshot;
    try {
        snapshot.topology_model = std::make_unique<RestoredTopology>(*record, inputs, snapshot.development_results,
                                                                     snapshot.arrays.CumThrm);
    } catch (const platform::ValueError& e) {
        // Only a ValueError gets the path put before its message; other exceptions pass through
        // unchanged.
        throw platform::ValueError("Cannot read " + platform::quoted_text(path.string()) + ": " + e.what());
    }
    return snapshot;
}

}  // namespace sylvara

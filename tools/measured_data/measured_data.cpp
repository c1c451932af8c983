/*
 * Turns a list of measurements and their sources into workbook sheets, one for each figure
 * quantity that has data and a closing one for the sources, and writes them or compares them with
 * an existing workbook. data_problems guards measured_data_sheets, which throws when it finds
 * anything. Both write_measured_data and measured_data_difference build their sheets there before
 * they touch a file, so bad data stops them early and both work from the same order of sheets and
 * rows.
 */
#include "tools/measured_data/measured_data.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"

namespace torvalin_tools {
namespace {

// Numbers by value: whether the file keeps "2" or "2.0" does not matter.
bool same_cell(const platform::Cell& a, const platform::Cell& b) {
    // Exact equality without a tolerance: a number has to come back from the file unchanged.
    if (a.is_number() && b.is_number()) return a.as_number() == b.as_number();
    return a == b;
}

}  // namespace

// Pairs a sheet name with the header of its value column. The order here is the order of the
// sheets in the workbook, and data_problems rejects a measurement whose sheet is not listed.
const std::vector<MeasuredQuantity>& figure_quantities() {
    // Units as the figures' vertical axes give them.
    static const std::vector<MeasuredQuantity> quantities = {
        {"total_leaf_area", "total leaf area [cm2]"},
        {"tree_height", "height [cm]"},
        {"above_ground_biomass", "above-ground dry mass [g]"},
        {"below_ground_biomass", "below-ground dry mass [g]"},
        {"BGB_to_AGB_ratio", "below- to above-ground dry mass [g/g]"},
        {"total_vegetative_biomass", "vegetative dry mass [g]"},
        {"stem_biomass", "stem dry mass [g]"},
        {"trunk_biomass", "trunk dry mass [g]"},
        {"internode_length", "mean mature internode length [cm]"},
        {"individual_leaf_area", "mean mature leaf area [cm2]"},
        {"stem_diameter", "stem diameter [cm]"},
        {"branches_gt5_biomass", "dry mass of branches >= 5 cm [g]"},
        {"branches_lt5_biomass", "dry mass of branches < 5 cm [g]"},
        {"twigs_and_leaves_biomass", "dry mass of twigs and leaves [g]"},
        {"primary_branches_biomass", "dry mass of primary branches [g]"},
        {"np_branches_gt2_biomass", "dry mass of non-primary branches >= 2 cm [g]"},
        {"np_branches_lt2_biomass", "dry mass of non-primary branches < 2 cm [g]"},
        {"total_leaf_biomass", "leaf dry mass [g]"},
        {"max_root_diameter", "maximal root diameter [cm]"},
    };
    return quantities;
}

const MeasuredData& bundled_measured_data() {
    // Only measurements whose publication, table or figure and tree age can
    // be named go here; the data README says why the list is empty so far
    // and what a row needs.
    static const MeasuredData data{};
    return data;
}

// Collects the problems instead of stopping at the first, so one run shows what has to be mended;
// an empty result means the data can be written. A source's uncertainty is not checked and may be
// left empty.
std::vector<std::string> data_problems(const MeasuredData& data) {
    std::vector<std::string> problems;
    std::set<std::string> sheets;
    for (const auto& q : figure_quantities()) sheets.insert(q.sheet);

    std::map<std::string, int> backed;  // reference -> rows it backs
    for (const auto& s : data.sources) {
        if (s.reference.empty()) problems.push_back("a source has no reference label");
        else if (backed.count(s.reference)) problems.push_back("source '" + s.reference + "' is listed twice");
        // Enters the reference with a count of 0, or leaves the count alone when it is already
        // there. The rows below need the entry to find their source.
        backed[s.reference];
        if (s.citation.empty()) problems.push_back("source '" + s.reference + "' has no citation");
        if (s.read_from.empty()) problems.push_back("source '" + s.reference + "' does not say where its values were read");
    }
    for (std::size_t i = 0; i < data.rows.size(); ++i) {
        const auto& m = data.rows[i];
        // Counts rows from 1, so the first entry of data.rows is reported as row 1.
        const std::string row = "row " + std::to_string(i + 1) + " (" + m.sheet + "): ";
        if (!sheets.count(m.sheet)) problems.push_back(row + "no figure reads the sheet '" + m.sheet + "'");
        // NaN < 0 is false, so the sign test alone would let NaN through. An age of 0 is accepted.
        if (!std::isfinite(m.age) || m.age < 0)
            problems.push_back(row + "age " + platform::float_text(m.age) + " is not an age in years");
        if (!std::isfinite(m.value) || m.value < 0)
            problems.push_back(row + "value " + platform::float_text(m.value) + " is not a measured amount");
        // Looks the reference up with find, because operator[] would add an unknown one and have
        // it pass as a source for later rows.
        const auto source = backed.find(m.reference);
        if (source == backed.end())
            problems.push_back(row + "reference '" + m.reference + "' is not among the sources");
        else
            ++source->second;
    }
    // An unlabelled source is skipped, as it was reported above. The map is ordered, so these
    // messages come sorted by reference.
    for (const auto& [reference, rows] : backed)
        if (rows == 0 && !reference.empty()) problems.push_back("source '" + reference + "' backs no row");
    return problems;
}

// Throws a ValueError listing every problem when the data is not fit to write. Otherwise the
// result depends only on the data, which lets a comparison rely on its order.
std::vector<NamedSheet> measured_data_sheets(const MeasuredData& data) {
    const auto problems = data_problems(data);
    if (!problems.empty()) {
        std::string message = "The measured data cannot be written:";
        for (const auto& p : problems) message += "\n  " + p;
        throw platform::ValueError(message);
    }
    std::vector<NamedSheet> sheets;
    for (const auto& q : figure_quantities()) {
        // Pointers into data.rows, which is not changed here, so they stay valid while the rows
        // are sorted.
        std::vector<const Measurement*> rows;
        for (const auto& m : data.rows)
            if (m.sheet == q.sheet) rows.push_back(&m);
        // A quantity without measurements gets no sheet, so a workbook that holds an empty one for
        // it counts as different.
        if (rows.empty()) continue;
        // Sorts by age, then by reference: (2, B), (1, C), (2, A) becomes (1, C), (2, A), (2, B).
        // Rows equal in both keep their order from the data, so the output is the same on each
        // run.
        std::stable_sort(rows.begin(), rows.end(), [](const Measurement* a, const Measurement* b) {
            return a->age != b->age ? a->age < b->age : a->reference < b->reference;
        });
        auto table = platform::Table::with_columns({"age [years]", q.value_header, "reference"});
        for (const auto* m : rows)
            table.add_row({platform::Cell::real(m->age), platform::Cell::real(m->value), platform::Cell::text(m->reference)});
        sheets.push_back({q.sheet, std::move(table)});
    }
    auto sources = platform::Table::with_columns({"reference", "citation", "read from", "uncertainty"});
    for (const auto& s : data.sources)
        sources.add_row({platform::Cell::text(s.reference), platform::Cell::text(s.citation),
                         platform::Cell::text(s.read_from), platform::Cell::text(s.uncertainty)});
    // Added last and without a condition, so the workbook has at least this sheet.
    sheets.push_back({"sources", std::move(sources)});
    return sheets;
}

void write_measured_data(const std::filesystem::path& path, const MeasuredData& data) {
    const auto sheets = measured_data_sheets(data);
    std::vector<platform::SheetToWrite> to_write;
    // `sheets` is a named local so that the tables outlive the write_workbook call below.
    for (const auto& s : sheets) to_write.push_back({s.name, s.table});
    platform::write_workbook(path, to_write);
}

// Returns the first difference in a readable form, or an empty string when the workbook matches.
// Checks go from coarse to fine: sheet names, headers, row counts, then cells.
std::string measured_data_difference(const std::filesystem::path& path, const MeasuredData& data) {
    const auto expected = measured_data_sheets(data);
    const auto workbook = platform::Workbook::open(path);
    std::vector<std::string> names;
    for (const auto& s : expected) names.push_back(s.name);
    // Compares the lists in order, so the same sheets in another sequence are a difference too.
    if (workbook.sheet_names() != names) return "the sheets differ from the generator's";
    for (const auto& s : expected) {
        const auto found = workbook.table(s.name);
        // Equal headers also mean equal column counts. Together with the row count check, this
        // keeps the cell loop inside both tables.
        if (found.column_names() != s.table.column_names()) return "sheet '" + s.name + "': the headers differ";
        if (found.row_count() != s.table.row_count())
            return "sheet '" + s.name + "': " + std::to_string(found.row_count()) + " rows instead of " +
                   std::to_string(s.table.row_count());
        for (std::size_t r = 0; r < s.table.row_count(); ++r)
            for (std::size_t c = 0; c < s.table.column_count(); ++c)
                if (!same_cell(found.at(r, c), s.table.at(r, c)))
                    return "sheet '" + s.name + "': cell " + platform::cell_reference(r + 1, c) + " holds " +
                           found.at(r, c).str() + " instead of " + s.table.at(r, c).str();
    }
    return "";
}

}  // namespace torvalin_tools

/*
 * Builds the knock-out report: a row per gene that sets its run against the wild type's, sorted by
 * deviation and written as a workbook. The rows first come from the model's genes, then receive
 * their results files, then the figures of the knock-out runs; the rows left over take the wild
 * type's figures or the failed status. That order matters, because the last step recognises its
 * rows by the absence of a run. The table keeps its rows in a list with an index from gene name to
 * position, and the two must change together.
 */
#include "morvex/analysis/high_throughput/ko/generate_ko_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "morvex/analysis/high_throughput/file_names/file_names.h"
#include "morvex/log/logger.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook_writer.h"

namespace morvex {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Drops the times, so the values are later paired by position and not by time.
std::vector<double> values_of(const TimeSeries& series) {
    std::vector<double> values(series.size());
    for (std::size_t i = 0; i < series.size(); ++i) values[i] = series.value(i);
    return values;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// NaN marks a figure that does not exist, such as the final biomass of an empty series; it becomes
// a default cell so that no NaN is written as a number.
platform::Cell number_cell(double value) { return std::isnan(value) ? platform::Cell() : platform::Cell::real(value); }

// Largest value and value at the last time; NaN for an empty series.
std::pair<double, double> final_and_max(const TimeSeries& biomass) {
    if (biomass.empty()) return {kNaN, kNaN};
    double max = biomass.value(0);
    for (std::size_t i = 1; i < biomass.size(); ++i) max = std::max(max, biomass.value(i));
    // The final value comes first and the maximum second, and callers unpack them in that order:
    // the values 1, 3, 2 give {2, 3}.
    return {biomass.value(biomass.size() - 1), max};
}

}  // namespace

// to_table adds its cells by position in this order, so a column added or moved here must be added
// or moved in both of its add_row calls.
const std::vector<std::string>& KOReportTable::column_names() {
    static const std::vector<std::string> names = {"Gene name",
                                                   "Deviation %",
                                                   "Deviation time (h)",
                                                   "Final biomass (gDCW/l)",
                                                   "Max biomass (gDCW/l)",
                                                   "Results file",
                                                   "Status"};
    return names;
}

// Returns null for an unknown key. The pointer leads into the row list, so don't keep it across a
// call that adds or sorts rows.
KOReportRow* KOReportTable::find(const std::string& key) {
    const std::size_t* at = index_.find(key);
    return at ? &rows_[*at] : nullptr;
}

KOReportRow& KOReportTable::row(const std::string& key) {
    if (KOReportRow* found = find(key)) return *found;
    // The size before the push is the position the new row will get: with three rows present, the
    // new one is stored under 3. Taking it after the push would point one past the row.
    index_.insert_or_assign(key, rows_.size());
    KOReportRow row;
    row.gene_name = key;
    rows_.push_back(std::move(row));
    return rows_.back();
}

platform::Table KOReportTable::to_table() const {
    platform::Table table = platform::Table::with_columns(column_names());
    for (const KOReportRow& row : rows_) {
        // A row without figures still shows its gene, file and status, but its four number cells
        // stay empty, so a failed run can't be mistaken for a deviation of 0.
        if (!row.filled) {
            table.add_row({platform::Cell::text(row.gene_name), platform::Cell(), platform::Cell(), platform::Cell(),
                           platform::Cell(), platform::Cell::text(row.results_file), platform::Cell::text(row.status)});
            continue;
        }
        table.add_row({platform::Cell::text(row.gene_name), number_cell(row.deviation), number_cell(row.deviation_time),
                       number_cell(row.final_biomass), number_cell(row.max_biomass),
                       platform::Cell::text(row.results_file), platform::Cell::text(row.status)});
    }
    return table;
}

// Relies on row() to create what it doesn't find, so the rows start in the model's gene order and
// a gene listed twice gets one row.
KOReportTable create_initial_report_dataframe(const ModelDFBA& model) {
    KOReportTable report;
    for (const auto& gene : model.genes()) report.row(gene.id);
    return report;
}

std::string get_wild_type_results_file(const ResultsFilesToGenes& results_files_to_genes) {
    // The first file whose genes include the marker wins. When there is none, the error is only
    // logged and the empty text tells the caller so.
    for (const auto& [file, genes] : results_files_to_genes) {
        if (contains(genes, kWildTypeMarker)) {
            logger().info("Wild type results file: " + file);
            return file;
        }
    }
    logger().error("No wild type results file found");
    return "";
}

void add_results_files_to_report_dataframe(KOReportTable& report_dataframe,
                                           const ResultsFilesToGenes& results_files_to_genes,
                                           const std::vector<std::string>& failed_genes) {
    // row() also adds a row for a name that isn't among the model's genes, such as the wild type
    // marker. A gene listed under two files keeps the later one.
    for (const auto& [file, genes] : results_files_to_genes)
        for (const std::string& gene : genes) report_dataframe.row(gene).results_file = file;
    const std::string wild_type_file = get_wild_type_results_file(results_files_to_genes);
    if (wild_type_file.empty()) return;
    // A gene that has no file and did not fail is given the wild type's file. This must follow the
    // loop above, which fills in the genes that have a file of their own.
    for (KOReportRow& row : report_dataframe.rows())
        if (row.results_file.empty() && !contains(failed_genes, row.gene_name)) row.results_file = wild_type_file;
}

BiomassAndMetabolites get_formatted_biomass_and_metabolite_results(const MorvexResults& morvex_results,
                                                                   const ModelDFBA& model) {
    FormattedSimulationResults formatted = format_final_results_for_plots(extract_simulation_results(morvex_results));
    // The model's name is the key under which the organism's biomass is looked up, so results of a
    // differently named organism end in the KeyError below.
    const TimeSeries* biomass = formatted.biomass.find(model.name());
    if (!biomass) throw platform::KeyError("No biomass of the organism '" + model.name() + "' in the results");
    // Only the metabolites are moved out; `biomass` still points into the other half of
    // `formatted`, which is left untouched.
    return {*biomass, std::move(formatted.metabolites)};
}

// Pairs the values by position and ignores the tail of the longer list. Each term lies between 0
// and 200 for finite values. For 1, 2, 0 against 1, 4, 0 the terms are 0 and 2 * 2 / 6 * 100 =
// 66.67, the last pair is skipped, and the mean over two terms is 33.33.
double symmetric_mean_absolute_percentage_error(const std::vector<double>& y_true, const std::vector<double>& y_pred) {
    const std::size_t n = std::min(y_true.size(), y_pred.size());
    double sum = 0.0;
    std::size_t terms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = y_true[i];
        const double p = y_pred[i];
        // Both 0: the runs agree and there is no percentage to take.
        if (t == 0.0 && p == 0.0) continue;
        sum += 2.0 * std::fabs(p - t) / (std::fabs(t) + std::fabs(p)) * 100.0;
        ++terms;
    }
    // Empty lists and lists that are 0 throughout leave nothing to average, and count as no
    // deviation instead of dividing by 0.
    if (terms == 0) return 0.0;
    const double error = sum / static_cast<double>(terms);
    return std::isnan(error) ? 0.0 : error;
}

double get_gene_general_deviation(const TimeSeries& biomass_wild_type, const TimeSeries& biomass_ko,
                                  const SeriesMap& metabolites_wild_type, const SeriesMap& metabolites_ko) {
    double sum = symmetric_mean_absolute_percentage_error(values_of(biomass_wild_type), values_of(biomass_ko));
    // The biomass counts as one term with the same weight as each metabolite, so the divisor is at
    // least 1. Biomass 10 and metabolites 20 and 0 give 30 / 3 = 10. A metabolite absent from the
    // knock-out run adds neither to the sum nor to the count.
    std::size_t count = 1;
    for (const auto& [id, wild_type] : metabolites_wild_type) {
        const TimeSeries* ko = metabolites_ko.find(id);
        if (!ko) continue;
        sum += symmetric_mean_absolute_percentage_error(values_of(wild_type), values_of(*ko));
        ++count;
    }
    // Rounding to two decimals turns a mean such as 0.004 into 0, which build_ko_report then
    // treats as no deviation.
    return platform::round_half_even(sum / static_cast<double>(count), 2);
}

double get_deviation_time_for_biomass(const TimeSeries& biomass_wild_type, const TimeSeries& biomass_ko) {
    for (std::size_t i = 0; i < biomass_wild_type.size(); ++i) {
        const double time = biomass_wild_type.time(i);
        // The knock-out value is looked up by time, not by position, and compared exactly, without
        // a tolerance.
        if (biomass_wild_type.value(i) != biomass_ko.at(time)) return time;
    }
    return 0.0;
}

double get_deviation_time_for_metabolites(const SeriesMap& metabolites_wild_type, const SeriesMap& metabolites_ko) {
    double earliest = 0.0;
    bool noted = false;
    for (const auto& [id, wild_type] : metabolites_wild_type) {
        const TimeSeries* ko = metabolites_ko.find(id);
        if (!ko) continue;
        for (std::size_t i = 0; i < wild_type.size(); ++i) {
            const double time = wild_type.time(i);
            if (wild_type.value(i) != ko->at(time)) {
                // `noted` tells the starting 0 from a time that was found; without it no positive
                // time would ever be below `earliest`. If one metabolite first differs at 2.0 and
                // another at 1.5, the result is 1.5.
                if (!noted || time < earliest) earliest = time;
                noted = true;
                // Only the first difference of a series matters, so the search moves on to the
                // next metabolite.
                break;
            }
        }
    }
    return noted ? earliest : 0.0;
}

double get_deviation_time(const TimeSeries& biomass_wild_type, const TimeSeries& biomass_ko,
                          const SeriesMap& metabolites_wild_type, const SeriesMap& metabolites_ko) {
    const double biomass_time = get_deviation_time_for_biomass(biomass_wild_type, biomass_ko);
    const double metabolite_time = get_deviation_time_for_metabolites(metabolites_wild_type, metabolites_ko);
    // 0 stands for "no difference".
    if (biomass_time == 0.0) return metabolite_time;
    // With both zeros out of the way the smaller time is the earlier one: 3 and 2 give 2, while 3
    // and 0 give 3, where a plain minimum would give 0.
    if (metabolite_time == 0.0) return biomass_time;
    return std::min(biomass_time, metabolite_time);
}

void add_non_ko_genes_to_report_dataframe(KOReportTable& report_dataframe, const std::vector<KORunView>& ko_results,
                                          const TimeSeries& biomass_wild_type,
                                          const std::vector<std::string>& failed_genes) {
    const auto [final_biomass, max_biomass] = final_and_max(biomass_wild_type);
    for (KOReportRow& row : report_dataframe.rows()) {
        const bool knocked_out = std::any_of(ko_results.begin(), ko_results.end(),
                                             [&](const KORunView& r) { return r.gene_id == row.gene_name; });
        // These rows were filled from their own runs in build_ko_report, and going on would
        // overwrite them with the wild type's figures.
        if (knocked_out) continue;
        // The marker is exempt, so the wild type's own row receives its figures even if its name
        // is among the failed ones.
        if (contains(failed_genes, row.gene_name) && row.gene_name != kWildTypeMarker) {
            row.status = kFailedStatus;
            row.filled = false;
            row.results_file.clear();
            continue;
        }
        // A gene that was neither run nor failed is reported as behaving like the wild type: no
        // deviation, and the wild type's final and maximum biomass.
        row.deviation = 0.0;
        row.deviation_time = 0.0;
        row.final_biomass = final_biomass;
        row.max_biomass = max_biomass;
        row.filled = true;
    }
}

KOReportTable build_ko_report(const MorvexResults& wild_type_results, const std::vector<KORunView>& ko_results,
                              const ResultsFilesToGenes& results_files_to_genes, const ModelDFBA& model,
                              const std::vector<std::string>& failed_genes) {
    KOReportTable report = create_initial_report_dataframe(model);
    add_results_files_to_report_dataframe(report, results_files_to_genes, failed_genes);
    // The wild type is formatted once, before the loop, and every knock-out run is compared with
    // it.
    const BiomassAndMetabolites wild_type = get_formatted_biomass_and_metabolite_results(wild_type_results, model);
    for (const KORunView& ko_result : ko_results) {
        const BiomassAndMetabolites ko = get_formatted_biomass_and_metabolite_results(ko_result.morvex_results, model);
        const double deviation =
            get_gene_general_deviation(wild_type.biomass, ko.biomass, wild_type.metabolites, ko.metabolites);
        const auto [final_biomass, max_biomass] = final_and_max(ko.biomass);
        double deviation_time = 0.0;
        // The time is searched only when the rounded deviation isn't 0, so a difference too small
        // to show in the report gets no time either.
        if (deviation != 0.0)
            deviation_time = get_deviation_time(wild_type.biomass, ko.biomass, wild_type.metabolites, ko.metabolites);
        // The reference is used up before the next call to row(), which may add a row and move the
        // others.
        KOReportRow& row = report.row(ko_result.gene_id);
        row.deviation = deviation;
        row.deviation_time = deviation_time;
        row.final_biomass = final_biomass;
        row.max_biomass = max_biomass;
        row.filled = true;
    }
    add_non_ko_genes_to_report_dataframe(report, ko_results, wild_type.biomass, failed_genes);
    return report;
}

void KOReportTable::sort_by_deviation() {
    // Rows with figures come first, the largest deviation on top, and rows without figures go
    // last. Deviations 0, none, 12.5, 3 become 12.5, 3, 0, none. Two rows without figures compare
    // as equal, and the stable sort leaves equal rows in their former order.
    std::stable_sort(rows_.begin(), rows_.end(), [](const KOReportRow& a, const KOReportRow& b) {
        if (a.filled != b.filled) return a.filled;
        return a.filled && a.deviation > b.deviation;
    });
    // Sorting moved the rows, so the old positions are wrong and the index is rebuilt from the
    // gene names; otherwise find() would return another gene's row.
    index_ = {};
    for (std::size_t i = 0; i < rows_.size(); ++i) index_.insert_or_assign(rows_[i].gene_name, i);
}

std::filesystem::path generate_ko_report(const MorvexResults& wild_type_results, const std::vector<KORunView>& ko_results,
                                         const ResultsFilesToGenes& results_files_to_genes, const ModelDFBA& model,
                                         const std::filesystem::path& ko_results_path,
                                         const std::vector<std::string>& failed_genes) {
    KOReportTable report = build_ko_report(wild_type_results, ko_results, results_files_to_genes, model, failed_genes);
    // to_table writes the rows in their present order, so the sorting must come before it.
    report.sort_by_deviation();
    const std::filesystem::path path =
        ko_results_path / ("ko_report_" + checked_file_name_part(model.name(), "Organism name") + ".xlsx");
    platform::write_workbook(path, "Deviation report", report.to_table());
    return path;
}

}  // namespace morvex

#pragma once
// The deviation report of a knock-out screen: every gene of the model (and
// the wild type) with how far its knock-out moved the run from the wild
// type, the first time the two runs part, the knock-out's final and largest
// biomass and the results workbook that holds its run; sorted by deviation,
// largest first, into the sheet "Deviation report" of
// "ko_report_{model name}.xlsx".
//
// The general deviation is the mean of the symmetric mean absolute
// percentage errors of the organism's biomass and of every metabolite both
// runs hold (the biomass weighs as one metabolite), rounded to 2 decimals.
// A position where both runs are 0 has no percentage error and is left out
// of its series' mean: medium compounds that start at 0 (a product not yet
// formed) would otherwise score the whole series 0.
//
// A gene whose knock-out run failed is reported as failed ("Status"), with
// no deviation, no biomass and no results workbook: it has no run to show,
// least of all the wild type's.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "morvex/analysis/morvex_results.h"
#include "morvex/model_setup/model_dfba.h"
#include "morvex/results/format/formatted_simulation_results.h"
#include "platform/core/ordered_map.h"
#include "platform/workbook/table.h"

namespace morvex {

// One finished knock-out run, as the report reads it.
struct KORunView {
    const std::string& gene_id;
    const MorvexResults& morvex_results;
};

// Results workbook file name to the identifiers ("WT" for the wild type)
// whose run it holds, in file order.
using ResultsFilesToGenes = platform::OrderedMap<std::string, std::vector<std::string>>;

inline constexpr const char* kWildTypeMarker = "WT";
inline constexpr const char* kFailedStatus = "failed";

// One row of the report; NaN where the row has no value.
struct KOReportRow {
    std::string gene_name;
    double deviation = 0.0;
    double deviation_time = 0.0;
    double final_biomass = 0.0;
    double max_biomass = 0.0;
    std::string results_file;
    std::string status;
    bool filled = false;  // values set (a knock-out result or the wild type's)
};

// Rows keyed by identifier, in table order.
class KOReportTable {
public:
    static const std::vector<std::string>& column_names();

    std::vector<KOReportRow>& rows() noexcept { return rows_; }
    const std::vector<KOReportRow>& rows() const noexcept { return rows_; }
    // The row of `key`, or null.
    KOReportRow* find(const std::string& key);
    // The row of `key`, appended empty when absent.
    KOReportRow& row(const std::string& key);

    // Largest deviation first; rows without one (failed) last; ties keep
    // table order.
    void sort_by_deviation();

    platform::Table to_table() const;

private:
    std::vector<KOReportRow> rows_;
    platform::OrderedMap<std::string, std::size_t> index_;
};

// Writes the report into `ko_results_path`; `failed_genes` are the genes
// whose knock-out run failed. Returns the workbook's path. ValueError when
// the model's name cannot be part of a file name.
std::filesystem::path generate_ko_report(const MorvexResults& wild_type_results, const std::vector<KORunView>& ko_results,
                                         const ResultsFilesToGenes& results_files_to_genes, const ModelDFBA& model,
                                         const std::filesystem::path& ko_results_path,
                                         const std::vector<std::string>& failed_genes = {});

// The table before sorting, as generate_ko_report builds it.
KOReportTable build_ko_report(const MorvexResults& wild_type_results, const std::vector<KORunView>& ko_results,
                              const ResultsFilesToGenes& results_files_to_genes, const ModelDFBA& model,
                              const std::vector<std::string>& failed_genes = {});
KOReportTable create_initial_report_dataframe(const ModelDFBA& model);
void add_results_files_to_report_dataframe(KOReportTable& report_dataframe,
                                           const ResultsFilesToGenes& results_files_to_genes,
                                           const std::vector<std::string>& failed_genes = {});
// The first file whose identifiers hold "WT", or "" (logged as an error).
std::string get_wild_type_results_file(const ResultsFilesToGenes& results_files_to_genes);

struct BiomassAndMetabolites {
    TimeSeries biomass;
    SeriesMap metabolites;
};
// KeyError when the run has no biomass under the model's name.
BiomassAndMetabolites get_formatted_biomass_and_metabolite_results(const MorvexResults& morvex_results,
                                                                   const ModelDFBA& model);

double get_gene_general_deviation(const TimeSeries& biomass_wild_type, const TimeSeries& biomass_ko,
                                  const SeriesMap& metabolites_wild_type, const SeriesMap& metabolites_ko);
// Percent, 0 to 200; values paired by position up to the shorter list.
double symmetric_mean_absolute_percentage_error(const std::vector<double>& y_true, const std::vector<double>& y_pred);

// First time the runs differ (exactly), 0 for none; the earlier of the
// biomass's and the metabolites'. KeyError when the knock-out lacks a time
// the walk reaches.
double get_deviation_time(const TimeSeries& biomass_wild_type, const TimeSeries& biomass_ko,
                          const SeriesMap& metabolites_wild_type, const SeriesMap& metabolites_ko);
double get_deviation_time_for_biomass(const TimeSeries& biomass_wild_type, const TimeSeries& biomass_ko);
double get_deviation_time_for_metabolites(const SeriesMap& metabolites_wild_type, const SeriesMap& metabolites_ko);

void add_non_ko_genes_to_report_dataframe(KOReportTable& report_dataframe, const std::vector<KORunView>& ko_results,
                                          const TimeSeries& biomass_wild_type,
                                          const std::vector<std::string>& failed_genes = {});

}  // namespace morvex

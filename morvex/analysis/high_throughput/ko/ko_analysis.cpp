/*
 * Screens gene knock-outs: runs the wild type in this process, derives the candidate genes from
 * it, runs one pool task per gene, groups equal runs, writes one workbook per group and then the
 * deviation report. A worker gets only settings, a file path and a gene, loads its own model
 * through run_fresh, and sends its run back as packed columns that encode_series writes and
 * decode_series turns back into states. Grouping uses series_hash to find candidates and
 * same_series to decide. The steps of run_all_analysis build on each other through
 * `wild_type_results`, `results` and `unique_results`, so their order matters.
 */
#include "morvex/analysis/high_throughput/ko/ko_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <unordered_map>

#include "morvex/analysis/high_throughput/ko/generate_ko_report.h"
#include "morvex/analysis/high_throughput/ko/get_ko_genes.h"
#include "morvex/log/logger.h"
#include "morvex/parameter_setup/loader/load_parameters.h"
#include "morvex/results/extract/extracted_simulation_results.h"
#include "morvex/results/save/save_results.h"
#include "platform/cbm/model.h"
#include "platform/core/errors.h"

namespace morvex {

using nlohmann::json;

namespace {

// The result depends on the order of the calls, so the same values at other positions normally
// give another seed. Unsigned overflow wraps and is harmless here.
void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

// Equal values hash alike: -0.0 as 0.0, every NaN (no value) as one.
std::size_t value_hash(double value) {
    if (std::isnan(value)) return 0x7ff8u;
    return std::hash<double>{}(value == 0.0 ? 0.0 : value);
}

// Hashes exactly n values, padding a short column with NaN as `at` does for the comparison: with n
// = 3, {1, 2} hashes like {1, 2, NaN}. Without the padding, two columns that same_column calls
// equal could land under different hashes.
std::size_t column_hash(const std::vector<double>& column, std::size_t n) {
    std::size_t seed = n;
    for (std::size_t i = 0; i < n && i < column.size(); ++i) combine(seed, value_hash(column[i]));
    for (std::size_t i = column.size(); i < n; ++i) combine(seed, value_hash(std::nan("")));
    return seed;
}

// Named columns in any order: the sum of each name's hash with its column's.
std::size_t columns_hash(const MorvexResults::Columns& columns, std::size_t n) {
    // Addition makes the order of the columns irrelevant, while mixing the name into each pair
    // first ties a column to its name: two names that swap their columns give another sum.
    std::size_t sum = columns.size();
    for (const auto& [name, column] : columns) {
        std::size_t pair = std::hash<std::string>{}(name);
        combine(pair, column_hash(column, n));
        sum += pair;
    }
    return sum;
}

// The comparison is exact, with no tolerance. NaN needs its own test because it never equals
// itself, and +0.0 equals -0.0 here.
bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A missing tail reads as NaN, as a state without the entry.
double at(const std::vector<double>& column, std::size_t i) {
    return i < column.size() ? column[i] : std::nan("");
}

bool same_column(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!same_value(at(a, i), at(b, i))) return false;
    return true;
}

// Exchange fluxes keep their map by their sign: an uptake of 0 (+0.0) is not
// a secretion of 0 (-0.0).
bool same_signed_column(const std::vector<double>& a, const std::vector<double>& b, std::size_t n) {
    // The sign is compared only for real values; two NaNs both mean "no entry", whatever their
    // sign bits.
    for (std::size_t i = 0; i < n; ++i) {
        const double x = at(a, i);
        const double y = at(b, i);
        if (!same_value(x, y) || (!std::isnan(x) && std::signbit(x) != std::signbit(y))) return false;
    }
    return true;
}

// Equal sizes plus each name of `a` found in `b` mean the same set of names, so `b` needs no walk
// of its own. `same` picks the plain or the sign-aware column comparison.
template <class Same>
bool same_columns(const MorvexResults::Columns& a, const MorvexResults::Columns& b, std::size_t n, Same same) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, column] : a) {
        const auto* other = b.find(name);
        if (!other || !same(column, *other, n)) return false;
    }
    return true;
}


// A column as raw bytes: a record's numbers travel as a few byte strings
// instead of one keyed map per state, which the delivery thread would parse.
json column_bytes(const std::vector<double>& column, std::size_t n) {
    // Always n values long, with NaN for a missing tail, so the reader can check the length
    // against the number of states. Copying the bytes keeps NaN and the sign of zero, both of
    // which decode_series relies on.
    std::vector<std::uint8_t> bytes(n * sizeof(double));
    for (std::size_t i = 0; i < n; ++i) {
        const double v = at(column, i);
        std::memcpy(bytes.data() + i * sizeof(double), &v, sizeof(double));
    }
    return json::binary(std::move(bytes));
}

// The inverse of column_bytes. The length is checked before the copy, since memcpy would otherwise
// write past `column` or leave part of it at 0.
std::vector<double> bytes_column(const json& message, std::size_t n) {
    const auto& bytes = message.get_binary();
    if (bytes.size() != n * sizeof(double)) throw platform::TypeError("A series column has the wrong length");
    std::vector<double> column(n);
    std::memcpy(column.data(), bytes.data(), bytes.size());
    return column;
}

// A list of [name, bytes] pairs instead of a JSON object, whose keys nlohmann::json would sort;
// the columns keep their order this way.
json named_columns(const MorvexResults::Columns& columns, std::size_t n) {
    json list = json::array();
    for (const auto& [name, column] : columns) list.push_back(json::array({name, column_bytes(column, n)}));
    return list;
}

// Reads the pairs of named_columns in their order; a column that is not n values long throws.
std::vector<std::pair<std::string, std::vector<double>>> columns_of(const json& list, std::size_t n) {
    std::vector<std::pair<std::string, std::vector<double>>> columns;
    for (const json& entry : list) columns.emplace_back(entry.at(0).get<std::string>(), bytes_column(entry.at(1), n));
    return columns;
}

}  // namespace

// Packs a run for the way back from a worker. Internal fluxes and growth statuses are not packed,
// so a decoded run lacks them; whoever needs them has to take the run in the process that made it,
// as run_wild_type_analysis and the saving task do.
json KOAnalysis::encode_series(const MorvexResults& r) {
    const std::size_t n = r.size();
    json organisms = json::array();
    for (const auto& [name, columns] : r.organisms())
        organisms.push_back(json{{"name", name},
                                 {"growth", column_bytes(columns.optimal_growth_rate, n)},
                                 {"atpm", column_bytes(columns.atpm_ratio, n)},
                                 {"exchange", named_columns(columns.exchange_fluxes, n)}});
    json media = json::array();
    // Each distinct medium is sent once and each state holds a 32-bit index into that list. States
    // with the media A, A, B, A give the list [A, B] and the indexes 0, 0, 1, 0.
    std::vector<std::uint8_t> medium_index(n * sizeof(std::uint32_t));
    std::vector<const std::vector<std::string>*> seen;
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<std::string>& medium = r.medium_at(i);
        std::uint32_t k = 0;
        while (k < seen.size() && *seen[k] != medium) ++k;
        // The search ended without a match, so k is already the position the new medium takes in
        // both `seen` and `media`, which must grow together.
        if (k == seen.size()) {
            seen.push_back(&medium);
            media.push_back(medium);
        }
        std::memcpy(medium_index.data() + i * sizeof(std::uint32_t), &k, sizeof(k));
    }
    return json{{"times", column_bytes(r.times(), n)},
                {"volume", column_bytes(r.volume(), n)},
                {"ph", column_bytes(r.ph(), n)},
                {"metabolites", named_columns(r.metabolite_concentration(), n)},
                {"biomass", named_columns(r.biomass_concentration(), n)},
                {"rsa_lower", named_columns(r.rsa_lower_bounds(), n)},
                {"rsa_upper", named_columns(r.rsa_upper_bounds(), n)},
                {"organisms", std::move(organisms)},
                {"media", std::move(media)},
                {"medium", json::binary(std::move(medium_index))}};
}

// Rebuilds the run state by state from the columns of encode_series. The number of states comes
// from the byte length of "times", and the other columns must match it or a TypeError is thrown
// before any state is built.
std::shared_ptr<MorvexResults> KOAnalysis::decode_series(const json& message) {
    const std::size_t n = message.at("times").get_binary().size() / sizeof(double);
    const std::vector<double> times = bytes_column(message.at("times"), n);
    const std::vector<double> volume = bytes_column(message.at("volume"), n);
    const std::vector<double> ph = bytes_column(message.at("ph"), n);
    const auto metabolites = columns_of(message.at("metabolites"), n);
    const auto biomass = columns_of(message.at("biomass"), n);
    const auto rsa_lower = columns_of(message.at("rsa_lower"), n);
    const auto rsa_upper = columns_of(message.at("rsa_upper"), n);
    // The unpacked columns of one organism, each n values long.
    struct Organism {
        std::string name;
        std::vector<double> growth, atpm;
        std::vector<std::pair<std::string, std::vector<double>>> exchange;
    };
    std::vector<Organism> organisms;
    for (const json& o : message.at("organisms"))
        organisms.push_back({o.at("name").get<std::string>(), bytes_column(o.at("growth"), n),
                             bytes_column(o.at("atpm"), n), columns_of(o.at("exchange"), n)});
    std::vector<std::vector<std::string>> media;
    for (const json& m : message.at("media")) media.push_back(m.get<std::vector<std::string>>());
    const auto& medium_index = message.at("medium").get_binary();
    if (medium_index.size() != n * sizeof(std::uint32_t)) throw platform::TypeError("A series' media have the wrong length");

    auto results = std::make_shared<MorvexResults>();
    results->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        MorvexResult state;
        // NaN marks an entry the state did not have, so it is left out instead of being stored as
        // a value.
        for (const auto& [id, column] : metabolites)
            if (!std::isnan(column[i])) state.metabolite_concentration().insert_or_assign(id, column[i]);
        for (const auto& [id, column] : biomass)
            if (!std::isnan(column[i])) state.biomass_concentration().insert_or_assign(id, column[i]);
        // Lower and upper bounds are paired by position and named after the lower one, so both
        // lists must hold the same names in the same order.
        for (std::size_t s = 0; s < rsa_lower.size() && s < rsa_upper.size(); ++s)
            if (!std::isnan(rsa_lower[s].second[i]))
                state.rsa_results().insert_or_assign(rsa_lower[s].first,
                                                     std::array<double, 2>{rsa_lower[s].second[i], rsa_upper[s].second[i]});
        for (const Organism& o : organisms) {
            // A NaN growth rate stands for a state without a result for this organism; no
            // FBAResult is made for it, not even an empty one.
            if (std::isnan(o.growth[i])) continue;
            auto fba = std::make_shared<FBAResult>();
            fba->optimal_growth_rate = o.growth[i];
            fba->atpm_ratio = o.atpm[i];
            for (const auto& [id, column] : o.exchange) {
                const double v = column[i];
                if (std::isnan(v)) continue;
                // The sign bit decides, not `v < 0`: -0.0 goes back to the secretions and +0.0 to
                // the uptakes, where a comparison with 0 would treat both alike.
                if (std::signbit(v)) fba->secretion_fluxes.insert_or_assign(id, v);
                else fba->uptake_fluxes.insert_or_assign(id, v);
            }
            state.fba_results().insert_or_assign(o.name, std::move(fba));
        }
        state.set_volume(volume[i]);
        state.set_ph(ph[i]);
        // Copied out byte by byte because the buffer holds plain bytes, not aligned integers. An
        // index beyond the list makes `media.at` throw.
        std::uint32_t k = 0;
        std::memcpy(&k, medium_index.data() + i * sizeof(std::uint32_t), sizeof(k));
        state.set_medium(media.at(k));
        results->insert_or_assign(times[i], state);
    }
    return results;
}

// Decides whether two runs may share one workbook. It stops at the first difference, and the times
// come first because the later column comparisons use one n for both runs.
bool KOAnalysis::same_series(const MorvexResults& a, const MorvexResults& b) {
    if (a.times() != b.times()) return false;
    const std::size_t n = a.size();
    if (!same_column(a.volume(), b.volume(), n)) return false;
    if (!same_columns(a.metabolite_concentration(), b.metabolite_concentration(), n, same_column) ||
        !same_columns(a.biomass_concentration(), b.biomass_concentration(), n, same_column) ||
        !same_columns(a.rsa_lower_bounds(), b.rsa_lower_bounds(), n, same_column) ||
        !same_columns(a.rsa_upper_bounds(), b.rsa_upper_bounds(), n, same_column))
        return false;
    // As in same_columns, the equal count makes the one-way search by name sufficient.
    if (a.organisms().size() != b.organisms().size()) return false;
    for (const auto& [name, columns] : a.organisms()) {
        const auto* other = b.organisms().find(name);
        // Internal fluxes and growth statuses take no part, as in the states' equality.
        if (!other || !same_column(columns.optimal_growth_rate, other->optimal_growth_rate, n) ||
            !same_column(columns.atpm_ratio, other->atpm_ratio, n) ||
            !same_columns(columns.exchange_fluxes, other->exchange_fluxes, n, same_signed_column))
            return false;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (a.medium_at(i) != b.medium_at(i)) return false;
    return true;
}

// The loader is handed on by address, so it must outlive the analysis.
KOAnalysis::KOAnalysis(ModelsLoader& loader, BasicInputs ko_analysis_inputs)
    : HighThroughputAnalysis(&loader, ko_analysis_inputs) {}

// Whatever same_series calls equal has to hash alike, so nothing may be added here that it
// ignores. Exchange fluxes and media are left out: runs that differ only there share a hash, and
// same_series then tells them apart.
std::size_t KOAnalysis::series_hash(const MorvexResults& r) {
    const std::size_t n = r.size();
    std::size_t seed = n;
    for (double time : r.times()) combine(seed, value_hash(time));
    combine(seed, column_hash(r.volume(), n));
    combine(seed, columns_hash(r.metabolite_concentration(), n));
    combine(seed, columns_hash(r.biomass_concentration(), n));
    combine(seed, columns_hash(r.rsa_lower_bounds(), n));
    combine(seed, columns_hash(r.rsa_upper_bounds(), n));
    // Summed over the organisms so that their order has no effect, as in columns_hash.
    std::size_t organisms = r.organisms().size();
    for (const auto& [name, columns] : r.organisms()) {
        std::size_t one = std::hash<std::string>{}(name);
        combine(one, column_hash(columns.optimal_growth_rate, n));
        combine(one, column_hash(columns.atpm_ratio, n));
        organisms += one;
    }
    combine(seed, organisms);
    return seed;
}

// A null gene_id asks for the wild type. The model itself is not sent, only the path of its
// parameters file, so changes made to the loaded model in this process do not reach a worker.
json KOAnalysis::task_arguments(const std::optional<std::string>& gene_id) const {
    return json{{"inputs", basic_inputs_to_json(basic_inputs)},
                {"parameters_file", models_loader->parameters_loader().parameters_file_path},
                {"gene_id", gene_id ? json(*gene_id) : json(nullptr)}};
}

// Runs the whole screen. The wild type has to come first: the candidate genes are read from its
// fluxes, and their number sets `total_analysis`, which the start message shows.
void KOAnalysis::run_all_analysis(const ProgressCallback& update_callback, const WarningCallback& warning_callback) {
    run_wild_type_analysis();
    get_model_genes_to_ko();
    notify_analysis_start("Starting KO analysis for " + std::to_string(total_analysis) + " genes", update_callback);
    // Before the pool: a missing results setting stops the screen before any run.
    ko_results_dir = create_results_dir("_KO_results");
    {
        // Leaving this scope, normally or by a failure, ends the pool and its workers.
        auto pool = create_new_pool();
        const ResultCallback partial_update = get_partial_update_analysis_end(update_callback);
        for (const std::string& gene : model_genes_to_ko)
            submit_task(*pool, RUN_KO_ANALYSIS_TASK, task_arguments(gene), partial_update);
        // close ends the submitting and join waits for the submitted tasks; the grouping below
        // walks `results` and needs it complete.
        pool->close();
        pool->join();
    }
    extract_unique_results();
    const ResultsFileToAnalysisEntities results_file_to_genes = get_results_file_to_analysis_entities("KO_result_");
    save_ko_groups(results_file_to_genes, ko_results_dir, update_callback);
    if (wild_type_results && !wild_type_results->empty()) {
        // The views hold references into the records, so `results` must not change until the
        // report is written.
        std::vector<KORunView> ko_runs;
        std::vector<std::string> finished;
        for (const ResultRecord& record : results) {
            const auto& ko = static_cast<const KOResult&>(*record);
            ko_runs.push_back({ko.gene_id(), ko.morvex_results()});
            finished.push_back(ko.gene_id());
        }
        // A candidate without a record in `results` counts as failed. With the candidates g1, g2,
        // g3 and records for g1 and g3, `failed` is {g2}; the list keeps the order of the
        // candidates.
        std::vector<std::string> failed;
        for (const std::string& gene : model_genes_to_ko)
            if (std::find(finished.begin(), finished.end(), gene) == finished.end()) failed.push_back(gene);
        // The report takes its identifiers as lists, so each file's set is copied over, with the
        // files in the same order.
        ResultsFilesToGenes files;
        for (const auto& [file, genes] : results_file_to_genes)
            files.insert_or_assign(file, std::vector<std::string>(genes.begin(), genes.end()));
        generate_ko_report(*wild_type_results, ko_runs, files, models_loader->dfba_models().front(), ko_results_dir,
                           failed);
    }
    // A group workbook that could not be written is a result the screen lacks.
    error_analysis += error_generated_results;
    notify_analysis_end_errors(warning_callback);
}

void KOAnalysis::run_wild_type_analysis() {
    // The wild type as the knock-outs' task runs them, in this process and in
    // full: the candidate search reads its internal fluxes.
    const KOResult wild_type = run_fresh(task_arguments(std::nullopt));
    wild_type_results = wild_type.shared_morvex_results();
    // The wild type opens the first group, so a knock-out that changes nothing the comparison sees
    // joins it and shares its workbook. `unique_results` and `unique_hashes_` are parallel: entry
    // i of one belongs to entry i of the other.
    unique_results.push_back({wild_type_results, {WILD_TYPE}});
    unique_hashes_.push_back(series_hash(*wild_type_results));
}

// Needs `wild_type_results`, which it dereferences without a check, so run_wild_type_analysis must
// have run. Only the first model is screened. An empty candidate list is an error, not an empty
// screen.
std::vector<std::string> KOAnalysis::get_model_genes_to_ko() {
    if (!models_loader || models_loader->dfba_models().empty())
        throw platform::ValueError("KO analysis needs one organism model");
    model_genes_to_ko = get_ko_genes_from_model(models_loader->dfba_models().front(), *wild_type_results);
    if (model_genes_to_ko.empty()) {
        const std::string error_message = "No essential genes to knock out in the model";
        logger().error(error_message);
        throw platform::ValueError(error_message);
    }
    total_analysis = static_cast<int>(model_genes_to_ko.size());
    return model_genes_to_ko;
}

// Runs the first model once, with one gene knocked out or, without a gene, as the wild type under
// the identifier WILD_TYPE. An unknown gene throws before the model is touched.
KOResult KOAnalysis::run_ko_analysis(const std::optional<std::string>& gene_id) {
    const std::string id = gene_id.value_or(WILD_TYPE);
    if (gene_id) logger().info("Running knock out analysis for gene " + id);
    if (models_loader->dfba_models().empty()) throw platform::ValueError("KO analysis needs one organism model");
    ModelDFBA& model = models_loader->dfba_models().front();
    if (gene_id && !model.has_gene(id)) {
        const std::string error_message = "Gene '" + id + "' is not present in the model";
        logger().error(error_message);
        throw platform::ValueError(error_message);
    }
    std::shared_ptr<const MorvexResults> morvex_results;
    {
        // The knock-out and the run both happen inside this scope. Only the shared pointer
        // declared outside it carries the result on, past the end of the analysis object.
        platform::cbm::ModelScope context_model(model);
        if (gene_id) model.knock_out_genes({id});
        const auto morvex_analysis = create_morvex_analysis(*models_loader);
        morvex_results = morvex_analysis->run_analysis();
    }
    return create_ko_result(id, std::move(morvex_results));
}

// Puts each finished knock-out into the group whose run equals its own, or opens a new group.
// Comparing with a group's first run is enough, because the equality is exact and so carries over
// to its other members.
void KOAnalysis::extract_unique_results() {
    // Candidate groups by hash; equality decides within one hash.
    std::unordered_multimap<std::size_t, std::size_t> by_hash;
    // The map holds positions rather than pointers, since appending to `unique_results` may move
    // its elements.
    for (std::size_t i = 0; i < unique_hashes_.size(); ++i) by_hash.emplace(unique_hashes_[i], i);
    for (const ResultRecord& record : results) {
        const auto& ko = static_cast<const KOResult&>(*record);
        const std::size_t hash = series_hash(ko.morvex_results());
        bool grouped = false;
        const auto [first, last] = by_hash.equal_range(hash);
        for (auto it = first; it != last && !grouped; ++it) {
            UniqueResult& group = unique_results[it->second];
            if (same_series(*group.morvex_results, ko.morvex_results())) {
                group.analysis_entities.insert(ko.gene_id());
                grouped = true;
            }
        }
        if (grouped) continue;
        // Taken before the push_back, the size is the index of the new group: with groups 0 and 1
        // present, the third gets 2. Adding to the map only after the loop also keeps the
        // iterators of equal_range valid.
        by_hash.emplace(hash, unique_results.size());
        unique_results.push_back({ko.shared_morvex_results(), {ko.gene_id()}});
        unique_hashes_.push_back(hash);
    }
}

// Writes one workbook per group by running one of its members again in a worker, because the
// decoded series lack the internal fluxes and growth statuses. It returns only after the last task
// has ended, so the callbacks may use `this` and the error count is final.
void KOAnalysis::save_ko_groups(const ResultsFileToAnalysisEntities& results_file_to_genes,
                                const std::string& results_dir, const ProgressCallback& update_callback) {
    if (update_callback) update_callback("Saving " + std::to_string(unique_results.size()) + " results", 0);
    auto pool = create_new_pool();
    const SaveResultCallback partial_update = get_partial_update_save_results(update_callback);
    for (const auto& [result_file, genes] : results_file_to_genes) {
        if (genes.empty()) continue;
        // A group that holds the wild type is run without a knock-out; otherwise the first
        // identifier of the set stands for the group.
        const std::optional<std::string> gene =
            genes.count(WILD_TYPE) ? std::nullopt : std::optional<std::string>(*genes.begin());
        json arguments = task_arguments(gene);
        // This key is what makes run_fresh write a workbook; the other arguments are those of a
        // screening run.
        arguments["results_path"] = (std::filesystem::path(results_dir) / result_file).string();
        pool->apply_async(
            SAVE_KO_RUN_TASK, std::move(arguments), [partial_update](const json&) { partial_update(std::nullopt); },
            [this](const std::string& message) { notify_error_save_results(message); });
    }
    pool->close();
    pool->join();
}

// The path is demanded up front because run_fresh treats it as optional and would finish without
// writing anything. The workbook is the outcome, so nothing is sent back.
json KOAnalysis::save_ko_run_task(const json& arguments) {
    if (!arguments.is_object() || !arguments.contains("results_path"))
        throw platform::TypeError("The arguments of a knock-out saving have no results_path");
    run_fresh(arguments);
    return nullptr;
}

KOResult KOAnalysis::create_ko_result(const std::string& gene_id, std::shared_ptr<const MorvexResults> morvex_results) {
    return KOResult(std::move(morvex_results), gene_id);
}

// Takes apart what run_ko_analysis_task returns; a missing key or a column of the wrong length
// throws.
KOAnalysis::ResultRecord KOAnalysis::decode_task_result(const json& result) const {
    return std::make_shared<const KOResult>(decode_series(result.at("series")), result.at("gene_id").get<std::string>());
}

// Loads the parameters and the model anew for each call, so a knock-out touches only this call's
// own model. The locals are destroyed in reverse order, the analysis before the loader it points
// to, while the returned run keeps its results alive through a shared pointer.
KOResult KOAnalysis::run_fresh(const json& arguments) {
    if (!arguments.is_object()) throw platform::TypeError("The arguments of a knock-out run are not a mapping");
    const BasicInputs inputs = basic_inputs_from_json(arguments.at("inputs"));
    const auto parameters_loader = load_parameters_workbook(arguments.at("parameters_file").get<std::string>());
    ModelsLoader loader(*parameters_loader);
    // As the screen's caller loads it: without the constraints workbook's gene knock-outs.
    loader.load_models_and_set_constraints({}, {}, true);
    KOAnalysis analysis(loader, inputs);
    // The key must be present even for the wild type, which is given as null; leaving it out
    // throws.
    const json& gene = arguments.at("gene_id");
    KOResult run =
        analysis.run_ko_analysis(gene.is_null() ? std::nullopt : std::optional<std::string>(gene.get<std::string>()));
    if (arguments.contains("results_path"))
        save_final_results(extract_simulation_results(run.morvex_results()), *parameters_loader,
                           arguments.at("results_path").get<std::string>());
    return run;
}

// The pool's entry point for one screening run. Only the packed series goes back, and the
// identifier is the one the run settled on, so a null gene comes back as WILD_TYPE.
json KOAnalysis::run_ko_analysis_task(const json& arguments) {
    const KOResult run = run_fresh(arguments);
    return json{{"gene_id", run.gene_id()}, {"series", encode_series(run.morvex_results())}};
}

}  // namespace morvex

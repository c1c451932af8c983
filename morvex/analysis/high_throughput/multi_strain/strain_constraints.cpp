/*
 * Turns the sheets of a genotype workbook into per-strain gene states, overexpression values and
 * reaction bounds. get_constraints drives the work: it opens the workbook once, finds which listed
 * genes the model has, then goes through the translation rows and lets each row's "type" choose
 * how the strain's cell is read. The bounds sheet is read last and independently of the genes.
 * Small helpers convert cells and return an empty optional on failure, so that the callers can
 * throw an error naming the gene or reaction, the strain and the sheet.
 */
#include "morvex/analysis/high_throughput/multi_strain/strain_constraints.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "platform/core/errors.h"
#include "platform/text/number_text.h"
#include "platform/workbook/workbook.h"

namespace morvex {

namespace {

// One spelling serves both the sheet lookup and the error texts, so a renamed sheet is changed
// here only.
constexpr const char* kTranslationSheet = "Genotypes translation";
constexpr const char* kPromoterSheet = "Promoter to locus burden";
constexpr const char* kConstraintsSheet = "Reaction flux constraints";

// Starts with a line break because it is appended to a finished sentence.
std::string check_sheet(const char* sheet) { return "\nPlease check the genotype file in the '" + std::string(sheet) + "' sheet"; }

// Blank-only text must return early, as there is no last character to cut at. For " 1.5 " the
// first kept index is 1 and the last is 3, so substr(1, 3) gives "1.5".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The cell under a text heading: KeyError naming the column and the sheet.
const platform::Cell& cell_at(const platform::Table& table, std::size_t row, const std::string& column,
                              const char* sheet) {
    const auto at = table.find_column(column);
    if (!at) throw platform::KeyError("Column '" + column + "' not found in the '" + sheet + "' sheet of the genotype file");
    return table.at(row, *at);
}

std::string text_at(const platform::Table& table, std::size_t row, const std::string& column, const char* sheet) {
    return cell_at(table, row, column, sheet).str();
}

// A whole number as a deletion cell holds it: a number cut toward zero, a
// text spelling a whole number.
std::optional<long long> whole_number(const platform::Cell& cell) {
    // TRUE and FALSE count as 1 and 0, so a deletion column may hold either form.
    if (cell.is_bool()) return cell.as_bool() ? 1 : 0;
    if (cell.is_number()) {
        const double v = std::trunc(cell.as_number());
        // The limit keeps the cast below within the range of long long; NaN and infinity give no
        // value.
        if (!std::isfinite(v) || std::fabs(v) > 1e15) return std::nullopt;
        return static_cast<long long>(v);
    }
    if (cell.is_text()) {
        std::int64_t value = 0;
        if (platform::parse_int(trimmed(cell.as_text()), value)) return static_cast<long long>(value);
    }
    return std::nullopt;
}

// A real number as a constraint cell holds it: a number, or a text in
// decimal notation ("1.5"; not "1,5").
std::optional<double> real_number(const platform::Cell& cell) {
    if (cell.is_number()) return cell.as_number();
    if (cell.is_text()) {
        double value = 0.0;
        const std::string text = trimmed(cell.as_text());
        // Both tests must pass: the notation check decides which spellings count, the parser only
        // supplies the value.
        if (platform::is_decimal_notation(text) && platform::parse_double(text, value)) return value;
    }
    return std::nullopt;
}

// The gene is stored under one of its two identifiers, whichever the model knew, so "gene id" is
// tried first and "ref gene id" takes the rest. insert_or_assign would add a missing key, which is
// why get_constraints first checks that one of the two is present.
void delete_gene(GeneStates& genes, const std::string& gene_id, const std::string& ref_gene_id) {
    if (int* state = genes.find(gene_id)) *state = 0;
    else genes.insert_or_assign(ref_gene_id, 0);
}

// Two names a and b give ['a', 'b'], and an empty list gives [].
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", '" : "'") + names[i] + "'";
    return out + "]";
}

}  // namespace

// The model is kept by reference, so it must outlive the reader.
StrainConstraintsReader::StrainConstraintsReader(std::string file_name, std::vector<std::string> names,
                                                 const ModelDFBA& model)
    : genotype_file_name(std::move(file_name)), strain_names(std::move(names)), super_model(model) {}

// The workbook object lives only for this call; the three tables are handed back by value in one
// struct.
GenotypeDataframes StrainConstraintsReader::get_genotype_dataframes() const {
    const auto path = std::filesystem::path(paths::genotypes_dir()) / genotype_file_name;
    const platform::Workbook workbook = platform::Workbook::open(path);
    GenotypeDataframes tables;
    tables.reaction_flux_constraints = workbook.table(kConstraintsSheet);
    tables.genotypes_translation = workbook.table(kTranslationSheet);
    tables.promoter_to_locus_burden = workbook.table(kPromoterSheet);
    return tables;
}

// Each row adds at most one key, with "gene id" preferred over "ref gene id". A gene listed on
// several rows stays a single entry of 1. A gene unknown under both names only causes a warning
// here; get_constraints throws when it reaches the same row.
GeneStates StrainConstraintsReader::get_existing_genes(const platform::Table& translation) const {
    GeneStates existing;
    for (std::size_t r = 0; r < translation.row_count(); ++r) {
        const std::string gene_id = text_at(translation, r, "gene id", kTranslationSheet);
        const std::string ref_gene_id = text_at(translation, r, "ref gene id", kTranslationSheet);
        if (super_model.has_gene(gene_id)) {
            existing.insert_or_assign(gene_id, 1);
        } else if (super_model.has_gene(ref_gene_id)) {
            existing.insert_or_assign(ref_gene_id, 1);
        } else {
            logger().warning("Gene " + gene_id + " and " + ref_gene_id + " not found in the model");
        }
    }
    return existing;
}

StrainConstraints StrainConstraintsReader::get_constraints() const {
    const GenotypeDataframes tables = get_genotype_dataframes();
    const platform::Table& translation = tables.genotypes_translation;
    const GeneStates existing = get_existing_genes(translation);
    StrainConstraints maps;
    // Every strain gets its entries before any row is read, because the row methods look strains
    // up with at(). A strain without overexpression thus keeps an empty map instead of a missing
    // key.
    for (const std::string& strain : strain_names) {
        maps.strain_to_genotype.insert_or_assign(strain, existing);
        maps.strain_to_overexpression_constraints.insert_or_assign(strain, ReactionValues{});
    }
    for (std::size_t r = 0; r < translation.row_count(); ++r) {
        const std::string gene_id = text_at(translation, r, "gene id", kTranslationSheet);
        const std::string ref_gene_id = text_at(translation, r, "ref gene id", kTranslationSheet);
        // Checked before the type is read, so a gene the model lacks stops the reading even on a
        // row that would change nothing.
        if (!existing.contains(gene_id) && !existing.contains(ref_gene_id))
            throw platform::ValueError("Gene '" + gene_id + "' / '" + ref_gene_id + "' not found in the model." +
                                       check_sheet(kTranslationSheet));
        const std::string type = text_at(translation, r, "type", kTranslationSheet);
        // A row of another type leaves the gene at 1 for all strains. The two type words are
        // compared exactly, including case.
        for (const std::string& strain : strain_names) {
            if (type == "deletion") {
                add_deletion_constraints(maps.strain_to_genotype, strain, translation, r);
            } else if (type == "surexpression") {
                add_overexpression_constraints(maps.strain_to_genotype, maps.strain_to_overexpression_constraints,
                                               strain, tables.promoter_to_locus_burden, translation, r);
            }
        }
    }
    maps.strain_to_reaction_constraints = get_strain_to_reaction_constraints(tables.reaction_flux_constraints);
    return maps;
}

// Because whole_number cuts toward zero, a numeric cell of 0.4 deletes the gene, 1.7 keeps it and
// 2 is refused. A 1 writes nothing, so it does not undo a deletion made by an earlier row for the
// same gene.
void StrainConstraintsReader::add_deletion_constraints(StrainToGenotype& strain_to_genotype,
                                                       const std::string& strain_name,
                                                       const platform::Table& translation, std::size_t row) const {
    const platform::Cell& cell = cell_at(translation, row, strain_name, kTranslationSheet);
    const std::string gene_id = text_at(translation, row, "gene id", kTranslationSheet);
    const std::string ref_gene_id = text_at(translation, row, "ref gene id", kTranslationSheet);
    const std::optional<long long> value = whole_number(cell);
    if (!value || (*value != 0 && *value != 1))
        throw platform::ValueError("Gene value for gene '" + gene_id + "' in strain '" + strain_name +
                                   "' should be either 0 or 1." + check_sheet(kTranslationSheet));
    if (*value == 0) delete_gene(strain_to_genotype.at(strain_name), gene_id, ref_gene_id);
}

// A cell means either "0", which deletes the gene, or a promoter and locus pair, which is looked
// up in the burden table and stored under the row's production reaction. For "1(pA*L1)" the first
// character is dropped, the outer parentheses are stripped to leave "pA*L1", and the star splits
// it into promoter "pA" and locus "L1".
void StrainConstraintsReader::add_overexpression_constraints(
    StrainToGenotype& strain_to_genotype, StrainToReactionValues& strain_to_overexpression_constraints,
    const std::string& strain_name, const platform::Table& promoter_to_locus_dataframe,
    const platform::Table& translation, std::size_t row) const {
    const platform::Cell& cell = cell_at(translation, row, strain_name, kTranslationSheet);
    const std::string gene_id = text_at(translation, row, "gene id", kTranslationSheet);
    const std::string ref_gene_id = text_at(translation, row, "ref gene id", kTranslationSheet);
    std::string text;
    // Spaces are dropped everywhere, inside names too, so a promoter or locus can match only if
    // its spelling in the burden sheet has no space.
    for (char c : cell.str())
        if (c != ' ') text += c;
    if (text == "0") {
        delete_gene(strain_to_genotype.at(strain_name), gene_id, ref_gene_id);
        return;
    }
    // One leading character (a copy number such as 1), then
    // (promoter*locus) in any number of parentheses.
    std::string pair = text.empty() ? text : text.substr(1);
    // Parentheses are stripped at the two ends only, which is why the copy number before them must
    // be exactly one character.
    const auto first = pair.find_first_not_of("()");
    const auto last = pair.find_last_not_of("()");
    pair = first == std::string::npos ? "" : pair.substr(first, last - first + 1);
    const auto star = pair.find('*');
    // Exactly one star is accepted: "1" has none and "1(a*b*c)" has two, so both are refused.
    if (cell.is_empty() || star == std::string::npos || pair.find('*', star + 1) != std::string::npos)
        throw platform::ValueError("Overexpression value '" + cell.str() + "' for gene '" + gene_id +
                                   "' in strain '" + strain_name +
                                   "' should be 0 or a promoter and a locus joined by '*', as in 1(promoter*locus)." +
                                   check_sheet(kTranslationSheet));
    const std::string promoter = pair.substr(0, star);
    const std::string locus = pair.substr(star + 1);
    logger().info("Gene " + gene_id + " is overexpressed in strain " + strain_name + " with promoter " + promoter +
                  " and locus " + locus);

    // The search stops at the first match, so of two rows with the same promoter the upper one
    // counts; the same holds for locus headings from left to right.
    std::optional<std::size_t> promoter_row;
    for (std::size_t r = 0; r < promoter_to_locus_dataframe.row_count() && !promoter_row; ++r)
        if (text_at(promoter_to_locus_dataframe, r, "Promoter", kPromoterSheet) == promoter) promoter_row = r;
    if (!promoter_row)
        throw platform::ValueError("Promoter '" + promoter + "' for gene '" + gene_id + "' not found in the model." +
                                   check_sheet(kTranslationSheet));
    std::optional<std::size_t> locus_column;
    const auto headings = promoter_to_locus_dataframe.column_names();
    for (std::size_t c = 0; c < headings.size() && !locus_column; ++c)
        if (headings[c] == locus) locus_column = c;
    if (!locus_column)
        throw platform::ValueError("Locus '" + locus + "' for gene '" + gene_id + "' not found in the model." +
                                   check_sheet(kTranslationSheet));
    const std::optional<double> max_expression_value =
        real_number(promoter_to_locus_dataframe.at(*promoter_row, *locus_column));
    if (!max_expression_value)
        throw platform::ValueError("Max expression value for promoter '" + promoter + "' and locus '" + locus +
                                   "' should be a number." + check_sheet(kPromoterSheet));
    logger().info("Max expression value for " + promoter + " and " + locus + ": " +
                  platform::float_text(*max_expression_value));
    const std::string production_reac = text_at(translation, row, "production reac", kTranslationSheet);
    // Checked against the organism's model, so a wrong reaction is reported before any strain is
    // built from it.
    if (!super_model.has_reaction(production_reac))
        throw platform::ValueError("Production reaction '" + production_reac + "' for gene '" + gene_id +
                                   "' not found in the model." + check_sheet(kTranslationSheet));
    // Keyed by reaction, not by gene: if two rows of one strain name the same production reaction,
    // the later row's value replaces the earlier one.
    strain_to_overexpression_constraints.at(strain_name).insert_or_assign(production_reac, *max_expression_value);
}

// Every row must hold a number for every selected strain, so a strain that needs no special bound
// still needs a cell. Reaction names are not checked against the model here;
// set_reaction_constraints skips unknown ones with a warning.
StrainToReactionValues StrainConstraintsReader::get_strain_to_reaction_constraints(
    const platform::Table& constraints) const {
    StrainToReactionValues map;
    // Filled first so that a sheet without rows still gives each strain an empty map.
    for (const std::string& strain : strain_names) map.insert_or_assign(strain, ReactionValues{});
    const std::vector<std::string> headings = constraints.column_names();
    for (std::size_t r = 0; r < constraints.row_count(); ++r) {
        const std::string reaction_id = text_at(constraints, r, "Reaction Name", kConstraintsSheet);
        logger().warning("Reaction flux constraints columns: " + quoted_list(headings));
        for (const std::string& strain : strain_names) {
            std::optional<std::size_t> column;
            for (std::size_t c = 0; c < headings.size() && !column; ++c)
                if (headings[c] == strain) column = c;
            if (!column)
                throw platform::ValueError("Strain '" + strain + "' not found in the constraints sheet." +
                                           check_sheet(kConstraintsSheet));
            // An empty cell is no bound: refused like any other non-number.
            const std::optional<double> value = real_number(constraints.at(r, *column));
            // NaN needs its own test because real_number passes a numeric cell through unchanged.
            if (!value || std::isnan(*value))
                throw platform::ValueError("Reaction value for reaction '" + reaction_id + "' in strain '" + strain +
                                           "' should be a float." + check_sheet(kConstraintsSheet));
            // When a reaction appears on two rows, the lower row's bound stays.
            map.at(strain).insert_or_assign(reaction_id, *value);
        }
    }
    return map;
}

// The names keep their row order and any duplicates. "Strains" is used only in the error text for
// a missing heading; the table itself is chosen by the caller.
std::vector<std::string> StrainConstraintsReader::get_strain_names(const platform::Table& genotypes_dataframe) const {
    std::vector<std::string> names;
    for (std::size_t r = 0; r < genotypes_dataframe.row_count(); ++r)
        names.push_back(text_at(genotypes_dataframe, r, "Numéro de souche", "Strains"));
    logger().info("Strain names: " + quoted_list(names));
    return names;
}

}  // namespace morvex

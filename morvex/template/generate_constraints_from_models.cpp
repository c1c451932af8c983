/*
 * Turns SBML model files into constraints workbooks. Data passes through one chain: the files are
 * copied to the temporary folder, parsed into a map by model name, turned into four tables per
 * model, written, and the copies removed. The tables of all the models are complete before the
 * first workbook is written. The copies must outlive read_models, so their removal comes last.
 */
#include "morvex/template/generate_constraints_from_models.h"

#include <cctype>
#include <filesystem>

#include "morvex/config/paths.h"
#include "morvex/log/logger.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/workbook/workbook_writer.h"

namespace morvex {

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;

namespace {

const std::vector<std::string> REACTION_COLUMNS = {"Name", "Lower_bound", "Upper_bound"};

// Removes the part wherever it stands, not just at the end, and searches from the start again each
// time. The part must not be empty, since an empty text is found at every turn and the loop would
// not end.
void erase_all(std::string& text, const std::string& part) {
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

// The length test comes first and keeps the three index reads in range. "ex_glc" passes, "EXglc"
// does not. The cast is needed because std::toupper is undefined for negative char values.
bool is_exchange(const std::string& id) {
    return id.size() >= 3 && std::toupper(static_cast<unsigned char>(id[0])) == 'E' &&
           std::toupper(static_cast<unsigned char>(id[1])) == 'X' && id[2] == '_';
}

}  // namespace

std::string last_path_component(const std::string& path) {
    // Both separators count on every platform. A path without one is returned whole, and one that
    // ends in a separator gives an empty name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string model_name_of(const std::string& model_file_path) {
    std::string name = last_path_component(model_file_path);
    // The match is case-sensitive: "toy.xml" becomes "toy", while "toy.XML" stays as it is.
    erase_all(name, ".xml");
    erase_all(name, ".sbml");
    return name;
}

std::vector<std::string> upload_temp_files(const std::vector<std::string>& model_files_paths) {
    const fs::path temp_dir = paths::temp_dir();
    fs::create_directories(temp_dir);
    std::vector<std::string> copies;
    copies.reserve(model_files_paths.size());
    for (const auto& path : model_files_paths) {
        const fs::path copy = temp_dir / last_path_component(path);
        // Overwriting lets a copy of the same name from an earlier run be replaced instead of
        // raising an error.
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        copies.push_back(copy.string());
    }
    return copies;
}

ModelsByName read_models(const std::vector<std::string>& model_files_paths) {
    ModelsByName models;
    for (const auto& path : model_files_paths) {
        logger().debug("Reading model " + path + " ...");
        // "toy.xml" and "toy.sbml" share the name "toy"; the model read later replaces the earlier
        // one.
        models.insert_or_assign(model_name_of(path), platform::cbm::read_sbml_model(path));
    }
    return models;
}

Table generate_dataframe(const platform::cbm::Reaction& reaction,
                         const std::vector<std::string>& reaction_constraints_columns) {
    Table table = Table::with_columns(reaction_constraints_columns);
    // The row has three cells, so the caller must pass three columns, in the order name, lower
    // bound, upper bound.
    table.add_row({Cell::text(reaction.id), Cell::integer(reaction.reversible() ? -1000 : 0), Cell::integer(1000)});
    return table;
}

std::pair<Table, Table> get_reactions_dataframes_for_model(const platform::cbm::Model& model) {
    Table exchange = Table::with_columns(REACTION_COLUMNS);
    Table others = Table::with_columns(REACTION_COLUMNS);
    for (const auto& reaction : model.reactions()) {
        Table row = generate_dataframe(reaction, REACTION_COLUMNS);
        (is_exchange(reaction.id) ? exchange : others).add_row(row.row(0));
    }
    // Without the moves both tables would be copied into the pair.
    return {std::move(exchange), std::move(others)};
}

Table get_genes_dataframe(const platform::cbm::Model& model) {
    Table genes = Table::with_columns({"Name", "Value"});
    for (const auto& gene : model.genes()) genes.add_row({Cell::text(gene.id), Cell::integer(1)});
    return genes;
}

Table get_equations_dataframe() { return Table::with_columns({"Equation string"}); }

ConstraintsPerModel generate_constraints_per_model(const ModelsByName& models, const std::string& constraints_files_path) {
    ConstraintsPerModel constraints;
    for (const auto& [name, model] : models) {
        auto [exchange, others] = get_reactions_dataframes_for_model(model);
        ConstraintsSheets sheets;
        // The order of these insertions is the order of the sheets in the workbook.
        sheets.insert_or_assign("R_EX", std::move(exchange));
        sheets.insert_or_assign("Reactions", std::move(others));
        sheets.insert_or_assign("Genes", get_genes_dataframe(model));
        sheets.insert_or_assign("Equations", get_equations_dataframe());
        // The separator is added here: folder "out" and model "toy" give "out/toy model
        // constraints.xlsx".
        constraints.insert_or_assign(constraints_files_path + "/" + name + " model constraints.xlsx", std::move(sheets));
    }
    return constraints;
}

void write_constraints(const ConstraintsPerModel& constraints_per_model) {
    for (const auto& [path, sheets] : constraints_per_model) {
        logger().debug("Writing constraints to " + path + " ...");
        std::vector<platform::SheetToWrite> to_write;
        for (const auto& [name, table] : sheets) to_write.push_back({name, table});
        platform::write_workbook(path, to_write);
    }
}

void clean_temp_files(const std::vector<std::string>& model_files_paths) {
    for (const auto& path : model_files_paths) {
        std::error_code ec;
        // With the error code a failed look-up does not throw but counts as no file. It is logged,
        // and the loop goes on to the other copies.
        if (fs::is_regular_file(path, ec))
            fs::remove(path);
        else
            logger().error(path + " is not a valid filename.");
    }
}

void generate_constraints_files_from_models(const std::vector<std::string>& model_files_paths,
                                            const std::string& constraints_files_path) {
    const std::vector<std::string> copies = upload_temp_files(model_files_paths);
    const ModelsByName models = read_models(copies);
    write_constraints(generate_constraints_per_model(models, constraints_files_path));
    clean_temp_files(copies);
}

}  // namespace morvex

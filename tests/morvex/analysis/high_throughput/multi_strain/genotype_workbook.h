#pragma once
// Shared by the multi-strain tests: a genotypes folder of the test's own
// (MORVEX_ROOT/data/genotypes) and a genotype workbook built sheet by
// sheet, its four sheets named as the shipped settings name them.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "morvex/config/paths.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"
#include "tests/support/sheet_list_workbook.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace test_support {

using platform::Cell;

class GenotypeWorkbook : public SheetListWorkbook<GenotypeWorkbook> {
public:
    // Strain columns in the translation and constraints sheets, locus
    // columns in the promoter sheet.
    GenotypeWorkbook(const std::vector<std::string>& strains, const std::vector<std::string>& loci = {"L1"}) {
        std::vector<std::string> translation = {"gene id", "ref gene id", "type", "production reac"};
        std::vector<std::string> constraints = {"Reaction Name"};
        std::vector<std::string> promoter = {"Promoter"};
        for (const auto& s : strains) {
            translation.push_back(s);
            constraints.push_back(s);
        }
        for (const auto& l : loci) promoter.push_back(l);
        sheets_.emplace_back("Genotypes translation", platform::Table::with_columns(translation));
        platform::Table strain_sheet = platform::Table::with_columns({"Numéro de souche"});
        for (const auto& s : strains) strain_sheet.add_row({Cell::text(s)});
        sheets_.emplace_back("Strains", std::move(strain_sheet));
        sheets_.emplace_back("Promoter to locus burden", platform::Table::with_columns(promoter));
        sheets_.emplace_back("Reaction flux constraints", platform::Table::with_columns(constraints));
    }

    // A translation row: gene id, ref gene id, type, production reaction,
    // then one cell per strain.
    GenotypeWorkbook& gene(const std::string& id, const std::string& ref, const std::string& type,
                           const std::string& production, std::vector<Cell> strain_cells) {
        std::vector<Cell> row = {Cell::text(id), Cell::text(ref), Cell::text(type), Cell::text(production)};
        for (auto& c : strain_cells) row.push_back(std::move(c));
        sheet("Genotypes translation").add_row(std::move(row));
        return *this;
    }
    GenotypeWorkbook& promoter(const std::string& name, std::vector<Cell> locus_cells) {
        std::vector<Cell> row = {Cell::text(name)};
        for (auto& c : locus_cells) row.push_back(std::move(c));
        sheet("Promoter to locus burden").add_row(std::move(row));
        return *this;
    }
    GenotypeWorkbook& reaction(const std::string& id, std::vector<Cell> strain_cells) {
        std::vector<Cell> row = {Cell::text(id)};
        for (auto& c : strain_cells) row.push_back(std::move(c));
        sheet("Reaction flux constraints").add_row(std::move(row));
        return *this;
    }

};

// MORVEX_ROOT/data/genotypes of the running test.
class GenotypesFolder {
public:
    GenotypesFolder() : root_(fresh_test_folder("morvex_genotypes_")) {
        morvex::paths::load_settings();
        env_.set("MORVEX_ROOT", root_.string()).set("DATA_FOLDER", "data").set("GENOTYPES_FOLDER", "genotypes");
        std::filesystem::create_directories(dir());
    }
    std::filesystem::path dir() const { return root_ / "data" / "genotypes"; }
    ScopedEnv& env() { return env_; }
    std::string write(const GenotypeWorkbook& book, const std::string& name = "genotypes.xlsx") {
        book.write(dir() / name);
        return name;
    }

private:
    std::filesystem::path root_;
    ScopedEnv env_;
};

}  // namespace test_support

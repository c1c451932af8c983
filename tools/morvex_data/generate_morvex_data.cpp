// Writes the bundled microbial data set, or checks that a folder holds
// exactly what the generator makes.
//
//   generate_morvex_data write DATA_DIR SHARED_MODELS_DIR
//   generate_morvex_data check DATA_DIR SHARED_MODELS_DIR
//
// DATA_DIR is data/morvex; its models go to DATA_DIR/models. The check
// compares the workbooks cell by cell, the models and networks byte by byte; it exits
// with 1 on a difference, and with 77 (skipped) when a source model is not
// on this machine, after checking everything else.

#include <cmath>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/core/files.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"
#include "tools/morvex_data/batch_folder.h"
#include "tools/morvex_data/morvex_data_generator.h"
#include "tools/morvex_data/regulatory_network.h"
#include "tools/morvex_data/screen_workbooks.h"

namespace {

namespace fs = std::filesystem;

// The one list that both write and check walk, so a workbook added here is written and compared
// alike.
std::vector<torvalin_tools::BundledWorkbook> every_workbook() {
    auto books = torvalin_tools::bundled_workbooks();
    for (auto& book : torvalin_tools::bundled_batch_workbooks()) books.push_back(std::move(book));
    for (auto& book : torvalin_tools::screen_workbooks()) books.push_back(std::move(book));
    return books;
}

// Numbers compare by exact value, with no tolerance, and must also agree on being integral. Other
// pairs, a number against a text included, must match in kind and in text.
bool same_cell(const platform::Cell& a, const platform::Cell& b) {
    if (a.is_number() && b.is_number()) return a.as_number() == b.as_number() && a.is_integral() == b.is_integral();
    return a.kind() == b.kind() && a.str() == b.str();
}

// Returns the first difference, or an empty text for none. The order matters: equal column names
// and row counts make sure that every at(r, c) below lies inside both tables.
std::string difference(const platform::Table& expected, const platform::Table& found) {
    if (expected.column_names() != found.column_names()) return "the column names differ";
    if (expected.row_count() != found.row_count())
        return std::to_string(found.row_count()) + " rows instead of " + std::to_string(expected.row_count());
    // Table rows start under the header, so r + 1 counts the header in when the cell is named.
    for (std::size_t r = 0; r < expected.row_count(); ++r)
        for (std::size_t c = 0; c < expected.column_count(); ++c)
            if (!same_cell(expected.at(r, c), found.at(r, c)))
                return "cell " + platform::cell_reference(r + 1, c) + " holds " + found.at(r, c).str() +
                       " instead of " + expected.at(r, c).str();
    return "";
}

int check(const fs::path& dir, const fs::path& shared_models) {
    int status = 0;
    for (const auto& book : every_workbook()) {
        const auto path = dir / book.file_name;
        std::string problem;
        try {
            const auto workbook = platform::Workbook::open(path);
            std::vector<std::string> names;
            for (const auto& [name, table] : book.sheets) names.push_back(name);
            // The sheet names must agree in order too. Once they differ, the loop below stops
            // before asking the workbook for a sheet it may not have.
            if (workbook.sheet_names() != names) problem = "the sheets differ";
            for (const auto& [name, table] : book.sheets) {
                if (!problem.empty()) break;
                problem = difference(table, workbook.table(name));
                if (!problem.empty()) problem = "sheet '" + name + "': " + problem;
            }
        } catch (const std::exception& e) {
            // A missing or unreadable workbook counts as a difference, and the check goes on to
            // the next one so that a single run reports them all.
            problem = e.what();
        }
        if (problem.empty()) {
            std::cout << path.string() << ": matches the generator\n";
        } else {
            std::cerr << path.string() << ": " << problem << "\n";
            status = 1;
        }
    }
    for (const auto& file : torvalin_tools::bundled_regulatory_networks()) {
        const auto path = dir / file.file_name;
        std::string found;
        try {
            found = platform::read_file(path);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            status = 1;
            continue;
        }
        if (found == file.text) {
            std::cout << path.string() << ": matches the generator\n";
        } else {
            std::cerr << path.string() << ": differs from the generator\n";
            status = 1;
        }
    }
    bool skipped = false;
    for (const auto& model : torvalin_tools::bundled_models(shared_models)) {
        const auto path = dir / "models" / model.file_name;
        // Without its source the expected model cannot be made, so the bundled copy is reported as
        // not checked and does not count as a difference.
        if (!fs::exists(model.source)) {
            std::cout << path.string() << ": not checked, its source " << model.source.string() << " is missing\n";
            skipped = true;
            continue;
        }
        const std::string expected = torvalin_tools::prepare_model(model);
        std::string found;
        try {
            found = platform::read_file(path);
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            status = 1;
            continue;
        }
        if (found == expected) {
            std::cout << path.string() << ": matches the generator\n";
        } else {
            std::size_t at = 0;
            while (at < found.size() && at < expected.size() && found[at] == expected[at]) ++at;
            std::size_t line = 1;
            for (std::size_t i = 0; i < at; ++i) line += expected[i] == '\n';
            std::cerr << path.string() << ": differs from the generator from line " << line << "\n";
            status = 1;
        }
    }
    // A difference outranks a skip: one wrong workbook and one missing source give 1, a missing
    // source alone gives 77.
    return status != 0 ? status : (skipped ? 77 : 0);
}

// Stops at the first exception and leaves what is already written. A missing source model is not
// skipped here as it is in check: prepare_model throws, by which time the workbooks and networks
// are in place.
void write(const fs::path& dir, const fs::path& shared_models) {
    fs::create_directories(dir / "models");
    for (const auto& book : every_workbook()) {
        // file_name can hold folders, as in "constraints/..." or "batch/...", which have to exist
        // before the file is written.
        fs::create_directories((dir / book.file_name).parent_path());
        std::vector<platform::SheetToWrite> sheets;
        for (const auto& [name, table] : book.sheets) sheets.push_back({name, table});
        platform::write_workbook(dir / book.file_name, sheets);
        std::cout << "wrote " << (dir / book.file_name).string() << "\n";
    }
    for (const auto& file : torvalin_tools::bundled_regulatory_networks()) {
        fs::create_directories((dir / file.file_name).parent_path());
        platform::write_file_atomically(dir / file.file_name, file.text);
        std::cout << "wrote " << (dir / file.file_name).string() << "\n";
    }
    for (const auto& model : torvalin_tools::bundled_models(shared_models)) {
        const auto path = dir / "models" / model.file_name;
        platform::write_file_atomically(path, torvalin_tools::prepare_model(model));
        std::cout << "wrote " << path.string() << " from " << model.source.string() << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignore_file_size_signal();
    // argc is tested first, so argv[1] is read only when it was given.
    if (argc != 4 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: generate_morvex_data write|check DATA_DIR SHARED_MODELS_DIR\n";
        return 2;
    }
    // An exception ends with 1, the same code as a difference, so only the message tells the two
    // apart.
    try {
        if (std::string(argv[1]) == "check") return check(argv[2], argv[3]);
        write(argv[2], argv[3]);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "generate_morvex_data: " << e.what() << "\n";
        return 1;
    }
}

// Reading and writing a 100,000 x 20 sheet (one step column, eighteen real
// columns, one text column), the size of a long run's results workbook.
//
// --workbook-file=PATH reads that file instead of a fresh one (writing it
// first when it does not exist); bench/workbook_vs_openpyxl.py uses it to
// time this reader and openpyxl's on the same file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRows = 100000;
constexpr std::size_t kColumns = 20;

// Empty means that the option was not given. main must set it before the benchmarks run, because
// read_file_path looks at it once and keeps the result.
std::string g_file;

platform::Table make_table() {
    std::vector<std::string> names{"step"};
    // c runs from 1 to 18, which leaves the first and last of the 20 columns for step and label.
    // The row loop below has the same bounds, so cells and names line up.
    for (std::size_t c = 1; c + 1 < kColumns; ++c) names.push_back("series_" + std::to_string(c) + " (mmol/L)");
    names.push_back("label");
    platform::Table table = platform::Table::with_columns(names);
    // A fixed seed gives the same values on every run of one build, so timings compare like with
    // like.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> value(0.0, 1000.0);
    for (std::size_t r = 0; r < kRows; ++r) {
        std::vector<platform::Cell> row;
        row.reserve(kColumns);
        row.push_back(platform::Cell::integer(static_cast<std::int64_t>(r)));
        for (std::size_t c = 1; c + 1 < kColumns; ++c) row.push_back(platform::Cell::real(value(rng)));
        // The labels repeat every 50 rows: row 137 gets organism_37.
        row.push_back(platform::Cell::text("organism_" + std::to_string(r % 50)));
        table.add_row(std::move(row));
    }
    return table;
}

const platform::Table& table() {
    static const platform::Table t = make_table();
    return t;
}

const std::string& read_file_path() {
    static const std::string path = [] {
        std::string p = g_file.empty() ? (fs::temp_directory_path() / "torvalin_bench_workbook.xlsx").string() : g_file;
        // The default file is written afresh on the first call, while a named file that exists is
        // used as it stands.
        if (g_file.empty() || !fs::exists(p)) platform::write_workbook(p, "Results", table());
        return p;
    }();
    return path;
}

void BM_ReadWorkbook(benchmark::State& state) {
    // Fetched before the loop, so that writing the file is not timed as reading.
    const std::string& path = read_file_path();
    std::size_t cells = 0;
    for (auto _ : state) {
        const auto t = platform::Workbook::open(path).table(std::size_t{0});
        // Counted from what was read, since a named file need not have 100,000 x 20 cells.
        cells = t.row_count() * t.column_count();
        benchmark::DoNotOptimize(cells);
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_ReadWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteWorkbook(benchmark::State& state) {
    const platform::Table& t = table();
    // A name of its own keeps this benchmark from overwriting the file that the read benchmark
    // uses.
    const auto path = fs::temp_directory_path() / "torvalin_bench_workbook_written.xlsx";
    for (auto _ : state) platform::write_workbook(path, "Results", t);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    fs::remove(path);
}
BENCHMARK(BM_WriteWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // The prefix is 16 characters long, so argv[i] + 16 is the path. The option is held back
        // from args because the library would report it as unrecognised and main would return 1.
        if (std::strncmp(argv[i], "--workbook-file=", 16) == 0) g_file = argv[i] + 16;
        else args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_file.empty()) {
        // With an error code, removal doesn't throw if it fails. A file named by the user is left
        // in place.
        std::error_code ec;
        fs::remove(fs::temp_directory_path() / "torvalin_bench_workbook.xlsx", ec);
    }
    return 0;
}

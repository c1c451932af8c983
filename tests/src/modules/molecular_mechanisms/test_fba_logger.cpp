#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/core/files.h"
#include "src/modules/molecular_mechanisms/utilities/fba_logger.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using platform::Value;
using sylvara::FBALogger;

namespace {

// a is taken up (at most 10), turned into b and b leaves: every flux is 10.
platform::cbm::Model tiny_model() {
    platform::cbm::Model model;
    model.set_name("tiny");
    model.add_compartment({"c", "cytosol"});
    platform::cbm::Metabolite a;
    a.id = "a";
    a.compartment = "c";
    model.add_metabolite(a);
    platform::cbm::Metabolite b = a;
    b.id = "b";
    model.add_metabolite(b);
    model.add_reaction("EX_a", "a exchange", {{"a", -1.0}}, -10.0, 1000.0);
    model.add_reaction("R1", "a to b", {{"a", -1.0}, {"b", 1.0}}, 0.0, 1000.0);
    model.add_reaction("EX_b", "b exchange", {{"b", -1.0}}, -1000.0, 1000.0);
    model.set_objective("EX_b");
    return model;
}

class FluxLog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = test_support::fresh_test_folder("torvalin_fba_logger_");
        fs::remove_all(dir);  // a logger makes its own folder
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

TEST_F(FluxLog, FileNamesAndFolder) {
    FBALogger named((dir / "a" / "b").string(), "biosynthesis");
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_TRUE(std::regex_match(named.log_filename(), std::regex(R"(\d{8}_\d{6}_biosynthesis\.csv)")))
        << named.log_filename();
    EXPECT_EQ(named.log_path(), (dir / "a" / "b" / named.log_filename()).string());
    FBALogger unnamed = sylvara::create_fba_logger(dir.string());
    EXPECT_TRUE(std::regex_match(unnamed.log_filename(), std::regex(R"(fba_solutions_\d{8}_\d{6}\.csv)")))
        << unnamed.log_filename();
    EXPECT_FALSE(fs::exists(named.log_path()));  // nothing written before the first row
}

// A short sequence of rows: listed reactions (one twice, one the model
// lacks), every kind of value and the quoting rule, an unlisted row with its
// own columns under the first header, and a failed solve whose status the
// caller overrides.
TEST_F(FluxLog, MatchesTheGoldenFile) {
    platform::cbm::Model model = tiny_model();
    // Its flux of exactly 1e-06 is too small for a row without a list.
    model.add_reaction("SMALL", "b back to a", {{"b", -1.0}, {"a", 1.0}}, 1e-06, 1e-06);
    FBALogger logger(dir.string(), "golden");
    platform::cbm::Solution solved = model.optimize();
    ASSERT_TRUE(solved.is_optimal());

    Value::Map extra;
    extra.insert_or_assign("net_photosynthesis_rate", Value(1.5));
    extra.insert_or_assign("limiting_factor", Value("aj"));
    extra.insert_or_assign("is_light", Value(true));
    extra.insert_or_assign("note", Value("a, \"quoted\"\nline"));
    extra.insert_or_assign("count", Value(3));
    extra.insert_or_assign("absent", Value());
    extra.insert_or_assign("small", Value(1e-06));
    extra.insert_or_assign("large", Value(1e16));
    extra.insert_or_assign("zero", Value(0.0));
    logger.log_solution(solved, model, {"R1", "EX_b", "NOT_THERE", "R1"}, extra, "2026-01-02 03:04:05");
    logger.log_solution(solved, model, {}, {}, "2026-01-02 03:04:06");

    model.set_bounds("R1", 0.0, 0.0);
    model.set_bounds("EX_a", -10.0, -5.0);
    platform::cbm::Solution failed = model.optimize();
    ASSERT_FALSE(failed.is_optimal());
    Value::Map status;
    status.insert_or_assign("status", Value("overridden"));
    status.insert_or_assign("solution status", Value(failed.status_text()));
    logger.log_solution(failed, model, {"EX_a"}, status, "2026-01-02 03:04:07");

    const std::string written = platform::read_file(logger.log_path());
    const std::string golden = platform::read_file(std::string(TORVALIN_TEST_DATA) + "/flux_log_golden.csv");
    EXPECT_EQ(written, golden);
}

TEST_F(FluxLog, HeaderOnlyForANewFile) {
    platform::cbm::Model model = tiny_model();
    FBALogger logger(dir.string(), "rows");
    platform::cbm::Solution solved = model.optimize();
    logger.log_solution(solved, model, {"R1"}, {}, "t1");
    logger.log_solution(solved, model, {"R1"}, {}, "t2");
    EXPECT_EQ(platform::read_file(logger.log_path()),
              "timestamp,objective_value,status,flux_R1\r\nt1,10.0,optimal,10.0\r\nt2,10.0,optimal,10.0\r\n");
    fs::remove(logger.log_path());
    logger.log_solution(solved, model, {"R1"}, {}, "t3");
    EXPECT_EQ(platform::read_file(logger.log_path()),
              "timestamp,objective_value,status,flux_R1\r\nt3,10.0,optimal,10.0\r\n");
}

// Runs started in the same second each keep a log of their own.
TEST_F(FluxLog, LoggersOfTheSameNameAndSecondWriteFilesOfTheirOwn) {
    platform::cbm::Model model = tiny_model();
    platform::cbm::Solution solved = model.optimize();
    std::vector<FBALogger> loggers;
    for (int i = 0; i < 3; ++i) loggers.emplace_back(dir.string(), "photosynthesis");
    for (std::size_t i = 0; i < loggers.size(); ++i)
        loggers[i].log_solution(solved, model, {"R1"}, {}, "run" + std::to_string(i));
    for (std::size_t i = 0; i < loggers.size(); ++i) {
        EXPECT_TRUE(std::regex_match(loggers[i].log_filename(),
                                     std::regex(R"(\d{8}_\d{6}(_\d+)?_photosynthesis\.csv)")))
            << loggers[i].log_filename();
        EXPECT_EQ(loggers[i].log_path(), (dir / loggers[i].log_filename()).string());
        EXPECT_EQ(platform::read_file(loggers[i].log_path()),
                  "timestamp,objective_value,status,flux_R1\r\nrun" + std::to_string(i) + ",10.0,optimal,10.0\r\n");
    }
    // The name settled by the first row stays for the later ones.
    loggers[1].log_solution(solved, model, {"R1"}, {}, "again");
    EXPECT_EQ(platform::read_file(loggers[1].log_path()),
              "timestamp,objective_value,status,flux_R1\r\nrun1,10.0,optimal,10.0\r\nagain,10.0,optimal,10.0\r\n");
}

// Whatever is planted at a log's name before its first row, the log is a
// new file of its own beside it, and nothing is written through a link.
TEST_F(FluxLog, ANamePlantedBeforeTheFirstRowIsLeftAlone) {
    platform::cbm::Model model = tiny_model();
    platform::cbm::Solution solved = model.optimize();
    const fs::path victim = dir.parent_path() / (dir.filename().string() + "_victim.txt");
    const fs::path elsewhere = dir.parent_path() / (dir.filename().string() + "_elsewhere.txt");
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> plant;
    };
    const std::vector<Case> cases = {
        {"link to a file", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
        {"dangling link", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }},
        {"another log", [&](const fs::path& at) { std::ofstream(at) << "other run\r\n"; }},
        {"pipe", [&](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
        {"folder", [&](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        std::ofstream(victim) << "keep me";
        FBALogger logger(dir.string(), "biosynthesis");
        const fs::path planted = logger.log_path();
        c.plant(planted);
        logger.log_solution(solved, model, {"R1"}, {}, "t");
        EXPECT_NE(logger.log_path(), planted.string());
        EXPECT_EQ(logger.log_filename(),
                  planted.filename().string().insert(planted.filename().string().size() - 17, "_1"));
        EXPECT_EQ(platform::read_file(logger.log_path()), "timestamp,objective_value,status,flux_R1\r\nt,10.0,optimal,10.0\r\n");
        EXPECT_EQ(platform::read_file(victim), "keep me");
        EXPECT_FALSE(fs::exists(elsewhere));
    }
    fs::remove(victim);
}

TEST_F(FluxLog, ALinkPlantedWhereTheLogWasMovedFromIsRefused) {
    platform::cbm::Model model = tiny_model();
    platform::cbm::Solution solved = model.optimize();
    FBALogger logger(dir.string(), "moved");
    logger.log_solution(solved, model, {"R1"}, {}, "t1");
    fs::rename(logger.log_path(), dir / "moved_away.csv");
    const fs::path victim = dir / "victim.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, logger.log_path());
    try {
        logger.log_solution(solved, model, {"R1"}, {}, "t2");
        FAIL() << "wrote through the link";
    } catch (const platform::IOError& e) {
        EXPECT_NE(std::string(e.what()).find(logger.log_path()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(platform::read_file(victim.string()), "keep me");
}

// Columns resolved once give the rows that resolving on every call gives,
// also when a row's own key takes a flux column's name after a row without it.
TEST_F(FluxLog, ResolvedColumnsWriteTheSameRows) {
    platform::cbm::Model model = tiny_model();
    platform::cbm::Solution solved = model.optimize();
    const std::vector<std::string> listed{"R1", "NOT_THERE", "R1", "EX_b"};
    const FBALogger::FluxColumns columns = FBALogger::flux_columns(listed, model);
    EXPECT_EQ(columns.names, (std::vector<std::string>{"flux_R1", "flux_NOT_THERE", "flux_EX_b"}));
    EXPECT_EQ(columns.positions, (std::vector<int>{1, -1, 2}));

    FBALogger by_list(dir.string(), "by_list");
    FBALogger resolved(dir.string(), "resolved");
    Value::Map first;
    first.insert_or_assign("x", Value(1));
    Value::Map second;
    second.insert_or_assign("flux_R1", Value(7));
    for (const Value::Map* extra : {&first, &second, &first}) {
        by_list.log_solution(solved, model, listed, *extra, "t");
        resolved.log_solution(solved, columns, *extra, "t");
    }
    const std::string written = platform::read_file(resolved.log_path());
    EXPECT_EQ(written, platform::read_file(by_list.log_path()));
    EXPECT_EQ(written,
              "timestamp,objective_value,status,x,flux_R1,flux_NOT_THERE,flux_EX_b\r\n"
              "t,10.0,optimal,1,10.0,0.0,10.0\r\n"
              "t,10.0,optimal,10.0,0.0,10.0\r\n"
              "t,10.0,optimal,1,10.0,0.0,10.0\r\n");
}

// A log moved away between rows keeps its rows; the next row starts a new
// file at the log's path, as when the file was deleted.
TEST_F(FluxLog, AMovedLogIsStartedAgainAtItsPath) {
    platform::cbm::Model model = tiny_model();
    FBALogger logger(dir.string(), "moved");
    platform::cbm::Solution solved = model.optimize();
    logger.log_solution(solved, model, {"R1"}, {}, "t1");
    const fs::path moved = dir / "moved_away.csv";
    fs::rename(logger.log_path(), moved);
    logger.log_solution(solved, model, {"R1"}, {}, "t2");
    const std::string header = "timestamp,objective_value,status,flux_R1\r\n";
    EXPECT_EQ(platform::read_file(moved.string()), header + "t1,10.0,optimal,10.0\r\n");
    EXPECT_EQ(platform::read_file(logger.log_path()), header + "t2,10.0,optimal,10.0\r\n");
    // Replaced by another file of the same name: rows go on in that one.
    platform::write_file_atomically(logger.log_path(), "other\r\n");
    logger.log_solution(solved, model, {"R1"}, {}, "t3");
    EXPECT_EQ(platform::read_file(logger.log_path()), "other\r\nt3,10.0,optimal,10.0\r\n");
}

TEST_F(FluxLog, DefaultTimestampIsTheWallClock) {
    platform::cbm::Model model = tiny_model();
    FBALogger logger(dir.string(), "clock");
    logger.log_solution(model.optimize(), model, {"R1"});
    const std::string text = platform::read_file(logger.log_path());
    const std::string row = text.substr(text.find("\r\n") + 2);
    EXPECT_TRUE(std::regex_match(row, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},10\.0,optimal,10\.0\r\n)")))
        << row;
}

TEST_F(FluxLog, RemovedFolderFailsTheWrite) {
    platform::cbm::Model model = tiny_model();
    FBALogger logger(dir.string(), "gone");
    fs::remove_all(dir);
    EXPECT_THROW(logger.log_solution(model.optimize(), model, {"R1"}), platform::IOError);
}

// A solve that failed carries NaN fluxes; NaN is not above 1e-06, so a row
// without reactions of interest gets no flux column for them.
TEST_F(FluxLog, FailedSolveWithoutListGetsNoFluxColumns) {
    platform::cbm::Model model = tiny_model();
    model.set_bounds("R1", 0.0, 0.0);
    model.set_bounds("EX_a", -10.0, -5.0);
    platform::cbm::Solution failed = model.optimize();
    ASSERT_FALSE(failed.is_optimal());
    FBALogger logger(dir.string(), "failed");
    logger.log_solution(failed, model, {}, {}, "t");
    EXPECT_EQ(platform::read_file(logger.log_path()), "timestamp,objective_value,status\r\nt,nan,infeasible\r\n");
}

// Rows whose columns change from row to row: each row must come out as a
// fresh logger would write it, whatever the rows before it left behind.
TEST_F(FluxLog, RowAfterShorterRowsKeepsRepeatedKeyInItsColumn) {
    platform::cbm::Model model = tiny_model();
    platform::cbm::Solution solved = model.optimize();
    const FBALogger::FluxColumns both = FBALogger::flux_columns({"R1", "EX_b"}, model);
    const FBALogger::FluxColumns one = FBALogger::flux_columns({"EX_b"}, model);
    Value::Map own;
    own.insert_or_assign("flux_EX_b", Value(7));
    FBALogger logger(dir.string(), "changing");
    logger.log_solution(solved, both, {}, "t1");
    logger.log_solution(solved, one, {}, "t2");
    logger.log_solution(solved, one, own, "t3");
    EXPECT_EQ(platform::read_file(logger.log_path()),
              "timestamp,objective_value,status,flux_R1,flux_EX_b\r\n"
              "t1,10.0,optimal,10.0,10.0\r\n"
              "t2,10.0,optimal,10.0\r\n"
              "t3,10.0,optimal,10.0\r\n");
}

/*
 * Checks how a master YAML file becomes a ready run: the override is merged in, the cultivar is
 * filled into the paths, and the weather and parameter files are read. The first tests call the
 * helpers directly on small YAML texts. The later ones share a fixture that builds a scratch
 * folder with parameter files, a weather workbook and a master file, then load it through
 * load_run_configuration. Parameters and weather have to be in place before the load, since it
 * reads them at once. Failing inputs are checked by exception type and by the key or file named in
 * the message.
 */
#include "src/sylvara/run_configuration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"
#include "tests/support/error_of.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using platform::Cell;
using platform::Table;
using platform::Value;
using sylvara::load_run_configuration;
using sylvara::merge_config_override;

namespace {

const fs::path kData = TORVALIN_TEST_DATA;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a test loads it.
    std::ofstream(path) << text;
}

// `days` days of hourly rows: hour, temperature 10 + hour, sunrise 6,
// sunset 20, CO2 0.04 kPa, PAR 500 in daytime.
Table hourly_table(int days, double temperature_offset = 10.0) {
    // Every day repeats the same 24 rows. With the default offset the temperature runs from 10 at
    // hour 0 to 33 at hour 23, so the first value of a loaded series equals the offset. Light is
    // on for hours 6 to 19; hour 20 is already dark.
    Table t = Table::with_columns({"Hour", "Temperature", "Sunrise", "Sunset", "CO2", "Light"});
    for (int d = 0; d < days; ++d)
        for (int h = 0; h < 24; ++h)
            t.add_row({Cell::integer(h), Cell::real(temperature_offset + h), Cell::integer(6), Cell::integer(20),
                       Cell::real(0.04), Cell::real(h >= 6 && h < 20 ? 500.0 : 0.0)});
    return t;
}

// Tests vary the number of rows, which is checked against the length of the run.
Table daily_table(int rows) {
    Table t = Table::with_columns({"rain_mm", "tdew_C", "windsp_km_d"});
    for (int d = 0; d < rows; ++d) t.add_row({Cell::real(d), Cell::real(5.0), Cell::real(100.0)});
    return t;
}

Value yaml(const std::string& text) { return platform::parse_yaml(text); }

// --- the override merge --------------------------------------------------------

struct MergeCase {
    // Also becomes the test's name suffix, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    const char* file;
    const char* override_;
    const char* expected;
};

class OverrideMerge : public ::testing::TestWithParam<MergeCase> {};

// Merges in place, then compares both the dumped text and the values. The expected side goes
// through the same parser, so spelling differences such as off and false do not matter.
TEST_P(OverrideMerge, LaysTheOverrideOverTheFileSectionBySection) {
    const MergeCase& c = GetParam();
    Value config = yaml(c.file);
    merge_config_override(config, yaml(c.override_));
    EXPECT_EQ(platform::dump_yaml(config), platform::dump_yaml(yaml(c.expected)));
    EXPECT_EQ(config, yaml(c.expected));
}

// The merge goes one level deep. In nested_mapping_replaced the override gives metabolic only a
// model_file, so model_dir and bounds_file are gone, while its sibling topology stays. In
// in_override_order the existing a keeps its place and gains y, then the new keys follow as the
// override lists them: c, then b.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverrideMerge,
    ::testing::Values(
        MergeCase{"length_only", "{simulation: {simulation_time: 10, time_step_type: day, cultivar: cv}}",
                  "{simulation: {simulation_time: 30}}",
                  "{simulation: {simulation_time: 30, time_step_type: day, cultivar: cv}}"},
        MergeCase{"new_key_goes_last", "{simulation: {simulation_time: 10}}", "{simulation: {cultivar: x}}",
                  "{simulation: {simulation_time: 10, cultivar: x}}"},
        // A nested mapping inside a section is replaced whole.
        MergeCase{"nested_mapping_replaced",
                  "{models: {metabolic: {model_dir: a/, model_file: m.sbml, bounds_file: b.yml}, topology: {params_file: t}}}",
                  "{models: {metabolic: {model_file: other.sbml}}}",
                  "{models: {metabolic: {model_file: other.sbml}, topology: {params_file: t}}}"},
        MergeCase{"section_added", "{simulation: {simulation_time: 1}}", "{water_stress: {enabled: true}}",
                  "{simulation: {simulation_time: 1}, water_stress: {enabled: true}}"},
        MergeCase{"flag_replaced", "{output_RSA: false, data: {}}", "{output_RSA: true}",
                  "{output_RSA: true, data: {}}"},
        MergeCase{"mapping_over_scalar", "{priming: null}", "{priming: {enabled: false}}",
                  "{priming: {enabled: false}}"},
        MergeCase{"scalar_over_mapping", "{priming: {enabled: true, timing: [1]}}", "{priming: off}",
                  "{priming: false}"},
        MergeCase{"empty_override", "{a: {b: 1}}", "{}", "{a: {b: 1}}"},
        MergeCase{"in_override_order", "{a: {x: 1}}", "{c: 3, b: 2, a: {y: 2}}",
                  "{a: {x: 1, y: 2}, c: 3, b: 2}"}),
    [](const auto& info) { return std::string(info.param.name); });

// A list is refused, while an empty Value counts as no override. The last check covers both calls:
// neither may have changed the configuration.
TEST(OverrideMergeErrors, AnOverrideThatIsNoMappingIsATypeError) {
    Value config = yaml("{a: 1}");
    EXPECT_THROW(merge_config_override(config, yaml("[1, 2]")), platform::TypeError);
    merge_config_override(config, Value());  // none: nothing to do
    EXPECT_EQ(config, yaml("{a: 1}"));
}

// An absolute path ignores the base, and an empty base leaves a relative path as it is. The base
// folder is the parent of _config_path; without that key it is empty, which leaves paths relative
// to the working folder.
TEST(Paths, JoinToBaseKeepsAbsoluteAndBaseLessPaths) {
    EXPECT_EQ(sylvara::join_to_base("data/x", "w.xlsx"), fs::path("data/x/w.xlsx"));
    EXPECT_EQ(sylvara::join_to_base("data/x", "/abs/w.xlsx"), fs::path("/abs/w.xlsx"));
    EXPECT_EQ(sylvara::join_to_base("", "w.xlsx"), fs::path("w.xlsx"));
    EXPECT_EQ(sylvara::folder_of("master.yaml"), fs::path(""));
    EXPECT_EQ(sylvara::folder_of("data/x/master.yaml"), fs::path("data/x"));
    EXPECT_EQ(sylvara::config_base_folder(yaml("{_config_path: a/b/c.yaml}")), fs::path("a/b"));
    EXPECT_EQ(sylvara::config_base_folder(yaml("{simulation: {}}")), fs::path(""));
}

TEST(TypedKeys, ValuesAreCheckedAndNamedInErrors) {
    const std::string where = "the master configuration 'm.yaml'";
    // A real number passes when it has no fraction: 10.0 reads as 10. A boolean is not taken for a
    // number, as the check with true below shows.
    EXPECT_EQ(sylvara::whole_number(Value(10.0), "simulation", "simulation_time", where), 10);
    EXPECT_FALSE(sylvara::truth_value(Value(), "output", "plot", where));  // written empty
    EXPECT_TRUE(sylvara::truth_value(Value(true), "output", "plot", where));
    // Returns "no error" when nothing is thrown, so a value accepted by mistake fails the
    // comparison instead of passing unnoticed.
    const auto message = [&](auto&& read) {
        try {
            read();
        } catch (const platform::TypeError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // With an empty second key the message names just the first one, without a dot, as suits a
    // top-level flag.
    EXPECT_EQ(message([&] { sylvara::truth_value(Value("yes please"), "output_RSA", "", where); }),
              "output_RSA of the master configuration 'm.yaml' must be true or false, got str 'yes please'");
    EXPECT_NE(message([&] { sylvara::whole_number(Value(true), "simulation", "simulation_time", where); })
                  .find("simulation.simulation_time of"),
              std::string::npos);
    EXPECT_NE(message([&] { sylvara::text_value(Value(3), "data", "weather_file", where); }).find("data.weather_file"),
              std::string::npos);
    // A section written as null is an error, whereas a section that is absent reads as an empty
    // mapping.
    EXPECT_NE(message([&] { sylvara::optional_section(yaml("{output: null}"), "output", where); }).find("'output'"),
              std::string::npos);
    EXPECT_TRUE(sylvara::optional_section(yaml("{}"), "output", where).as_map().empty());
}

TEST(Paths, HourlyInputSizeOfBothGrids) {
    // One row more than the hours of the run: 10 days give 10 * 24 + 1 = 241, and 240 hours give
    // 240 + 1 = 241.
    EXPECT_EQ(sylvara::hourly_input_size(10, "day"), 241);
    EXPECT_EQ(sylvara::hourly_input_size(240, "hour"), 241);
    // An invalid type is the constructor's to refuse; the weather is read
    // with the hourly size meanwhile.
    EXPECT_EQ(sylvara::hourly_input_size(240, "Hour"), 241);
}

// --- from the master file --------------------------------------------------------

class MasterFolder : public ::testing::Test {
protected:
    // Each test gets its own folder. Everything the master file refers to lies under config, next
    // to the master file itself.
    void SetUp() override {
        root_ = test_support::fresh_test_folder("torvalin_sylvara_config_");
        fs::create_directories(root_ / "config");
    }
    void TearDown() override { fs::remove_all(root_); }

    // The four parameter files under config/params/<cultivar>/.
    void install_params(const std::string& cultivar) {
        const fs::path folder = root_ / "config" / "params" / cultivar;
        fs::create_directories(folder);
        // These names must agree with the params_file templates in models(). Overwriting lets a
        // test install the same cultivar twice.
        for (const char* name : {"cdm.yaml", "topology.yaml", "allometry.yaml", "photothermal.yaml"})
            fs::copy_file(kData / name, folder / name, fs::copy_options::overwrite_existing);
    }

    // A negative daily_rows leaves the water_balance sheet out altogether, which differs from 0, a
    // sheet without rows. The offset makes the workbooks of two cultivars distinguishable.
    void write_weather(const std::string& relative, int days, int daily_rows = -1, double offset = 10.0) {
        const fs::path path = root_ / "config" / relative;
        fs::create_directories(path.parent_path());
        const Table hourly = hourly_table(days, offset);
        if (daily_rows < 0) {
            platform::write_workbook(path, "weather", hourly);
        } else {
            const Table daily = daily_table(daily_rows);
            platform::write_workbook(path, {{"weather", hourly}, {"water_balance", daily}});
        }
    }

    // The {cultivar} placeholders are left in for the loader to fill, so a test must have called
    // install_params for the cultivar it expects to be used.
    static std::string models() {
        return "models:\n"
               "  photothermal: {class: DefaultPhotothermalModel, params_file: 'params/{cultivar}/photothermal.yaml'}\n"
               "  development_strategy: {class: DefaultDevelopmentStrategy}\n"
               "  carbon_dynamic: {params_file: 'params/{cultivar}/cdm.yaml'}\n"
               "  topology: {params_file: 'params/{cultivar}/topology.yaml'}\n"
               "  allometry: {params_file: 'params/{cultivar}/allometry.yaml'}\n";
    }

    // Always writes the same master.yaml, so a second call replaces the first file and both
    // returned paths name the new text. Load one configuration before writing the next.
    std::string write_master(const std::string& text) {
        const fs::path path = root_ / "config" / "master.yaml";
        write_text(path, text);
        return path.string();
    }

    // A complete master file: `simulation` and `data` sections as given.
    std::string standard_master(const std::string& simulation = "{simulation_time: 48, cultivar: cv}",
                                const std::string& extra = "") {
        // The default run of 48 hours needs 48 + 1 = 49 hourly rows. Three days of weather, 72
        // rows, are therefore enough in the tests that use it.
        return write_master("simulation: " + simulation + "\n" +
                            "data: {weather_file: 'weather/{cultivar}.xlsx', results_dir: 'out/{cultivar}/'}\n" +
                            models() + extra);
    }

    // Lets a test name just the exception type; the type of the callable is deduced.
    template <class E, class F>
    static std::string error_of(F&& build) {
        return test_support::error_of<E>(std::forward<F>(build));
    }

    fs::path root_;
};

TEST_F(MasterFolder, ResolvesTheCultivarIntoTheWeatherResultsAndParameterPaths) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);
    const std::string master = standard_master();
    const auto run = load_run_configuration(master);
    EXPECT_EQ(run.config.cultivar_name, "cv");
    // This value comes from the installed topology.yaml, so it shows that the parameter path was
    // filled in and read.
    EXPECT_EQ(run.config.topology.max_physiological_age, 2);
    // All 3 * 24 rows are kept, although the run needs only 49.
    EXPECT_EQ(run.weather_data.T.size(), 72u);
    EXPECT_FALSE(run.weather_data.water_balance_df.has_value());
    const Value& sim = run.simulation_config;
    EXPECT_EQ(sim.at("_config_path").as_text(), master);
    // Filled, not yet joined to the master file's folder.
    EXPECT_EQ(sim.at("data").at("results_dir").as_text(), "out/cv/");
    // The weather template itself stays as written.
    EXPECT_EQ(sim.at("data").at("weather_file").as_text(), "weather/{cultivar}.xlsx");
}

TEST_F(MasterFolder, TheCultivarArgumentWinsAndEmptyTextCountsAsNone) {
    install_params("cv");
    install_params("early");
    // The offsets tell which workbook was read: the first temperature is 10 for cv and 30 for
    // early.
    write_weather("weather/cv.xlsx", 3, -1, 10.0);
    write_weather("weather/early.xlsx", 3, -1, 30.0);
    const std::string master = standard_master();
    const auto early = load_run_configuration(master, std::string("early"));
    EXPECT_EQ(early.config.cultivar_name, "early");
    EXPECT_EQ(early.weather_data.T.front(), 30.0);
    EXPECT_EQ(early.simulation_config.at("data").at("results_dir").as_text(), "out/early/");
    // Empty text as the argument falls back to the cultivar in the file, here cv, and not to the
    // default set.
    const auto file_cultivar = load_run_configuration(master, std::string(""));
    EXPECT_EQ(file_cultivar.config.cultivar_name, "cv");
    EXPECT_EQ(file_cultivar.weather_data.T.front(), 10.0);
}

// A cultivar is any single name; empty text in the file is no cultivar, in
// the run's paths and in the parameter set alike.
TEST_F(MasterFolder, ACultivarIsAnySingleNameAndEmptyTextInTheFileIsNone) {
    // Installs "default" as well, since an empty cultivar in the file resolves to that name, in
    // the parameter and weather paths too.
    for (const char* cultivar : {"San Marzano", "default"}) {
        install_params(cultivar);
        write_weather(std::string("weather/") + cultivar + ".xlsx", 3);
    }
    // Loaded before the next standard_master call, which overwrites the same file.
    const auto blanks = load_run_configuration(standard_master("{simulation_time: 48, cultivar: 'San Marzano'}"));
    EXPECT_EQ(blanks.config.cultivar_name, "San Marzano");
    EXPECT_EQ(blanks.simulation_config.at("data").at("results_dir").as_text(), "out/San Marzano/");
    const auto empty = load_run_configuration(standard_master("{simulation_time: 48, cultivar: ''}"));
    EXPECT_EQ(empty.config.cultivar_name, "default");
    EXPECT_EQ(empty.simulation_config.at("data").at("results_dir").as_text(), "out/default/");
}

TEST_F(MasterFolder, TheOverrideIsAppliedBeforeAnythingIsReadAndConfigPathIsAlwaysReplaced) {
    install_params("cv");
    install_params("late");
    // Only late has a workbook. Were the weather path filled before the override was merged, the
    // load would look for cv.xlsx and fail.
    write_weather("weather/late.xlsx", 3);
    const std::string master = standard_master();
    // The _config_path given here must lose to the path actually loaded, because relative paths
    // are resolved from its folder. The simulation_time missing from this override survives from
    // the file.
    const Value override_ = yaml("{simulation: {cultivar: late}, _config_path: elsewhere.yaml, output_RSA: true}");
    const auto run = load_run_configuration(master, std::nullopt, override_);
    EXPECT_EQ(run.config.cultivar_name, "late");
    EXPECT_EQ(run.simulation_config.at("_config_path").as_text(), master);
    EXPECT_TRUE(run.simulation_config.at("output_RSA").as_bool());
    EXPECT_EQ(run.simulation_config.at("simulation").at("simulation_time").as_int(), 48);
}

TEST_F(MasterFolder, TheWeatherIsReadWithTheHourlySizeOfEitherGrid) {
    // 10 days on the day-and-night grid and 240 hours both need 241 hourly
    // rows, so ceil(241 / 24) = 11 daily rows.
    install_params("cv");
    for (const char* simulation : {"{simulation_time: 10, time_step_type: day, cultivar: cv}",
                                   "{simulation_time: 240, cultivar: cv}"}) {
        SCOPED_TRACE(simulation);
        // Eleven days give 264 hourly rows, more than the 241 needed, so only the daily sheet with
        // its 10 rows falls short. Rewriting it with 11 rows below makes the same master file
        // load.
        write_weather("weather/cv.xlsx", 11, 10);
        const std::string master = standard_master(simulation, "water_balance: {enabled: true}\n");
        const std::string message = error_of<platform::Error>([&] { load_run_configuration(master); });
        EXPECT_NE(message.find("has 10 rows but the simulation needs at least 11 days (input_size=241)"),
                  std::string::npos)
            << message;
        write_weather("weather/cv.xlsx", 11, 11);
        EXPECT_EQ(load_run_configuration(master).weather_data.water_balance_df->row_count(), 11u);
    }
}

TEST_F(MasterFolder, TheWaterBalanceFileIsMergedUnderTheSectionsOwnKeys) {
    install_params("cv");
    // Three daily rows are exactly enough: a 48-hour run needs 49 hourly rows, and 49 / 24 rounds
    // up to 3.
    write_weather("weather/cv.xlsx", 3, 3);
    fs::copy_file(kData / "water_balance.yml", root_ / "config" / "wb.yml");
    const std::string master =
        standard_master("{simulation_time: 48, cultivar: cv}",
                        "water_balance: {enabled: true, params_file: wb.yml, pltpop: 5.0}\n");
    const auto run = load_run_configuration(master);
    const Value& section = run.simulation_config.at("water_balance");
    // The section's own 5.0 wins over the file's pltpop, yet the key keeps its place from the
    // file. The params_file key is gone after the merge, and nested data such as soil comes from
    // the file.
    EXPECT_EQ(section.at("pltpop").as_real(), 5.0);
    EXPECT_TRUE(section.at("enabled").as_bool());
    EXPECT_EQ(section.find("params_file"), nullptr);
    EXPECT_EQ(section.at("soil").at("nlayr").as_int(), 2);
    // The file's keys first, in the file's order, then the section's new ones.
    EXPECT_EQ(section.as_map().keys(), (std::vector<std::string>{"pltpop", "enabled", "soil"}));
    EXPECT_TRUE(run.weather_data.water_balance_df.has_value());
}

TEST_F(MasterFolder, TheWaterBalanceFileIsLoadedWhileTheBalanceIsOff) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);  // no daily sheet
    fs::copy_file(kData / "water_balance.yml", root_ / "config" / "wb.yml");
    const std::string master = standard_master("{simulation_time: 48, cultivar: cv}",
                                               "water_balance: {enabled: false, params_file: wb.yml}\n");
    const auto run = load_run_configuration(master);
    const Value& section = run.simulation_config.at("water_balance");
    // The file's own `enabled: true` is overruled by the section, and the
    // weather was read without the daily sheet (the flag from before the
    // merge).
    EXPECT_FALSE(section.at("enabled").as_bool());
    EXPECT_FALSE(run.weather_data.water_balance_df.has_value());
    EXPECT_EQ(section.at("soil").at("nlayr").as_int(), 2);

    // With the balance still off, removing the file must stop the load: the flag does not excuse a
    // missing params_file.
    fs::remove(root_ / "config" / "wb.yml");
    EXPECT_THROW(load_run_configuration(master), platform::FileNotFoundError);
}

TEST_F(MasterFolder, TheFileOwnEnabledDoesNotSwitchTheWeatherSheetOn) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);  // no daily sheet
    fs::copy_file(kData / "water_balance.yml", root_ / "config" / "wb.yml");
    const std::string master =
        standard_master("{simulation_time: 48, cultivar: cv}", "water_balance: {params_file: wb.yml}\n");
    // The section has no enabled key of its own, so the weather is read without the daily sheet;
    // the file's true arrives only with the later merge. A true flag in the result therefore does
    // not imply that water_balance_df has a value.
    const auto run = load_run_configuration(master);
    EXPECT_TRUE(run.simulation_config.at("water_balance").at("enabled").as_bool());
    EXPECT_FALSE(run.weather_data.water_balance_df.has_value());
}

TEST_F(MasterFolder, AMasterFileWithoutFolderReadsRelativeToTheWorkingFolder) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);
    standard_master();
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back on the normal path and,
    // before rethrowing, on an exception. Left changed, it would point later tests into a folder
    // that TearDown removes.
    fs::current_path(root_ / "config");
    try {
        const auto run = load_run_configuration("master.yaml");
        EXPECT_EQ(run.weather_data.T.size(), 72u);
        EXPECT_EQ(run.simulation_config.at("_config_path").as_text(), "master.yaml");
    } catch (...) {
        fs::current_path(before);
        throw;
    }
    fs::current_path(before);
}

TEST_F(MasterFolder, AnUnsupportedWaterBalanceFormatIsNamed) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);
    // The file exists, so the refusal comes from its extension and not from a missing file.
    write_text(root_ / "config" / "wb.xls", "x");
    const std::string master =
        standard_master("{simulation_time: 48, cultivar: cv}", "water_balance: {params_file: wb.xls}\n");
    EXPECT_EQ(error_of<platform::ValueError>([&] { load_run_configuration(master); }),
              "Unsupported water balance params format: '.xls'. Use .yml or .xlsx.");
}

// One incomplete master file. The text leaves out the models section, which the test appends.
struct BadMaster {
    const char* name;
    const char* text;
    const char* expected;  // part of the message
};

// Joins the fixture's folder helpers with a test parameter, so that a TEST_P can use both.
class BadMasterFile : public MasterFolder, public ::testing::WithParamInterface<BadMaster> {};

// Parameters, weather and models are all in place, which leaves the key missing from the case's
// text as the cause of the error. The message must name both the key and the master file.
TEST_P(BadMasterFile, StopsWithAKeyErrorNamingTheKey) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);
    const std::string master = write_master(std::string(GetParam().text) + "\n" + models());
    const std::string message = error_of<platform::KeyError>([&] { load_run_configuration(master); });
    EXPECT_NE(message.find(GetParam().expected), std::string::npos) << message;
    EXPECT_NE(message.find("master.yaml"), std::string::npos) << message;
}

// The expected text includes the quotes. Without them, simulation would also match a message about
// simulation_time, and the first two cases could not be told apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMasterFile,
    ::testing::Values(BadMaster{"no_simulation", "data: {weather_file: weather/cv.xlsx}", "'simulation'"},
                      BadMaster{"no_simulation_time", "simulation: {cultivar: cv}\ndata: {weather_file: weather/cv.xlsx}",
                                "'simulation_time'"},
                      BadMaster{"no_data", "simulation: {simulation_time: 4, cultivar: cv}", "'data'"},
                      BadMaster{"no_weather_file", "simulation: {simulation_time: 4, cultivar: cv}\ndata: {}",
                                "'weather_file'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MasterFolder, OtherBadInputsNameTheFileOrThePlaceholder) {
    install_params("cv");
    write_weather("weather/cv.xlsx", 3);
    EXPECT_THROW(load_run_configuration((root_ / "config" / "absent.yaml").string()), platform::FileNotFoundError);

    // An empty file is reported as a missing key, not as a document of the wrong type.
    write_master("");
    EXPECT_THROW(load_run_configuration((root_ / "config" / "master.yaml").string()), platform::KeyError);

    // The bracket is never closed, so parsing itself fails, and the error must still name the
    // file.
    const std::string bad_yaml = write_master("simulation: {simulation_time: [\n");
    EXPECT_NE(error_of<platform::Error>([&] { load_run_configuration(bad_yaml); }).find("master.yaml"),
              std::string::npos);

    // Only the unknown placeholder is wrong here: {crop} has no value to fill it, and the error
    // names it.
    const std::string placeholder = write_master(
        "simulation: {simulation_time: 4, cultivar: cv}\ndata: {weather_file: 'weather/{crop}.xlsx'}\n" + models());
    EXPECT_NE(error_of<platform::KeyError>([&] { load_run_configuration(placeholder); }).find("'crop'"),
              std::string::npos);

    // A missing workbook is reported with a prefix that says what was being loaded.
    const std::string missing_weather = write_master(
        "simulation: {simulation_time: 4, cultivar: cv}\ndata: {weather_file: weather/none.xlsx}\n" + models());
    EXPECT_NE(error_of<platform::Error>([&] { load_run_configuration(missing_weather); })
                  .find("Error loading weather data from "),
              std::string::npos);

    // The section is present but is a list, so this is a TypeError, unlike the KeyError for an
    // absent section.
    const std::string not_mapping =
        write_master("simulation: {simulation_time: 4, cultivar: cv}\ndata: [weather]\n" + models());
    EXPECT_NE(error_of<platform::TypeError>([&] { load_run_configuration(not_mapping); }).find("'data'"),
              std::string::npos);

    // 4.5 has a fraction and is refused, where 10.0 would pass as a whole number.
    const std::string fractional = write_master(
        "simulation: {simulation_time: 4.5, cultivar: cv}\ndata: {weather_file: weather/cv.xlsx}\n" + models());
    EXPECT_NE(error_of<platform::TypeError>([&] { load_run_configuration(fractional); })
                  .find("simulation.simulation_time"),
              std::string::npos);

    // Too long a run to count its hours, or a negative one, is refused by key
    // and file before the weather is read.
    for (const char* length : {"9223372036854775807", "384307168202282326", "-1"}) {
        SCOPED_TRACE(length);
        // The first length is the largest signed 64-bit integer. The second is the smallest number
        // of days whose hours no longer fit: times 24 it gives 9223372036854775824, which is 17
        // above that limit, while one day less still fits, even with the extra row. So the limit
        // has to be checked before multiplying.
        const std::string too_long = write_master(std::string("simulation: {simulation_time: ") + length +
                                                  ", time_step_type: day, cultivar: cv}\n"
                                                  "data: {weather_file: weather/cv.xlsx}\n" + models());
        const std::string message = error_of<platform::ValueError>([&] { load_run_configuration(too_long); });
        EXPECT_NE(message.find("'simulation.simulation_time'"), std::string::npos) << message;
        EXPECT_NE(message.find("master.yaml"), std::string::npos) << message;
    }
}

}  // namespace

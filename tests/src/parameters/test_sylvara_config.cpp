/*
 * Writes small configuration trees to a scratch folder, loads them through the master file and
 * checks the resulting record or the text of the error. A test first installs copies of the
 * fixture parameter files, then may damage one, then writes the master file and loads it, because
 * the loader follows the paths named there. Relative paths count from the master file's own
 * folder. Two parameterised suites reuse the fixture: one varies where the cultivar name comes
 * from, the other varies what is broken.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/errors.h"
#include "platform/core/value.h"
#include "src/parameters/parameters.h"
#include "tests/support/error_of.h"
#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace sylvara;

const fs::path kData = TORVALIN_TEST_DATA;

// Creates the parent folders first, because an ofstream does not create them and would fail
// without a word. The stream is a temporary, so the file is closed when the statement ends and can
// be loaded straight away. An existing file is replaced, which is how tests damage an installed
// one.
void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A scratch folder holding a master file and its parameter files.
class ConfigFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = test_support::fresh_test_folder("sylvara_config_test_");
    }
    // Google Test also calls this after a failed assertion in the test body, so the folder does
    // not pile up on failures.
    void TearDown() override { fs::remove_all(root_); }

    // Copies the five fixture files into `folder` (relative to the root).
    void install_params(const std::string& folder) {
        fs::create_directories(root_ / folder);
        for (const char* name : {"cdm.yaml", "topology.yaml", "allometry.yaml", "photothermal.yaml", "ppm.yaml"})
            fs::copy_file(kData / name, root_ / folder / name, fs::copy_options::overwrite_existing);
    }

    // A master file whose five params_file entries are `folder`/<model file>.
    static std::string master(const std::string& simulation, const std::string& folder, bool with_ppm = true) {
        // `simulation` goes in verbatim and must be a complete YAML section. The paths are
        // double-quoted so that braces and blanks in `folder` stay plain text. The text ends
        // inside the models mapping, so a caller can append one more entry indented by two spaces.
        std::string text = simulation + "\nmodels:\n";
        text += "  carbon_dynamic: {params_file: \"" + folder + "/cdm.yaml\"}\n";
        text += "  topology: {params_file: \"" + folder + "/topology.yaml\"}\n";
        text += "  allometry: {params_file: \"" + folder + "/allometry.yaml\"}\n";
        text += "  photothermal: {params_file: \"" + folder + "/photothermal.yaml\"}\n";
        if (with_ppm) text += "  photoperiodism: {params_file: \"" + folder + "/ppm.yaml\"}\n";
        return text;
    }

    // The path is the same on each call, so a second call in one test replaces the first master
    // file. As the file lies in config/, an entry "params/cdm.yaml" means config/params/cdm.yaml
    // under the root.
    std::string write_master(const std::string& text) {
        const fs::path path = root_ / "config" / "master.yaml";
        write_text(path, text);
        return path.string();
    }

    // E cannot be deduced and is named by the caller; F is deduced from the lambda.
    template <class E, class F>
    static std::string error_of(F&& build) {
        return test_support::error_of<E>(std::forward<F>(build));
    }

    fs::path root_;
};

TEST_F(ConfigFolder, LoadsEveryRecordFromTheNamedFiles) {
    // Installed under config/ because the master file, which says only "params", is written there.
    install_params("config/params");
    const SylvaraConfig c =
        SylvaraConfig::from_config_file(write_master(master("simulation: {crop: olive}", "params")));
    EXPECT_EQ(c.crop_name, "olive");
    EXPECT_EQ(c.cultivar_name, "default");
    EXPECT_EQ(c.cdm.R, 1.5);
    EXPECT_TRUE(c.cdm.demand_mobilization);
    EXPECT_EQ(c.cdm.mob_rate, 0.25);
    EXPECT_EQ(c.cdm.exudate_fraction_of_carbon_pool, 0.15);
    EXPECT_EQ(c.topology.max_physiological_age, 2);
    EXPECT_EQ(c.topology.max_growth_units, (AgeMap<int>{{1, 12}, {2, 4}}));
    EXPECT_EQ(c.topology.phyllochron.at(2), 65.5);
    EXPECT_EQ(c.topology.rhizochron, (AgeMap<double>{{1, 20.0}}));
    EXPECT_EQ(c.allometry.blade.t_exp, 94.0);
    EXPECT_EQ(c.allometry.get_sink_strength(OrganType::BLADE, 2), 0.3);
    EXPECT_EQ(c.allometry.internode.t_delay, 2);
    EXPECT_EQ(c.allometry.root.mean_radius_cm, 0.02);
    EXPECT_EQ(c.allometry.cotyledon.tu_o, 50);
    EXPECT_EQ(c.allometry.layer.t_exp, 10.0);
    EXPECT_EQ(c.photothermal_params.base_temp, 8.0);
    EXPECT_TRUE(c.photothermal_params.photoperiod_sensitive);
    EXPECT_EQ(c.photothermal_params.stage_thresholds.keys(), (std::vector<std::string>{"ES", "VS", "FS"}));
    EXPECT_EQ(c.photothermal_params.emergence, 1.0);
    ASSERT_TRUE(c.ppm.has_value());
    EXPECT_EQ(c.ppm->v2, 0.1);
    EXPECT_EQ(c.ppm->BCO, 6.5);
}

struct CultivarCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    const char* simulation;
    // Keeps "no override" (nullopt) apart from "an empty override"; the cases show that both fall
    // back to the file.
    std::optional<std::string> override_cultivar;
    const char* expected;
};

class CultivarPrecedence : public ConfigFolder, public ::testing::WithParamInterface<CultivarCase> {};

TEST_P(CultivarPrecedence, FillsTheTemplateWithTheChosenCultivar) {
    const CultivarCase& c = GetParam();
    // The files exist only in the expected cultivar's folder, so a wrong choice fails in loading
    // already. For override_wins that folder is config/params/cv1, and there is no cv2 beside it.
    install_params(std::string("config/params/") + c.expected);
    const std::string path = write_master(master(c.simulation, "params/{cultivar}"));
    const SylvaraConfig config = SylvaraConfig::from_config_file(path, c.override_cultivar);
    EXPECT_EQ(config.cultivar_name, c.expected);
}

// The order under test is a non-empty override, then non-empty text in the file, then "default".
// An empty string counts as not given at both levels, so '' in the file with an empty override
// still ends at "default". The names with dots, blanks, brackets and letters beyond ASCII show
// that a name need not be an identifier, as long as it is one path component.
INSTANTIATE_TEST_SUITE_P(
    Cases, CultivarPrecedence,
    ::testing::Values(CultivarCase{"override_wins", "simulation: {cultivar: cv2}", "cv1", "cv1"},
                      CultivarCase{"empty_override_uses_file", "simulation: {cultivar: cv2}", "", "cv2"},
                      CultivarCase{"absent_override_uses_file", "simulation: {cultivar: cv2}", std::nullopt, "cv2"},
                      CultivarCase{"neither_gives_default", "simulation: {crop: x}", std::nullopt, "default"},
                      CultivarCase{"dotted_name", "simulation: {}", "Arbequina-1.2_b", "Arbequina-1.2_b"},
                      CultivarCase{"name_with_blanks", "simulation: {}", "San Marzano", "San Marzano"},
                      CultivarCase{"name_from_file_with_blanks", "simulation: {cultivar: 'San Marzano'}", std::nullopt,
                                   "San Marzano"},
                      CultivarCase{"name_beyond_ascii", "simulation: {}", "C\u0153ur de b\u0153uf (n\u00b02)",
                                   "C\u0153ur de b\u0153uf (n\u00b02)"},
                      CultivarCase{"empty_text_in_file_gives_default", "simulation: {cultivar: ''}", std::nullopt,
                                   "default"},
                      CultivarCase{"empty_text_in_both_gives_default", "simulation: {cultivar: ''}", "", "default"}),
    [](const ::testing::TestParamInfo<CultivarCase>& info) { return std::string(info.param.name); });

// A cultivar is filled into file paths, so it must stay a single name there.
TEST_F(ConfigFolder, CultivarThatIsNoSingleNameIsRefused) {
    install_params("config/params/cv1");
    const std::string path = write_master(master("simulation: {}", "params/{cultivar}"));
    // Covers both kinds of slash, a bare parent step, a colon after a drive letter, and control
    // characters, among them tab, newline and 0x7f.
    for (const std::string bad : {"../cv1", "cv1/..", "a/b", "..", "a\\b", "/cv1", "C:cv1", "c:", "cv\t1", "cv1\n",
                                  "cv\x01", "cv\x7f"}) {
        const std::string message =
            error_of<platform::ValueError>([&] { SylvaraConfig::from_config_file(path, bad); });
        // The expected text is built by quoted_text, so the test does not depend on how control
        // characters or backslashes are spelled in a message.
        EXPECT_NE(message.find(platform::quoted_text(bad)), std::string::npos) << message;
    }
    // Replaces the master file and passes no override: the name now arrives from the file, and the
    // same rule must hold on that route.
    const std::string from_file = write_master(master("simulation: {cultivar: ../cv1}", "params/{cultivar}"));
    EXPECT_THROW(SylvaraConfig::from_config_file(from_file), platform::ValueError);
}

TEST(PathTemplate, FillsCultivarAndUndoublesBraces) {
    // The third case in steps: "{{" gives "{", x is copied, "}}" gives "}", {cultivar} gives cv1,
    // "_" is copied and the last "{{" gives "{", so the result is params/{x}/cv1_{. A doubled
    // brace needs no partner, as "}}" alone shows.
    struct Case {
        const char* path_template;
        const char* expected;
    } cases[] = {
        {"params/{cultivar}/cdm.yaml", "params/cv1/cdm.yaml"},
        {"params/cdm.yaml", "params/cdm.yaml"},
        {"params/{{x}}/{cultivar}_{{", "params/{x}/cv1_{"},
        {"{cultivar}{cultivar}", "cv1cv1"},
        {"}}", "}"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_path_template(c.path_template, "cv1"), c.expected);
    // A well-formed placeholder with an unknown name is a KeyError, whereas an unclosed "{" or a
    // lone "}" is a malformed template and a ValueError.
    EXPECT_THROW(resolve_path_template("params/{crop}/cdm.yaml", "cv1"), platform::KeyError);
    EXPECT_THROW(resolve_path_template("params/{cultivar", "cv1"), platform::ValueError);
    EXPECT_THROW(resolve_path_template("params/}/x", "cv1"), platform::ValueError);
}

TEST_F(ConfigFolder, DoubledBracesReachTheFileSystemAsSingleBraces) {
    install_params("config/p{x}");
    // The folder on disk is p{x}; the template has to write it as p{{x}}, since a single {x} would
    // be taken for a placeholder.
    const SylvaraConfig c = SylvaraConfig::from_config_file(write_master(master("simulation: {}", "p{{x}}")));
    EXPECT_EQ(c.topology.max_physiological_age, 2);
}

TEST_F(ConfigFolder, UnknownPlaceholderIsNamed) {
    install_params("config/params");
    const std::string path = write_master(master("simulation: {}", "params/{crop}"));
    const std::string message = error_of<platform::KeyError>([&] { SylvaraConfig::from_config_file(path); });
    EXPECT_NE(message.find("'crop'"), std::string::npos) << message;
}

TEST_F(ConfigFolder, AbsoluteParameterPathsAreUsedUnchanged) {
    // The fixture folder is absolute; nothing is installed beside the master file.
    const SylvaraConfig c =
        SylvaraConfig::from_config_file(write_master(master("simulation: {}", kData.string())));
    EXPECT_EQ(c.cdm.R, 1.5);
}

TEST_F(ConfigFolder, MasterPathWithoutFolderReadsRelativeToTheWorkingFolder) {
    install_params("params");
    write_text(root_ / "master.yaml", master("simulation: {}", "params"));
    // The working folder belongs to the whole process. It is put back both after success and
    // before rethrowing, or later tests would start in a folder that TearDown removes.
    const fs::path previous = fs::current_path();
    fs::current_path(root_);
    // An optional, because the value is assigned inside the try block but checked only after the
    // working folder is back.
    std::optional<SylvaraConfig> c;
    try {
        c = SylvaraConfig::from_config_file("master.yaml");
    } catch (...) {
        fs::current_path(previous);
        throw;
    }
    fs::current_path(previous);
    EXPECT_EQ(c->allometry.blade.t_exp, 94.0);
}

TEST_F(ConfigFolder, PhotoperiodismIsOptional) {
    install_params("config/params");
    EXPECT_FALSE(SylvaraConfig::from_config_file(write_master(master("simulation: {}", "params", false))).ppm);
    // A file that is named and present but holds no entries counts as no photoperiodism, just like
    // a missing section: blank, comment-only and {} bodies all leave ppm unset.
    for (const char* body : {"", "# only a comment\n", "{}\n"}) {
        write_text(root_ / "config/params/ppm.yaml", body);
        EXPECT_FALSE(SylvaraConfig::from_config_file(write_master(master("simulation: {}", "params"))).ppm)
            << "body: " << body;
    }
    // Here the section exists but names no file. Unlike a missing section this is an error, so
    // leaving the model out means leaving out its whole entry.
    const std::string no_file =
        write_master(master("simulation: {}", "params", false) + "  photoperiodism: {other: 1}\n");
    const std::string message = error_of<platform::KeyError>([&] { SylvaraConfig::from_config_file(no_file); });
    EXPECT_NE(message.find("'params_file'"), std::string::npos) << message;
}

TEST_F(ConfigFolder, PhotothermalFileWithoutThresholdsGetsTheDefaults) {
    install_params("config/params");
    // Replaces the whole fixture file, so stage_thresholds is absent rather than changed, while
    // alpha shows that the new file was read.
    write_text(root_ / "config/params/photothermal.yaml", "alpha: 0.5\n");
    const SylvaraConfig c = SylvaraConfig::from_config_file(write_master(master("simulation: {}", "params")));
    EXPECT_EQ(c.photothermal_params.alpha, 0.5);
    EXPECT_EQ(c.photothermal_params.stage_thresholds, default_stage_thresholds());
}

struct FailureCase {
    const char* name;
    const char* master_text;          // with "@" standing for the parameter folder "params"
    const char* broken_file;          // file replaced before loading, or ""
    const char* broken_body;
    const char* expected;             // part of the message
};

class LoaderFailures : public ConfigFolder, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoaderFailures, NameTheOffendingKeyPathOrField) {
    const FailureCase& c = GetParam();
    install_params("config/params");
    // The first character of "" is the terminator, so cases that break only the master file leave
    // the five installed files alone.
    if (*c.broken_file) write_text(root_ / "config/params" / c.broken_file, c.broken_body);
    std::string text = c.master_text;
    // Only a text that is exactly "@" is replaced, and by the whole standard master file; other
    // texts are used as they stand.
    if (text == "@") text = master("simulation: {}", "params");
    const std::string path = write_master(text);
    // The cases raise different kinds of error, so the common base is caught and the message
    // fragment tells them apart. The override is given each time, which shows that it does not
    // make up for a missing simulation section.
    const std::string message = error_of<platform::Error>([&] { SylvaraConfig::from_config_file(path, "cv1"); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
}

// The bounds are inclusive: "at most 10000" refuses 10001. In that case age 1 has the harmless
// value 2, so the message must pick out index 3. The stray-key case lists all nine organs, leaving
// only `size` to complain about, while the missing-organ case lists eight and omits cotyledon.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoaderFailures,
    ::testing::Values(
        FailureCase{"empty_master", "", "", "", "'simulation'"},
        FailureCase{"no_simulation_even_with_override", "models: {}\n", "", "", "'simulation'"},
        FailureCase{"no_models", "simulation: {}\n", "", "", "'models'"},
        FailureCase{"no_topology_section",
                    "simulation: {}\nmodels:\n  carbon_dynamic: {params_file: params/cdm.yaml}\n", "", "",
                    "'topology'"},
        FailureCase{"no_params_file",
                    "simulation: {}\nmodels:\n  carbon_dynamic: {file: params/cdm.yaml}\n", "", "", "'params_file'"},
        FailureCase{"stray_key_in_carbon_file", "@", "cdm.yaml", "R: 1\nbogus: 2\n", "'bogus'"},
        FailureCase{"missing_carbon_field", "@", "cdm.yaml", "Kc_25: 1\n", "'R'"},
        FailureCase{"empty_topology_file", "@", "topology.yaml", "", "topology.yaml' is empty"},
        FailureCase{"empty_carbon_file", "@", "cdm.yaml", "# nothing yet\n", "carbon_dynamic parameter file"},
        FailureCase{"leaves_per_growth_unit_past_the_bound", "@", "topology.yaml", "leaves_per_gu: {1: 100000000}\n",
                    "topology.yaml: leaves_per_gu[1] must be at most 10000 organs per growth unit, got 100000000"},
        FailureCase{"female_flowers_past_the_bound", "@", "topology.yaml", "female_flowers_per_gu: {1: 2, 3: 10001}\n",
                    "topology.yaml: female_flowers_per_gu[3] must be at most 10000 organs per growth unit, got 10001"},
        FailureCase{"male_flowers_past_the_bound", "@", "topology.yaml", "male_flowers_per_gu: {2: 20000}\n",
                    "topology.yaml: male_flowers_per_gu[2] must be at most 10000"},
        FailureCase{"physiological_age_past_the_bound", "@", "topology.yaml", "max_physiological_age: 1000000\n",
                    "topology.yaml: max_physiological_age must be at most 100, got 1000000"},
        FailureCase{"stray_organ_key", "@", "allometry.yaml",
                    "blade: {}\npetiole: {}\ninternode: {}\nfemale_flower: {}\nmale_flower: {}\nlayer: {}\n"
                    "root: {size: 1}\ncotyledon: {}\nroot_layer: {}\n",
                    "root: OrganParameters.__init__() got an unexpected keyword argument 'size'"},
        FailureCase{"missing_organ", "@", "allometry.yaml",
                    "blade: {}\npetiole: {}\ninternode: {}\nfemale_flower: {}\nmale_flower: {}\nlayer: {}\n"
                    "root: {}\nroot_layer: {}\n",
                    "'cotyledon'"},
        FailureCase{"empty_allometry_file", "@", "allometry.yaml", "", "allometry.yaml' is empty"},
        FailureCase{"bad_yaml", "@", "photothermal.yaml", "a: [1, 2\n", "photothermal.yaml"},
        FailureCase{"ppm_missing_field", "@", "ppm.yaml", "v1: 1\n", "'v2'"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(ConfigFolder, MissingParameterFileIsNamedWithItsJoinedPath) {
    install_params("config/params");
    fs::remove(root_ / "config/params/topology.yaml");
    // The master file names the carbon file before the topology file, yet the missing topology
    // file must win. So the files have to be looked up before the carbon record checks its keys.
    write_text(root_ / "config/params/cdm.yaml", "stray: 1\n");  // reported later than the missing file
    const std::string path = write_master(master("simulation: {}", "params"));
    const std::string message =
        error_of<platform::FileNotFoundError>([&] { SylvaraConfig::from_config_file(path); });
    EXPECT_NE(message.find((root_ / "config" / "params/topology.yaml").string()), std::string::npos) << message;

    const std::string missing_master = (root_ / "nowhere.yaml").string();
    const std::string master_message =
        error_of<platform::FileNotFoundError>([&] { SylvaraConfig::from_config_file(missing_master); });
    EXPECT_NE(master_message.find(missing_master), std::string::npos) << master_message;
}

TEST_F(ConfigFolder, SiblingFilesThatAreNotNamedAreNeverRead) {
    install_params("config/params");
    // Broken YAML on purpose: a loader that scanned the folder instead of following the master
    // file would throw while parsing it.
    write_text(root_ / "config/params/extra.yaml", "not: [valid yaml\n");
    EXPECT_NO_THROW(SylvaraConfig::from_config_file(write_master(master("simulation: {}", "params"))));
}

}  // namespace

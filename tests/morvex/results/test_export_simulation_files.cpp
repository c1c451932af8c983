#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "morvex/results/export_simulation_files.h"
#include "platform/core/errors.h"
#include "tests/morvex/model_setup/organism_folder.h"
#include "tests/morvex/results/archive_listing.h"
#include "tests/support/captured_output.h"
#include "tests/support/error_of.h"
#include "tests/support/log_capture.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using platform::Cell;
using results_test::archive_entries;
using results_test::archive_entry;
using test_support::error_of;
using test_support::OrganismFolder;
using test_support::read_text;
using test_support::write_text;

class ExportFiles : public testing::Test {
protected:
    void SetUp() override {
        folder.env().set("REGNETS_FOLDER", "networks").set("TEMP_FOLDER", "temp");
        fs::create_directories(networks());
        fs::create_directories(exports());
        write_text(folder.models() / "shared.xml", "<sbml shared/>");
        write_text(folder.models() / "unused.xml", "<sbml unused/>");
        write_text(folder.constraints() / "c1.xlsx", "constraints one");
        write_text(folder.constraints() / "c2.xlsx", "constraints two");
        folder.organism("A", "shared.xml", "c1.xlsx")
            .organism("B", "shared.xml", "c2.xlsx")
            .organism("Off", "unused.xml", "c1.xlsx", false);
    }
    fs::path networks() const { return folder.root() / "data" / "networks"; }
    fs::path exports() const { return folder.root() / "exports"; }
    fs::path temp() const { return folder.root() / "temp"; }
    // The parameters workbook in the data folder, under `name`.
    std::string workbook(const std::string& name = "run.params.xlsx") {
        return folder.parameters().write(folder.root() / "data" / name);
    }
    void network(const std::string& file, const std::string& values) {
        folder.parameters().add_row("Regulatory network", {Cell::text(file), Cell::text(values)});
    }
    std::vector<std::string> files_in(const fs::path& dir) const {
        std::vector<std::string> names;
        if (fs::exists(dir))
            for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }
    void export_quietly(const std::string& parameters, const std::string& destination) {
        test_support::captured_output([&] { export_simulation_files(parameters, destination); });
    }
    OrganismFolder folder;
};

// The workbook at the top, each named file once in its sub-folder, the
// empty network folder listed too; nothing left in the temporary folder.
TEST_F(ExportFiles, TheArchiveHoldsTheWorkbookAndEveryNamedFile) {
    const std::string parameters = workbook();
    test_support::LogCapture log;
    export_quietly(parameters, exports().string());
    const auto made = files_in(exports());
    ASSERT_EQ(made.size(), 1u);
    // ".xlsx" removed wherever it stands, then the time stamp.
    EXPECT_TRUE(std::regex_match(made[0], std::regex(R"(run\.params_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.zip)"))) << made[0];
    const std::string archive = (exports() / made[0]).string();
    EXPECT_EQ(archive_entries(archive),
              (std::vector<std::string>{"run.params.xlsx", "model_constraints/", "model_constraints/c1.xlsx",
                                        "model_constraints/c2.xlsx", "regulatory_networks/", "sbml_models/",
                                        "sbml_models/shared.xml", "sbml_models/unused.xml"}));
    EXPECT_EQ(archive_entry(archive, "run.params.xlsx"), read_text(parameters));
    EXPECT_EQ(archive_entry(archive, "sbml_models/unused.xml"), "<sbml unused/>");
    EXPECT_EQ(archive_entry(archive, "model_constraints/c2.xlsx"), "constraints two");
    EXPECT_TRUE(files_in(temp()).empty());
    EXPECT_NE(log.text().find("INFO : Simulation files exported to " + exports().string()), std::string::npos);
}

TEST_F(ExportFiles, TheNetworkAndItsInitialValuesGoToTheirFolder) {
    write_text(networks() / "net.xml", "<qual/>");
    write_text(networks() / "values.xlsx", "values");
    network("net.xml", "values.xlsx");
    export_quietly(workbook(), exports().string());
    const std::string archive = (exports() / files_in(exports()).at(0)).string();
    const auto entries = archive_entries(archive);
    EXPECT_NE(std::find(entries.begin(), entries.end(), "regulatory_networks/net.xml"), entries.end());
    EXPECT_EQ(archive_entry(archive, "regulatory_networks/values.xlsx"), "values");
}

// Every missing file in order, one per line; nothing made on disk.
TEST_F(ExportFiles, MissingFilesAreListedAndNothingIsWritten) {
    fs::remove(folder.models() / "unused.xml");
    fs::remove(folder.constraints() / "c2.xlsx");
    network("net.xml", "values.xlsx");
    write_text(networks() / "values.xlsx", "values");
    const std::string parameters = workbook();
    EXPECT_EQ(error_of<platform::FileNotFoundError>([&] { export_quietly(parameters, exports().string()); }),
              "The following files are missing: c2.xlsx\nunused.xml\nnet.xml");
    EXPECT_TRUE(files_in(exports()).empty());
    EXPECT_FALSE(fs::exists(temp()));
}

// A name from the workbook with a folder part, "..", or a root is refused
// naming its cell (an organism's by its row, as the load refuses it), before
// any file is looked for.
TEST_F(ExportFiles, FileNamesMustBePlainNames) {
    struct Case {
        std::string name;
        bool network;
        std::string cell;
    };
    write_text(folder.root() / "secret.xml", "secret");
    for (const Case& c : {Case{"../secret.xml", false, "row 2"},
                          Case{"models/shared.xml", false, "row 2"},
                          Case{(folder.root() / "secret.xml").string(), false, "row 2"},
                          Case{"C:\\secret.xml", false, "row 2"},
                          Case{"../../secret.xml", true, "cell A2 (column 'Regulatory network file')"}}) {
        SCOPED_TRACE(c.name);
        folder.parameters().clear_rows("Regulatory network");
        if (c.network) {
            network(c.name, "values.xlsx");
            folder.parameters().set("organisms", 0, "Model file name", Cell::text("shared.xml"));
        } else {
            folder.parameters().set("organisms", 0, "Model file name", Cell::text(c.name));
        }
        const std::string parameters = workbook();
        const std::string message =
            error_of<platform::ValueError>([&] { export_quietly(parameters, exports().string()); });
        EXPECT_NE(message.find("'" + c.name + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("sheet '" + std::string(c.network ? "Regulatory network" : "organisms") + "', " + c.cell),
                  std::string::npos)
            << message;
        EXPECT_TRUE(files_in(exports()).empty());
        EXPECT_FALSE(fs::exists(temp()));
    }
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "/a", "C:a"}) EXPECT_FALSE(is_plain_file_name(name)) << name;
    EXPECT_TRUE(is_plain_file_name("e_coli_core model constraints.xlsx"));
}

// Two exports in one second get their own archives; a destination that is
// no folder is the archive's own path.
// Where the archive goes: into a folder under a name of its own that
// replaces nothing, or to the caller's file name with ".zip" added when it
// lacks it; an existing file there is refused naming it, or replaced when
// asked and kept as ".bak".
TEST_F(ExportFiles, TheTargetIsANewArchiveAndReplacesOnlyWhenAsked) {
    const std::string parameters = workbook();
    struct Case {
        const char* what;
        std::string target;
        bool replace;
        std::string written;  // file in exports(), "" when refused
        std::string refused;  // part of the error's message
    };
    const std::string existing = (exports() / "kept.zip").string();
    const std::vector<Case> cases = {
        {"a new name", (exports() / "mine.zip").string(), false, "mine.zip", ""},
        {"a name without .zip", (exports() / "mine2").string(), false, "mine2.zip", ""},
        {"a name in other case", (exports() / "mine3.ZIP").string(), false, "mine3.ZIP", ""},
        {"an existing file", existing, false, "", "A file with the same name 'kept.zip' already exists: " + existing},
        {"an existing file, bare", (exports() / "kept").string(), false, "", "'kept.zip' already exists"},
        {"an existing file, replaced", existing, true, "kept.zip", ""},
        {"an existing folder of the archive's name", (exports() / "taken").string(), true, "", "is not a file"},
        {"a missing folder", (exports() / "nowhere" / "a.zip").string(), false, "", "does not exist"},
    };
    fs::create_directories(exports() / "taken.zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(existing, "an archive of before");
        const std::vector<std::string> before = files_in(exports());
        if (c.refused.empty()) {
            test_support::captured_output([&] { export_simulation_files(parameters, c.target, c.replace); });
            EXPECT_EQ(archive_entries((exports() / c.written).string()).front(), "run.params.xlsx");
        } else {
            const std::string message = error_of<platform::Error>(
                [&] { test_support::captured_output([&] { export_simulation_files(parameters, c.target, c.replace); }); });
            EXPECT_NE(message.find(c.refused), std::string::npos) << message;
            EXPECT_EQ(files_in(exports()), before);
            EXPECT_EQ(read_text(existing), "an archive of before");
        }
        if (c.replace && c.refused.empty()) {
            EXPECT_EQ(read_text(existing + ".bak"), "an archive of before");
        }
        fs::remove(existing + ".bak");
    }
    // An existing folder: each export under a name of its own, none replaced.
    fs::remove_all(exports());
    fs::create_directories(exports());
    export_quietly(parameters, exports().string());
    export_quietly(parameters, exports().string());
    EXPECT_EQ(files_in(exports()).size(), 2u);
    for (const std::string& name : files_in(exports())) EXPECT_TRUE(name.ends_with(".zip")) << name;
    EXPECT_TRUE(files_in(temp()).empty());
}

// A workbook path that names no file is said once, naming it, before the
// loader's checks each say it again.
TEST_F(ExportFiles, AMissingWorkbookIsLoggedOnceAndNamed) {
    std::string message;
    const std::string log = test_support::captured_output([&] {
        message = error_of<platform::FileNotFoundError>([&] { export_simulation_files("nowhere/run.xlsx", exports().string()); });
    });
    EXPECT_NE(message.find("nowhere/run.xlsx"), std::string::npos) << message;
    std::size_t count = 0;
    for (std::size_t at = log.find("File not found"); at != std::string::npos; at = log.find("File not found", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << log;
    EXPECT_TRUE(files_in(exports()).empty());
}

// The workbook checked is the workbook copied: a path outside the data
// folder is not swapped for a same-named file inside it.
TEST_F(ExportFiles, TheCheckedWorkbookIsTheCopiedOne) {
    write_text(folder.root() / "data" / "run.params.xlsx", "not a workbook");
    fs::create_directories(folder.root() / "elsewhere");
    const std::string parameters = folder.parameters().write(folder.root() / "elsewhere" / "run.params.xlsx");
    export_quietly(parameters, exports().string());
    const std::string archive = (exports() / files_in(exports()).at(0)).string();
    EXPECT_EQ(archive_entry(archive, "run.params.xlsx"), read_text(parameters));
}

// A failure once copying has begun leaves neither the temporary folder nor
// a partial archive.
TEST_F(ExportFiles, AFailedWriteLeavesNothingBehind) {
    const std::string parameters = workbook();
    EXPECT_ANY_THROW(export_quietly(parameters, (exports() / "missing" / "a.zip").string()));
    EXPECT_THROW(export_quietly(parameters, ""), platform::ValueError);
    EXPECT_TRUE(files_in(temp()).empty());
    EXPECT_TRUE(files_in(exports()).empty());
}

}  // namespace
}  // namespace morvex

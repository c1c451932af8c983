/*
 * Exercises the upload methods of MorvexModel against real folders on disk: where each kind of
 * file lands, when an existing file is replaced and which paths are refused. The fixture builds a
 * new data and results tree for each test and points DATA_FOLDER and RESULTS_FOLDER at it. A test
 * writes its sources into a separate folder, uploads them, then compares single files or a
 * snapshot of both target folders. Several error texts are compared word for word, so rewording a
 * message in the model fails here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "morvex/config/paths.h"
#include "morvex/mvc/model/morvex_model.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

namespace fs = std::filesystem;
using morvex::MorvexModel;
using test_support::error_of;

namespace {

// A data and a results folder of the test's own, and a folder of files to
// upload from.
class Uploads : public testing::Test {
protected:
    void SetUp() override {
        // Settings are loaded before the variables below are changed, so the test's own folders
        // are the values in force when a test body starts.
        morvex::paths::load_settings();
        root_ = test_support::fresh_test_folder("facade_uploads_");
        // The target folders are made here because an upload does not create a missing one; the
        // last test relies on that.
        for (const char* folder : {"data/models", "data/constraints", "data/regulatory_networks", "data/genotypes",
                                   "results", "picked"})
            fs::create_directories(root_ / folder);
        env_.unset("MORVEX_ROOT");
        env_.set("DATA_FOLDER", (root_ / "data").string());
        env_.set("RESULTS_FOLDER", (root_ / "results").string());
    }
    // googletest calls this before the fixture's members are destroyed, so env_ and model_ still
    // exist while the folder is removed.
    void TearDown() override { fs::remove_all(root_); }

    // Calling this again with the same name truncates the earlier source, so one path can carry
    // "first" and later "second". The stream is a temporary that closes at the end of its
    // statement, so the content is on disk before the path is returned.
    fs::path picked(const std::string& name, const std::string& content = "content") {
        const fs::path path = root_ / "picked" / name;
        std::ofstream(path) << content;
        return path;
    }
    // A file that cannot be opened reads as an empty string, so a match with non-empty text also
    // proves that the file exists.
    static std::string read(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Every file under the data and results folders with its content.
    std::map<std::string, std::string> snapshot() const {
        // Keyed by full path and sorted by the map, so two snapshots compare equal whatever order
        // the directories are walked in. Empty folders leave no entry.
        std::map<std::string, std::string> files;
        for (const char* top : {"data", "results"})
            for (const auto& entry : fs::recursive_directory_iterator(root_ / top))
                if (entry.is_regular_file()) files[entry.path().string()] = read(entry.path());
        return files;
    }

    fs::path root_;
    test_support::ScopedEnv env_;
    // Constructed before SetUp runs, so the tests pass only if the model looks up its folders when
    // a method is called.
    MorvexModel model_;
};

}  // namespace

TEST_F(Uploads, ASecondUploadOfTheSameNameIsRefusedUnlessItSaysReplace) {
    model_.upload_parameters_file(picked("p.xlsx", "first"));
    EXPECT_EQ(read(root_ / "data" / "p.xlsx"), "first");
    // By now the source itself holds "second", so the target still reading "first" shows that
    // nothing was copied.
    EXPECT_EQ(error_of<platform::FileExistsError>([&] { model_.upload_parameters_file(picked("p.xlsx", "second")); }),
              "A file with the same name 'p.xlsx' already exists in the data folder. Please rename the file or "
              "delete the existing file first.");
    EXPECT_EQ(read(root_ / "data" / "p.xlsx"), "first");

    // The second argument allows replacing. The earlier content is kept under the full name plus
    // ".bak", so p.xlsx becomes p.xlsx.bak.
    model_.upload_parameters_file(picked("p.xlsx", "second"), true);
    EXPECT_EQ(read(root_ / "data" / "p.xlsx"), "second");
    EXPECT_EQ(read(root_ / "data" / "p.xlsx.bak"), "first");

    // Models too are no longer replaced without a question.
    model_.upload_models_files({picked("m.xml", "one")});
    EXPECT_THROW(model_.upload_models_files({picked("m.xml", "two")}), platform::FileExistsError);
    model_.upload_models_files({picked("m.xml", "two")}, true);
    EXPECT_EQ(read(root_ / "data" / "models" / "m.xml"), "two");
    EXPECT_EQ(read(root_ / "data" / "models" / "m.xml.bak"), "one");
}

TEST_F(Uploads, EveryUploadLandsInItsFolderWithItsPermissions) {
    const fs::path script = picked("net.xml");
    // Group may read and others may not, which differs from what a usual umask of 022 gives a new
    // file (0644), so a copy that ignored the source's mode would show.
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    model_.upload_regulatory_network_file(script);
    model_.upload_initial_values_file(picked("net_initial_values.xlsx"));
    model_.upload_models_constraints_files({picked("a constraints.xlsx"), picked("b constraints.xlsx")});
    model_.upload_results_files({picked("run.xlsx")});
    model_.upload_strains_file(picked("genotypes.xlsx"));
    model_.upload_models_files({picked("model.sbml")});
    // An empty list is accepted and adds nothing to the snapshot below.
    model_.upload_models_files({});
    // The whole tree is compared, so a stray backup or temporary file would fail this as well as a
    // misplaced upload.
    EXPECT_EQ(snapshot(), (std::map<std::string, std::string>{
                              {(root_ / "data/regulatory_networks/net.xml").string(), "content"},
                              {(root_ / "data/regulatory_networks/net_initial_values.xlsx").string(), "content"},
                              {(root_ / "data/constraints/a constraints.xlsx").string(), "content"},
                              {(root_ / "data/constraints/b constraints.xlsx").string(), "content"},
                              {(root_ / "results/run.xlsx").string(), "content"},
                              {(root_ / "data/genotypes/genotypes.xlsx").string(), "content"},
                              {(root_ / "data/models/model.sbml").string(), "content"}}));
    EXPECT_EQ(fs::status(root_ / "data/regulatory_networks/net.xml").permissions(), fs::status(script).permissions());
}

TEST_F(Uploads, BadFilesAreRefusedByNameAndNothingChanges) {
    model_.upload_parameters_file(picked("kept.xlsx", "kept"));
    model_.upload_models_constraints_files({picked("kept constraints.xlsx", "kept")});
    // Taken after two valid uploads, so the final comparison also covers files that a refused
    // upload could have damaged.
    const auto before = snapshot();
    fs::create_directories(root_ / "picked" / "folder.xlsx");
    const fs::path missing = root_ / "picked" / "missing.xlsx";
    const fs::path folder = root_ / "picked" / "folder.xlsx";
    const fs::path text = picked("notes.txt");
    // The last component is "..", which joined to a target folder would point to its parent.
    const fs::path leaving = root_ / "picked" / "..";
    // Named as each kind expects, so only what it is can refuse it.
    std::vector<fs::path> fifos;
    // Both pipes go to every upload below and must give the same message, so the file type has to
    // be checked before the extension.
    for (const char* name : {"pipe.xlsx", "pipe.xml"}) {
        fifos.push_back(root_ / "picked" / name);
        // Opening a pipe for reading blocks while it has no writer, so an upload that opened it
        // before checking would hang the test.
        ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    }

    using Upload = std::function<void(const fs::path&)>;
    // Replacing is allowed in every entry, so an existing target can't be the reason for a
    // refusal.
    const std::vector<std::pair<const char*, Upload>> uploads = {
        {"parameters", [&](const fs::path& p) { model_.upload_parameters_file(p, true); }},
        {"models", [&](const fs::path& p) { model_.upload_models_files({p}, true); }},
        {"constraints", [&](const fs::path& p) { model_.upload_models_constraints_files({p}, true); }},
        {"network", [&](const fs::path& p) { model_.upload_regulatory_network_file(p, true); }},
        {"initial values", [&](const fs::path& p) { model_.upload_initial_values_file(p, true); }},
        {"results", [&](const fs::path& p) { model_.upload_results_files({p}, true); }},
        {"strains", [&](const fs::path& p) { model_.upload_strains_file(p, true); }},
    };
    // Seven uploads each meet six bad paths: missing, folder, wrong extension, parent and two
    // pipes.
    for (const auto& [what, upload] : uploads) {
        SCOPED_TRACE(what);
        EXPECT_NE(error_of<platform::FileNotFoundError>([&] { upload(missing); }).find(missing.string()),
                  std::string::npos);
        EXPECT_NE(error_of<platform::ValueError>([&] { upload(folder); }).find("is a folder"), std::string::npos);
        EXPECT_NE(error_of<platform::ValueError>([&] { upload(text); }).find("'notes.txt' is not"), std::string::npos);
        EXPECT_NE(error_of<platform::ValueError>([&] { upload(leaving); }).find("would leave"), std::string::npos);
        for (const fs::path& fifo : fifos)
            EXPECT_EQ(error_of<platform::ValueError>([&] { upload(fifo); }),
                      "The file to upload is not a regular file (a pipe, socket or device): " + fifo.string());
    }
    // A list is checked whole: its second file missing, not even the first is copied.
    EXPECT_THROW(model_.upload_models_constraints_files({picked("x constraints.xlsx"), missing,
                                                         picked("y constraints.xlsx")}),
                 platform::FileNotFoundError);
    // Two files of one name in one list would overwrite each other.
    fs::create_directories(root_ / "picked" / "other");
    std::ofstream(root_ / "picked" / "other" / "x constraints.xlsx") << "other";
    // Replacing is allowed here too, so the refusal comes from the clash within the list.
    EXPECT_THROW(model_.upload_models_constraints_files(
                     {picked("x constraints.xlsx"), root_ / "picked" / "other" / "x constraints.xlsx"}, true),
                 platform::ValueError);
    // A file that is already the one in its folder is not copied onto itself.
    EXPECT_THROW(model_.upload_parameters_file(root_ / "data" / "kept.xlsx", true), platform::ValueError);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Uploads, AMissingTargetFolderIsNamedAndNotMade) {
    fs::remove_all(root_ / "data" / "genotypes");
    EXPECT_NE(error_of<platform::FileNotFoundError>([&] { model_.upload_strains_file(picked("g.xlsx")); })
                  .find((root_ / "data" / "genotypes").string()),
              std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "data" / "genotypes"));
    // With the folder setting gone the error changes type, from FileNotFoundError to ValueError,
    // and names the variable.
    env_.unset("GENOTYPES_FOLDER");
    EXPECT_EQ(error_of<platform::ValueError>([&] { model_.upload_strains_file(picked("g.xlsx")); }),
              "GENOTYPES_FOLDER env parameter not defined in .env file");
}

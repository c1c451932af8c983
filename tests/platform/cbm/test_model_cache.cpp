#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/cbm/model_cache.h"
#include "platform/cbm/sbml_reader.h"
#include "tests/support/test_folder.h"

using namespace platform::cbm;

namespace {

namespace fs = std::filesystem;

const std::string kData = TORVALIN_TEST_DATA;

std::string text_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class KeptModels : public ::testing::Test {
protected:
    void SetUp() override {
        forget_kept_sbml_models();
        folder_ = test_support::fresh_test_folder("kept_models_");
        original_ = text_of(kData + "/toy_fbc2.xml");
    }
    void TearDown() override {
        forget_kept_sbml_models();
        fs::remove_all(folder_);
    }
    fs::path folder_;
    std::string original_;
};

double uptake_of(const Model& model) { return model.reaction("EX_a_e").lower_bound; }

// The kind and the message of the error a read raises.
template <class Read>
std::string error_of(Read&& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return typeid(e).name() + std::string(": ") + e.what();
    }
    return {};
}

}  // namespace

// The same file, unchanged, gives the same model; a change of its bytes,
// even one that keeps its size, is read afresh, as is its return.
TEST_F(KeptModels, AnUnchangedFileIsReadOnceAndAChangedOneAgain) {
    const fs::path path = folder_ / "toy.xml";
    write(path, original_);
    const auto first = read_kept_sbml_model(path.string());
    EXPECT_EQ(uptake_of(*first), -10.0);
    EXPECT_EQ(read_kept_sbml_model(path.string()), first);

    write(path, replaced(original_, "value=\"-10\"", "value=\"-20\""));  // the same size
    const auto changed = read_kept_sbml_model(path.string());
    EXPECT_NE(changed, first);
    EXPECT_EQ(uptake_of(*changed), -20.0);
    EXPECT_EQ(read_kept_sbml_model(path.string()), changed);

    write(path, original_);
    const auto back = read_kept_sbml_model(path.string());
    EXPECT_EQ(uptake_of(*back), -10.0);
    EXPECT_EQ(back->reaction_count(), read_sbml_model(path.string()).reaction_count());
}

// A file the reader refuses is refused alike, also after a good read of it.
TEST_F(KeptModels, ARefusedFileGivesTheReadersOwnError) {
    const fs::path path = folder_ / "toy.xml";
    const auto same_error = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const std::string expected = error_of([&] { read_sbml_model(path.string()); });
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(error_of([&] { read_kept_sbml_model(path.string()); }), expected);
    };
    same_error("missing");
    write(path, original_);
    ASSERT_NE(read_kept_sbml_model(path.string()), nullptr);
    write(path, text_of(kData + "/broken.xml"));
    same_error("broken after a good read");
    fs::remove(path);
    same_error("gone after a good read");
    // Neither may hold the read: each is refused before a byte is read.
    write(path, original_);
    ASSERT_NE(read_kept_sbml_model(path.string()), nullptr);
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    same_error("a FIFO after a good read");
    fs::remove(path);
    fs::create_directory(path);
    same_error("a folder after a good read");
}

// The least recently read file goes first past the kept number of files.
TEST_F(KeptModels, TheLeastRecentlyReadFileGoesFirst) {
    std::vector<fs::path> paths;
    std::vector<std::shared_ptr<const Model>> models;
    for (std::size_t k = 0; k <= KEPT_SBML_FILES; ++k) {
        paths.push_back(folder_ / ("toy_" + std::to_string(k) + ".xml"));
        write(paths.back(), original_);
    }
    for (std::size_t k = 0; k < KEPT_SBML_FILES; ++k) models.push_back(read_kept_sbml_model(paths[k].string()));
    EXPECT_EQ(read_kept_sbml_model(paths[0].string()), models[0]);  // now the most recent
    read_kept_sbml_model(paths[KEPT_SBML_FILES].string());          // one too many: the second goes
    EXPECT_NE(read_kept_sbml_model(paths[1].string()), models[1]);
    EXPECT_EQ(read_kept_sbml_model(paths[0].string()), models[0]);
}

TEST_F(KeptModels, ReadsSideBySideGetOneModelEach) {
    const fs::path path = folder_ / "toy.xml";
    write(path, original_);
    std::vector<std::shared_ptr<const Model>> models(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < models.size(); ++t)
        threads.emplace_back([&, t] { models[t] = read_kept_sbml_model(path.string()); });
    for (std::thread& thread : threads) thread.join();
    for (const auto& model : models) {
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(uptake_of(*model), -10.0);
    }
    EXPECT_EQ(read_kept_sbml_model(path.string()), read_kept_sbml_model(path.string()));
}

// A file swapped for another and back while it is read must not leave the
// other's model kept for its bytes: every later read would get it. Each
// swap renames a file of its own over the path, as editors and version
// control do; after each burst of swaps the original is back and is read.
TEST_F(KeptModels, AFileSwappedAndBackWhileReadIsNotKeptWithTheOthersModel) {
    const fs::path path = folder_ / "toy.xml";
    const fs::path spare = folder_ / "spare";
    fs::create_directories(spare);
    const std::string other = replaced(original_, "value=\"-10\"", "value=\"-20\"");
    constexpr int kBursts = 100;
    constexpr int kSwaps = 10;
    // Written before the swaps start, so that each swap only renames.
    std::vector<fs::path> files;
    for (int k = 0; k < 2 * kSwaps * kBursts; ++k) {
        files.push_back(spare / std::to_string(k));
        write(files.back(), k % 2 == 0 ? other : original_);
    }
    write(path, original_);
    std::atomic<int> settled{0};
    std::atomic<int> checked{0};
    std::thread swapper([&] {
        for (int burst = 0; burst < kBursts; ++burst) {
            for (int k = 0; k < 2 * kSwaps; ++k) {
                fs::rename(files[static_cast<std::size_t>(burst * 2 * kSwaps + k)], path);
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            settled = burst + 1;
            while (checked < burst + 1) std::this_thread::yield();
        }
    });
    int wrong = 0;
    while (checked < kBursts) {
        if (settled > checked) {
            if (uptake_of(*read_kept_sbml_model(path.string())) != -10.0) ++wrong;
            checked = settled.load();
        } else {
            read_kept_sbml_model(path.string());
        }
    }
    swapper.join();
    EXPECT_EQ(wrong, 0) << "reads of the original that got the other file's model";
}

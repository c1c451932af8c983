/*
 * Checks the names that go into result file names: a single part is either returned unchanged or
 * refused with a message giving the name and the reason, and a list of strains is also refused
 * when two names would end in one file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/analysis/high_throughput/file_names/file_names.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using test_support::error_of;

TEST(ResultFileNames, NamesThatCouldLeaveTheFolderAreRefusedByName) {
    for (const std::string name : {"strain A", "Souche_12", "e.coli", "x-1 (b)"})
        EXPECT_EQ(morvex::checked_file_name_part(name, "Strain name"), name);
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"a/b", "path separator"}, {"a\\b", "path separator"}, {"..", "'..'"},      {"a..b", "'..'"},
        {"C:x", "drive"},          {"a\tb", "control"},        {std::string("a\nb"), "control"},
        {"", "empty"},
    };
    for (const auto& [name, reason] : refused) {
        const std::string message =
            error_of<platform::ValueError>([&] { morvex::checked_file_name_part(name, "Strain name"); });
        // A find at position 0 makes this a starts-with test: the label passed in and the
        // offending name must open the message.
        EXPECT_EQ(message.rfind("Strain name '" + name + "' cannot be used in a file name: ", 0), 0u) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
}

TEST(ResultFileNames, StrainNamesGivenTwiceOrDifferingOnlyInCaseAreRefused) {
    EXPECT_NO_THROW(morvex::check_strain_names({"A", "B", "C1"}));
    EXPECT_NO_THROW(morvex::check_strain_names({}));
    EXPECT_EQ(error_of<platform::ValueError>([] { morvex::check_strain_names({"A", "B", "A"}); }),
              "Strain 'A' is selected more than once");
    // Unlike an exact repeat, this clash appears only on file systems that ignore case, so the
    // message names both spellings.
    EXPECT_EQ(error_of<platform::ValueError>([] { morvex::check_strain_names({"wt", "B", "WT"}); }),
              "Strains 'wt' and 'WT' differ only in letter case: their result files would be one");
    // The list check also applies the rules for a single name, even when no name is repeated.
    EXPECT_NE(error_of<platform::ValueError>([] { morvex::check_strain_names({"A", "../B"}); }).find("'../B'"),
              std::string::npos);
}

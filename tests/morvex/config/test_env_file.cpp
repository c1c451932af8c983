/*
 * Checks how settings files reach the process environment, in three layers: parsing text into
 * entries and warnings, loading a file so that its entries become environment variables, and
 * searching for a file from a folder upward. Parsing reports bad lines instead of failing, and
 * loading prints those warnings to standard output and returns whether the file could be used. The
 * file tests work in a fresh folder with their own variable names.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "morvex/config/env_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_folder.h"

using morvex::parse_env_text;

TEST(EnvFileText, LinesGiveTheirKeysAndValues) {
    struct Case {
        std::string line;
        std::string key;
        std::string value;
    };
    // The '=' that counts is the first one, so EQUALS keeps "a=b". A '#' opens a comment only
    // after a blank, which is why "a#b" survives. Single quotes keep their content untouched,
    // while double quotes turn \n and \" into the characters they stand for.
    const std::vector<Case> cases = {
        {"DATA_FOLDER=data", "DATA_FOLDER", "data"},
        {"  SPACED = value with blanks  ", "SPACED", "value with blanks"},
        {"export EXPORTED=yes", "EXPORTED", "yes"},
        {"EMPTY=", "EMPTY", ""},
        {"JSON=[\"Feed\", \"t_start (h)\"]", "JSON", "[\"Feed\", \"t_start (h)\"]"},
        {"COMMENTED=value # a comment", "COMMENTED", "value"},
        {"HASH=a#b", "HASH", "a#b"},
        {"SINGLE='kept # as $written '", "SINGLE", "kept # as $written "},
        {"DOUBLE=\"two\\nlines \\\"quoted\\\"\" # comment", "DOUBLE", "two\nlines \"quoted\""},
        {"EQUALS=a=b", "EQUALS", "a=b"},
        {"CRLF=end\r", "CRLF", "end"},
        {"dotted.key_2=x", "dotted.key_2", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto content = parse_env_text(c.line, "s.env");
        ASSERT_EQ(content.entries.size(), 1u);
        // An empty value is a valid setting, so "EMPTY=" must give an entry and no warning.
        EXPECT_TRUE(content.warnings.empty());
        EXPECT_EQ(content.entries[0].key, c.key);
        EXPECT_EQ(content.entries[0].value, c.value);
    }
}

TEST(EnvFileText, BadLinesAreSkippedWithAWarningNamingFileAndLine) {
    const std::string text =
        "# settings\n"
        "\n"
        "GOOD=1\n"
        "no equals sign\n"
        "1BAD=2\n"
        "QUOTE='open\n"
        "AFTER=\"x\" y\n"
        "LAST=3";
    const auto content = parse_env_text(text, "/etc/app/.env");
    ASSERT_EQ(content.entries.size(), 2u);
    EXPECT_EQ(content.entries[0].key, "GOOD");
    EXPECT_EQ(content.entries[0].line, 3);
    EXPECT_EQ(content.entries[1].key, "LAST");
    EXPECT_EQ(content.entries[1].line, 8);
    const std::vector<std::string> expected = {
        "Line 4 of settings file '/etc/app/.env' skipped: no '=' after the key",
        "Line 5 of settings file '/etc/app/.env' skipped: '1BAD' is not a key name",
        "Line 6 of settings file '/etc/app/.env' skipped: unterminated quoted value",
        "Line 7 of settings file '/etc/app/.env' skipped: text after the closing quote",
    };
    EXPECT_EQ(content.warnings, expected);
}

TEST(EnvFileText, AByteOrderMarkIsNoPartOfTheFirstKey) {
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, the F of FIRST would become part of \xBF.
    const auto content = parse_env_text("\xEF\xBB\xBF" "FIRST=1\n", "s.env");
    ASSERT_EQ(content.entries.size(), 1u);
    EXPECT_EQ(content.entries[0].key, "FIRST");
}

TEST(EnvFileLoad, AMissingEmptyBinaryOrUnreadableFileStopsNothing) {
    const auto folder = test_support::fresh_test_folder("morvex_env_");
    test_support::ScopedEnv env;
    // Both variables are cleared first, so that their state at the end can only come from the
    // loads in this test.
    env.unset("MVX_BIN_KEY").unset("MVX_AFTER_BAD");
    EXPECT_FALSE(morvex::load_env_file(folder / "absent.env"));
    std::ofstream(folder / "empty.env").close();
    // An empty file was found and read, so it counts as loaded although it sets nothing.
    EXPECT_TRUE(morvex::load_env_file(folder / "empty.env"));
    {
        std::ofstream binary(folder / "binary.env", std::ios::binary);
        // The length is given explicitly because the bytes start with a NUL, at which a plain C
        // string would end. The valid line in front must not be applied either: the file is
        // refused as a whole.
        binary << "MVX_BIN_KEY=1\n" << std::string("\0\x01\xff\xfe", 4);
    }
    testing::internal::CaptureStdout();
    EXPECT_FALSE(morvex::load_env_file(folder / "binary.env"));
    std::filesystem::create_directories(folder / "folder.env");
    EXPECT_FALSE(morvex::load_env_file(folder / "folder.env"));
    {
        std::ofstream bad(folder / "bad.env");
        bad << "broken line\nMVX_AFTER_BAD=ok\n";
    }
    // One bad line does not make the load fail: it is skipped with a warning and the good line
    // after it is still set.
    EXPECT_TRUE(morvex::load_env_file(folder / "bad.env"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::getenv("MVX_BIN_KEY"), nullptr);
    ASSERT_NE(std::getenv("MVX_AFTER_BAD"), nullptr);
    EXPECT_STREQ(std::getenv("MVX_AFTER_BAD"), "ok");
    EXPECT_NE(out.find("WARNING : Settings file '" + (folder / "binary.env").string() + "' is not a text file"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("WARNING : Settings file '" + (folder / "folder.env").string() + "' could not be read"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("WARNING : Line 1 of settings file '" + (folder / "bad.env").string() + "' skipped"),
              std::string::npos)
        << out;
}

TEST(EnvFileLoad, AVariableAlreadySetIsNeverReplacedAndTheFirstOfRepeatedKeysWins) {
    const auto folder = test_support::fresh_test_folder("morvex_env_");
    test_support::ScopedEnv env;
    // One variable is set beforehand and the other is cleared, so the two rules are tested apart:
    // the environment wins over the file, and within the file the first line wins.
    env.set("MVX_PRESET", "from the environment").unset("MVX_REPEATED");
    {
        std::ofstream file(folder / ".env");
        file << "MVX_PRESET=from the file\nMVX_REPEATED=first\nMVX_REPEATED=second\n";
    }
    EXPECT_TRUE(morvex::load_env_file(folder / ".env"));
    EXPECT_STREQ(std::getenv("MVX_PRESET"), "from the environment");
    EXPECT_STREQ(std::getenv("MVX_REPEATED"), "first");
}

TEST(EnvFileSearch, TheNearestRegularFileWinsAndAFolderOfThatNameDoesNotCount) {
    const auto root = test_support::fresh_test_folder("morvex_env_");
    const auto app = root / "a" / "b" / "app";
    std::filesystem::create_directories(app / ".env");  // a folder: passed over
    std::ofstream(root / "a" / ".env") << "X=1\n";
    std::ofstream(root / ".env") << "X=2\n";
    // The search starts in app itself, passes its folder named .env, finds nothing in b and stops
    // at a. The file in the root lies further up and is not reached.
    EXPECT_EQ(morvex::find_upward(app, ".env"), root / "a" / ".env");
    std::ofstream(root / "a" / "b" / ".env") << "X=3\n";
    // A file created nearer to the start wins at the next call, so an earlier answer must not be
    // remembered.
    EXPECT_EQ(morvex::find_upward(app, ".env"), root / "a" / "b" / ".env");
    // The search goes on above the test folder, where a real .env might lie, so the case without a
    // match uses a name unlikely to exist there.
    EXPECT_EQ(morvex::find_upward(app, "no-such-settings-file.env"), std::nullopt);
}

/*
 * Pins down how YAML text becomes a typed Value tree and how such a tree survives being written
 * and read back. Scalars are checked two ways: a table of texts goes through the whole parser, and
 * thousands of generated texts go straight to the resolver and are compared with a second set of
 * rules held in regular expressions. Documents are then judged by key order, line numbers, merges
 * and aliases. Refusals are judged by exception type and message, so the source name handed to the
 * parser and the line it reports are part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "tests/support/error_of.h"

namespace {

using platform::Value;
using Kind = Value::Kind;

struct ScalarCase {
    const char* yaml;
    Kind kind;
    const char* str;  // the value's text form
};

class YamlScalars : public ::testing::TestWithParam<ScalarCase> {};

// Each text is pasted behind "v: " and so resolved as a mapping's value; the empty text leaves "v:
// ", a key without a value. Kind and text form are both compared because neither is enough alone:
// 1 and '1' share the text form "1" but differ in kind.
TEST_P(YamlScalars, TypedByYaml11Rules) {
    const auto& c = GetParam();
    const Value doc = platform::parse_yaml(std::string("v: ") + c.yaml);
    const Value& v = doc.at("v");
    EXPECT_EQ(v.kind(), c.kind) << c.yaml << " gave " << v.type_name();
    EXPECT_EQ(v.str(), c.str) << c.yaml;
}

// Several rows turn on the base of the number: 010 is octal and gives 8, 0x1F gives 31, 0b101
// gives 5, and 1:30 is base sixty, 1 * 60 + 30 = 90. 09 stays a text because 9 is no octal digit
// and a decimal may not start with 0. Quotes or a !!str tag keep a text from being resolved at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlScalars,
    ::testing::Values(ScalarCase{"yes", Kind::Bool, "True"}, ScalarCase{"No", Kind::Bool, "False"},
                      ScalarCase{"on", Kind::Bool, "True"}, ScalarCase{"OFF", Kind::Bool, "False"},
                      ScalarCase{"true", Kind::Bool, "True"}, ScalarCase{"False", Kind::Bool, "False"},
                      ScalarCase{"1", Kind::Int, "1"}, ScalarCase{"1.0", Kind::Real, "1.0"},
                      ScalarCase{"-7", Kind::Int, "-7"}, ScalarCase{"1_000", Kind::Int, "1000"},
                      ScalarCase{"0x1F", Kind::Int, "31"}, ScalarCase{"010", Kind::Int, "8"},
                      ScalarCase{"0b101", Kind::Int, "5"}, ScalarCase{"1:30", Kind::Int, "90"},
                      ScalarCase{"1.5e-3", Kind::Real, "0.0015"}, ScalarCase{".5", Kind::Real, "0.5"},
                      ScalarCase{".inf", Kind::Real, "inf"}, ScalarCase{"-.inf", Kind::Real, "-inf"},
                      ScalarCase{".nan", Kind::Real, "nan"}, ScalarCase{"~", Kind::None, "None"},
                      ScalarCase{"null", Kind::None, "None"}, ScalarCase{"", Kind::None, "None"},
                      ScalarCase{"'1'", Kind::Text, "1"}, ScalarCase{"\"2.5\"", Kind::Text, "2.5"},
                      ScalarCase{"'yes'", Kind::Text, "yes"}, ScalarCase{"!!str 3", Kind::Text, "3"},
                      ScalarCase{"!!float 3", Kind::Real, "3.0"}, ScalarCase{"!!int 3", Kind::Int, "3"},
                      // YAML 1.1 wants a dot and a signed exponent in a real.
                      ScalarCase{"1e5", Kind::Text, "1e5"}, ScalarCase{"y", Kind::Text, "y"},
                      ScalarCase{"default", Kind::Text, "default"}, ScalarCase{"09", Kind::Text, "09"}));

// The resolver's rules written as PyYAML writes them, as anchored regular
// expressions; the hand-written matchers must type every text alike.
Kind kind_by_patterns(const std::string& t) {
    // The empty alternative after the last bar makes the empty text a null.
    static const std::regex null_re("~|null|Null|NULL|");
    // Just three spellings of each word count: lower case, capitalised and upper case. A mix such
    // as "oN" matches none of them and falls through to a text.
    static const std::regex bool_re("yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
    // regex_match needs the whole text to fit, so the order of the alternatives has no effect.
    // Parts after a colon stop at 59, which leaves "1:60" a text. An underscore alone satisfies
    // the digit classes, so "0x_" counts as an int by its form although it has no value.
    static const std::regex int_re(
        "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+");
    // A leading dot takes no sign here, so ".5" is a real but "+.5" a text; likewise ".nan" takes
    // no sign while ".inf" does.
    static const std::regex float_re(
        "[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9_]+(?:[eE][-+][0-9]+)?"
        "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)");
    // The order of these four tests does not decide anything, since the sets do not overlap: each
    // real pattern demands a dot and no int pattern allows one.
    if (std::regex_match(t, null_re)) return Kind::None;
    if (std::regex_match(t, bool_re)) return Kind::Bool;
    if (std::regex_match(t, int_re)) return Kind::Int;
    if (std::regex_match(t, float_re)) return Kind::Real;
    return Kind::Text;
}

TEST(YamlScalarResolver, TypesEveryShortTextAsTheResolverPatterns) {
    // Every text of up to three characters over the characters that matter,
    // then longer random ones, then the words of the rules.
    const std::string alphabet = "0158_+-.:eEbxfnaIN";
    // The empty text is a case of its own and also the seed from which the one-character texts are
    // grown.
    std::vector<std::string> texts{""};
    // Each round appends every character to the texts of the previous length, which lie in [first,
    // last). last is taken before the inner loop because texts grows inside it. With 18 characters
    // this gives 1 + 18 + 324 + 5832 = 6175 texts.
    for (std::size_t length = 1, first = 0; length <= 3; ++length) {
        const std::size_t last = texts.size();
        for (std::size_t i = first; i < last; ++i)
            for (char c : alphabet) texts.push_back(texts[i] + c);
        first = last;
    }
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing text
    // turns up again on the next run.
    std::mt19937 random(20261221);
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        // Lengths run from 4 to 9, taking over where the exhaustive part stops at 3.
        const int length = 4 + static_cast<int>(random() % 6);
        for (int k = 0; k < length; ++k) t += alphabet[random() % alphabet.size()];
        texts.push_back(t);
    }
    for (const char* t : {".inf", "-.Inf", "+.INF", ".NaN", "-.nan", "1:59:59", "1:60", "190:20:30.15", "0b", "0x",
                          "0x_", "0b_", "-0", "+12_3", "1.e+5", "1.5E-03", ".5e+1", "+.5", "._", "1:5.", "yes", "Off",
                          "oN", "1__.__e-1", "6.8523015e+5", "685.230_15e+03", "0.", "00", "09", "0o7"})
        texts.emplace_back(t);
    for (const std::string& t : texts) {
        const Kind expected = kind_by_patterns(t);
        // Left unset on purpose of flow: the try block assigns it, and the catch block leaves the
        // iteration, so the comparison below never reads it unassigned.
        Kind kind;
        try {
            kind = platform::resolve_plain_scalar(t).kind();
        } catch (const platform::ValueError&) {
            // A number by its form with no digit in it ("._", "0x_"): refused,
            // as PyYAML refuses it.
            ASSERT_TRUE(expected == Kind::Int || expected == Kind::Real) << "'" << t << "'";
            // The sign and then the base prefix are cut off first, as the 0 of "0x" would itself
            // count as a digit: "-0x_" becomes "0x_" and then "_", in which no digit is found.
            std::string digits = t.substr(t[0] == '-' || t[0] == '+' ? 1 : 0);
            if (digits.rfind("0x", 0) == 0 || digits.rfind("0b", 0) == 0) digits.erase(0, 2);
            ASSERT_EQ(digits.find_first_of("0123456789"), digits.npos) << "'" << t << "'";
            continue;
        }
        // A decimal too large for an int is kept as a real; the patterns call it an int.
        if (expected == Kind::Int && kind == Kind::Real) continue;
        ASSERT_EQ(kind, expected) << "'" << t << "'";
    }
}

// Both exponents lie beyond the range of a double, whose largest value is about 1.8e308. They must
// give signed infinities and not an error, while a number form without digits must be an error
// carrying the source name and line.
TEST(YamlScalarResolver, OverflowIsInfinityAndADigitlessNumberNamesTheLine) {
    EXPECT_EQ(platform::parse_yaml("v: 1.0e+999").at("v").as_real(), HUGE_VAL);
    EXPECT_EQ(platform::parse_yaml("v: -1.5e+400").at("v").as_real(), -HUGE_VAL);
    EXPECT_EQ(test_support::error_of<platform::ValueError>([] { platform::parse_yaml("a: 1\nv: ._\n", "params.yml"); }),
              "Error in YAML file 'params.yml' at line 2: could not convert string to float: '._'");
}

TEST(YamlDocuments, OneDocumentOnlyAndAnEmptyStreamIsNone) {
    EXPECT_TRUE(platform::parse_yaml("").is_none());
    EXPECT_TRUE(platform::parse_yaml("# only a comment\n").is_none());
    EXPECT_EQ(platform::parse_yaml("--- 1\n").as_int(), 1);
    EXPECT_EQ(test_support::error_of<platform::ValueError>([] { platform::parse_yaml("--- 1\n--- 2\n", "two.yml"); }),
              "Error parsing YAML file 'two.yml' at line 2: expected a single document in the stream");
}

// Keys must come back in the order written, neither sorted nor hashed, at both levels of nesting.
TEST(YamlDocuments, MapsKeepOrderAndLines) {
    const Value doc = platform::parse_yaml("zeta: 1\nalpha:\n  b: [1, 2.5, x]\n  a: {k: v}\nmid: ~\n");
    ASSERT_TRUE(doc.is_map());
    EXPECT_EQ(doc.as_map().keys(), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(doc.at("alpha").as_map().keys(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(doc.at("alpha").at("b").str(), "[1, 2.5, 'x']");
    EXPECT_EQ(doc.at("alpha").line(), 3);
    EXPECT_EQ(doc.at("mid").line(), 5);
    EXPECT_TRUE(platform::parse_yaml("").is_none());
}

// Map keys are strings, so the integer keys 1 and 2 are looked up as "1" and "2".
TEST(YamlDocuments, IntegerKeysAreKeptByTheirText) {
    const Value doc = platform::parse_yaml("sink: {1: 0.5, 2: 0.25}\n");
    EXPECT_EQ(doc.at("sink").as_map().keys(), (std::vector<std::string>{"1", "2"}));
}

// derived takes x from base and keeps its own y of 3 over the merged 2. The "<<" is consumed by
// the merge and does not show up as a key.
TEST(YamlDocuments, MergeKeysGiveWayToOwnKeys) {
    const Value doc = platform::parse_yaml("base: &b {x: 1, y: 2}\nderived:\n  <<: *b\n  y: 3\n");
    EXPECT_EQ(doc.at("derived").str(), "{'x': 1, 'y': 3}");
}

// The fragment is a part of the expected message, so wording around it can change without breaking
// the case.
struct BadCase {
    const char* yaml;
    const char* fragment;
};

class YamlErrors : public ::testing::TestWithParam<BadCase> {};

// An exception of another type is not caught here and fails the test as well.
TEST_P(YamlErrors, NameSourceLineAndCause) {
    try {
        platform::parse_yaml(GetParam().yaml, "conf.yaml");
        FAIL() << "no error for " << GetParam().yaml;
    } catch (const platform::ValueError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("conf.yaml"), std::string::npos) << msg;
        EXPECT_NE(msg.find(GetParam().fragment), std::string::npos) << msg;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, YamlErrors,
                         ::testing::Values(BadCase{"a: 1\nb: 2\na: 3\n", "line 3: duplicate key 'a'"},
                                           BadCase{"a: !python/object:os.system 1\n", "unsupported tag"},
                                           BadCase{"a: !!int x\n", "is not an int"},
                                           BadCase{"a: [1, 2\n", "line"},
                                           BadCase{"? [1, 2]\n: v\n", "key must be a scalar"}));

TEST(YamlFiles, MissingFileIsNamed) {
    try {
        platform::load_yaml_file("/nonexistent/config.yaml");
        FAIL();
    } catch (const platform::FileNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/config.yaml"), std::string::npos);
    }
}

// The values are chosen so that a writer without quoting would change their kind or content. The
// trip runs through a real file, so writing and loading are covered along with dumping.
TEST(YamlFiles, WrittenValueReadsBackTheSame) {
    Value::Map inner;
    inner.insert_or_assign("yes", Value("no"));        // texts that look like bools stay texts
    inner.insert_or_assign("n", Value("12"));          // and like numbers
    // Written as 1e+22 it would come back as a text, since a YAML 1.1 real needs a dot.
    inner.insert_or_assign("r", Value(1e22));          // a real without a dot in its text
    inner.insert_or_assign("i", Value(std::int64_t{7}));
    // Unquoted, an empty text would read back as None; the next entry holds a real None to keep
    // the two apart.
    inner.insert_or_assign("e", Value(""));
    inner.insert_or_assign("none", Value());
    inner.insert_or_assign("inf", Value(-INFINITY));
    inner.insert_or_assign("list", Value(Value::List{Value(true), Value(0.5), Value("a: b")}));
    // Outer blanks and line breaks a plain scalar would drop.
    inner.insert_or_assign("blanks", Value(Value::List{Value("46390.0    \r"), Value(" 1"), Value("x\n"),
                                                       Value("a\rb"), Value("\ttab")}));
    inner.insert_or_assign(" key ", Value(1));
    // As a plain key this would be taken for a merge, and the "---" below could be taken for the
    // start of a document.
    inner.insert_or_assign("<<", Value("not a merge"));
    inner.insert_or_assign("---", Value("--- not a document"));
    Value::Map top;
    top.insert_or_assign("z", Value(std::move(inner)));
    top.insert_or_assign("a", Value(1.0));
    const Value original(std::move(top));
    // A text at the root starts in the first column, where "..." would end the document. The
    // nested texts of the value above do not reach that position, so it gets its own round trip.
    EXPECT_EQ(platform::parse_yaml(platform::dump_yaml(Value("... c")), "root text").as_text(), "... c");

    const auto dir = std::filesystem::temp_directory_path() / "torvalin_yaml_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "out.yaml";
    platform::write_yaml_file(path, original);
    const Value back = platform::load_yaml_file(path);
    // A mismatch does not stop the test, so the folder below is still removed.
    EXPECT_EQ(back, original) << platform::dump_yaml(original);
    std::filesystem::remove_all(dir);
}

// Each level lists the one before it ten times. a0 has 10 leaves, a1 100, and a8 would have 10^9,
// all from a few hundred bytes of text, so expansion has to be stopped by a bound and not by
// running out of memory.
TEST(YamlDocuments, AliasBombIsRefused) {
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 9; ++i) {
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
        bomb += "]\n";
    }
    EXPECT_THROW(platform::parse_yaml(bomb), platform::ValueError);
}

}  // namespace

namespace {

// The separator after the last piece stays in place, which YAML's flow sequences accept: "[*s, *s,
// ]" has two items.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The document is a std::string because one case holds a NUL.
struct HostileCase {
    const char* name;
    std::string yaml;
    const char* fragment;
};

class YamlHostileDocuments : public ::testing::TestWithParam<HostileCase> {};

// Documents whose tree would outgrow a small text, or never end, or
// outrun the stack: each is refused naming the source and what is wrong.
TEST_P(YamlHostileDocuments, AreRefusedBeforeTheyGrow) {
    const HostileCase& c = GetParam();
    const std::string message =
        test_support::error_of<platform::ValueError>([&] { platform::parse_yaml(c.yaml, "hostile.yml"); });
    EXPECT_NE(message.find("YAML file 'hostile.yml'"), std::string::npos) << message;
    EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
}

// Depth adds up through aliases: 300 brackets placed under another 300 make 600 levels, over the
// 512 allowed, though neither line exceeds it as written. The NUL case passes its length
// explicitly, since construction from a plain literal would stop at the NUL. The last case spells
// U+009B in two UTF-8 bytes, so the check has to work on characters and not on single bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, YamlHostileDocuments,
    ::testing::Values(
        // One 1 MiB text copied 100 times: few nodes, but 100 MiB of text.
        HostileCase{"large_text_aliased",
                    "s: &s " + std::string(1 << 20, 'x') + "\nl: [" + repeated("*s, ", 100) + "]\n",
                    "at line 2: document expands to more than 64 MiB of text"},
        // The same through a key, whose text is copied as well.
        HostileCase{"large_key_aliased",
                    "s: &s " + std::string(1 << 20, 'k') + "\nl: [" + repeated("{*s : 1}, ", 100) + "]\n",
                    "document expands to more than 64 MiB of text"},
        HostileCase{"alias_inside_its_own_sequence", "a: &a [1, *a]\n",
                    "at line 1: an alias refers to the node that contains it"},
        HostileCase{"alias_inside_its_own_mapping", "a: &a {b: {c: *a}}\n",
                    "an alias refers to the node that contains it"},
        // Each level nests the one before it twice as deep as written.
        HostileCase{"depth_grown_by_aliases",
                    "a: &a " + std::string(300, '[') + std::string(300, ']') + "\nb: " + std::string(300, '[') +
                        "*a" + std::string(300, ']') + "\n",
                    "at line 2: the document nests too deeply (more than 512 levels)"},
        // yaml-cpp's own guard, which on its own says only "bad file".
        HostileCase{"depth_as_written", std::string(5000, '[') + std::string(5000, ']'),
                    "the document nests too deeply"},
        HostileCase{"depth_of_block_sequences", repeated("- ", 5000) + "x\n", "the document nests too deeply"},
        HostileCase{"many_small_nodes", repeated("- 1\n", 1'000'001), "document expands to too many nodes"},
        // YAML has no control characters; the parser would turn NUL into
        // other bytes.
        HostileCase{"nul_in_a_text", std::string("a: 1\nb: x\0y\n", 13), "at line 2, column 5: the control "
                                                                         "character #x0000 is not allowed in YAML"},
        HostileCase{"escape_character", "a: \x1b[31m\n", "at line 1, column 4: the control character #x001B"},
        HostileCase{"c1_control", "a: x\xc2\x9b\n", "the control character #x009B"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// The counterpart of the refusals: 200 levels under a short list stay below 512, and thirty copies
// of a 1 MiB text, with the original, stay below 64 MiB.
TEST(YamlHostileDocuments, NestingAndAliasesWithinTheBoundsStillRead) {
    const std::string deep = std::string(200, '[') + "1" + std::string(200, ']');
    Value v = platform::parse_yaml("a: &a " + deep + "\nb: [*a, *a]\n");
    // The second alias is the one followed, through all 200 brackets down to the 1, to show that a
    // repeated alias is expanded in full.
    const Value* inner = &v.at("b").as_list()[1];
    for (int i = 0; i < 200; ++i) inner = &inner->as_list()[0];
    EXPECT_EQ(inner->as_int(), 1);
    const std::string text(1 << 20, 'x');
    const Value copies = platform::parse_yaml("s: &s " + text + "\nl: [" + repeated("*s, ", 30) + "]\n");
    EXPECT_EQ(copies.at("l").as_list().size(), 30u);
    EXPECT_EQ(copies.at("l").as_list()[29].as_text(), text);
    // Tabs, line breaks of either kind and the NEL are text, not controls.
    EXPECT_EQ(platform::parse_yaml("a: \"x\ty\"\r\nb: \xc2\x85z\n").at("a").as_text(), "x\ty");
    // An anchored key is read back under its text.
    EXPECT_EQ(platform::parse_yaml("? &k a\n: 1\nb: *k\n").at("b").as_text(), "a");
}

// Reading /dev/zero to its end would never finish, so the kind of file has to be checked before
// its content is read. A folder gets a wording of its own.
TEST(YamlFiles, OnlyRegularFilesAreRead) {
    EXPECT_EQ(test_support::error_of<platform::IOError>([] { platform::load_yaml_file("/dev/zero"); }),
              "'/dev/zero' is not a regular file");
    const auto dir = std::filesystem::temp_directory_path();
    EXPECT_NE(test_support::error_of<platform::IOError>([&] { platform::load_yaml_file(dir); }).find("is a directory"),
              std::string::npos);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"

namespace {

using platform::Value;
using Kind = Value::Kind;

struct ScalarCase {
    const char* yaml;
    Kind kind;
    const char* str;  // the value's text form
};

class YamlScalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(YamlScalars, TypedByYaml11Rules) {
    const auto& c = GetParam();
    const Value doc = platform::parse_yaml(std::string("v: ") + c.yaml);
    const Value& v = doc.at("v");
    EXPECT_EQ(v.kind(), c.kind) << c.yaml << " gave " << v.type_name();
    EXPECT_EQ(v.str(), c.str) << c.yaml;
}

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

TEST(YamlDocuments, IntegerKeysAreKeptByTheirText) {
    const Value doc = platform::parse_yaml("sink: {1: 0.5, 2: 0.25}\n");
    EXPECT_EQ(doc.at("sink").as_map().keys(), (std::vector<std::string>{"1", "2"}));
}

TEST(YamlDocuments, MergeKeysGiveWayToOwnKeys) {
    const Value doc = platform::parse_yaml("base: &b {x: 1, y: 2}\nderived:\n  <<: *b\n  y: 3\n");
    EXPECT_EQ(doc.at("derived").str(), "{'x': 1, 'y': 3}");
}

struct BadCase {
    const char* yaml;
    const char* fragment;
};

class YamlErrors : public ::testing::TestWithParam<BadCase> {};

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

TEST(YamlFiles, WrittenValueReadsBackTheSame) {
    Value::Map inner;
    inner.insert_or_assign("yes", Value("no"));        // texts that look like bools stay texts
    inner.insert_or_assign("n", Value("12"));          // and like numbers
    inner.insert_or_assign("r", Value(1e22));          // a real without a dot in its text
    inner.insert_or_assign("i", Value(std::int64_t{7}));
    inner.insert_or_assign("e", Value(""));
    inner.insert_or_assign("none", Value());
    inner.insert_or_assign("inf", Value(-INFINITY));
    inner.insert_or_assign("list", Value(Value::List{Value(true), Value(0.5), Value("a: b")}));
    Value::Map top;
    top.insert_or_assign("z", Value(std::move(inner)));
    top.insert_or_assign("a", Value(1.0));
    const Value original(std::move(top));

    const auto dir = std::filesystem::temp_directory_path() / "torvalin_yaml_test";
    std::filesystem::create_directories(dir);
    const auto path = dir / "out.yaml";
    platform::write_yaml_file(path, original);
    const Value back = platform::load_yaml_file(path);
    EXPECT_EQ(back, original) << platform::dump_yaml(original);
    std::filesystem::remove_all(dir);
}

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

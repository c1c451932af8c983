#include <gtest/gtest.h>

#include "platform/core/errors.h"
#include "platform/core/keyword_args.h"
#include "platform/core/yaml_io.h"

namespace {

using platform::KeywordArgs;

std::string error_of(const std::string& yaml) {
    const platform::Value v = platform::parse_yaml(yaml);
    try {
        KeywordArgs args(v, "Record");
        args.real("alpha");
        args.real("beta");
        args.integer("count", 3);
        args.text("name", "default");
        args.finish();
    } catch (const platform::TypeError& e) {
        return e.what();
    }
    return "";
}

TEST(KeywordArgs, TakesFieldsWithDefaults) {
    const platform::Value v = platform::parse_yaml("alpha: 1\nbeta: 2.5\n");
    KeywordArgs args(v, "Record");
    EXPECT_EQ(args.real("alpha"), 1.0);
    EXPECT_EQ(args.real("beta"), 2.5);
    EXPECT_EQ(args.integer("count", 3), 3);
    EXPECT_EQ(args.text("name", "default"), "default");
    EXPECT_TRUE(args.boolean("flag", true));
    EXPECT_NO_THROW(args.finish());
}

TEST(KeywordArgs, NamesWhatIsWrong) {
    EXPECT_EQ(error_of("alpha: 1\nbeta: 2\ngamma: 3\n"),
              "Record.__init__() got an unexpected keyword argument 'gamma'");
    EXPECT_EQ(error_of("alpha: 1\n"), "Record.__init__() missing 1 required positional argument: 'beta'");
    EXPECT_EQ(error_of("count: 1\n"),
              "Record.__init__() missing 2 required positional arguments: 'alpha' and 'beta'");
    EXPECT_EQ(error_of("alpha: x\nbeta: 1\n"), "Record field 'alpha' should be a number, got str 'x'");
    EXPECT_EQ(error_of("alpha: 1\nbeta: 1\ncount: 1.5\n"), "Record field 'count' should be an integer, got float 1.5");
    EXPECT_EQ(error_of("- 1\n"), "Record() argument after ** must be a mapping, not list");
}

}  // namespace

/*
 * Checks the feed and efflux records in three respects: which cells they refuse and with what
 * message, how they print themselves, and when two records are equal and hash alike. The refusals
 * are driven by a table: each case changes a valid set of cells, which then goes through
 * from_cells of both records, so shared rules and differences stand side by side. Messages are
 * compared whole, so a changed word fails a case. The later tests construct records from plain
 * values instead and fill the feed's metabolite map afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "morvex/parameter_setup/parameters/efflux_parameters.h"
#include "morvex/parameter_setup/parameters/feed_parameters.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::EffluxParameters;
using morvex::FeedParameters;
using platform::Cell;
using test_support::error_of;

namespace {

// One valid row of input cells, accepted by both records as it stands. A case that changes one
// cell can therefore put the outcome down to that cell. The numbers must be real cells: the same
// rate as an integer cell is refused with a type error.
struct Fields {
    Cell name = Cell::text("glucose feed");
    Cell start_time = Cell::real(0.0);
    Cell end_time = Cell::real(24.0);
    Cell rate = Cell::real(1.5);
    Cell type = Cell::text("starting");
};

enum class Error { None, Type, Value };

// One change to the valid cells and what each record should make of it. A message is left empty
// where no error is expected, since it is not read then.
struct CheckCase {
    std::string what;
    std::function<void(Fields&)> change;
    Error feed_error;
    std::string feed_message;
    // The efflux differs only where it says so.
    Error efflux_error;
    std::string efflux_message;
};

// Cases with two faults pin the order of the checks, because only the message of the first failing
// check comes out. NaN has cases of its own: it compares false with every number, so a test such
// as "less than zero" would let it through.
std::vector<CheckCase> check_cases() {
    // Must equal the default name in Fields, since the value messages end with that name.
    const std::string n = "glucose feed";
    return {
        {"valid", [](Fields&) {}, Error::None, "", Error::None, ""},
        {"all zero", [](Fields& f) { f.start_time = f.end_time = f.rate = Cell::real(0.0); }, Error::None, "",
         Error::None, ""},
        {"equal times", [](Fields& f) { f.start_time = f.end_time = Cell::real(5.0); }, Error::None, "", Error::None, ""},
        {"integer rate", [](Fields& f) { f.rate = Cell::integer(5); }, Error::Type,
         "Attribute 'rate' must be of type float, but got int.", Error::Type,
         "Attribute 'rate' must be of type float, but got int."},
        {"number name and integer rate: the name first",
         [](Fields& f) {
             // Both cells have the wrong type, and the message about the name shows that its type
             // is looked at before that of the rate.
             f.name = Cell::real(3.0);
             f.rate = Cell::integer(5);
         },
         Error::Type, "Attribute 'name' must be of type str, but got float.", Error::Type,
         "Attribute 'name' must be of type str, but got float."},
        {"text start", [](Fields& f) { f.start_time = Cell::text("0"); }, Error::Type,
         "Attribute 'start_time' must be of type float, but got str.", Error::Type,
         "Attribute 'start_time' must be of type float, but got str."},
        {"empty end", [](Fields& f) { f.end_time = Cell(); }, Error::Type,
         "Attribute 'end_time' must be of type float, but got NoneType.", Error::Type,
         "Attribute 'end_time' must be of type float, but got NoneType."},
        {"bool type", [](Fields& f) { f.type = Cell::boolean(true); }, Error::Type,
         "Attribute 'type' must be of type str, but got bool.", Error::Type,
         "Attribute 'type' must be of type str, but got bool."},
        {"negative rate and bad type: the rate first",
         [](Fields& f) {
             // The rate breaks the sign rule and the type breaks the spelling rule, as "Starting"
             // has a capital. The rate's message wins, so its check has to stay ahead of the
             // type's.
             f.rate = Cell::real(-0.1);
             f.type = Cell::text("Starting");
         },
         Error::Value, "rate attribute cannot be negative for " + n + ".", Error::Value,
         "rate attribute cannot be negative for " + n + "."},
        {"capital type", [](Fields& f) { f.type = Cell::text("Starting"); }, Error::Value,
         "type attribute should be 'starting', 'current' or 'absolute' for " + n + ".", Error::Value,
         "type attribute should either be 'starting' or 'current' for " + n + "."},
        {"leading space in type", [](Fields& f) { f.type = Cell::text(" current"); }, Error::Value,
         "type attribute should be 'starting', 'current' or 'absolute' for " + n + ".", Error::Value,
         "type attribute should either be 'starting' or 'current' for " + n + "."},
        {"absolute", [](Fields& f) { f.type = Cell::text("absolute"); }, Error::None, "", Error::Value,
         "type attribute should either be 'starting' or 'current' for " + n + "."},
        {"current", [](Fields& f) { f.type = Cell::text("current"); }, Error::None, "", Error::None, ""},
        {"both times negative: the start first",
         [](Fields& f) {
             // These values break three rules at once: both are negative, and -1.0 is also later
             // than -2.0. The start's sign is reported first. In the next case the start stays
             // 0.0, which is after -2.0, yet the end's sign is reported, so both sign checks
             // precede the comparison of the two times.
             f.start_time = Cell::real(-1.0);
             f.end_time = Cell::real(-2.0);
         },
         Error::Value, "start_time attribute cannot be negative for " + n + ".", Error::Value,
         "start_time attribute cannot be negative for " + n + "."},
        {"negative end", [](Fields& f) { f.end_time = Cell::real(-2.0); }, Error::Value,
         "end_time attribute cannot be negative for " + n + ".", Error::Value,
         "end_time attribute cannot be negative for " + n + "."},
        {"start after end",
         [](Fields& f) {
             // Each time is valid alone, so only their order can be refused. Equal times pass, as
             // the case with 5.0 for both shows.
             f.start_time = Cell::real(5.0);
             f.end_time = Cell::real(2.0);
         },
         Error::Value, "start_time attribute cannot be superiror to end_time attribute for " + n + ".", Error::Value,
         "start_time attribute cannot be superiror to end_time attribute for " + n + "."},
        {"NaN rate", [](Fields& f) { f.rate = Cell::real(NAN); }, Error::Value,
         "rate attribute cannot be NaN for " + n + ".", Error::Value, "rate attribute cannot be NaN for " + n + "."},
        {"NaN start", [](Fields& f) { f.start_time = Cell::real(NAN); }, Error::Value,
         "start_time attribute cannot be NaN for " + n + ".", Error::Value,
         "start_time attribute cannot be NaN for " + n + "."},
        {"NaN end", [](Fields& f) { f.end_time = Cell::real(NAN); }, Error::Value,
         "end_time attribute cannot be NaN for " + n + ".", Error::Value,
         "end_time attribute cannot be NaN for " + n + "."},
        {"endless", [](Fields& f) { f.end_time = Cell::real(INFINITY); }, Error::None, "", Error::None, ""},
    };
}

// Record appears in no argument, so the caller has to name it. The template works for both records
// because their from_cells take the same five cells in the same order.
template <class Record>
void expect_outcome(const Fields& f, Error error, const std::string& message) {
    // Wrapped in a lambda so that the exception is raised inside the check that expects it and not
    // before. Capturing by reference is enough, as the lambda is used only within this call.
    const auto build = [&] { Record::from_cells(f.name, f.start_time, f.end_time, f.rate, f.type); };
    switch (error) {
        case Error::None: EXPECT_NO_THROW(build()); break;
        case Error::Type: EXPECT_EQ(error_of<platform::TypeError>(build), message); break;
        case Error::Value: EXPECT_EQ(error_of<platform::ValueError>(build), message); break;
    }
}

}  // namespace

TEST(FeedAndEffluxParameters, ChecksRunInOrderWithTheirMessages) {
    for (const auto& c : check_cases()) {
        SCOPED_TRACE(c.what);
        // A new set for each case, so a change made by one case can't reach the next.
        Fields f;
        c.change(f);
        {
            // The inner block ends this trace before the efflux runs, so a failure names just the
            // record it belongs to.
            SCOPED_TRACE("feed");
            expect_outcome<FeedParameters>(f, c.feed_error, c.feed_message);
        }
        {
            SCOPED_TRACE("efflux");
            expect_outcome<EffluxParameters>(f, c.efflux_error, c.efflux_message);
        }
    }
}

TEST(FeedParameters, HoldsItsFieldsAndAnEmptyMapOfItsOwnThatItsBuilderFills) {
    FeedParameters feed("root_exudate_e", 24.0, 48.0, 0.5, "absolute");
    EXPECT_EQ(feed.name(), "root_exudate_e");
    EXPECT_EQ(feed.start_time(), 24.0);
    EXPECT_EQ(feed.end_time(), 48.0);
    EXPECT_EQ(feed.rate(), 0.5);
    EXPECT_EQ(feed.type(), "absolute");
    EXPECT_TRUE(feed.metabolite_concentrations().empty());
    // Copied while the map is still empty. The entries added to the first feed below must not show
    // up here, which they would if the two shared one map.
    FeedParameters other = feed;
    // The same key is assigned twice, and the second value replaces -3.0 but leaves the entry in
    // its first place. The text below therefore shows 'root_exudate_e': 4.0 ahead of 'glc__D_e',
    // which is order of insertion and not of the alphabet.
    feed.metabolite_concentrations().insert_or_assign("root_exudate_e", -3.0);  // the record tests no entry
    feed.metabolite_concentrations().insert_or_assign("glc__D_e", 2.0);
    feed.metabolite_concentrations().insert_or_assign("root_exudate_e", 4.0);
    EXPECT_TRUE(other.metabolite_concentrations().empty());
    EXPECT_EQ(feed.text(),
              "FeedParameters(name='root_exudate_e', start_time=24.0, end_time=48.0, rate=0.5, type='absolute', "
              "metabolite_concentrations={'root_exudate_e': 4.0, 'glc__D_e': 2.0})");
    EXPECT_EQ(other.text(),
              "FeedParameters(name='root_exudate_e', start_time=24.0, end_time=48.0, rate=0.5, type='absolute', "
              "metabolite_concentrations={})");
    // A whole number keeps its ".0" while 1e20 is written as 1e+20. The efflux text ends with the
    // type, without the map that a feed prints.
    EXPECT_EQ(EffluxParameters("out", 0.0, 1e20, 2.25, "current").text(),
              "EffluxParameters(name='out', start_time=0.0, end_time=1e+20, rate=2.25, type='current')");
}

TEST(FeedParameters, EqualFeedsHashAlikeAndTheHashIgnoresNothingEqualityCompares) {
    const auto feed = [](double rate) { return FeedParameters("f", 0.0, 10.0, rate, "current"); };
    FeedParameters a = feed(1.0), b = feed(1.0);
    // The two maps get the same pairs in opposite order. That order shows in a feed's text but
    // must count neither in equality nor in the hash, as equal keys have to hash alike for the
    // unordered containers to find them.
    a.metabolite_concentrations().insert_or_assign("x", 1.0);
    a.metabolite_concentrations().insert_or_assign("y", 2.0);
    b.metabolite_concentrations().insert_or_assign("y", 2.0);
    b.metabolite_concentrations().insert_or_assign("x", 1.0);
    EXPECT_EQ(a, b);  // the same entries in another order
    EXPECT_EQ(std::hash<FeedParameters>{}(a), std::hash<FeedParameters>{}(b));
    // Same keys, but x is now 1.5 against 1.0, so the values are compared as well.
    b.metabolite_concentrations().insert_or_assign("x", 1.5);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(feed(1.0) == feed(2.0));
    EXPECT_FALSE(FeedParameters("f", 0.0, 10.0, 1.0, "current") == FeedParameters("f", 0.0, 10.0, 1.0, "starting"));
    // 0.0 and -0.0 compare equal although their bits differ, so a hash taken from the raw bits
    // would separate these two records.
    EXPECT_EQ(std::hash<FeedParameters>{}(FeedParameters("f", 0.0, 0.0, 0.0, "current")),
              std::hash<FeedParameters>{}(FeedParameters("f", -0.0, -0.0, -0.0, "current")));

    const EffluxParameters e("e", 0.0, 1.0, 2.0, "starting");
    EXPECT_EQ(e, EffluxParameters("e", 0.0, 1.0, 2.0, "starting"));
    EXPECT_EQ(std::hash<EffluxParameters>{}(e), std::hash<EffluxParameters>{}(EffluxParameters("e", 0.0, 1.0, 2.0, "starting")));
    EXPECT_FALSE(e == EffluxParameters("e", 0.0, 1.5, 2.0, "starting"));
    EXPECT_FALSE(e == EffluxParameters("e2", 0.0, 1.0, 2.0, "starting"));
}

TEST(FeedAndEffluxParameters, EqualityComparesEveryField) {
    const FeedParameters feed("f", 1.0, 10.0, 2.0, "current");
    // Each row differs from the reference in exactly one field, so leaving a field out of the
    // comparison makes its row fail. A field added to the record needs a row here too.
    const std::vector<FeedParameters> feeds = {
        {"g", 1.0, 10.0, 2.0, "current"},  {"f", 0.5, 10.0, 2.0, "current"}, {"f", 1.0, 11.0, 2.0, "current"},
        {"f", 1.0, 10.0, 2.5, "current"},  {"f", 1.0, 10.0, 2.0, "starting"},
    };
    for (const auto& other : feeds) {
        // Prints the row in a failure, which tells the field that was missed.
        SCOPED_TRACE(other.text());
        EXPECT_FALSE(feed == other);
    }
    // The constructor takes no map, so this difference can't be a row above: it needs a copy with
    // one entry added.
    FeedParameters with_metabolite = feed;
    with_metabolite.metabolite_concentrations().insert_or_assign("x", 1.0);
    EXPECT_FALSE(feed == with_metabolite);

    const EffluxParameters efflux("e", 1.0, 10.0, 2.0, "current");
    const std::vector<EffluxParameters> effluxes = {
        {"d", 1.0, 10.0, 2.0, "current"}, {"e", 0.5, 10.0, 2.0, "current"}, {"e", 1.0, 11.0, 2.0, "current"},
        {"e", 1.0, 10.0, 2.5, "current"}, {"e", 1.0, 10.0, 2.0, "starting"},
    };
    for (const auto& other : effluxes) {
        SCOPED_TRACE(other.text());
        EXPECT_FALSE(efflux == other);
    }
}

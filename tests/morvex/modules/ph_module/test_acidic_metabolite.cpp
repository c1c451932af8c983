/*
 * Pins down how an acid record derives its constants: ka is 10 to the power of minus pka, and the
 * backward rate is the forward rate divided by ka. Records built from typed cells or recomputed
 * after an edit are compared with directly built ones, so equality carries much of the checking.
 * Input that has to be refused must raise a platform error whose message is compared in full or in
 * part. The tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "morvex/modules/ph_module/acidic_metabolite.h"
#include "platform/core/errors.h"
#include "tests/support/error_of.h"

using morvex::AcidicMetabolite;
using platform::Cell;
using test_support::error_of;

TEST(AcidicMetabolite, CreationComputesKaAndTheBackwardRateFromThePka) {
    const AcidicMetabolite acetate("ac_e", 4.76, 10.0, false);
    EXPECT_EQ(acetate.identifier, "ac_e");
    EXPECT_EQ(acetate.pka, 4.76);
    EXPECT_EQ(acetate.initial_concentration, 10.0);
    EXPECT_FALSE(acetate.is_buffer);
    EXPECT_EQ(acetate.forward_rate, 1.0e7);
    EXPECT_EQ(acetate.ka, std::pow(10.0, -4.76));
    // The line above repeats the formula, so this one and the next compare with written-out
    // figures: 10^-4.76 is about 1.7378e-05, and 1e7 divided by that is about 5.7544e+11.
    EXPECT_NEAR(acetate.ka, 1.738e-05, 0.0005e-05);
    EXPECT_NEAR(acetate.backward_rate, 5.754e+11, 0.0005e+11);
    // Two rounded divisions may miss ka in the last bits, hence a comparison within a few units in
    // the last place instead of an exact one.
    EXPECT_DOUBLE_EQ(acetate.forward_rate / acetate.backward_rate, acetate.ka);

    const AcidicMetabolite buffer("hepes", 7.5, 0.0, true);
    EXPECT_TRUE(buffer.is_buffer);
    EXPECT_EQ(buffer.initial_concentration, 0.0);
    EXPECT_DOUBLE_EQ(buffer.ka, std::pow(10.0, -7.5));
}

TEST(AcidicMetabolite, ANegativeInitialConcentrationIsRefusedNamingTheAcid) {
    EXPECT_EQ(error_of<platform::ValueError>([] { AcidicMetabolite("lac__D_e", 3.86, -0.5, false); }),
              "initial_concentration attribute cannot be negative for lac__D_e.");
    // Zero is the lowest concentration accepted; an acid may start out absent.
    EXPECT_NO_THROW(AcidicMetabolite("lac__D_e", 3.86, 0.0, false));
}

// Where 10^-pka or forward_rate / ka leaves the floating-point range there
// is no equilibrium to integrate: the record is refused, naming the acid.
TEST(AcidicMetabolite, APkaWhoseRateConstantsLeaveTheFloatingPointRangeIsRefused) {
    struct Case {
        double pka;
        bool refused;
    };
    // With a forward rate of 1e7 the backward rate is 10^(7 + pka). A pka of 300 gives 1e307,
    // which a double still holds, while 302 gives 1e309, which is infinite. From 324 on ka itself
    // rounds to zero, and at -309 ka overflows instead.
    const std::vector<Case> cases = {
        {0.0, false},   {-3.0, false},  {14.0, false}, {300.0, false}, {-308.0, false},
        {302.0, true},  {310.0, true},  {324.0, true}, {400.0, true},  {-309.0, true},
        {std::numeric_limits<double>::infinity(), true}, {std::numeric_limits<double>::quiet_NaN(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pka);
        if (!c.refused) {
            const AcidicMetabolite acid("x_e", c.pka, 1.0, false);
            EXPECT_GT(acid.ka, 0.0);
            EXPECT_TRUE(std::isfinite(acid.ka) && std::isfinite(acid.backward_rate));
            continue;
        }
        // The reason given differs between these cases, so only the parts common to them are
        // compared; the two full texts follow below.
        const std::string message = error_of<platform::ValueError>([&] { AcidicMetabolite("x_e", c.pka, 1.0, false); });
        EXPECT_NE(message.find("'x_e'"), std::string::npos) << message;
        EXPECT_NE(message.find("out of range"), std::string::npos) << message;
    }
    // At 400 the division by ka would leave the range as well, but ka is named because it fails
    // first. At 310 ka is still a tiny nonzero number, so the backward rate is what gets reported.
    EXPECT_EQ(error_of<platform::ValueError>([] { AcidicMetabolite("weird_e", 400.0, 1.0, false); }),
              "The pka 400.0 of 'weird_e' is out of range: its ka, 10 to the power of minus pka, is 0.0 in "
              "floating-point arithmetic.");
    EXPECT_EQ(error_of<platform::ValueError>([] { AcidicMetabolite("weird_e", 310.0, 1.0, false); }),
              "The pka 310.0 of 'weird_e' is out of range: its backward rate, forward_rate / ka, is inf in "
              "floating-point arithmetic.");
}

TEST(AcidicMetabolite, FromCellsTestsEachFieldsKindInOrderWithoutConversion) {
    struct Case {
        std::string what;
        Cell identifier, pka, concentration, buffer;
        std::string message;  // empty: created
    };
    const Cell id = Cell::text("ac_e"), pka = Cell::real(4.76), conc = Cell::real(1.0), flag = Cell::boolean(false);
    // Each refused row spoils one of the good cells above, except the last, which spoils pka and
    // flag together to show that pka is tested before the flag.
    const std::vector<Case> cases = {
        {"valid", id, pka, conc, flag, ""},
        {"number identifier", Cell::integer(5), pka, conc, flag,
         "Attribute 'identifier' must be of type str, but got int."},
        {"integral pka", id, Cell::integer(4), conc, flag, "Attribute 'pka' must be of type float, but got int."},
        {"text pka", id, Cell::text("4.76"), conc, flag, "Attribute 'pka' must be of type float, but got str."},
        {"empty concentration", id, pka, Cell(), flag,
         "Attribute 'initial_concentration' must be of type float, but got NoneType."},
        {"number flag", id, pka, conc, Cell::integer(1), "Attribute 'is_buffer' must be of type bool, but got int."},
        {"the first failing field decides", id, Cell::integer(4), conc, Cell::integer(1),
         "Attribute 'pka' must be of type float, but got int."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The call is wrapped so that a refusal is thrown inside error_of, where its message can
        // be caught.
        const auto build = [&] { return AcidicMetabolite::from_cells(c.identifier, c.pka, c.concentration, c.buffer); };
        if (c.message.empty()) EXPECT_EQ(build(), AcidicMetabolite("ac_e", 4.76, 1.0, false));
        else EXPECT_EQ(error_of<platform::TypeError>(build), c.message);
    }
}

TEST(AcidicMetabolite, EqualityComparesAllSevenFields) {
    const AcidicMetabolite a("ac_e", 4.76, 10.0, false);
    EXPECT_EQ(a, AcidicMetabolite("ac_e", 4.76, 10.0, false));
    EXPECT_NE(a, AcidicMetabolite("ac_e", 4.76, 10.0, true));
    EXPECT_NE(a, AcidicMetabolite("ac_e", 4.76, 9.0, false));
    EXPECT_NE(a, AcidicMetabolite("lac_e", 4.76, 10.0, false));

    // A new pKa alone leaves ka and the backward rate as they were, until recomputed.
    AcidicMetabolite changed = a;
    changed.pka = 3.86;
    EXPECT_EQ(changed.ka, a.ka);
    EXPECT_EQ(changed.backward_rate, a.backward_rate);
    EXPECT_NE(changed, a);
    // The order of the two calls matters: the backward rate is computed from the stored ka, so
    // recomputing it first would use the ka of the old pKa.
    changed.calculate_ka();
    EXPECT_EQ(changed.backward_rate, a.backward_rate);
    changed.calculate_backward_rate();
    EXPECT_EQ(changed, AcidicMetabolite("ac_e", 3.86, 10.0, false));

    AcidicMetabolite rate = a;
    rate.backward_rate = 1.0;
    EXPECT_NE(rate, a);
    // pka, ka and forward rate were left alone, so the same division gives back the identical
    // value and exact equality holds.
    rate.calculate_backward_rate();
    EXPECT_EQ(rate, a);
}

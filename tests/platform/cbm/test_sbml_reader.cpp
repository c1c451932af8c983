/*
 * Checks `read_sbml_model` end to end: small fixtures, edited copies of them and larger published
 * models are read, and the resulting `Model` is compared field by field and by the optimum it
 * solves to. Refusals are tested by editing a fixture as text, writing it to a folder, reading it
 * and looking for the path and the cause in the error. Tests that depend on libSBML's untouched
 * tables or on the memory of the process run in a child process that reports by its exit status.
 * The `EcoliCore` tests go past the reader and use the loaded model to check scopes, copies and
 * repeated solves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sbml/compress/OutputCompressor.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cbm/sbml_reader.h"
#include "tests/support/ecoli_core_states.h"
#include "tests/support/error_of.h"
#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "tests/support/resident_memory.h"
#include "tests/support/test_folder.h"

using namespace platform::cbm;

namespace {

const std::string kData = TORVALIN_TEST_DATA;
const char* kEcoli = "/usr/share/python-cobra/data/e_coli_core.xml";
// Relative to the working directory of the test run, so the model is found only from a folder
// whose parent holds `shared`; the test that uses it skips itself otherwise.
const char* kSalmonella = "../shared/models/salmonella.xml";

// Keeps the order of `positions`, so an expectation on the result fixes the order of the
// exchanges, demands or sinks as well as their members.
std::vector<std::string> ids(const Model& m, const std::vector<int>& positions) {
    std::vector<std::string> out;
    for (int j : positions) out.push_back(m.reaction(static_cast<std::size_t>(j)).id);
    return out;
}

}  // namespace

// The order inside matters: the fields and the optimum are checked on the model as read, because
// the knock-outs at the end change it.
TEST(SbmlReader, ReadsFbcVersion2) {
    Model m = read_sbml_model(kData + "/toy_fbc2.xml");
    EXPECT_EQ(m.id(), "toy");
    EXPECT_EQ(m.name(), "Toy model");
    ASSERT_EQ(m.compartments().size(), 2u);
    EXPECT_EQ(m.compartments()[1].name, "extracellular");
    EXPECT_EQ(m.reaction_count(), 6u);
    EXPECT_EQ(m.metabolite_count(), 3u);
    EXPECT_EQ(m.gene_count(), 5u);

    const Reaction& exchange = m.reaction("EX_a_e");
    // Lookups go by the id without its `R_` prefix, while `sbml_id` keeps the id as the file has
    // it; errors of the reader name the latter.
    EXPECT_EQ(exchange.sbml_id, "R_EX_a_e");
    EXPECT_EQ(exchange.name, "A exchange");
    EXPECT_EQ(exchange.sbo_term, "SBO:0000627");
    EXPECT_EQ(exchange.lower_bound, -10);
    EXPECT_EQ(exchange.upper_bound, 1000);
    EXPECT_EQ(m.reaction("BIOMASS").sbo_term, "SBO:0000629");

    const Reaction& conv = m.reaction("CONV");
    ASSERT_EQ(conv.stoichiometry.size(), 2u);
    // Reactants are stored negative: the file gives 2 for the reactant M_a_c, the model holds
    // -2.0.
    EXPECT_EQ(conv.stoichiometry[0], (std::pair<int, double>{m.metabolite_index("a_c"), -2.0}));
    // Gene ids are cleaned inside the rules too, so a rule says `g4.1` and matches the id of the
    // gene it refers to.
    EXPECT_EQ(conv.gene_rule, "g3 or (g4.1 and g1)");
    EXPECT_EQ(m.reaction("UPT").gene_rule, "g1 and g2");
    EXPECT_EQ(m.reaction("BIOMASS").gene_rule, "");

    // In `G_g4__46__1` the prefix goes and `__46__` becomes the character with code 46, a full
    // stop, which gives `g4.1`.
    EXPECT_EQ(m.gene("g4.1").sbml_id, "G_g4__46__1");
    EXPECT_EQ(m.gene("g1").name, "first");
    // g1 occurs in the rules of UPT and CONV, hence two reactions.
    EXPECT_EQ(m.gene("g1").reactions.size(), 2u);
    // g5 is declared in the file but used by no rule; it still counts among the five genes, with
    // an empty list of reactions.
    EXPECT_TRUE(m.gene("g5").reactions.empty());

    const Metabolite& a = m.metabolite("a_e");
    EXPECT_EQ(a.sbml_id, "M_a_e");
    EXPECT_EQ(a.compartment, "e");
    EXPECT_EQ(a.formula, "C6H12O6");
    EXPECT_TRUE(a.has_charge);
    EXPECT_EQ(a.charge, -1.0);

    // The three lists share no reaction: they hold four of the six, and UPT and CONV belong to
    // none of them.
    EXPECT_EQ(ids(m, m.exchanges()), (std::vector<std::string>{"EX_a_e", "BIOMASS"}));
    EXPECT_EQ(ids(m, m.demands()), (std::vector<std::string>{"DM_a_c"}));
    EXPECT_EQ(ids(m, m.sinks()), (std::vector<std::string>{"SK_b_c"}));

    ASSERT_EQ(m.objective().terms.size(), 1u);
    EXPECT_EQ(m.objective().terms[0].reaction, m.reaction_index("BIOMASS"));
    EXPECT_EQ(m.objective().direction, Direction::Maximize);
    // The uptake of at most 10 divided by the 2 a_c that CONV takes gives 5.
    EXPECT_NEAR(m.optimize().objective_value(), 5.0, 1e-9);
    // CONV's rule is `g3 or (g4.1 and g1)`: without g3 the second branch still holds, so no
    // reaction is switched off and the list is empty.
    EXPECT_EQ(m.knock_out_genes({"g3"}), std::vector<int>{});
    // g3 is still out from the call before, so losing g4.1 makes both branches false. The list
    // names CONV only because knock-outs add up on the same model.
    EXPECT_EQ(ids(m, m.knock_out_genes({"g4.1"})), (std::vector<std::string>{"CONV"}));
    EXPECT_NEAR(m.optimize().objective_value(), 0.0, 1e-9);
}

TEST(SbmlReader, KeepsTheDeclaredDirection) {
    Model m = read_sbml_model(kData + "/toy_minimize.xml");
    // The direction is checked by itself as well as through the solve, since an optimum of 0 alone
    // would not tell which way the objective was taken.
    EXPECT_EQ(m.objective().direction, Direction::Minimize);
    EXPECT_NEAR(m.optimize().objective_value(), 0.0, 1e-9);
}

TEST(SbmlReader, ReadsFbcVersion1) {
    Model m = read_sbml_model(kData + "/toy_fbc1.xml");
    EXPECT_EQ(m.reaction("EX_a").lower_bound, -3);
    EXPECT_EQ(m.reaction("EX_a").upper_bound, 1000);
    EXPECT_EQ(m.reaction("USE").lower_bound, 0);  // irreversible, no lower bound given
    EXPECT_EQ(m.reaction("USE").upper_bound, 2.5);
    EXPECT_EQ(m.reaction("USE").gene_rule, "g1 or g2");
    ASSERT_EQ(m.objective().terms.size(), 1u);
    EXPECT_EQ(m.objective().terms[0].forward, 2.0);
    // The objective coefficient 2 times the upper bound 2.5 of USE gives 5; the uptake limit of 3
    // on EX_a is not reached.
    EXPECT_NEAR(m.optimize().objective_value(), 5.0, 1e-9);
}

TEST(SbmlReader, ReadsLevel2BoundsAndNotes) {
    Model m = read_sbml_model(kData + "/toy_level2.xml");
    EXPECT_EQ(m.name(), "Toy level 2");
    EXPECT_EQ(m.metabolite_count(), 2u);  // the boundary species takes no part
    const Reaction& exchange = m.reaction("EX_a_e");
    // One entry is left because the boundary species on the other side of the exchange is dropped.
    EXPECT_EQ(exchange.stoichiometry.size(), 1u);
    // Level 2 has no fbc bounds; the -4 comes from the reaction's `LOWER_BOUND` parameter.
    EXPECT_EQ(exchange.lower_bound, -4);
    EXPECT_EQ(ids(m, m.exchanges()), (std::vector<std::string>{"EX_a_e", "USE"}));
    EXPECT_EQ(m.reaction("UPT").gene_rule, "(g1 or g2) and g3");
    EXPECT_EQ(m.gene_count(), 3u);
    EXPECT_NEAR(m.optimize().objective_value(), 8.0, 1e-9);
}

TEST(SbmlReader, ReadsOnSeveralThreadsAtOnceGiveWhatAReadAloneGives) {
    // An fbc and a level 2 file, each twice, read on four threads at once.
    const std::vector<std::string> files = {kEcoli, kData + "/toy_level2.xml", kEcoli, kData + "/toy_level2.xml"};
    // The reference reads are done one after another before any thread starts, so they cannot be
    // touched by what the threads do.
    std::vector<Model> alone;
    for (const std::string& file : files) alone.push_back(read_sbml_model(file));
    // Both vectors get their full size before the threads start, and thread i writes only to slot
    // i. No lock is needed, but growing either vector while the threads run would break this.
    std::vector<Model> together(files.size());
    std::vector<std::string> errors(files.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole process through
            // `std::terminate`, so its message is kept and checked after the join.
            try {
                together[i] = read_sbml_model(files[i]);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        });
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(errors[i], "");
        // An assertion that stops the test, because the loop below uses one index for both models
        // and would run past the end of the shorter one.
        ASSERT_EQ(together[i].reaction_count(), alone[i].reaction_count());
        EXPECT_EQ(together[i].metabolite_count(), alone[i].metabolite_count());
        EXPECT_EQ(together[i].gene_count(), alone[i].gene_count());
        for (std::size_t j = 0; j < alone[i].reaction_count(); ++j) {
            const Reaction& a = alone[i].reaction(j);
            const Reaction& b = together[i].reaction(j);
            EXPECT_EQ(b.id, a.id);
            EXPECT_EQ(b.lower_bound, a.lower_bound);
            EXPECT_EQ(b.upper_bound, a.upper_bound);
            EXPECT_EQ(b.stoichiometry, a.stoichiometry);
            EXPECT_EQ(b.gene_rule, a.gene_rule);
        }
        // Compared without a tolerance: the two models hold the same numbers in the same order, so
        // their solves should agree to the last bit.
        EXPECT_EQ(together[i].optimize().objective_value(), alone[i].optimize().objective_value());
    }
}

// The first reads of a process: one read alone, then eight threads released
// at once on a file that names its modelling framework on <sbml>, as most
// models do. Ends the process with 0 when every read gave the model. A
// corrupted library table can hang the reads or the static destructors: the
// process leaves without the destructors and is stopped after twenty seconds.
[[noreturn]] void first_reads_side_by_side(const std::string& alone, const std::string& file) {
    ::alarm(20);
    // The same model without the framework: the first read leaves the SBO
    // terms' table as it found it.
    const std::size_t expected = read_sbml_model(alone).reaction_count();
    // A starting gate: each thread counts itself in and spins until the count is 0, so the last to
    // arrive releases them together. The start value must equal the number of threads; a larger
    // one would keep them spinning until the alarm ends the process.
    std::atomic<int> waiting{8};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            --waiting;
            // Spins without yielding or sleeping, so that the threads leave the gate as close
            // together as possible and their first reads overlap.
            while (waiting.load() > 0) {
            }
            try {
                if (read_sbml_model(file).reaction_count() != expected) ++wrong;
            } catch (const std::exception&) {
                // A read that throws counts like one with the wrong number of reactions. Caught
                // here, it ends in exit status 1 and not in `std::terminate`.
                ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    std::_Exit(wrong.load() == 0 ? 0 : 1);
}

TEST(SbmlReaderDeathTest, FirstReadsOfAProcessSideBySideNeitherCrashNorFail) {
    // In this style the child starts the test program anew and runs this body up to the
    // `EXPECT_EXIT`, so libSBML begins unused in it. Nothing before that statement may read a
    // model, which is why the fixture is loaded as plain text here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path folder = test_support::fresh_test_folder("sbml_first_reads_");
    std::ifstream in(kData + "/toy_fbc2.xml");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 6 is the length of `<sbml ` and the 0 replaces no characters, so the attribute is
    // inserted right after the tag name: `<sbml sboTerm="SBO:0000624" ` and then the attributes
    // that were there.
    text.replace(text.find("<sbml ") + 6, 0, "sboTerm=\"SBO:0000624\" ");
    const std::string framework = (folder / "framework.xml").string();
    std::ofstream(framework) << text;
    // Each round is a process of its own, whose first reads meet libSBML's
    // tables unused; a race among them shows in a few rounds out of a hundred.
    for (int round = 0; round < 100; ++round)
        EXPECT_EXIT(first_reads_side_by_side(kData + "/toy_fbc2.xml", framework), ::testing::ExitedWithCode(0), "")
            << "round " << round;
    std::filesystem::remove_all(folder);
}

TEST(SbmlReader, BadFilesNameThePathAndTheFault) {
    // `missing` decides which of the two error types is expected; `detail` is looked for only in
    // the message of a `ValueError`, so the missing file leaves it empty.
    struct Case {
        std::string path;
        bool missing;
        const char* detail;
    };
    const Case cases[] = {
        {kData + "/no_such_model.xml", true, ""},
        {kData + "/broken.xml", false, "line"},
        {kData + "/crossing_bounds.xml", false, "R_UPT"},
    };
    for (const Case& c : cases) {
        // Reaching the line after the read is itself a failure. An exception of another type is
        // caught by neither handler and fails the test as well.
        try {
            read_sbml_model(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const platform::FileNotFoundError& error) {
            EXPECT_TRUE(c.missing) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
        } catch (const platform::ValueError& error) {
            EXPECT_FALSE(c.missing) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.detail), std::string::npos) << error.what();
        }
    }
}

TEST(SbmlReader, WhatIsNoFileIsRefusedByWhatItIs) {
    // /dev/zero has no end, so a reader that looked at its contents before its kind would not come
    // back.
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {kData, "The SBML file '" + kData + "' is a directory, not a file"},
        {"/dev/zero", "The SBML file '/dev/zero' is not a regular file"},
    };
    for (const auto& c : cases) {
        try {
            read_sbml_model(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const platform::IOError& error) {
            // The whole message is compared, so it can hold nothing from a later stage, such as a
            // parse error of libSBML.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(SbmlReader, CleansIdentifiers) {
    // Only the leading prefix goes; the double underscore in `glc__D_e` encloses no number and
    // stays.
    EXPECT_EQ(clean_sbml_id("R_EX_glc__D_e", "R_"), "EX_glc__D_e");
    EXPECT_EQ(clean_sbml_id("G_STM1746__46__S", "G_"), "STM1746.S");
    // The prefix does not match and is kept, while `__32__` is still turned into the character
    // with code 32, a space: the two steps do not depend on each other.
    EXPECT_EQ(clean_sbml_id("M_a__32__b", "R_"), "M_a b");
    // An id that is nothing but its prefix becomes empty; the prefix is not kept as a fallback.
    EXPECT_EQ(clean_sbml_id("R_", "R_"), "");
}

// GoogleTest builds a new fixture object for each test, so the model is read again every time and
// a test may change it without affecting the next. When the file is not installed, the skip
// returns from `SetUp` before the read and the test body does not run.
class EcoliCore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kEcoli)) GTEST_SKIP() << kEcoli << " is not installed";
        model = read_sbml_model(kEcoli);
    }
    Model model;
};

TEST_F(EcoliCore, LoadsThePublishedModel) {
    EXPECT_EQ(model.reaction_count(), 95u);
    EXPECT_EQ(model.metabolite_count(), 72u);
    EXPECT_EQ(model.gene_count(), 137u);
    EXPECT_EQ(model.exchanges().size(), 20u);
    EXPECT_TRUE(model.has_reaction("EX_glc__D_e"));
    EXPECT_EQ(model.reaction("EX_glc__D_e").lower_bound, -10);
}

TEST_F(EcoliCore, GivesTheReferenceOptima) {
    EXPECT_NEAR(model.optimize().objective_value(), 0.8739215, 1e-6);
    {
        // At the closing brace the scope puts the model back as it was, so every block below
        // starts from the model as read and not from the change of the block before.
        ModelScope scope(model);
        // Uptake is a negative flux of an exchange, so a lower bound of 0 closes it: this is
        // growth without oxygen.
        model.set_lower_bound("EX_o2_e", 0);
        EXPECT_NEAR(model.optimize().objective_value(), 0.2116629, 1e-6);
    }
    {
        ModelScope scope(model);
        model.knock_out_genes({"b1779"});
        EXPECT_NEAR(model.optimize().objective_value(), 0.0, 1e-6);
    }
    {
        ModelScope scope(model);
        model.knock_out_genes({"b3916", "b1723"});
        EXPECT_NEAR(model.optimize().objective_value(), 0.7040369, 1e-6);
    }
    // The objective value of `pfba` is the sum of the absolute fluxes, not the growth. The loop
    // adds them up again to check that: both must give 518.42.
    Solution p = model.pfba();
    ASSERT_TRUE(p.is_optimal());
    EXPECT_NEAR(p.objective_value(), 518.4220855, 1e-4);
    double total = 0;
    for (double v : p.fluxes()) total += std::fabs(v);
    EXPECT_NEAR(total, 518.4220855, 1e-4);
    // The growth itself must stay at its optimum in the parsimonious solution. The 0 stands in
    // when the objective does not have exactly one term and makes the comparison fail without an
    // index out of range.
    EXPECT_NEAR(model.objective().terms.size() == 1 ? p.fluxes()[static_cast<std::size_t>(model.objective().terms[0].reaction)] : 0,
                0.8739215, 1e-6);
}

TEST_F(EcoliCore, CallersModelIsUnchangedAfterScopesAndCopies) {
    std::vector<std::pair<double, double>> before;
    for (const Reaction& r : model.reactions()) before.emplace_back(r.lower_bound, r.upper_bound);
    {
        ModelScope scope(model);
        model.set_lower_bound("EX_o2_e", 0);
        model.knock_out_genes({"b1779"});
        model.set_objective("ATPM");
    }
    // Taken after the scope has ended. Knocking out a gene in the copy must leave the bounds and
    // genes of `model` alone, which the comparisons below check.
    Model copy = model.copy();
    copy.knock_out_genes({"b1779"});
    EXPECT_NEAR(copy.optimize().objective_value(), 0.0, 1e-6);
    std::vector<std::pair<double, double>> after;
    for (const Reaction& r : model.reactions()) after.emplace_back(r.lower_bound, r.upper_bound);
    // Exact equality is meant: the scope has to restore the same doubles, not values close to
    // them.
    EXPECT_EQ(after, before);
    for (const Gene& g : model.genes()) EXPECT_TRUE(g.functional) << g.id;
    // Also shows that the objective was restored, since the scope had switched it to ATPM.
    EXPECT_NEAR(model.optimize().objective_value(), 0.8739215, 1e-6);
}

// `model` is solved again and again with its state kept between solves, while each reference comes
// from a new copy. Bounds, objective and added rows change on different rhythms, so that many
// combinations follow one another.
TEST_F(EcoliCore, WarmSolvesAgreeWithColdOnesThroughAChangeSequence) {
    const int glc = model.reaction_index("EX_glc__D_e");
    const int o2 = model.reaction_index("EX_o2_e");
    ASSERT_GE(glc, 0);
    ASSERT_GE(o2, 0);
    // Solved once before the loop, so that the first step already starts from an earlier solve.
    model.optimize();
    for (int step = 0; step < 30; ++step) {
        // The lower bound runs from -1 to -7 and starts over at step 7. The one for oxygen is 0 at
        // each third step and otherwise between -5 and -20: step 1 gives -10, step 2 gives -15,
        // step 4 gives -5.
        model.set_lower_bound(static_cast<std::size_t>(glc), -1.0 - step % 7);
        model.set_lower_bound(static_cast<std::size_t>(o2), step % 3 == 0 ? 0.0 : -5.0 * (step % 4 + 1));
        // The objective changes at every fifth step and is kept in between: ATPM at steps 0, 10
        // and 20, the biomass at 5, 15 and 25.
        if (step % 5 == 0) model.set_objective(step % 10 == 0 ? "ATPM" : "BIOMASS_Ecoli_core_w_GAM");
        const Solution warm = model.optimize();
        const Solution cold = model.copy().optimize();
        ASSERT_EQ(warm.status(), cold.status()) << step;
        // Without an optimum there is no objective value to compare; the equal status is then the
        // whole check.
        if (cold.is_optimal()) {
            EXPECT_NEAR(warm.objective_value(), cold.objective_value(), 1e-7) << step;
        }
        if (step % 4 == 1) {
            // A binding added constraint, then its removal when the scope ends.
            ModelScope scope(model);
            LinearConstraint cap;
            // The terms name their reactions by id, with -1 where a position would stand. With the
            // upper limit below, the row says PGI + G6PDH2r <= 0.5.
            cap.expression.terms = {{-1, "PGI", 1.0}, {-1, "G6PDH2r", 1.0}};
            cap.upper = 0.5;
            model.add_constraint(cap);
            const Solution capped = model.optimize();
            // The copy has to take the added constraint along, or its optimum would not match that
            // of the capped model.
            const Solution capped_cold = model.copy().optimize();
            ASSERT_EQ(capped.status(), capped_cold.status()) << step;
            if (capped_cold.is_optimal()) {
                EXPECT_NEAR(capped.objective_value(), capped_cold.objective_value(), 1e-7) << step;
            }
        }
    }
}

TEST_F(EcoliCore, FeasibleProblemsAreNotReportedInfeasibleAtATightTolerance) {
    test_support::set_state_where_a_cold_primal_gives_up(model);
    model.set_feasibility_tolerance(1e-9);
    const Solution s = model.optimize();
    // The optimum of this state is 0, so the value alone would say little; the status is what
    // tells a solved problem from one given up as infeasible.
    EXPECT_EQ(s.status(), SolveStatus::Optimal);
    EXPECT_NEAR(s.objective_value(), 0.0, 1e-9);
}

TEST_F(EcoliCore, ParsimoniousSolveHoldsAnOptimumKnownOnlyToTheTolerance) {
    // Random bound changes that leave the optimum, solved at 1e-9, a hair
    // beyond what the held second problem reaches exactly.
    model.set_bounds("EX_acald_e", 0x0p+0, 0x0p+0);
    // The hexadecimal literals give the doubles bit for bit, as a rounded decimal could move the
    // problem away from the case at hand. For scale, this one is about -4.43, and `0x1.f4p+9`
    // below is 1000.
    model.set_bounds("EX_fum_e", -0x1.1b889cbd1eeb2p+2, 0x0p+0);
    model.set_bounds("EX_glu__L_e", -0x1.0754a668302a6p+4, 0x1.f4p+9);
    model.set_bounds("EX_mal__L_e", -0x1.be12fdd70fec2p-3, 0x0p+0);
    model.set_feasibility_tolerance(1e-9);
    const double optimum = model.optimize().objective_value();
    // Solved on a copy, so that the optimum above and the parsimonious solve come from separate
    // models. The biomass flux may differ from that optimum by 1e-6, far more than the solver's
    // tolerance of 1e-9.
    const Solution s = model.copy().pfba();
    ASSERT_EQ(s.status(), SolveStatus::Optimal);
    EXPECT_NEAR(s.flux("BIOMASS_Ecoli_core_w_GAM"), optimum, 1e-6);
}

TEST_F(EcoliCore, TimeOutIsAStatus) {
    // With no time at all the solve must end as a result with the status `TimeLimit` and NaN as
    // its value, not as an exception.
    model.set_time_limit(0);
    const Solution s = model.optimize();
    EXPECT_EQ(s.status(), SolveStatus::TimeLimit);
    EXPECT_TRUE(std::isnan(s.objective_value()));
    // Lifting the limit on the same model must give the usual optimum again: a solve that was cut
    // short may leave nothing behind that spoils the next.
    model.set_time_limit(kInfinity);
    EXPECT_NEAR(model.optimize().objective_value(), 0.8739215, 1e-6);
}

TEST(Salmonella, LoadsAndGivesTheReferenceOptimum) {
    if (!std::filesystem::exists(kSalmonella)) GTEST_SKIP() << kSalmonella << " is absent";
    Model m = read_sbml_model(kSalmonella);
    EXPECT_EQ(m.reaction_count(), 2891u);
    EXPECT_EQ(m.metabolite_count(), 2147u);
    EXPECT_EQ(m.gene_count(), 1264u);
    EXPECT_NEAR(m.optimize().objective_value(), 0.3800080, 1e-6);
}

namespace {

struct DamagedNumberCase {
    // Becomes part of the test's name and of its folder's, so it must be unique among the cases
    // and hold only letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    const char* fixture;
    const char* original;     // text of the fixture that is replaced
    const char* replacement;  // what stands in its place
    const char* detail;       // part of the message; empty when the file reads
};

class SbmlNumbers : public ::testing::TestWithParam<DamagedNumberCase> {};

// A stoichiometry that is no finite number, or a bound that is NaN, would
// poison every solve; an infinite bound only leaves its side open.
TEST_P(SbmlNumbers, NonFiniteStoichiometryAndNanBoundsAreRefused) {
    const DamagedNumberCase& c = GetParam();
    std::ifstream in(kData + "/" + c.fixture);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find(c.original);
    // Stops when the fixture no longer holds the text, as `replace` at `npos` would throw
    // `std::out_of_range`. Only the first occurrence is replaced.
    ASSERT_NE(at, std::string::npos) << c.original;
    text.replace(at, std::string(c.original).size(), c.replacement);
    // The process id and the case name keep the folders apart when the cases run in several
    // processes at once.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("torvalin_sbml_numbers_" + std::to_string(::getpid()) + "_" + c.name);
    std::filesystem::create_directories(folder);
    const std::string path = (folder / c.fixture).string();
    std::ofstream(path) << text;
    if (*c.detail == '\0') {
        EXPECT_NO_THROW(read_sbml_model(path));
    } else {
        try {
            read_sbml_model(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const platform::ValueError& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.detail), std::string::npos) << error.what();
        }
    }
    std::filesystem::remove_all(folder);
}

// Bounds are damaged in each form the reader knows: an fbc version 2 parameter, an fbc version 1
// flux bound and a level 2 kinetic parameter. The same lower bound is refused as `INF`, which no
// finite flux can satisfy, and read as `-INF`, which only opens that side.
INSTANTIATE_TEST_SUITE_P(
    Cases, SbmlNumbers,
    ::testing::Values(
        DamagedNumberCase{"nan_stoichiometry", "toy_fbc2.xml", "stoichiometry=\"2\"", "stoichiometry=\"NaN\"",
                          "reaction 'R_CONV' has the stoichiometry nan for the species 'M_a_c'"},
        DamagedNumberCase{"infinite_stoichiometry", "toy_fbc2.xml", "stoichiometry=\"2\"", "stoichiometry=\"INF\"",
                          "the stoichiometry inf"},
        DamagedNumberCase{"nan_bound_parameter", "toy_fbc2.xml", "id=\"uptake\" value=\"-10\"",
                          "id=\"uptake\" value=\"NaN\"", "reaction 'R_EX_a_e' has the bounds nan and 1000.0"},
        DamagedNumberCase{"infinite_lower_bound", "toy_fbc2.xml", "id=\"uptake\" value=\"-10\"",
                          "id=\"uptake\" value=\"INF\"", "reaction 'R_EX_a_e' has the bounds inf"},
        DamagedNumberCase{"open_bounds", "toy_fbc2.xml", "id=\"uptake\" value=\"-10\"", "id=\"uptake\" value=\"-INF\"",
                          ""},
        DamagedNumberCase{"nan_version1_bound", "toy_fbc1.xml", "fbc:value=\"-3\"", "fbc:value=\"NaN\"",
                          "the flux bound of reaction 'R_EX_a' is not a number"},
        DamagedNumberCase{"nan_kinetic_bound", "toy_level2.xml", "\"LOWER_BOUND\" value=\"-4\"",
                          "\"LOWER_BOUND\" value=\"NaN\"", "has the bounds nan"}),
    [](const ::testing::TestParamInfo<DamagedNumberCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::string repeated(const std::string& text, std::size_t n) {
    std::string out;
    // Reserved at once because the tests repeat texts 20,000 times; a count of 0 gives an empty
    // string.
    out.reserve(text.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

// The toy model with `notes` before the first reaction's reactants (the
// notes' body sits 6 levels deep), or with `association` in place of the
// transport's gene association (its content starts 6 levels deep).
std::string toy_with(const std::string& notes, const std::string& association = "") {
    // With both arguments empty the fixture comes back unchanged, which the compressed case uses
    // for its shallow file.
    std::string xml = platform::read_file(kData + "/toy_fbc2.xml");
    if (!notes.empty())
        xml.insert(xml.find("<listOfReactants>"),
                   "<notes><body xmlns=\"http://www.w3.org/1999/xhtml\">" + notes + "</body></notes>");
    if (!association.empty()) {
        const std::size_t begin = xml.find("<fbc:and>");
        // Takes the first closing tag after the opening one, which is the right one only as long
        // as the fixture's first `fbc:and` contains no other.
        const std::size_t end = xml.find("</fbc:and>", begin) + std::string("</fbc:and>").size();
        xml.replace(begin, end - begin, association);
    }
    return xml;
}

// With n = 2, `<div>`, `</div>` and `x` give `<div><div>x</div></div>`; n is the number of levels
// added.
std::string nested(const std::string& open, const std::string& close, std::size_t n, const std::string& inner) {
    return repeated(open, n) + inner + repeated(close, n);
}

// Refers to a gene that the toy model declares, so an association built from it is still valid and
// can be read when it is not too deep.
const std::string kRef = "<fbc:geneProductRef fbc:geneProduct=\"G_g1\"/>";

// The message of the ValueError reading `path` raises.
std::string reading_error(const std::string& path) {
    return test_support::error_of<platform::ValueError>([&] { read_sbml_model(path); });
}

}  // namespace

TEST(SbmlReader, DeeplyNestedFilesAreRefusedBeforeLibSbmlReadsThem) {
    const std::filesystem::path folder = test_support::fresh_test_folder("torvalin_sbml_depth_");
    // The limit is 1000 levels. The notes' body is level 6, so limit - 6 = 994 divs end exactly at
    // level 1000 and 995 are one too many. The first `fbc:and` is itself level 6, so limit - 5 =
    // 995 of them fill levels 6 to 1000; the self-closing reference inside adds no level.
    const std::size_t limit = MAX_SBML_NESTING;
    struct Case {
        const char* label;
        std::string xml;
        bool refused;
    };
    // The later cases hold text that only looks like structure. A `/>` inside an attribute value
    // must not make an open tag count as closed, and tags in comments, CDATA or instructions must
    // not count as open. Each uses 20,000 repeats, so a wrong count is far from the limit and
    // shows.
    const std::vector<Case> cases = {
        {"notes", toy_with(nested("<div>", "</div>", 20'000, "x")), true},
        {"gene association", toy_with("", nested("<fbc:and>" + kRef, "</fbc:and>", 20'000, kRef)), true},
        {"notes at the limit", toy_with(nested("<div>", "</div>", limit - 6, "x")), false},
        {"notes one past the limit", toy_with(nested("<div>", "</div>", limit - 5, "x")), true},
        {"association at the limit", toy_with("", nested("<fbc:and>" + kRef, "</fbc:and>", limit - 5, kRef)), false},
        {"\"/>\" inside attribute values",
         toy_with(nested("<div title=\"a/>b\" class='/'>", "</div>", 20'000, "x")), true},
        {"self-closing siblings", toy_with("<p>" + repeated("<br/><br class='x' />", 20'000) + "</p>"), false},
        {"tags in a comment", toy_with("<!-- " + repeated("<div>", 20'000) + " -->"), false},
        {"tags in CDATA", toy_with("<p><![CDATA[" + repeated("<div>", 20'000) + "]]></p>"), false},
        {"tags in an instruction", toy_with("<?note " + repeated("<div>", 20'000) + "?>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = (folder / "deep.xml").string();
        platform::write_file_atomically(path, c.xml);
        if (!c.refused) {
            // Six reactions mean that the inserted text was accepted without costing any of the
            // model.
            EXPECT_EQ(read_sbml_model(path).reaction_count(), 6u);
            continue;
        }
        const std::string message = reading_error(path);
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("nested deeper than 1000 levels"), std::string::npos) << message;
    }

    // Inside a compressed file, which libSBML decompresses by its name.
    const std::string gz = (folder / "deep.xml.gz").string();
    for (const bool deep : {false, true}) {
        {
            // The stream belongs to the inner block: its destructor at the closing brace finishes
            // the gzip data, which must happen before the file is read below.
            std::unique_ptr<std::ostream> out(::OutputCompressor::openGzipOStream(gz));
            ASSERT_TRUE(out);
            *out << (deep ? toy_with("", nested("<fbc:and>" + kRef, "</fbc:and>", 20'000, kRef)) : toy_with(""));
        }
        if (deep)
            EXPECT_THROW(read_sbml_model(gz), platform::ValueError);
        else
            EXPECT_EQ(read_sbml_model(gz).reaction_count(), 6u);
    }
    std::filesystem::remove_all(folder);
}

TEST(SbmlReader, WaitingForTheReleasedDocumentsReturns) {
    // Nothing read yet in this process's releaser, then after reads: both return.
    platform::cbm::wait_for_released_documents();
    for (int round = 0; round < 3; ++round) {
        // The model is still alive during the wait, so the wait must not depend on it: what is
        // released is the document it was read from.
        const Model m = read_sbml_model(kData + "/toy_fbc2.xml");
        EXPECT_GT(m.reaction_count(), 0u);
        platform::cbm::wait_for_released_documents();
    }
}

// The sanitizer's allocator keeps its own memory and gives none back here.
#if !defined(__SANITIZE_ADDRESS__)
namespace {

// Exit status 0 when a genome-scale document read on a thread of its own
// has gone back to the system once the releaser is idle: the process then
// holds its model and little more, where the read held the document too.
[[noreturn]] void read_on_a_thread_and_wait_for_the_release(const std::string& file) {
    std::thread([] {}).join();  // the releaser's own thread and arena exist before the mark
    platform::cbm::wait_for_released_documents();
    const double before = test_support::resident_mb();
    // Set just before the read, so that the peak taken later belongs to the read and not to
    // anything earlier in the process.
    test_support::mark_peak();
    // Lets the model be built on the reading thread and outlive it, so the memory measured at the
    // end includes the model.
    std::optional<Model> model;
    std::thread([&] { model.emplace(read_sbml_model(file)); }).join();
    platform::cbm::wait_for_released_documents();
    // Growth over the mark at its highest, document included; `kept` is the growth that remains
    // once the releaser is idle.
    const double read = test_support::peak_mb() - before;
    const double kept = test_support::resident_mb() - before;
    std::fprintf(stderr, "read %.1f MB, kept %.1f MB\n", read, kept);
    // More than 2000 reactions show that the real model was read, and more than 60 MB that the
    // document was large enough to measure. What is kept must be under a third of the peak: after
    // a read of 90 MB, less than 30 MB.
    std::_Exit(model->reaction_count() > 2000 && read > 60.0 && kept < read / 3 ? 0 : 1);
}

}  // namespace

TEST(SbmlReaderDeathTest, WhatAReadDocumentHeldGoesBackToTheSystemOnceFreed) {
    // The child starts the program anew, so memory that earlier tests left in this process does
    // not blur the measurement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(read_on_a_thread_and_wait_for_the_release(std::string(TORVALIN_SOURCE_DIR) + "/data/morvex/models/salmonella.xml"),
                ::testing::ExitedWithCode(0), "");
}
#endif

namespace {

// The toy model with `from` replaced by `to` (the first occurrence after `after`).
std::string toy_edited(const std::string& from, const std::string& to, const std::string& after = "") {
    std::string xml = platform::read_file(kData + "/toy_fbc2.xml");
    // When `after` is absent, the search starts at `npos` and finds nothing, so the expectation
    // below reports that as well.
    const std::size_t at = xml.find(from, after.empty() ? 0 : xml.find(after));
    // An `ASSERT` cannot be used in a function that returns a value, so the failure is recorded
    // and the text is returned unedited.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) xml.replace(at, from.size(), to);
    return xml;
}

}  // namespace

// GLPK aborts on magnitudes near the largest double; a model carrying one
// is refused at reading, naming the file and the reaction.
TEST(SbmlReader, MagnitudesTheSolverCannotHoldAreRefusedNamingTheReaction) {
    const std::filesystem::path folder = test_support::fresh_test_folder("torvalin_sbml_magnitude_");
    struct Case {
        const char* label;
        std::string xml;
        const char* reaction;  // empty when the model is read
    };
    // The limit is 1e15 in magnitude and is itself allowed: a bound of -1e15 is read, while a
    // stoichiometry of -1.5e15 is refused despite its sign. An infinite bound is no magnitude but
    // an open side, so it passes.
    const std::vector<Case> cases = {
        {"stoichiometry 1e308",
         toy_edited("stoichiometry=\"2\"", "stoichiometry=\"1e308\""), "R_CONV"},
        {"negative stoichiometry past the limit",
         toy_edited("stoichiometry=\"2\"", "stoichiometry=\"-1.5e15\""), "R_CONV"},
        {"bound parameter 1e308", toy_edited("value=\"-10\"", "value=\"-1e308\""), "R_EX_a_e"},
        {"objective coefficient 1e308", toy_edited("fbc:coefficient=\"1\"", "fbc:coefficient=\"1e308\""),
         "R_BIOMASS"},
        {"bound at the limit", toy_edited("value=\"-10\"", "value=\"-1e15\""), ""},
        {"infinite bound stays open", toy_edited("value=\"1000\"", "value=\"INF\""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = (folder / "model.xml").string();
        platform::write_file_atomically(path, c.xml);
        if (*c.reaction == '\0') {
            EXPECT_EQ(read_sbml_model(path).reaction_count(), 6u);
            continue;
        }
        const std::string message = reading_error(path);
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("'") + c.reaction + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("1000000000000000.0"), std::string::npos) << message;  // the limit
    }
    std::filesystem::remove_all(folder);
}

// A FIFO would hold libSBML waiting for a writer, and a file of gigabytes
// would be read whole: both are refused by what they are, at once.
TEST(SbmlReader, FilesThatAreNoModelTextAreRefusedBeforeTheyAreRead) {
    const std::filesystem::path folder = test_support::fresh_test_folder("torvalin_sbml_kinds_");
    const std::string fifo = (folder / "pipe.xml").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string sparse = (folder / "huge.xml").string();
    { std::ofstream(sparse) << "<?xml version=\"1.0\"?>"; }
    // Extends the short file to one byte over the limit, the smallest size that must be refused.
    // The added part reads as zeros, and on file systems with sparse files it takes up almost no
    // disk space.
    std::filesystem::resize_file(sparse, MAX_SBML_FILE_BYTES + 1);
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {fifo, "The SBML file '" + fifo + "' is not a regular file"},
        {sparse, "The SBML file '" + sparse + "' is larger than the limit of 536870912 bytes"},
    };
    for (const auto& c : cases) {
        try {
            read_sbml_model(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const platform::IOError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    std::filesystem::remove_all(folder);
}

namespace {

// `text` (ASCII) as UTF-16 with a byte order mark.
std::string utf16(const std::string& text, bool little_endian) {
    // The byte order mark comes first, FF FE for little endian and FE FF for big endian, and tells
    // a reader which byte of each pair is the low one.
    std::string out = little_endian ? std::string("\xff\xfe") : std::string("\xfe\xff");
    for (char c : text) {
        // Each ASCII character becomes two bytes, the other one being zero: `<` is 3C 00 in little
        // endian and 00 3C in big endian.
        if (little_endian) {
            out += c;
            out += '\0';
        } else {
            out += '\0';
            out += c;
        }
    }
    return out;
}

}  // namespace

// The nesting scan reads UTF-16 by its characters: a shallow model in
// UTF-16 is not taken for a deep one (libSBML names the encoding), and a
// deep one is still refused.
TEST(SbmlReader, Utf16FilesAreScannedByTheirCharacters) {
    const std::filesystem::path folder = test_support::fresh_test_folder("torvalin_sbml_utf16_");
    std::string plain = platform::read_file(kData + "/toy_fbc2.xml");
    // The declaration is changed along with the bytes, so the shallow file is consistent UTF-16.
    plain.replace(plain.find("UTF-8"), 5, "UTF-16");
    // Twice the allowed depth. Its declaration still says UTF-8, yet the error must be about the
    // nesting, so the scan has to recognise the two-byte characters without relying on it.
    const std::string deep = toy_with(nested("<div>", "</div>", 2'000, "x"));
    for (const bool little_endian : {true, false}) {
        SCOPED_TRACE(little_endian ? "little endian" : "big endian");
        const std::string path = (folder / "model.xml").string();
        platform::write_file_atomically(path, utf16(plain, little_endian));
        // libSBML reads UTF-8 only, and says so.
        const std::string message = reading_error(path);
        EXPECT_NE(message.find("must use UTF-8"), std::string::npos) << message;
        platform::write_file_atomically(path, utf16(deep, little_endian));
        const std::string deep_message = reading_error(path);
        EXPECT_NE(deep_message.find("nested deeper than 1000 levels"), std::string::npos) << deep_message;
    }
    std::filesystem::remove_all(folder);
}

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/cbm/sbml_reader.h"
#include "platform/workbook/workbook.h"
#include "tools/morvex_data/morvex_data_generator.h"

namespace {

const std::filesystem::path kData = std::filesystem::path(TORVALIN_SOURCE_DIR) / "data" / "morvex";

struct ModelCase {
    std::string file;
    std::string biomass;
    std::string workbook;
};

const std::vector<ModelCase> kModels = {
    {"e_coli_core.xml", "BIOMASS_Ecoli_core_w_GAM", "rhizosphere_community.xlsx"},
    {"salmonella.xml", "biomass_iRR1083_metals", "rhizosphere_community.xlsx"},
};

// Element counts of a formula such as "C37H64NO37".
std::map<std::string, double> elements(const std::string& formula) {
    std::map<std::string, double> out;
    for (std::size_t i = 0; i < formula.size();) {
        std::string element(1, formula[i++]);
        while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) element += formula[i++];
        std::string digits;
        while (i < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i]))) digits += formula[i++];
        out[element] += digits.empty() ? 1 : std::stod(digits);
    }
    return out;
}

// The workbook's medium: every environment metabolite's exchange may take up 1000.
platform::OrderedMap<std::string, double> medium_of(const std::string& workbook, const platform::cbm::Model& model,
                                                    bool with_exudate) {
    platform::OrderedMap<std::string, double> medium;
    const auto table = platform::read_sheet(kData / workbook, "environment");
    for (std::size_t r = 0; r < table.row_count(); ++r) {
        const std::string metabolite = table.at(r, 0).as_text();
        if (!with_exudate && metabolite == "root_exudate_e") continue;
        if (!(table.at(r, 1).as_number() > 0)) continue;
        if (model.has_reaction("EX_" + metabolite)) medium.insert_or_assign("EX_" + metabolite, 1000.0);
    }
    return medium;
}

}  // namespace

TEST(BundledModels, CarryTheIdentifiersTheSimulatorReliesOn) {
    for (const auto& c : kModels) {
        SCOPED_TRACE(c.file);
        const auto model = platform::cbm::read_sbml_model((kData / "models" / c.file).string());
        EXPECT_TRUE(model.has_reaction("ATPM_c"));
        EXPECT_FALSE(model.has_reaction("ATPM"));
        std::vector<std::string> biomass;
        for (const auto& r : model.reactions())
            if (r.sbo_term == "SBO:0000629") biomass.push_back(r.id);
        EXPECT_EQ(biomass, std::vector<std::string>{c.biomass});
        for (int position : model.exchanges()) EXPECT_EQ(model.reaction(position).id.rfind("EX_", 0), 0u);
        const auto& exchange = model.reaction("EX_root_exudate_e");
        EXPECT_EQ(exchange.boundary, platform::cbm::BoundaryKind::Exchange);
        EXPECT_EQ(exchange.lower_bound, -10.0);
    }
}

TEST(BundledModels, TheExudateSplitIsElementAndChargeBalanced) {
    for (const auto& c : kModels) {
        SCOPED_TRACE(c.file);
        const auto model = platform::cbm::read_sbml_model((kData / "models" / c.file).string());
        const auto& split = model.reaction("ROOT_EXUDATE_SPLIT");
        std::map<std::string, double> balance;
        double charge = 0;
        bool charged = true;
        for (const auto& [position, coefficient] : split.stoichiometry) {
            const auto& metabolite = model.metabolite(position);
            for (const auto& [element, count] : elements(metabolite.formula)) balance[element] += coefficient * count;
            charge += coefficient * metabolite.charge;
            charged = charged && metabolite.has_charge;
        }
        EXPECT_EQ(balance.at("C"), 0.0);
        for (const auto& [element, net] : balance) EXPECT_EQ(net, 0.0) << element;
        // E. coli core's species carry no charges; Salmonella's do.
        EXPECT_EQ(charged, c.file == "salmonella.xml");
        if (charged) {
            EXPECT_EQ(charge, 0.0);
        }
        EXPECT_EQ(split.stoichiometry.size(), torvalin_tools::exudate_mixture().size() + 1);
    }
}

TEST(BundledModels, EachOrganismGrowsOnTheCommunityMediumWithTheExudateAsItsOnlyCarbon) {
    for (const auto& c : kModels) {
        SCOPED_TRACE(c.file);
        auto model = platform::cbm::read_sbml_model((kData / "models" / c.file).string());
        model.set_objective(c.biomass);
        model.set_medium(medium_of(c.workbook, model, true));
        const double with_exudate = model.slim_optimize();
        EXPECT_GT(with_exudate, 0.1);
        model.set_medium(medium_of(c.workbook, model, false));
        const double without = model.slim_optimize();
        EXPECT_TRUE(std::isnan(without) || without < 1e-9) << without;
    }
}

TEST(BundledModels, TheBatchMediumFeedsEColiWithGlucose) {
    auto model = platform::cbm::read_sbml_model((kData / "models" / "e_coli_core.xml").string());
    model.set_objective("BIOMASS_Ecoli_core_w_GAM");
    auto medium = medium_of("e_coli_glucose_batch.xlsx", model, true);
    ASSERT_TRUE(medium.contains("EX_glc__D_e"));
    medium.insert_or_assign("EX_glc__D_e", 10.0);
    model.set_medium(medium);
    EXPECT_NEAR(model.slim_optimize(), 0.8739215, 1e-6);  // the published optimum at a glucose uptake of 10
}

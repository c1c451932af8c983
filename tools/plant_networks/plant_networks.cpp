#include "tools/plant_networks/plant_networks.h"

#include <cmath>

#include "platform/core/files.h"
#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_writer.h"

namespace plant_networks {

platform::Table initial_levels_table(const LevelRows& rows) {
    platform::Table table = platform::Table::with_columns({"Id", "Initial Level"});
    for (const auto& [id, level] : rows) table.add_row({platform::Cell::text(id), platform::Cell::integer(level)});
    return table;
}

void write_initial_levels(const std::filesystem::path& path, const LevelRows& rows) {
    platform::write_workbook(path, "Sheet1", initial_levels_table(rows));
}

// ---------------------------------------------------------------------------
// The bundled networks. Sources of the wiring: data/Zazed_Ezez/README.md.

namespace {

// A pathogen's load (the inoculum is 100.1) and a priming agent's amount.
const std::vector<std::string> LOAD_STATES = {"0:[0,100[", "1:[100,inf]"};
const std::vector<std::string> AMOUNT_STATES = {"0:[0,0.1[", "1:[0.1,inf]"};

// A transition to `output`: level 1 while `formula` holds, else 0.
struct Rule {
    std::string output;
    std::vector<std::string> inputs;
    std::string formula;
};

std::vector<qual_network::QualTransition> transitions(const std::vector<Rule>& rules) {
    std::vector<qual_network::QualTransition> out;
    for (const Rule& rule : rules) out.push_back(qual_network::level_rule(rule.output, rule.inputs, rule.formula));
    return out;
}

}  // namespace

QualNetwork global_network() {
    QualNetwork n;
    n.id = "plant_immune_drought_network";
    n.species = {
        // Inputs the plant sets.
        {"Water_deficit_e", 0, 1, {}, "water deficit sensed by the plant"},
        {"M_aba_c", 0, 1, {}, "abscisic acid above its threshold"},
        {"M_salc_pl", 0, 1, {}, "salicylic acid above its threshold"},
        {"M_ja_x", 0, 1, {}, "jasmonic acid above its threshold"},
        {"M_etle_c", 0, 1, {}, "ethylene above its threshold"},
        {"p_flg22_e", 0, 1, LOAD_STATES, "flagellin epitope flg22 of a bacterial load"},
        {"Necrotrophic_pathogen_e", 0, 1, LOAD_STATES, "cell-wall fragments released by a necrotroph's load"},
        {"p_chitin_e", 0, 1, LOAD_STATES, "chitin of a fungal load"},
        {"BABA_e", 0, 1, AMOUNT_STATES, "beta-aminobutyric acid applied"},
        {"MeJA_e", 0, 1, AMOUNT_STATES, "methyl jasmonate applied"},
        // Receptors, present when an agent's workbook brings them.
        {"FLS2_pm", 0, 1, {}, "flagellin receptor FLS2"},
        {"CERK1_pm", 0, 1, {}, "chitin receptor CERK1"},
        {"WAK1_pm", 0, 1, {}, "oligogalacturonide receptor WAK1"},
        {"IBI1_c", 0, 1, {}, "BABA receptor IBI1 (aspartyl-tRNA synthetase)"},
        // Drought: ABA synthesis and guard-cell closure.
        {"NCED3_c", 0, 1, {}, "9-cis-epoxycarotenoid dioxygenase 3"},
        {"SnRK2_OST1_c", 0, 1, {}, "protein kinase OST1 (SnRK2.6)"},
        {"SLAC1_pm", 0, 1, {}, "guard-cell anion channel SLAC1"},
        {"RBOHF_pm", 0, 1, {}, "NADPH oxidase RBOHF of guard cells"},
        // Pattern- and damage-triggered immunity.
        {"PRR_complex_pm", 0, 1, {}, "pattern-recognition receptor complex"},
        {"DAMP_receptor_pm", 0, 1, {}, "damage-pattern receptor complex"},
        {"MAPK3_6_c", 0, 1, {}, "MAP kinases MPK3 and MPK6"},
        {"RBOHD_pm", 0, 1, {}, "NADPH oxidase RBOHD"},
        {"BABA_perceived_c", 0, 1, {}, "BABA bound to IBI1"},
        {"ICS1_c", 0, 1, {}, "isochorismate synthase 1"},
        {"NPR1_n", 0, 1, {}, "salicylic acid co-activator NPR1"},
        {"PR1_n", 0, 1, {}, "pathogenesis-related protein 1"},
        {"CalS12_pm", 0, 1, {}, "callose synthase CalS12 (PMR4)"},
        {"LOX_AOS_c", 0, 1, {}, "lipoxygenase and allene oxide synthase"},
        {"MYC2_n", 0, 1, {}, "jasmonate transcription factor MYC2"},
        {"PIN2_n", 0, 1, {}, "proteinase inhibitor II"},
        {"ACS6_c", 0, 1, {}, "ACC synthase 6"},
        {"EIN3_n", 0, 1, {}, "ethylene transcription factor EIN3"},
        {"ERF1_n", 0, 1, {}, "ethylene response factor 1"},
    };
    n.transitions = transitions({
        {"NCED3_c", {"Water_deficit_e"}, "Water_deficit_e == 1"},
        {"SnRK2_OST1_c", {"M_aba_c"}, "M_aba_c == 1"},
        {"SLAC1_pm", {"SnRK2_OST1_c"}, "SnRK2_OST1_c == 1"},
        {"RBOHF_pm", {"SnRK2_OST1_c"}, "SnRK2_OST1_c == 1"},
        {"PRR_complex_pm",
         {"p_flg22_e", "FLS2_pm", "p_chitin_e", "CERK1_pm"},
         "(p_flg22_e == 1 && FLS2_pm == 1) || (p_chitin_e == 1 && CERK1_pm == 1)"},
        {"DAMP_receptor_pm",
         {"Necrotrophic_pathogen_e", "p_chitin_e", "WAK1_pm"},
         "(Necrotrophic_pathogen_e == 1 || p_chitin_e == 1) && WAK1_pm == 1"},
        {"MAPK3_6_c", {"PRR_complex_pm", "DAMP_receptor_pm"}, "PRR_complex_pm == 1 || DAMP_receptor_pm == 1"},
        {"RBOHD_pm", {"MAPK3_6_c"}, "MAPK3_6_c == 1"},
        {"BABA_perceived_c", {"BABA_e", "IBI1_c"}, "BABA_e == 1 && IBI1_c == 1"},
        // BABA primes rather than makes salicylic acid, and against wall
        // damage its resistance rests on callose: it does not start SA
        // synthesis, so its NPR1 does not silence the jasmonate defence.
        {"ICS1_c", {"PRR_complex_pm"}, "PRR_complex_pm == 1"},
        {"NPR1_n", {"M_salc_pl"}, "M_salc_pl == 1"},
        {"PR1_n", {"NPR1_n"}, "NPR1_n == 1"},
        {"CalS12_pm", {"MAPK3_6_c", "BABA_perceived_c"}, "MAPK3_6_c == 1 || BABA_perceived_c == 1"},
        {"LOX_AOS_c",
         {"DAMP_receptor_pm", "MeJA_e", "NPR1_n"},
         "(DAMP_receptor_pm == 1 || MeJA_e == 1) && NPR1_n == 0"},
        {"MYC2_n", {"M_ja_x"}, "M_ja_x == 1"},
        {"PIN2_n", {"MYC2_n"}, "MYC2_n == 1"},
        {"ACS6_c", {"MAPK3_6_c"}, "MAPK3_6_c == 1"},
        {"EIN3_n", {"M_etle_c"}, "M_etle_c == 1"},
        {"ERF1_n", {"EIN3_n", "MYC2_n"}, "EIN3_n == 1 && MYC2_n == 1"},
    });
    return n;
}

QualNetwork root_elongation_network() {
    QualNetwork n;
    n.id = "maize_root_elongation_network";
    n.species = {
        {"Water_deficit_e", 0, 1, {}, "low water potential at the root tip"},
        {"M_aba_c", 0, 1, {}, "abscisic acid above its threshold"},
        {"NCED_r", 0, 1, {}, "9-cis-epoxycarotenoid dioxygenase of the root tip"},
        {"ACS_r", 0, 1, {}, "ACC synthase of the root tip"},
        {"Root_elongation_r", 0, 1, {}, "root elongation maintained"},
    };
    n.transitions = transitions({
        {"NCED_r", {"Water_deficit_e"}, "Water_deficit_e == 1"},
        {"ACS_r", {"Water_deficit_e", "M_aba_c"}, "Water_deficit_e == 1 && M_aba_c == 0"},
        {"Root_elongation_r",
         {"Water_deficit_e", "M_aba_c", "ACS_r"},
         "Water_deficit_e == 1 && M_aba_c == 1 && ACS_r == 0"},
    });
    return n;
}

std::vector<BundledNetwork> bundled_networks() {
    return {{GLOBAL_NETWORK_FILE, global_network()}, {ROOT_ELONGATION_FILE, root_elongation_network()}};
}

namespace {

LevelRows all_at_zero_but(const QualNetwork& network, const std::vector<std::string>& present) {
    LevelRows rows;
    for (const QualSpecies& species : network.species) {
        int level = 0;
        for (const std::string& id : present)
            if (id == species.id) level = 1;
        rows.emplace_back(species.id, level);
    }
    return rows;
}

}  // namespace

std::vector<BundledWorkbook> bundled_workbooks() {
    const QualNetwork global = global_network();
    return {
        {"initial_states_water_stress.xlsx", all_at_zero_but(global, {})},
        {"initial_states_bacterial_biotroph.xlsx", all_at_zero_but(global, {"FLS2_pm"})},
        {"initial_states_bacterial_necrotroph.xlsx", all_at_zero_but(global, {"WAK1_pm"})},
        {"initial_states_fungal_necrotroph.xlsx", all_at_zero_but(global, {"CERK1_pm", "WAK1_pm"})},
        {"initial_states_BABA.xlsx", all_at_zero_but(global, {"IBI1_c"})},
        {"initial_states_MeJA.xlsx", all_at_zero_but(global, {})},
        {"initial_states_root_elongation.xlsx", all_at_zero_but(root_elongation_network(), {})},
    };
}

void write_bundled(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (const BundledNetwork& network : bundled_networks()) write_qual_network(dir / network.file, network.network);
    for (const BundledWorkbook& workbook : bundled_workbooks())
        write_initial_levels(dir / workbook.file, workbook.rows);
}

std::vector<std::string> check_bundled(const std::filesystem::path& dir) {
    std::vector<std::string> problems;
    for (const BundledNetwork& network : bundled_networks()) {
        const std::filesystem::path path = dir / network.file;
        if (!std::filesystem::exists(path)) {
            problems.push_back(path.string() + ": missing");
            continue;
        }
        if (platform::read_file(path) != qual_network_text(network.network))
            problems.push_back(path.string() + ": differs from the generator's network");
    }
    for (const BundledWorkbook& workbook : bundled_workbooks()) {
        const std::filesystem::path path = dir / workbook.file;
        if (!std::filesystem::exists(path)) {
            problems.push_back(path.string() + ": missing");
            continue;
        }
        const platform::Table found = platform::read_sheet(path, std::size_t{0});
        const platform::Table expected = initial_levels_table(workbook.rows);
        bool same = found.column_names() == expected.column_names() && found.row_count() == expected.row_count();
        for (std::size_t r = 0; same && r < expected.row_count(); ++r)
            same = found.at(r, 0).str() == expected.at(r, 0).str() && found.at(r, 1).is_number() &&
                   found.at(r, 1).as_number() == expected.at(r, 1).as_number();
        if (!same) problems.push_back(path.string() + ": differs from the generator's initial states");
    }
    return problems;
}

}  // namespace plant_networks

#!/usr/bin/python3
"""Writes the bundled leaf core metabolic model as SBML Level 3 with fbc v2.

The model is a small, hand-curated leaf: light reactions, the Calvin cycle,
photorespiration, starch and sucrose metabolism, respiration, nitrogen
assimilation, the syntheses of ABA, JA, SA and ethylene, ROS production and
a leaf-biomass drain. Metabolites are written in their neutral (fully
protonated) forms, so only the two proton pools of the thylakoid carry a
charge. Every reaction except the exchanges and the biomass drain is checked
for element and charge balance before the file is written; the script stops
on the first unbalanced reaction.

Lumped reactions name the pathway they stand for. Where a lumped pathway's
water, O2, CO2, NH3 or phosphate are not given, they are completed from the
element balance (`close=True`), which is printed with --show-closed.

Usage: generate_leaf_model.py [output.sbml] [--show-closed]
Only the Python standard library is used.
"""

import re
import sys
from xml.sax.saxutils import quoteattr

MODEL_ID = "Zazed_Ezez_leaf_core"
MODEL_NAME = "Zazed Ezez leaf core"

COMPARTMENTS = [
    ("e", "extracellular"),
    ("c", "cytosol (with peroxisome and mitochondrion lumped)"),
    ("h", "chloroplast stroma"),
    ("l", "thylakoid lumen"),
]

# id stem -> (name, formula, charge). A species id is stem + "_" + compartment.
METABOLITES = {
    "photon": ("photon", "", 0),
    "h": ("proton", "H", 1),
    "h2o": ("water", "H2O", 0),
    "co2": ("carbon dioxide", "CO2", 0),
    "o2": ("oxygen", "O2", 0),
    "h2o2": ("hydrogen peroxide", "H2O2", 0),
    "nh3": ("ammonia", "H3N", 0),
    "pi": ("phosphate", "H3O4P", 0),
    "ppi": ("diphosphate", "H4O7P2", 0),
    "atp": ("ATP", "C10H16N5O13P3", 0),
    "adp": ("ADP", "C10H15N5O10P2", 0),
    "utp": ("UTP", "C9H15N2O15P3", 0),
    "udp": ("UDP", "C9H14N2O12P2", 0),
    "nadp": ("NADP", "C21H28N7O17P3", 0),
    "nadph": ("NADPH", "C21H30N7O17P3", 0),
    "nad": ("NAD", "C21H27N7O14P2", 0),
    "nadh": ("NADH", "C21H29N7O14P2", 0),
    "rubp": ("ribulose 1,5-bisphosphate", "C5H12O11P2", 0),
    "pg3": ("3-phosphoglycerate", "C3H7O7P", 0),
    "pg2": ("2-phosphoglycolate", "C2H5O6P", 0),
    "gap": ("glyceraldehyde 3-phosphate", "C3H7O6P", 0),
    "dhap": ("dihydroxyacetone phosphate", "C3H7O6P", 0),
    "fbp": ("fructose 1,6-bisphosphate", "C6H14O12P2", 0),
    "f6p": ("fructose 6-phosphate", "C6H13O9P", 0),
    "g6p": ("glucose 6-phosphate", "C6H13O9P", 0),
    "g1p": ("glucose 1-phosphate", "C6H13O9P", 0),
    "e4p": ("erythrose 4-phosphate", "C4H9O7P", 0),
    "sbp": ("sedoheptulose 1,7-bisphosphate", "C7H16O13P2", 0),
    "s7p": ("sedoheptulose 7-phosphate", "C7H15O10P", 0),
    "r5p": ("ribose 5-phosphate", "C5H11O8P", 0),
    "xu5p": ("xylulose 5-phosphate", "C5H11O8P", 0),
    "ru5p": ("ribulose 5-phosphate", "C5H11O8P", 0),
    "adpg": ("ADP-glucose", "C16H25N5O15P2", 0),
    # Starch is counted in units of twelve glucosyl residues (72 carbons).
    "starch": ("starch (12 glucosyl units)", "C72H120O60", 0),
    "maltose": ("maltose", "C12H22O11", 0),
    "glc": ("glucose", "C6H12O6", 0),
    "fru": ("fructose", "C6H12O6", 0),
    "udpg": ("UDP-glucose", "C15H24N2O17P2", 0),
    "suc6p": ("sucrose 6-phosphate", "C12H23O14P", 0),
    "sucrose": ("sucrose", "C12H22O11", 0),
    "glyclt": ("glycolate", "C2H4O3", 0),
    "glx": ("glyoxylate", "C2H2O3", 0),
    "gly": ("glycine", "C2H5NO2", 0),
    "ser": ("serine", "C3H7NO3", 0),
    "hpyr": ("hydroxypyruvate", "C3H4O4", 0),
    "glyc": ("glycerate", "C3H6O4", 0),
    "glu": ("glutamate", "C5H9NO4", 0),
    "gln": ("glutamine", "C5H10N2O3", 0),
    "akg": ("2-oxoglutarate", "C5H6O5", 0),
    "pep": ("phosphoenolpyruvate", "C3H5O6P", 0),
    "pyr": ("pyruvate", "C3H4O3", 0),
    "ipp": ("isopentenyl diphosphate", "C5H12O7P2", 0),
    "aba": ("abscisic acid", "C15H20O4", 0),
    "ja": ("jasmonic acid", "C12H18O3", 0),
    "sa": ("salicylic acid", "C7H6O3", 0),
    "eth": ("ethylene", "C2H4", 0),
}

# Leaf dry matter per gram (mmol per g DW), the drain of Leaf_biomass.
# Cell-wall glucan, protein residues and soluble sucrose make up the gram; the
# polymerisation energy is charged as ATP. The water term is the 25 mmol of
# ATP hydrolysis less the 3.1 mmol released by the peptide bonds.
BIOMASS = {
    "udpg_c": 3.70,
    "glu_c": 0.80,
    "gln_c": 0.60,
    "gly_c": 0.90,
    "ser_c": 0.80,
    "sucrose_c": 0.289,
    "atp_c": 25.0,
    "h2o_c": 21.9,
}
BIOMASS_PRODUCTS = {"udp_c": 3.70, "adp_c": 25.0, "pi_c": 25.0}

OPEN = 1000.0

# (id, name, equation, lower, upper, close)
# Equations: "a A_c + b B_c -> C_c"; "<->" marks a reversible reaction.
REACTIONS = [
    # Light reactions: linear electron flow moves 12 protons into the lumen per
    # 2 NADPH; cyclic flow moves 2 per photon; the ATP synthase takes 14 per 3 ATP.
    ("LEF_h", "linear electron flow (PSII, cyt b6f, PSI, FNR)",
     "8 photon_e + 2 h2o_h + 2 nadp_h + 12 h_h -> o2_h + 2 nadph_h + 12 h_l", 0, OPEN, False),
    ("CEF_h", "cyclic electron flow around PSI",
     "2 photon_e + 4 h_h -> 4 h_l", 0, OPEN, False),
    ("ATPS_h", "chloroplast ATP synthase",
     "14 h_l + 3 adp_h + 3 pi_h -> 3 atp_h + 3 h2o_h + 14 h_h", 0, OPEN, False),
    # Rubisco.
    ("RBC_h", "Rubisco carboxylation", "rubp_h + co2_h + h2o_h -> 2 pg3_h", 0, OPEN, False),
    ("RBO_h", "Rubisco oxygenation", "rubp_h + o2_h -> pg3_h + pg2_h", 0, OPEN, False),
    # Calvin cycle.
    ("PGK_GAPDH_h", "phosphoglycerate kinase and NADP-glyceraldehyde-3-phosphate dehydrogenase",
     "pg3_h + atp_h + nadph_h <-> gap_h + adp_h + pi_h + nadp_h", -OPEN, OPEN, False),
    ("TPI_h", "triose-phosphate isomerase (plastid)", "gap_h <-> dhap_h", -OPEN, OPEN, False),
    ("FBA_h", "fructose-bisphosphate aldolase (plastid)", "gap_h + dhap_h <-> fbp_h", -OPEN, OPEN, False),
    ("FBPase_h", "fructose-1,6-bisphosphatase (plastid)", "fbp_h + h2o_h -> f6p_h + pi_h", 0, OPEN, False),
    ("TK1_h", "transketolase (F6P + GAP)", "f6p_h + gap_h <-> e4p_h + xu5p_h", -OPEN, OPEN, False),
    ("SBA_h", "sedoheptulose-bisphosphate aldolase", "e4p_h + dhap_h <-> sbp_h", -OPEN, OPEN, False),
    ("SBPase_h", "sedoheptulose-1,7-bisphosphatase", "sbp_h + h2o_h -> s7p_h + pi_h", 0, OPEN, False),
    ("TK2_h", "transketolase (S7P + GAP)", "s7p_h + gap_h <-> r5p_h + xu5p_h", -OPEN, OPEN, False),
    ("RPI_h", "ribose-5-phosphate isomerase", "r5p_h <-> ru5p_h", -OPEN, OPEN, False),
    ("RPE_h", "ribulose-phosphate 3-epimerase", "xu5p_h <-> ru5p_h", -OPEN, OPEN, False),
    ("PRK_h", "phosphoribulokinase", "ru5p_h + atp_h -> rubp_h + adp_h", 0, OPEN, False),
    # Starch synthesis and degradation.
    ("PGI_h", "glucose-6-phosphate isomerase (plastid)", "f6p_h <-> g6p_h", -OPEN, OPEN, False),
    ("PGM_h", "phosphoglucomutase (plastid)", "g6p_h <-> g1p_h", -OPEN, OPEN, False),
    ("AGPase_h", "ADP-glucose pyrophosphorylase", "g1p_h + atp_h -> adpg_h + ppi_h", 0, OPEN, False),
    ("PPA_h", "inorganic pyrophosphatase (plastid)", "ppi_h + h2o_h -> 2 pi_h", 0, OPEN, False),
    ("STS_h", "starch synthase (12 glucosyl units)", "12 adpg_h -> starch_h + 12 adp_h", 0, OPEN, False),
    ("BAM_h", "starch degradation to maltose (beta-amylase, lumped)",
     "starch_h + 6 h2o_h -> 6 maltose_h", 0, OPEN, False),
    ("MEX1_hc", "maltose exporter", "maltose_h -> maltose_c", 0, OPEN, False),
    ("MAL_c", "maltose hydrolysis (DPE2 and glucan phosphorylase, lumped)",
     "maltose_c + h2o_c -> 2 glc_c", 0, OPEN, False),
    # Photorespiration (peroxisomal and mitochondrial steps in the cytosol).
    ("PGP_h", "phosphoglycolate phosphatase", "pg2_h + h2o_h -> glyclt_h + pi_h", 0, OPEN, False),
    ("GLYCt_hc", "glycolate exporter (PLGG1)", "glyclt_h -> glyclt_c", 0, OPEN, False),
    ("GOX_c", "glycolate oxidase (ROS source)", "glyclt_c + o2_c -> glx_c + h2o2_c", 0, OPEN, False),
    ("CAT_c", "catalase", "2 h2o2_c -> 2 h2o_c + o2_c", 0, OPEN, False),
    ("GGAT_c", "glutamate:glyoxylate aminotransferase", "glx_c + glu_c -> gly_c + akg_c", 0, OPEN, False),
    ("GDC_SHMT_c", "glycine decarboxylase and serine hydroxymethyltransferase",
     "2 gly_c + nad_c + h2o_c -> ser_c + co2_c + nh3_c + nadh_c", 0, OPEN, False),
    ("SGAT_c", "serine:glyoxylate aminotransferase", "ser_c + glx_c -> hpyr_c + gly_c", 0, OPEN, False),
    ("HPR_c", "hydroxypyruvate reductase", "hpyr_c + nadh_c -> glyc_c + nad_c", 0, OPEN, False),
    ("GLYCEt_ch", "glycerate importer (PLGG1)", "glyc_c -> glyc_h", 0, OPEN, False),
    ("GLYK_h", "glycerate kinase", "glyc_h + atp_h -> pg3_h + adp_h", 0, OPEN, False),
    # Nitrogen assimilation and amino acids.
    ("GS_c", "glutamine synthetase", "nh3_c + glu_c + atp_c -> gln_c + adp_c + pi_c", 0, OPEN, False),
    ("GOGAT_c", "glutamate synthase (NADH)", "gln_c + akg_c + nadh_c -> 2 glu_c + nad_c", 0, OPEN, False),
    ("PSER_c", "phosphorylated serine pathway (lumped)",
     "pg3_c + nad_c + glu_c + h2o_c -> ser_c + nadh_c + akg_c + pi_c", 0, OPEN, False),
    ("SHMT_C1_c", "serine hydroxymethyltransferase with C1 oxidation (lumped)",
     "ser_c + 2 nad_c + h2o_c -> gly_c + co2_c + 2 nadh_c", 0, OPEN, False),
    # Plastid envelope.
    ("TPT_hc", "triose-phosphate/phosphate translocator",
     "dhap_h + pi_c <-> dhap_c + pi_h", -OPEN, OPEN, False),
    ("NTT_ch", "plastidic ATP/ADP translocator", "atp_c + adp_h <-> atp_h + adp_c", -OPEN, OPEN, False),
    ("CO2t_ch", "CO2 diffusion into the chloroplast", "co2_c <-> co2_h", -OPEN, OPEN, False),
    ("O2t_ch", "O2 diffusion into the chloroplast", "o2_c <-> o2_h", -OPEN, OPEN, False),
    ("H2Ot_ch", "water movement into the chloroplast", "h2o_c <-> h2o_h", -OPEN, OPEN, False),
    # Sucrose synthesis.
    ("ALD_c", "fructose-bisphosphate aldolase (cytosol)", "fbp_c <-> gap_c + dhap_c", -OPEN, OPEN, False),
    ("TPI_c", "triose-phosphate isomerase (cytosol)", "gap_c <-> dhap_c", -OPEN, OPEN, False),
    ("FBPase_c", "fructose-1,6-bisphosphatase (cytosol)", "fbp_c + h2o_c -> f6p_c + pi_c", 0, OPEN, False),
    ("PGI_c", "glucose-6-phosphate isomerase (cytosol)", "f6p_c <-> g6p_c", -OPEN, OPEN, False),
    ("PGM_c", "phosphoglucomutase (cytosol)", "g6p_c <-> g1p_c", -OPEN, OPEN, False),
    ("UGP_c", "UDP-glucose pyrophosphorylase", "g1p_c + utp_c <-> udpg_c + ppi_c", -OPEN, OPEN, False),
    ("NDPK_c", "nucleoside-diphosphate kinase", "udp_c + atp_c <-> utp_c + adp_c", -OPEN, OPEN, False),
    ("PPA_c", "inorganic pyrophosphatase (cytosol)", "ppi_c + h2o_c -> 2 pi_c", 0, OPEN, False),
    ("SPS_c", "sucrose-phosphate synthase", "udpg_c + f6p_c -> suc6p_c + udp_c", 0, OPEN, False),
    ("SPP_c", "sucrose-phosphate phosphatase", "suc6p_c + h2o_c -> sucrose_c + pi_c", 0, OPEN, False),
    ("SUCt_ce", "sucrose transport to the apoplast and phloem (SWEET, SUC)",
     "sucrose_c <-> sucrose_e", -OPEN, OPEN, False),
    # Sucrose use and respiration.
    ("INV_c", "invertase", "sucrose_c + h2o_c -> glc_c + fru_c", 0, OPEN, False),
    ("HK_c", "hexokinase", "glc_c + atp_c -> g6p_c + adp_c", 0, OPEN, False),
    ("FRK_c", "fructokinase", "fru_c + atp_c -> f6p_c + adp_c", 0, OPEN, False),
    ("PFK_c", "phosphofructokinase", "f6p_c + atp_c -> fbp_c + adp_c", 0, OPEN, False),
    ("GAPDH_PGK_c", "glyceraldehyde-3-phosphate dehydrogenase and phosphoglycerate kinase (cytosol)",
     "gap_c + nad_c + adp_c + pi_c <-> pg3_c + nadh_c + atp_c", -OPEN, OPEN, False),
    ("ENO_c", "phosphoglycerate mutase and enolase", "pg3_c <-> pep_c + h2o_c", -OPEN, OPEN, False),
    ("PK_c", "pyruvate kinase", "pep_c + adp_c -> pyr_c + atp_c", 0, OPEN, False),
    ("TCA_c", "pyruvate dehydrogenase and TCA cycle (lumped)",
     "pyr_c + 2 h2o_c + 5 nad_c + adp_c + pi_c -> 3 co2_c + 5 nadh_c + atp_c", 0, OPEN, False),
    ("AKGsyn_c", "2-oxoglutarate synthesis with anaplerosis (lumped)",
     "2 pyr_c + 2 h2o_c + 2 nad_c + atp_c -> akg_c + co2_c + 2 nadh_c + adp_c + pi_c", 0, OPEN, False),
    ("OXPHOS_c", "mitochondrial electron transport and ATP synthase (lumped)",
     "nadh_c + 0.5 o2_c + 2.5 adp_c + 2.5 pi_c -> nad_c + 2.5 atp_c + 3.5 h2o_c", 0, OPEN, False),
    ("OPPP_c", "oxidative pentose phosphate pathway",
     "g6p_c + 2 nadp_c + h2o_c -> ru5p_c + co2_c + 2 nadph_c", 0, OPEN, False),
    ("NOPPP_c", "non-oxidative pentose phosphate pathway (lumped)",
     "3 ru5p_c <-> 2 f6p_c + gap_c", -OPEN, OPEN, False),
    ("ATPM_c", "non-growth ATP maintenance", "atp_c + h2o_c -> adp_c + pi_c", 0, OPEN, False),
    # ROS.
    ("RBOH_c", "NADPH oxidase (apoplastic ROS burst, lumped with superoxide dismutase)",
     "nadph_c + o2_c -> nadp_c + h2o2_c", 0, OPEN, False),
    # Hormones (plastid steps lumped into the cytosol).
    ("MEP_c", "methylerythritol phosphate pathway (lumped)",
     "gap_c + pyr_c + 3 nadph_c + 2 atp_c -> ipp_c + 3 nadp_c + 2 adp_c", 0, OPEN, True),
    ("ABAsyn_c", "carotenoid route to abscisic acid (lumped)",
     "3 ipp_c + 2 nadph_c -> aba_c + 3 ppi_c + 2 nadp_c", 0, OPEN, True),
    ("JAsyn_c", "linolenate synthesis and the octadecanoid route to jasmonic acid (lumped)",
     "9 pyr_c + 8 atp_c + 19 nadph_c + 9 nad_c -> ja_c + 9 nadh_c + 8 adp_c + 19 nadp_c", 0, OPEN, True),
    ("SAsyn_c", "shikimate and isochorismate route to salicylic acid (lumped)",
     "f6p_c + 2 pep_c + nadph_c + atp_c -> sa_c + pyr_c + nadp_c + adp_c", 0, OPEN, True),
    ("ETsyn_c", "Yang cycle, ACC synthase and ACC oxidase (lumped)",
     "ru5p_c + glu_c + 3 atp_c -> eth_c + akg_c + 3 adp_c", 0, OPEN, True),
    # Transport to the apoplast.
    ("ABAt_ce", "ABA export", "aba_c -> aba_e", 0, OPEN, False),
    ("JAt_ce", "JA export", "ja_c -> ja_e", 0, OPEN, False),
    ("SAt_ce", "SA export", "sa_c -> sa_e", 0, OPEN, False),
    ("ETt_ce", "ethylene diffusion", "eth_c -> eth_e", 0, OPEN, False),
    ("CO2t_ec", "CO2 diffusion through the stomata", "co2_e <-> co2_c", -OPEN, OPEN, False),
    ("O2t_ec", "O2 diffusion through the stomata", "o2_e <-> o2_c", -OPEN, OPEN, False),
    ("H2Ot_ec", "water uptake and transpiration", "h2o_e <-> h2o_c", -OPEN, OPEN, False),
    ("NH3t_ec", "ammonium uptake", "nh3_e <-> nh3_c", -OPEN, OPEN, False),
]

# Boundary reactions (one species each; positive flux leaves the leaf).
EXCHANGES = [
    ("EX_photon_e", "photon_e", "photon exchange"),
    ("EX_co2_e", "co2_e", "CO2 exchange"),
    ("EX_o2_e", "o2_e", "O2 exchange"),
    ("EX_h2o_e", "h2o_e", "water exchange"),
    ("EX_nh3_e", "nh3_e", "ammonium exchange"),
    ("EX_sucrose_e", "sucrose_e", "sucrose export to the phloem"),
    ("EX_starch_h", "starch_h", "starch pool of the leaf"),
    ("EX_aba_e", "aba_e", "abscisic acid exchange"),
    ("EX_ja_e", "ja_e", "jasmonic acid exchange"),
    ("EX_sa_e", "sa_e", "salicylic acid exchange"),
    ("EX_eth_e", "eth_e", "ethylene exchange"),
]

ELEMENTS = ("C", "H", "N", "O", "P")


def parse_formula(formula):
    counts = {}
    for element, number in re.findall(r"([A-Z][a-z]?)(\d*)", formula):
        counts[element] = counts.get(element, 0) + (int(number) if number else 1)
    return counts


def species_info(species_id):
    stem, _, compartment = species_id.rpartition("_")
    if stem not in METABOLITES or compartment not in dict(COMPARTMENTS):
        raise SystemExit("unknown species " + species_id)
    return METABOLITES[stem], compartment


def parse_side(text):
    terms = {}
    for term in text.split(" + "):
        parts = term.split()
        coefficient, species = (float(parts[0]), parts[1]) if len(parts) == 2 else (1.0, parts[0])
        species_info(species)
        terms[species] = terms.get(species, 0.0) + coefficient
    return terms


def parse_equation(equation):
    arrow = " <-> " if " <-> " in equation else " -> "
    left, right = equation.split(arrow)
    stoichiometry = {}
    for species, coefficient in parse_side(left).items():
        stoichiometry[species] = stoichiometry.get(species, 0.0) - coefficient
    for species, coefficient in parse_side(right).items():
        stoichiometry[species] = stoichiometry.get(species, 0.0) + coefficient
    return stoichiometry


def residual(stoichiometry):
    """Net element and charge produced by the reaction (0 when balanced)."""
    totals = {element: 0.0 for element in ELEMENTS}
    charge = 0.0
    for species, coefficient in stoichiometry.items():
        (_, formula, species_charge), _ = species_info(species)
        for element, count in parse_formula(formula).items():
            totals[element] = totals.get(element, 0.0) + coefficient * count
        charge += coefficient * species_charge
    return totals, charge


def close_reaction(stoichiometry, compartment):
    """Completes a lumped reaction with water, O2, CO2, NH3 and phosphate."""
    totals, _ = residual(stoichiometry)
    pi = -totals["P"]
    nh3 = -totals["N"]
    co2 = -totals["C"]
    h2o = (-totals["H"] - 3 * nh3 - 3 * pi) / 2
    o2 = (-totals["O"] - 2 * co2 - h2o - 4 * pi) / 2
    for stem, amount in (("pi", pi), ("nh3", nh3), ("co2", co2), ("h2o", h2o), ("o2", o2)):
        if abs(amount) > 1e-12:
            key = stem + "_" + compartment
            stoichiometry[key] = stoichiometry.get(key, 0.0) + amount
            if abs(stoichiometry[key]) < 1e-12:
                del stoichiometry[key]
    return stoichiometry


def equation_text(stoichiometry, reversible):
    def side(items):
        return " + ".join((f"{abs(c):g} " if abs(c) != 1 else "") + s for s, c in items)
    left = [(s, c) for s, c in stoichiometry.items() if c < 0]
    right = [(s, c) for s, c in stoichiometry.items() if c > 0]
    return side(left) + (" <-> " if reversible else " -> ") + side(right)


def build_reactions(show_closed):
    reactions = []
    for rid, name, equation, lower, upper, close in REACTIONS:
        stoichiometry = parse_equation(equation)
        if close:
            compartment = next(iter(stoichiometry)).rpartition("_")[2]
            stoichiometry = close_reaction(stoichiometry, compartment)
            if show_closed:
                print(f"{rid}: {equation_text(stoichiometry, lower < 0)}")
        totals, charge = residual(stoichiometry)
        if any(abs(v) > 1e-9 for v in totals.values()) or abs(charge) > 1e-9:
            raise SystemExit(f"reaction {rid} is not balanced: {totals}, charge {charge}")
        reactions.append((rid, name, stoichiometry, lower, upper))
    biomass = {s: -c for s, c in BIOMASS.items()}
    for s, c in BIOMASS_PRODUCTS.items():
        biomass[s] = biomass.get(s, 0.0) + c
    reactions.append(("Leaf_biomass", "leaf biomass formation (1 g dry weight)", biomass, 0, OPEN))
    for rid, species, name in EXCHANGES:
        reactions.append((rid, name, {species: -1.0}, -OPEN, OPEN))
    return reactions


def biomass_mass():
    masses = {"C": 12.011, "H": 1.008, "N": 14.007, "O": 15.999, "P": 30.974}
    total = 0.0
    for species, coefficient in BIOMASS.items():
        (_, formula, _), _ = species_info(species)
        total += coefficient * sum(masses[e] * n for e, n in parse_formula(formula).items())
    for species, coefficient in BIOMASS_PRODUCTS.items():
        (_, formula, _), _ = species_info(species)
        total -= coefficient * sum(masses[e] * n for e, n in parse_formula(formula).items())
    return total


def number(value):
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def write_sbml(path, reactions):
    used = sorted({s for _, _, st, _, _ in reactions for s in st})
    bounds = sorted({lo for *_, lo, _ in reactions} | {up for *_, up in reactions})
    bound_ids = {}
    for value in bounds:
        bound_ids[value] = ("cobra_default_lb" if value == -OPEN else "cobra_default_ub" if value == OPEN
                            else "cobra_0_bound" if value == 0 else "bound_" + number(value).replace("-", "m"))
    out = []
    w = out.append
    w('<?xml version="1.0" encoding="UTF-8"?>')
    w('<sbml xmlns="http://www.sbml.org/sbml/level3/version1/core" '
      'xmlns:fbc="http://www.sbml.org/sbml/level3/version1/fbc/version2" '
      'level="3" version="1" fbc:required="false">')
    w(f'  <model id="{MODEL_ID}" name={quoteattr(MODEL_NAME)} fbc:strict="true">')
    w('    <notes>')
    w('      <body xmlns="http://www.w3.org/1999/xhtml">')
    w('        <p>Leaf core metabolic model written by tools/leaf_model/generate_leaf_model.py; '
      'do not edit by hand.</p>')
    w('      </body>')
    w('    </notes>')
    w('    <listOfUnitDefinitions>')
    w('      <unitDefinition id="mmol_per_gDW_per_hr">')
    w('        <listOfUnits>')
    w('          <unit kind="mole" exponent="1" scale="-3" multiplier="1"/>')
    w('          <unit kind="gram" exponent="-1" scale="0" multiplier="1"/>')
    w('          <unit kind="second" exponent="-1" scale="0" multiplier="3600"/>')
    w('        </listOfUnits>')
    w('      </unitDefinition>')
    w('    </listOfUnitDefinitions>')
    w('    <listOfCompartments>')
    for cid, name in COMPARTMENTS:
        w(f'      <compartment id="{cid}" name={quoteattr(name)} constant="true"/>')
    w('    </listOfCompartments>')
    w('    <listOfSpecies>')
    for sid in used:
        (name, formula, charge), compartment = species_info(sid)
        formula_attr = f' fbc:chemicalFormula="{formula}"' if formula else ""
        w(f'      <species id="{sid}" name={quoteattr(name)} compartment="{compartment}" '
          f'hasOnlySubstanceUnits="false" boundaryCondition="false" constant="false" '
          f'fbc:charge="{charge}"{formula_attr}/>')
    w('    </listOfSpecies>')
    w('    <listOfParameters>')
    for value in bounds:
        w(f'      <parameter id="{bound_ids[value]}" value="{number(value)}" '
          f'units="mmol_per_gDW_per_hr" constant="true"/>')
    w('    </listOfParameters>')
    w('    <listOfReactions>')
    for rid, name, stoichiometry, lower, upper in reactions:
        reversible = "true" if lower < 0 else "false"
        w(f'      <reaction id="{rid}" name={quoteattr(name)} reversible="{reversible}" fast="false" '
          f'fbc:lowerFluxBound="{bound_ids[lower]}" fbc:upperFluxBound="{bound_ids[upper]}">')
        reactants = [(s, -c) for s, c in stoichiometry.items() if c < 0]
        products = [(s, c) for s, c in stoichiometry.items() if c > 0]
        for tag, items in (("listOfReactants", reactants), ("listOfProducts", products)):
            if items:
                w(f'        <{tag}>')
                for s, c in items:
                    w(f'          <speciesReference species="{s}" stoichiometry="{number(c)}" constant="true"/>')
                w(f'        </{tag}>')
        w('      </reaction>')
    w('    </listOfReactions>')
    w('    <fbc:listOfObjectives fbc:activeObjective="obj">')
    w('      <fbc:objective fbc:id="obj" fbc:type="maximize">')
    w('        <fbc:listOfFluxObjectives>')
    w('          <fbc:fluxObjective fbc:reaction="Leaf_biomass" fbc:coefficient="1"/>')
    w('        </fbc:listOfFluxObjectives>')
    w('      </fbc:objective>')
    w('    </fbc:listOfObjectives>')
    w('  </model>')
    w('</sbml>')
    with open(path, "w", encoding="utf-8", newline="\n") as handle:
        handle.write("\n".join(out) + "\n")


def main(argv):
    show = "--show-closed" in argv
    args = [a for a in argv[1:] if not a.startswith("--")]
    path = args[0] if args else "data/Zazed_Ezez/GEM_FBA/leaf_core.sbml"
    reactions = build_reactions(show)
    write_sbml(path, reactions)
    print(f"{path}: {len(reactions)} reactions; biomass drain {biomass_mass():.1f} mg per flux unit")


if __name__ == "__main__":
    main(sys.argv)

#pragma once
// One carbon balance step's results, in the order the step adapters know.

namespace sylvara {

struct CarbonDynamicResults {
    double growth_resp = 0.0;         // growth respiration, always 0 (g C)
    double carbon_balance_val = 0.0;  // always 0
    double sucrose_carbon = 0.0;      // sucrose pool after the step (g C)
    double starch_carbon = 0.0;       // starch pool after the step (g C)
    double rgtot = 0.0;               // total growth respiration, always 0 (g C)
    double rmtot = 0.0;               // maintenance respiration of the step (g C)
    double total_carbon = 0.0;        // both pools after the step (g C)
    double net_rate = 0.0;            // net leaf photosynthesis (umol CO2 m-2 s-1)
    double a_transform = 0.0;         // net_rate in mmol CO2 m-2 h-1
    double result_sucrose = 0.0;      // sucrose export flux after inhibition (mmol gDW-1 h-1)
    double result_starch = 0.0;       // starch flux after inhibition (mmol gDW-1 h-1)
    double carbon_growth = 0.0;       // carbon given to growth (g C)
    double carbon_transient = 0.0;    // carbon mobilised before the base sucrose use (g C)
    double sucrose_synthesis = 0.0;   // sucrose made in the step (g C)
    double starch_synthesis = 0.0;    // starch made in the step (g C)
    double totdem = 0.0;              // the step's available carbon, not the demand (g C)
    double exudate_carbon = 0.0;      // root exudate carbon of the step (g C)
    double base_sucrose_use = 0.0;    // sucrose the leaves' base use took in the step, never below 0 (g C)
};

}  // namespace sylvara

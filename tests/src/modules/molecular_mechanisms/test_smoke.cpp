#include <gtest/gtest.h>
#include "src/modules/molecular_mechanisms/metabolic_model.h"
TEST(Smoke, Builds) {
    sylvara::MetabolicModel model("data/Zazed_Ezez/GEM_FBA", "leaf_core.sbml", "data/Zazed_Ezez/GEM_FBA/bounds_fba_leaf.yml", false);
    auto [s, st] = model.calculate_photosynthesis_fluxes(1.0, "av", true);
    std::cout << s << " " << st << " " << model.state.CO2_flux << "\n";
    std::cout << model.calculate_biosynthesis_flux(0.144, 1.0) << "\n";
    auto d = model.calculate_photosynthesis_fluxes(0.0, "av", false);
    std::cout << d.first << " " << d.second << "\n";
}

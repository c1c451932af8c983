/*
 * Renders the run settings as text, the solver by its lower-case value.
 */
#include "morvex/parameter_setup/parameters/simulation_parameters.h"

namespace morvex {

std::string SimulationParameters::text() const {
    return "Simulation parameters :\n- solver : " + solver_value(solver_) + "\n";
}

}  // namespace morvex

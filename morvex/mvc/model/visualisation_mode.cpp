/*
 * Turns the two mode constants into a list of owned strings, individual before comparative.
 */
#include "morvex/mvc/model/visualisation_mode.h"

namespace morvex {

std::vector<std::string> VisualisationMode::list_values() {
    std::vector<std::string> values;
    for (const VisualisationMode& mode : {INDIVIDUAL, COMPARATIVE}) values.emplace_back(mode.value());
    return values;
}

}  // namespace morvex

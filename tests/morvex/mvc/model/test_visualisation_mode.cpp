/*
 * Pins the texts of the two visualisation modes, their order with individual first, and that the
 * modes compare unequal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morvex/mvc/model/visualisation_mode.h"

using morvex::VisualisationMode;

TEST(VisualisationMode, ValuesInDeclarationOrder) {
    EXPECT_EQ(VisualisationMode::list_values(), (std::vector<std::string>{"individual", "comparative"}));
    EXPECT_EQ(VisualisationMode::INDIVIDUAL.value(), "individual");
    EXPECT_FALSE(VisualisationMode::INDIVIDUAL == VisualisationMode::COMPARATIVE);
}

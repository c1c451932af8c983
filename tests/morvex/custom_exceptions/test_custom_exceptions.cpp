/*
 * Checks that two morvex exceptions can be caught as platform::Error, with what() giving the
 * message, line break included, and kind() the name of the thrown type.
 */
#include <gtest/gtest.h>

#include "morvex/custom_exceptions/custom_exceptions.h"

TEST(MorvexExceptions, CarryTheirMessageUnchangedAndTheirKind) {
    const std::string message = "The models are not loaded yet.\nLoad them first.";
    try {
        throw morvex::UnauthorizedOperationError(message);
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_STREQ(e.kind(), "UnauthorizedOperationError");
    }
    try {
        throw morvex::WrongEquationFormatError(message);
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.what(), message);
        EXPECT_STREQ(e.kind(), "WrongEquationFormatError");
    }
}

// The program's decimal point beside the user's, with the C library's
// process-wide locale never touched.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "src/utilities/get_decimal_seperator.h"

namespace {

// A pair comes back in a fixed order, the program's separator first and the user's second. The
// first stays a point for German and French users too, whose own separator is a comma.
TEST(DecimalSeparators, ProgramPointBesideTheUsers) {
    struct Case {
        QLocale user;
        const char* locale_separator;
    };
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), ","},
        {QLocale(QLocale::French, QLocale::France), ","},
        {QLocale(QLocale::English, QLocale::UnitedStates), "."},
        {QLocale::c(), "."},
    };
    for (const Case& c : cases) {
        const auto [current, user] = sylvara::get_decimal_separators(c.user);
        EXPECT_EQ(current, ".") << c.user.name().toStdString();
        EXPECT_EQ(user, c.locale_separator) << c.user.name().toStdString();
    }
}

TEST(DecimalSeparators, LeavesTheProcessLocaleAlone) {
    // A null second argument makes setlocale report the current setting without changing it. The
    // text is copied into a string because a later setlocale call may overwrite the buffer the
    // returned pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const std::string before_all = std::setlocale(LC_ALL, nullptr);
    const auto [current, user] = sylvara::get_decimal_separators();
    EXPECT_EQ(current, ".");
    EXPECT_EQ(user, QString(QLocale::system().decimalPoint()).toStdString());
    EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before_all);
}

}  // namespace

/*
 * Checks the text of log lines, the choice of colour and the moment at which lines reach their
 * stream. The layout tests call log_format::line with a fixed local time, so whole lines can be
 * compared. The sink tests log through a morvex::Logger into a temporary file and read it back.
 * The last test uses the shared logger and matches captured standard output against a pattern,
 * since its times cannot be known beforehand.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "morvex/log/logger.h"
#include "tests/support/scoped_env.h"

using morvex::log_format::colour_wanted;
using morvex::log_format::line;
using test_support::ScopedEnv;

namespace {

// 2024-03-05 14:07:09 local time.
std::chrono::system_clock::time_point local_moment() {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so month 2 is March.
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    // A negative value lets mktime work out whether daylight saving applies, so the hour stays 14
    // in the machine's own time zone.
    tm.tm_isdst = -1;
    // The 765 ms put small steps next to a second's edge: 235 ms more is exactly 14:07:10.000, and
    // 766 ms less is 14:07:08.999.
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(765);
}

// Reads the whole file from its start and stops at end of file. That leaves the position at the
// end, where C allows writing to resume without another seek, so a test can log more lines
// afterwards.
std::string read_back(std::FILE* file) {
    std::rewind(file);
    std::string out;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
    return out;
}

}  // namespace

TEST(MorvexLogLine, EveryLevelHasItsNameColourAndTheFixedLayout) {
    struct Case {
        spdlog::level::level_enum level;
        std::string name;
        std::string colour;
    };
    const std::vector<Case> cases = {
        {spdlog::level::debug, "DEBUG", "\x1b[37m"},     {spdlog::level::info, "INFO", "\x1b[32m"},
        {spdlog::level::warn, "WARNING", "\x1b[33m"},    {spdlog::level::err, "ERROR", "\x1b[31m"},
        {spdlog::level::critical, "CRITICAL", "\x1b[1;31m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The colour code opens the line and the reset comes before the line break, so the next
        // line starts uncoloured.
        EXPECT_EQ(line(c.level, local_moment(), "Feeds successfully loaded.", true),
                  c.colour + "2024-03-05 14:07:09 - " + c.name + " : Feeds successfully loaded.\x1b[0m\n");
        EXPECT_EQ(line(c.level, local_moment(), "Feeds successfully loaded.", false),
                  "2024-03-05 14:07:09 - " + c.name + " : Feeds successfully loaded.\n");
    }
}

TEST(MorvexLogLine, AResetAtTheEndOfTheMessageIsNotRepeatedAndSeveralLinesStayOneRecord) {
    EXPECT_EQ(line(spdlog::level::info, local_moment(), "done\x1b[0m", true),
              "\x1b[32m2024-03-05 14:07:09 - INFO : done\x1b[0m\n");
    EXPECT_EQ(line(spdlog::level::warn, local_moment(), "first\nsecond", false),
              "2024-03-05 14:07:09 - WARNING : first\nsecond\n");
}

TEST(MorvexLogLine, EachLineCarriesTheSecondOfItsOwnTime) {
    using std::chrono::milliseconds;
    // A stamp such as "2024-03-05 14:07:09" has 19 characters, so the cut leaves out level and
    // message.
    const auto stamp_of = [](std::chrono::system_clock::time_point time) {
        return line(spdlog::level::debug, time, "step", false).substr(0, 19);
    };
    // Lines come many a second: later, earlier and within the same second.
    const std::vector<std::pair<milliseconds, std::string>> cases = {
        {milliseconds(0), "2024-03-05 14:07:09"},     {milliseconds(200), "2024-03-05 14:07:09"},
        {milliseconds(235), "2024-03-05 14:07:10"},   {milliseconds(0), "2024-03-05 14:07:09"},
        {milliseconds(-766), "2024-03-05 14:07:08"},  {milliseconds(3'600'000), "2024-03-05 15:07:09"},
        {milliseconds(86'400'000), "2024-03-06 14:07:09"},
    };
    // The order of the cases matters: time moves on, steps back and jumps ahead, so a stamp
    // wrongly reused from the line before would show.
    for (const auto& [offset, expected] : cases) {
        SCOPED_TRACE(offset.count());
        EXPECT_EQ(stamp_of(local_moment() + offset), expected);
    }
}

TEST(MorvexLogColour, ForceColourWinsThenNoColourThenTheTerminal) {
    struct Case {
        bool no_color;
        bool force_color;
        bool terminal;
        bool expected;
    };
    // The forced cases have no terminal, so their colour can come from FORCE_COLOR alone.
    const std::vector<Case> cases = {
        {false, false, true, true},  {false, false, false, false}, {true, false, true, false},
        {true, false, false, false}, {true, true, false, true},     {false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "NO_COLOR " << c.no_color << " FORCE_COLOR " << c.force_color
                                        << " terminal " << c.terminal);
        ScopedEnv env;
        // NO_COLOR gets an empty value, so its mere presence has to count. Both branches touch the
        // variable, which keeps the caller's shell from deciding a case.
        if (c.no_color) env.set("NO_COLOR", ""); else env.unset("NO_COLOR");
        if (c.force_color) env.set("FORCE_COLOR", "1"); else env.unset("FORCE_COLOR");
        EXPECT_EQ(colour_wanted(c.terminal), c.expected);
    }
}

TEST(MorvexLogColour, AHandlerOnAFileWritesCodesOnlyWhenForced) {
    for (bool forced : {false, true}) {
        ScopedEnv env;
        env.unset("NO_COLOR");
        if (forced) env.set("FORCE_COLOR", "1"); else env.unset("FORCE_COLOR");
        // A temporary file is no terminal, so codes can appear in it only through FORCE_COLOR.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        spdlog::logger probe("morvex.probe", morvex::log_format::console_sink(file));
        probe.set_level(spdlog::level::debug);
        // The deleter does nothing because probe lives on the stack: the shared_ptr only lends it
        // to the Logger and must not free it.
        morvex::Logger(std::shared_ptr<spdlog::logger>(&probe, [](spdlog::logger*) {})).info("to a file");
        probe.flush();
        const std::string written = read_back(file);
        std::fclose(file);
        EXPECT_EQ(written.find('\x1b') != std::string::npos, forced) << written;
        EXPECT_NE(written.find(" - INFO : to a file"), std::string::npos);
    }
}

// A batching handler (as in pool workers) writes whole lines; a warning, a
// flush or the end of the handler writes what is held.
TEST(MorvexLogBatches, AFileGetsWholeLinesAtAWarningAFlushOrTheEnd) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // probe belongs to this inner block, so leaving the block destroys it with its sink while
        // the file is still open for the last check.
        spdlog::logger probe("morvex.batch", morvex::log_format::console_sink(file, true));
        // A new spdlog logger starts at info level; without this the debug line would be dropped
        // before it reached the sink.
        probe.set_level(spdlog::level::debug);
        const morvex::Logger log(std::shared_ptr<spdlog::logger>(&probe, [](spdlog::logger*) {}));
        log.debug("held");
        // The rewind in read_back would push out anything stdio had buffered, so an empty result
        // means that the sink itself holds the line.
        EXPECT_EQ(read_back(file), "");
        log.warning("written");
        std::string written = read_back(file);
        EXPECT_NE(written.find(" - DEBUG : held\n"), std::string::npos) << written;
        EXPECT_NE(written.find(" - WARNING : written\n"), std::string::npos) << written;

        // Many lines reach the file in writes of whole lines, none held back
        // longer than a batch.
        for (int i = 0; i < 500; ++i) log.info("line " + std::to_string(i));
        written = read_back(file);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), '\n');
        // No flush has happened yet, so at most the 99 lines after this one may still be held.
        EXPECT_NE(written.find(" - INFO : line 400\n"), std::string::npos);
        log.info("last");
        probe.flush();
        EXPECT_NE(read_back(file).find(" - INFO : last\n"), std::string::npos);
        log.info("at the end");
    }
    EXPECT_NE(read_back(file).find(" - INFO : at the end\n"), std::string::npos);
    std::fclose(file);
}

TEST(MorvexLogger, WritesEveryLevelToStandardOutputWithMessagesTakenLiterally) {
    const auto& logger = morvex::logger();
    EXPECT_EQ(logger.spdlog_logger().name(), "morvex");
    EXPECT_EQ(&logger, &morvex::logger());
    testing::internal::CaptureStdout();
    // In a format string {} and {0} would be placeholders, so the message must reach spdlog as
    // plain text.
    logger.debug("braces {} and {0} stay");
    logger.critical("last");
    const std::string out = testing::internal::GetCapturedStdout();
    // The colour codes are optional because they depend on the environment and the output.
    // regex_match must cover the entire output, so a stray extra line fails the test.
    const std::regex layout(
        "(\x1b\\[37m)?\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} - DEBUG : braces \\{\\} and \\{0\\} stay(\x1b\\[0m)?\n"
        "(\x1b\\[1;31m)?\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} - CRITICAL : last(\x1b\\[0m)?\n");
    EXPECT_TRUE(std::regex_match(out, layout)) << out;
}

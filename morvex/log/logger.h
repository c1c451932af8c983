#pragma once
// The microbial simulator's logger: one logger named "morvex" at level
// DEBUG with one handler on standard output. A record is one line:
//
//   {colour}YYYY-MM-DD HH:MM:SS - LEVEL : message{reset}
//
// with the level names DEBUG, INFO, WARNING, ERROR and CRITICAL and the
// colours white, green, yellow, red and bold red. Colour codes are written
// when FORCE_COLOR is set; otherwise not when NO_COLOR is set; otherwise
// only when standard output is a terminal. Messages are written as they
// are: braces in them are not format fields.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

namespace morvex {

class Logger {
public:
    explicit Logger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

    void debug(std::string_view message) const { write(spdlog::level::debug, message); }
    void info(std::string_view message) const { write(spdlog::level::info, message); }
    void warning(std::string_view message) const { write(spdlog::level::warn, message); }
    void error(std::string_view message) const { write(spdlog::level::err, message); }
    void critical(std::string_view message) const { write(spdlog::level::critical, message); }

    spdlog::logger& spdlog_logger() const { return *logger_; }

private:
    void write(spdlog::level::level_enum level, std::string_view message) const;
    std::shared_ptr<spdlog::logger> logger_;
};

// The process's logger, built by setup_logger on first use.
const Logger& logger();

// Gets the logger named "morvex", sets it to DEBUG and adds one handler on
// standard output. Each call adds one more handler; the process calls it
// once, through logger().
std::shared_ptr<spdlog::logger> setup_logger();

namespace log_format {

// Whether lines carry colour codes on a stream that is, or is not, a
// terminal, under the present NO_COLOR and FORCE_COLOR.
bool colour_wanted(bool stream_is_terminal);

// One record as the handler writes it, line end included, in local time.
std::string line(spdlog::level::level_enum level, std::chrono::system_clock::time_point time,
                 std::string_view message, bool colour);

// A handler writing lines to `stream`, each as it comes or, `batched`, in
// batches of whole lines that a warning, a flush or the handler's end
// writes out; colour as colour_wanted decides for that stream when it is
// created. Without `batched`, pool workers batch and other processes not.
std::shared_ptr<spdlog::sinks::sink> console_sink(std::FILE* stream, bool batched);
std::shared_ptr<spdlog::sinks::sink> console_sink(std::FILE* stream);

}  // namespace log_format

}  // namespace morvex

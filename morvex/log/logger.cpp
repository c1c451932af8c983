#include "morvex/log/logger.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "platform/process/worker.h"

namespace morvex {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view level_name(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return "DEBUG";
        case spdlog::level::info: return "INFO";
        case spdlog::level::warn: return "WARNING";
        case spdlog::level::err: return "ERROR";
        case spdlog::level::critical: return "CRITICAL";
        default: return "NOTSET";
    }
}

std::string_view level_colour(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return "\x1b[37m";
        case spdlog::level::info: return "\x1b[32m";
        case spdlog::level::warn: return "\x1b[33m";
        case spdlog::level::err: return "\x1b[31m";
        case spdlog::level::critical: return "\x1b[1;31m";
        default: return "";
    }
}

// A record is written as it comes, except in pool workers: a run logs
// thousands of lines per second, and workers sharing the parent's output
// would queue on its lock for every line, so there records are gathered and
// written a few kilobytes at a time. A batch holds whole lines only and stays
// under a pipe's atomic write size, so lines of several processes never cut
// into each other; warnings and above, a flush and the end of the process
// write the batch at once.
class ConsoleSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    ConsoleSink(std::FILE* stream, bool batched)
        : stream_(stream), colour_(log_format::colour_wanted(::isatty(::fileno(stream)) == 1)), batched_(batched) {}
    ~ConsoleSink() override {
        std::lock_guard<std::mutex> lock(this->mutex_);
        write_pending();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const std::string text = log_format::line(msg.level, msg.time,
                                                  std::string_view(msg.payload.data(), msg.payload.size()), colour_);
        if (!batched_) {
            std::fwrite(text.data(), 1, text.size(), stream_);
            std::fflush(stream_);
            return;
        }
        if (pending_.size() + text.size() > kBatchBytes) write_pending();
        pending_ += text;
        if (msg.level >= spdlog::level::warn || pending_.size() >= kBatchBytes) write_pending();
    }
    void flush_() override { write_pending(); }

private:
    static constexpr std::size_t kBatchBytes = 3584;

    void write_pending() {
        if (!pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), stream_);
        pending_.clear();
        std::fflush(stream_);
    }

    std::FILE* stream_;
    bool colour_;
    bool batched_;
    std::string pending_;
};

}  // namespace

void Logger::write(spdlog::level::level_enum level, std::string_view message) const {
    logger_->log(level, spdlog::string_view_t(message.data(), message.size()));
}

namespace log_format {

bool colour_wanted(bool stream_is_terminal) {
    if (std::getenv("FORCE_COLOR") != nullptr) return true;
    if (std::getenv("NO_COLOR") != nullptr) return false;
    return stream_is_terminal;
}

std::string line(spdlog::level::level_enum level, std::chrono::system_clock::time_point time,
                 std::string_view message, bool colour) {
    // A run logs several lines a step, thousands a second: the stamp, to
    // the second, is made once for each second a thread logs in.
    struct Stamp {
        std::time_t seconds = -1;
        bool made = false;
        char text[32] = {};
        std::size_t length = 0;
    };
    thread_local Stamp stamp;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    if (!stamp.made || stamp.seconds != seconds) {
        std::tm local{};
        ::localtime_r(&seconds, &local);
        stamp.length = std::strftime(stamp.text, sizeof stamp.text, "%Y-%m-%d %H:%M:%S", &local);
        stamp.seconds = seconds;
        stamp.made = true;
    }

    std::string out;
    out.reserve(message.size() + 48);
    if (colour) out += level_colour(level);
    out.append(stamp.text, stamp.length);
    out += " - ";
    out += level_name(level);
    out += " : ";
    out += message;
    const bool ends_with_reset =
        message.size() >= kReset.size() && message.substr(message.size() - kReset.size()) == kReset;
    if (colour && !ends_with_reset) out += kReset;
    out += '\n';
    return out;
}

std::shared_ptr<spdlog::sinks::sink> console_sink(std::FILE* stream, bool batched) {
    return std::make_shared<ConsoleSink>(stream, batched);
}

std::shared_ptr<spdlog::sinks::sink> console_sink(std::FILE* stream) {
    return console_sink(stream, platform::process::in_worker_process());
}

}  // namespace log_format

std::shared_ptr<spdlog::logger> setup_logger() {
    auto found = spdlog::get("morvex");
    if (!found) {
        found = std::make_shared<spdlog::logger>("morvex");
        spdlog::register_logger(found);
    }
    found->set_level(spdlog::level::debug);
    auto sink = log_format::console_sink(stdout);
    sink->set_level(spdlog::level::debug);
    found->sinks().push_back(std::move(sink));
    return found;
}

const Logger& logger() {
    static const Logger instance(setup_logger());
    return instance;
}

}  // namespace morvex

/*
 * Gathers the logger's output in memory for as long as an object lives: the constructor appends a
 * sink to the logger's list, the sink formats the messages it is handed into one string stream,
 * and the destructor takes it out again. The text can be read at any time in between.
 */
#pragma once
// Collects the lines the microbial logger writes while it lives, in the
// logger's own line format without colour.

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "morvex/log/logger.h"

namespace test_support {

class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<Sink>()) { morvex::logger().spdlog_logger().sinks().push_back(sink_); }
    ~LogCapture() {
        auto& sinks = morvex::logger().spdlog_logger().sinks();
        // Found by pointer, so sinks added by others, before or after this one, stay in place.
        for (auto it = sinks.begin(); it != sinks.end(); ++it) {
            if (*it == sink_) {
                sinks.erase(it);
                break;
            }
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return sink_->text(); }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::string text() {
            // base_sink holds this mutex while it calls sink_it_, so a reader never sees half a
            // line.
            std::lock_guard<std::mutex> lock(this->mutex_);
            return buffer_.str();
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            buffer_ << morvex::log_format::line(msg.level, msg.time,
                                                std::string_view(msg.payload.data(), msg.payload.size()), false);
        }
        void flush_() override {}

    private:
        std::ostringstream buffer_;
    };

    std::shared_ptr<Sink> sink_;
};

}  // namespace test_support

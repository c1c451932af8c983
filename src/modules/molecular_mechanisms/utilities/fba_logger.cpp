#include "src/modules/molecular_mechanisms/utilities/fba_logger.h"

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

namespace {

std::string local_time_text(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
    return std::string(buffer, n);
}

std::string value_text(const platform::Value& value) {
    switch (value.kind()) {
        case platform::Value::Kind::None: return "";
        case platform::Value::Kind::Bool: return platform::bool_text(value.as_bool());
        case platform::Value::Kind::Int: return platform::int_text(value.as_int());
        case platform::Value::Kind::Real: return platform::float_text(value.as_real());
        case platform::Value::Kind::Text: return value.as_text();
        default: return value.str();
    }
}

}  // namespace

std::string csv_field(const platform::Value& value) {
    const std::string text = value_text(value);
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

FBALogger::FBALogger(const std::string& log_dir, const std::optional<std::string>& log_filename)
    : log_dir_(log_dir) {
    const std::string created = local_time_text("%Y%m%d_%H%M%S");
    log_filename_ = log_filename ? created + "_" + *log_filename + ".csv" : "fba_solutions_" + created + ".csv";
    log_path_ = (std::filesystem::path(log_dir_) / log_filename_).string();
    _ensure_log_directory();
}

void FBALogger::_ensure_log_directory() const {
    std::error_code error;
    if (std::filesystem::is_directory(log_dir_, error)) return;
    std::filesystem::create_directories(log_dir_, error);
    if (error) throw platform::IOError("Could not create the flux log folder " + log_dir_ + ": " + error.message());
}

void FBALogger::log_solution(const platform::cbm::Solution& solution, const platform::cbm::Model& model,
                             const std::vector<std::string>& reactions_of_interest,
                             const platform::Value::Map& additional_data,
                             const std::optional<std::string>& timestamp) const {
    platform::Value::Map row;
    row.insert_or_assign("timestamp", platform::Value(timestamp ? *timestamp : local_time_text("%Y-%m-%d %H:%M:%S")));
    row.insert_or_assign("objective_value", platform::Value(solution.objective_value()));
    row.insert_or_assign("status", platform::Value(solution.status()));
    for (const auto& [key, value] : additional_data) row.insert_or_assign(key, value);
    if (!reactions_of_interest.empty()) {
        for (const std::string& id : reactions_of_interest) {
            const double flux = solution.has_flux(id) ? solution.flux(id) : 0.0;
            row.insert_or_assign("flux_" + id, platform::Value(flux));
        }
    } else {
        const std::vector<double>& fluxes = solution.fluxes();
        for (std::size_t j = 0; j < fluxes.size() && j < model.reaction_count(); ++j) {
            if (std::fabs(fluxes[j]) > 1e-06) {
                row.insert_or_assign("flux_" + model.reaction(j).id, platform::Value(fluxes[j]));
            }
        }
    }
    _write_to_csv(row);
}

void FBALogger::_write_to_csv(const platform::Value::Map& row_data) const {
    const bool file_exists = std::filesystem::exists(log_path_);
    std::ofstream out(log_path_, std::ios::app | std::ios::binary);
    if (!out) throw platform::IOError("Could not open the flux log " + log_path_);
    std::string lines;
    if (!file_exists) {
        bool first = true;
        for (const auto& item : row_data) {
            if (!first) lines += ',';
            lines += csv_field(platform::Value(item.first));
            first = false;
        }
        lines += "\r\n";
    }
    bool first = true;
    for (const auto& item : row_data) {
        if (!first) lines += ',';
        lines += csv_field(item.second);
        first = false;
    }
    lines += "\r\n";
    out << lines;
    out.close();
    if (!out) throw platform::IOError("Could not write the flux log " + log_path_);
}

FBALogger create_fba_logger(const std::string& log_dir, const std::optional<std::string>& log_filename) {
    return FBALogger(log_dir, log_filename);
}

}  // namespace sylvara

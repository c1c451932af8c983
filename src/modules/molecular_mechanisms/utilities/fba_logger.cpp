#include "src/modules/molecular_mechanisms/utilities/fba_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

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

void append_text_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Appends a value as one CSV field.
void append_field(std::string& out, const platform::Value& value) {
    switch (value.kind()) {
        case platform::Value::Kind::None: return;
        case platform::Value::Kind::Bool: out += value.as_bool() ? "True" : "False"; return;
        case platform::Value::Kind::Int: out += platform::int_text(value.as_int()); return;
        case platform::Value::Kind::Real: platform::append_float_text(out, value.as_real()); return;
        case platform::Value::Kind::Text: append_text_field(out, value.as_text()); return;
        default: append_text_field(out, value.str()); return;
    }
}

}  // namespace

std::string csv_field(const platform::Value& value) {
    std::string out;
    append_field(out, value);
    return out;
}

FBALogger::FBALogger(const std::string& log_dir, const std::optional<std::string>& log_filename)
    : log_dir_(log_dir), log_name_(log_filename), created_(local_time_text("%Y%m%d_%H%M%S")) {
    log_filename_ = log_filename ? created_ + "_" + *log_filename + ".csv" : "fba_solutions_" + created_ + ".csv";
    log_path_ = (std::filesystem::path(log_dir_) / log_filename_).string();
    _ensure_log_directory();
}

void FBALogger::_ensure_log_directory() const {
    std::error_code error;
    if (std::filesystem::is_directory(log_dir_, error)) return;
    std::filesystem::create_directories(log_dir_, error);
    if (error) throw platform::IOError("Could not create the flux log folder " + log_dir_ + ": " + error.message());
}


FBALogger::~FBALogger() { close_file(); }

FBALogger::FBALogger(FBALogger&& other) noexcept
    : log_dir_(std::move(other.log_dir_)),
      log_filename_(std::move(other.log_filename_)),
      log_path_(std::move(other.log_path_)),
      log_name_(std::move(other.log_name_)),
      created_(std::move(other.created_)),
      claimed_(other.claimed_),
      fd_(std::exchange(other.fd_, -1)),
      open_device_(other.open_device_),
      open_inode_(other.open_inode_) {}

void FBALogger::close_file() const {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace {

[[noreturn]] void open_failed(const std::string& path, int error) {
    const std::string reason =
        error == ELOOP ? "it is a symbolic link" : error == EISDIR ? "it is a folder" : std::strerror(error);
    throw platform::IOError("Could not open the flux log " + path + ": " + reason);
}

// Flags of every open of a log: never through a link, never blocking on a
// pipe or device planted at its name.
constexpr int LOG_FLAGS = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

}  // namespace

// The first row creates the log afresh (O_EXCL): when its name is taken (a
// file or a link of any kind, another logger of the same second among
// them) the log takes the next free name, "{time}_{n}_{name}.csv" or
// "fba_solutions_{time}_{n}.csv" with n = 1, 2, ..., and keeps it.
bool FBALogger::create_file() const {
    const std::filesystem::path folder(log_dir_);
    for (int n = 0; n < 10000; ++n) {
        std::string name = log_filename_;
        if (n > 0) {
            name = log_name_ ? created_ + "_" + std::to_string(n) + "_" + *log_name_ + ".csv"
                             : "fba_solutions_" + created_ + "_" + std::to_string(n) + ".csv";
        }
        const std::string path = (folder / name).string();
        fd_ = ::open(path.c_str(), LOG_FLAGS | O_CREAT | O_EXCL, 0644);
        if (fd_ >= 0) {
            log_filename_ = std::move(name);
            log_path_ = path;
            claimed_ = true;
            return true;
        }
        if (errno != EEXIST) open_failed(path, errno);
    }
    open_failed(log_path_, EEXIST);
}

// The file stays open between rows; each row goes out in one write to the
// end of the file, so it is in the file when the call returns. Before each
// row the file at the log's path is looked up: when it is gone, or is another
// file now (moved away or replaced), the row starts a new file there, with
// its header, or goes on in the regular file that replaced it.
void FBALogger::append_row() const {
    if (fd_ >= 0) {
        struct stat at_path {};
        if (::lstat(log_path_.c_str(), &at_path) != 0 || at_path.st_dev != open_device_ ||
            at_path.st_ino != open_inode_)
            close_file();
    }
    bool new_file = false;
    if (fd_ < 0) {
        if (!claimed_) {
            new_file = create_file();
        } else {
            fd_ = ::open(log_path_.c_str(), LOG_FLAGS);
            if (fd_ < 0 && errno == ENOENT) {
                fd_ = ::open(log_path_.c_str(), LOG_FLAGS | O_CREAT | O_EXCL, 0644);
                new_file = fd_ >= 0;
            }
            if (fd_ < 0) open_failed(log_path_, errno);
        }
        struct stat opened {};
        if (::fstat(fd_, &opened) != 0) {
            const int error = errno;
            close_file();
            open_failed(log_path_, error);
        }
        if (!S_ISREG(opened.st_mode)) {
            close_file();
            throw platform::IOError("Could not open the flux log " + log_path_ + ": it is not a regular file");
        }
        open_device_ = opened.st_dev;
        open_inode_ = opened.st_ino;
    }
    line_.clear();
    if (new_file) {
        for (std::size_t i = 0; i < row_size_; ++i) {
            if (i > 0) line_ += ',';
            append_text_field(line_, row_[i].first);
        }
        line_ += "\r\n";
    }
    for (std::size_t i = 0; i < row_size_; ++i) {
        if (i > 0) line_ += ',';
        line_ += row_[i].second;
    }
    line_ += "\r\n";
    const char* p = line_.data();
    std::size_t left = line_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close_file();
            throw platform::IOError("Could not write the flux log " + log_path_ + ": " + std::strerror(error));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The row's field for `key`, at the key's column when it is already in the
// row, else in a new column; emptied for the caller to fill. The fields keep
// their buffers from row to row. While a row repeats the last row's columns
// in order, the key at the next column is the only one to compare: the last
// row's keys are distinct, so it cannot be one of the columns before it.
std::string& FBALogger::field(std::string_view key) const {
    if (same_columns_ && row_size_ < last_size_ && row_[row_size_].first == key) {
        auto& slot = row_[row_size_++];
        slot.second.clear();
        return slot.second;
    }
    same_columns_ = false;
    for (std::size_t i = 0; i < row_size_; ++i) {
        if (row_[i].first == key) {
            row_[i].second.clear();
            return row_[i].second;
        }
    }
    if (row_size_ == row_.size()) row_.emplace_back();
    auto& slot = row_[row_size_++];
    slot.first.assign(key);
    slot.second.clear();
    return slot.second;
}

void FBALogger::begin_row(const platform::cbm::Solution& solution, const platform::Value::Map& additional_data,
                          const std::optional<std::string>& timestamp) const {
    last_size_ = row_size_;
    row_size_ = 0;
    same_columns_ = true;
    if (timestamp) {
        append_text_field(field("timestamp"), *timestamp);
    } else {
        // The clock text changes once a second.
        const std::time_t now = std::time(nullptr);
        if (now != clock_second_ || clock_text_.empty()) {
            clock_second_ = now;
            clock_text_ = local_time_text("%Y-%m-%d %H:%M:%S");
        }
        append_text_field(field("timestamp"), clock_text_);
    }
    platform::append_float_text(field("objective_value"), solution.objective_value());
    append_text_field(field("status"), solution.status_text());
    for (const auto& [key, value] : additional_data) append_field(field(key), value);
}

FBALogger::FluxColumns FBALogger::flux_columns(const std::vector<std::string>& reactions_of_interest,
                                               const platform::cbm::Model& model) {
    FluxColumns columns;
    for (const std::string& id : reactions_of_interest) {
        std::string name = "flux_" + id;
        if (std::find(columns.names.begin(), columns.names.end(), name) != columns.names.end()) continue;
        columns.names.push_back(std::move(name));
        columns.positions.push_back(model.reaction_index(id));
    }
    return columns;
}

void FBALogger::log_solution(const platform::cbm::Solution& solution, const FluxColumns& columns,
                             const platform::Value::Map& additional_data,
                             const std::optional<std::string>& timestamp) const {
    begin_row(solution, additional_data, timestamp);
    const std::vector<double>& fluxes = solution.fluxes();
    for (std::size_t i = 0; i < columns.names.size(); ++i) {
        const int j = columns.positions[i];
        const bool has = j >= 0 && static_cast<std::size_t>(j) < fluxes.size();
        platform::append_float_text(field(columns.names[i]), has ? fluxes[static_cast<std::size_t>(j)] : 0.0);
    }
    append_row();
}

void FBALogger::log_solution(const platform::cbm::Solution& solution, const platform::cbm::Model& model,
                             const std::vector<std::string>& reactions_of_interest,
                             const platform::Value::Map& additional_data,
                             const std::optional<std::string>& timestamp) const {
    if (!reactions_of_interest.empty()) {
        log_solution(solution, flux_columns(reactions_of_interest, model), additional_data, timestamp);
        return;
    }
    begin_row(solution, additional_data, timestamp);
    const std::vector<double>& fluxes = solution.fluxes();
    std::string key;
    for (std::size_t j = 0; j < fluxes.size() && j < model.reaction_count(); ++j) {
        // NaN (a failed solve) is not above the threshold either.
        if (!(std::fabs(fluxes[j]) > 1e-06)) continue;
        key.assign("flux_").append(model.reaction(j).id);
        platform::append_float_text(field(key), fluxes[j]);
    }
    append_row();
}

void FBALogger::_write_to_csv(const platform::Value::Map& row_data) const {
    last_size_ = row_size_;
    row_size_ = 0;
    same_columns_ = true;
    for (const auto& [key, value] : row_data) append_field(field(key), value);
    append_row();
}

FBALogger create_fba_logger(const std::string& log_dir, const std::optional<std::string>& log_filename) {
    return FBALogger(log_dir, log_filename);
}

}  // namespace sylvara

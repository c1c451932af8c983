#pragma once
// CSV log of flux balance solutions: one row per solution, appended to a
// file named after the logger's creation time. The first row creates the
// file afresh, never opening one that exists or following a link: when the
// name is taken (another logger of the same second, or anything planted
// there), the log takes the next free name with a number after the time
// (see log_filename). Every row is in the file when log_solution returns;
// the file stays open between rows, and when the file at the path was
// deleted, moved or replaced meanwhile, the next row starts a new one there
// with its header, or goes on in the regular file that replaced it.

#include <sys/types.h>

#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cbm/model.h"
#include "platform/core/value.h"

namespace sylvara {

class FBALogger {
public:
    // The "flux_{id}" columns of a list of reactions of interest, resolved
    // once against the model the solutions come from; an id listed twice
    // keeps its first column, and one the model lacks logs 0.0.
    struct FluxColumns {
        std::vector<std::string> names;
        std::vector<int> positions;  // -1 where the model lacks the reaction
    };
    static FluxColumns flux_columns(const std::vector<std::string>& reactions_of_interest,
                                    const platform::cbm::Model& model);

    // Without a name the file is "fba_solutions_{time}.csv", with one
    // "{time}_{name}.csv" ("fba_solutions_{time}_{n}.csv" and
    // "{time}_{n}_{name}.csv" when the first row finds that name taken);
    // the folder is created when missing.
    explicit FBALogger(const std::string& log_dir = "Results",
                       const std::optional<std::string>& log_filename = std::nullopt);
    ~FBALogger();
    FBALogger(FBALogger&& other) noexcept;
    FBALogger(const FBALogger&) = delete;
    FBALogger& operator=(const FBALogger&) = delete;
    FBALogger& operator=(FBALogger&&) = delete;

    // Appends one row: "timestamp", "objective_value", "status", the
    // additional data in its order, then "flux_{id}" columns for the
    // reactions of interest (0.0 for one the model lacks) or, without any,
    // for every reaction whose flux exceeds 1e-06 in size. `model` is the
    // model the solution came from; it names the solution's reactions.
    void log_solution(const platform::cbm::Solution& solution, const platform::cbm::Model& model,
                      const std::vector<std::string>& reactions_of_interest = {},
                      const platform::Value::Map& additional_data = {},
                      const std::optional<std::string>& timestamp = std::nullopt) const;

    // The same row as above, with the reactions of interest resolved before;
    // `columns` must not be empty.
    void log_solution(const platform::cbm::Solution& solution, const FluxColumns& columns,
                      const platform::Value::Map& additional_data = {},
                      const std::optional<std::string>& timestamp = std::nullopt) const;

    // Appends one row map, with the header first when the file is new.
    void _write_to_csv(const platform::Value::Map& row_data) const;
    void _ensure_log_directory() const;

    const std::string& log_dir() const noexcept { return log_dir_; }
    // The name the log has, or will have unless the first row finds it taken.
    const std::string& log_filename() const noexcept { return log_filename_; }
    const std::string& log_path() const noexcept { return log_path_; }

private:
    std::string& field(std::string_view key) const;
    void begin_row(const platform::cbm::Solution& solution, const platform::Value::Map& additional_data,
                   const std::optional<std::string>& timestamp) const;
    void append_row() const;
    bool create_file() const;
    void close_file() const;

    std::string log_dir_;
    // Settled by the first row.
    mutable std::string log_filename_;
    mutable std::string log_path_;
    std::optional<std::string> log_name_;
    std::string created_;
    // Whether the first row created the file, whose name is the log's since.
    mutable bool claimed_ = false;
    // The log file, open between rows.
    mutable int fd_ = -1;
    // The open file's identity, to tell it from another file at the path.
    mutable dev_t open_device_ = 0;
    mutable ino_t open_inode_ = 0;
    // The row being written: column names and fields, reused between rows.
    mutable std::vector<std::pair<std::string, std::string>> row_;
    mutable std::size_t row_size_ = 0;
    // Columns of the last row: only these slots hold its distinct keys; the
    // slots past them are left over from longer rows before it.
    mutable std::size_t last_size_ = 0;
    // Whether this row's columns so far are the last row's, in its order.
    mutable bool same_columns_ = false;
    mutable std::string line_;
    mutable long long clock_second_ = -1;
    mutable std::string clock_text_;
};

FBALogger create_fba_logger(const std::string& log_dir = "Results",
                            const std::optional<std::string>& log_filename = std::nullopt);

// One CSV field: a value as text, quoted only when it holds a comma, a
// double quote or a line break.
std::string csv_field(const platform::Value& value);

}  // namespace sylvara

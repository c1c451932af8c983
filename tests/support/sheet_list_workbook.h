#pragma once
// The base of the tests' workbook builders: named sheets in writing order,
// each a table that a test edits before the workbook is written.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/table.h"
#include "platform/workbook/workbook_writer.h"

namespace test_support {

template <class Derived>
class SheetListWorkbook {
public:
    platform::Table& sheet(const std::string& name) {
        for (auto& [sheet_name, table] : sheets_)
            if (sheet_name == name) return table;
        throw std::out_of_range(name);
    }
    Derived& replace(const std::string& name, platform::Table table) {
        sheet(name) = std::move(table);
        return self();
    }
    Derived& remove(const std::string& name) {
        for (auto it = sheets_.begin(); it != sheets_.end(); ++it)
            if (it->first == name) {
                sheets_.erase(it);
                break;
            }
        return self();
    }
    Derived& add_sheet(const std::string& name, platform::Table table) {
        sheets_.emplace_back(name, std::move(table));
        return self();
    }
    // The path written, as text.
    std::string write(const std::filesystem::path& path) const {
        std::vector<platform::SheetToWrite> to_write;
        for (const auto& [name, table] : sheets_) to_write.push_back({name, table});
        platform::write_workbook(path, to_write);
        return path.string();
    }

protected:
    std::vector<std::pair<std::string, platform::Table>> sheets_;

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace test_support

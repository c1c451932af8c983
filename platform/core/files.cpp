#include "platform/core/files.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/core/errors.h"

namespace platform {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) throw FileNotFoundError("No such file or directory: '" + path.string() + "'");
    if (fs::is_directory(path, ec)) throw IOError("Is a directory: '" + path.string() + "'");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IOError("Cannot open file: '" + path.string() + "'");
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) throw IOError("Cannot read file: '" + path.string() + "'");
    return std::move(out).str();
}

fs::path temporary_sibling(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (;;) {
        fs::path candidate = folder / ("." + target.filename().string() + ".tmp" +
                                       std::to_string(::getpid()) + "_" + std::to_string(counter++));
        std::error_code ec;
        if (!fs::exists(candidate, ec)) return candidate;
    }
}

void write_file_atomically(const fs::path& path, const std::string& contents) {
    const fs::path tmp = temporary_sibling(path);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw IOError("Cannot write file: '" + path.string() + "'");
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw IOError("Cannot write file: '" + path.string() + "'");
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        throw IOError("Cannot write file: '" + path.string() + "': " + ec.message());
    }
}

}  // namespace platform

#include "platform/cbm/model_cache.h"

#include <algorithm>
#include <list>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#include "platform/cbm/sbml_reader.h"
#include "platform/core/files.h"

namespace platform::cbm {

namespace {

struct Kept {
    std::string path;
    std::string bytes;
    std::shared_ptr<const Model> model;
};

std::mutex& kept_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Most recently read first.
std::list<Kept>& kept() {
    static std::list<Kept> files;
    return files;
}

// The file's bytes, or nothing where the reader would refuse it: the
// reader then tells why, as always.
std::optional<std::string> bytes_of(const std::string& path) {
    try {
        return read_file(path, KEPT_SBML_BYTES);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the file at the path is and when it last changed. Equal bytes
// before and after a read do not show that the file stayed as it was: it
// may have been swapped for another and back meanwhile, its model the
// other's. Any write or rename gives it a new change time (a swap, a new
// file too).
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<Stamp> stamp_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

}  // namespace

std::shared_ptr<const Model> read_kept_sbml_model(const std::string& path) {
    const std::optional<Stamp> stamp = stamp_of(path);
    const std::optional<std::string> before = bytes_of(path);
    if (before) {
        const std::lock_guard<std::mutex> lock(kept_mutex());
        std::list<Kept>& files = kept();
        const auto found =
            std::find_if(files.begin(), files.end(), [&](const Kept& k) { return k.path == path && k.bytes == *before; });
        if (found != files.end()) {
            files.splice(files.begin(), files, found);
            return found->model;
        }
    }
    auto model = std::make_shared<const Model>(read_sbml_model(path));
    // Kept only when the file stayed as it was while it was read: the same
    // bytes, and the same file unchanged from before the first look at them
    // to after the last.
    if (!before || !stamp || bytes_of(path) != before || stamp_of(path) != stamp) return model;
    const std::lock_guard<std::mutex> lock(kept_mutex());
    std::list<Kept>& files = kept();
    files.remove_if([&](const Kept& k) { return k.path == path; });
    files.push_front({path, *before, model});
    std::uint64_t bytes = 0;
    std::size_t count = 0;
    for (auto it = files.begin(); it != files.end();) {
        bytes += it->bytes.size();
        ++count;
        if (count > KEPT_SBML_FILES || (count > 1 && bytes > KEPT_SBML_BYTES)) it = files.erase(it);
        else ++it;
    }
    return model;
}

void forget_kept_sbml_models() {
    const std::lock_guard<std::mutex> lock(kept_mutex());
    kept().clear();
}

}  // namespace platform::cbm

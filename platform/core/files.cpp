#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/core/errors.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

std::string quoted_path(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string read_file(const fs::path& path, std::uint64_t max_bytes) {
    // Non-blocking, so that opening a FIFO with no writer returns at once;
    // the descriptor is checked before anything is read from it.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw FileNotFoundError("No such file or directory: " + quoted_path(path));
        throw IOError("Cannot open file " + quoted_path(path) + ": " + std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        throw IOError("Cannot open file " + quoted_path(path) + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw IOError(quoted_path(path) + " is a directory, not a file");
    if (!S_ISREG(info.st_mode)) throw IOError(quoted_path(path) + " is not a regular file");
    auto too_large = [&] {
        return IOError(quoted_path(path) + " is larger than the limit of " + std::to_string(max_bytes) +
                       " bytes for this kind of file");
    };
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) throw too_large();

    std::string out;
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ::ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IOError("Cannot read file " + quoted_path(path) + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) throw too_large();
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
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

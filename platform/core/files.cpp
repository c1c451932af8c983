#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <cstring>
#include <system_error>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/core/errors.h"

namespace platform {

std::filesystem::path program_folder() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

void ignore_file_size_signal() {
#ifdef SIGXFSZ
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}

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

bool is_plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find_first_of("/\\:") != std::string::npos) return false;
    const fs::path path(name);
    return !path.is_absolute() && !path.has_root_path();
}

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

namespace {

fs::path folder_of(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

std::string temporary_prefix(const std::string& name) { return "." + name + ".tmp"; }

std::atomic<unsigned> temporary_counter{0};

std::string next_temporary_name(const std::string& name) {
    return temporary_prefix(name) + std::to_string(::getpid()) + "_" + std::to_string(temporary_counter++);
}

fs::path next_temporary(const fs::path& target) {
    return folder_of(target) / next_temporary_name(target.filename().string());
}

[[noreturn]] void write_failed(const fs::path& path, int error) {
    throw IOError("Cannot write file: '" + path.string() + "': " + std::strerror(error));
}

// Decimal digits without a leading zero (other than "0" itself), as
// std::to_string writes them, that fit `T`.
template <class T>
bool parse_plain_number(std::string_view text, T& value) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

fs::path temporary_sibling(const fs::path& target) {
    for (;;) {
        fs::path candidate = next_temporary(target);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
}

namespace {

// A new file at a temporary name of `name`'s, `prefix` / name relative to
// `folder`. O_EXCL with O_NOFOLLOW: the temporary is a new file of this
// writer's, whatever was planted at a name it could have guessed. -1 with
// errno when it cannot be made.
int create_temporary_in(int folder, const fs::path& prefix, const std::string& name, fs::path& temporary,
                        unsigned mode) {
    for (int attempt = 0;; ++attempt) {
        temporary = prefix / next_temporary_name(name);
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST || attempt > 1000) return fd;
    }
}

// A folder is held by a path descriptor: enough to create, rename and
// remove files in it, and it needs no read permission on the folder, which
// writing into it never did.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The one writer behind both forms: `folder` is an open folder, `shown`
// the path errors name.
void write_in_folder(int folder, const std::string& name, const fs::path& shown, std::string_view contents) {
    fs::path tmp;
    int fd = create_temporary_in(folder, {}, name, tmp, 0666);
    if (fd < 0) write_failed(shown, errno);
    auto fail = [&](int error) {
        if (fd >= 0) ::close(fd);
        ::unlinkat(folder, tmp.c_str(), 0);
        write_failed(shown, error);
    };
    const char* p = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n == 0) fail(ENOSPC);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // A full disk can show only when the data reaches it.
    if (::fsync(fd) != 0) fail(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (::renameat(folder, tmp.c_str(), folder, name.c_str()) != 0) fail(errno);
}

std::size_t remove_stale_in_folder(int folder, const std::string& target_name) {
    const std::string prefix = temporary_prefix(target_name);
    // Listed through a descriptor of its own: closedir closes it.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return 0;
    DIR* dir = ::fdopendir(listing);
    if (dir == nullptr) {
        ::close(listing);
        return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : names) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const std::size_t underscore = rest.find('_');
        if (underscore == std::string_view::npos) continue;
        int pid = 0;
        unsigned long long counter = 0;
        if (!parse_plain_number(rest.substr(0, underscore), pid) || pid <= 0 ||
            !parse_plain_number(rest.substr(underscore + 1), counter))
            continue;
        // kill(pid, 0) probes without signalling; only "no such process"
        // is dead (EPERM is a live process of another user).
        if (pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (std::time(nullptr) - info.st_mtime < 60) continue;
        // unlinkat removes a link rather than what it names, should the
        // file be swapped for one meanwhile.
        if (::unlinkat(folder, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace

int create_temporary_sibling(const fs::path& target, fs::path& temporary, unsigned mode) {
    return create_temporary_in(AT_FDCWD, folder_of(target), target.filename().string(), temporary, mode);
}

void write_file_atomically(const fs::path& path, std::string_view contents) {
    const FileDescriptor folder(::open(folder_of(path).c_str(), kFolderFlags));
    if (folder.get() < 0) write_failed(path, errno);
    write_in_folder(folder.get(), path.filename().string(), path, contents);
}

std::size_t remove_stale_temporaries(const fs::path& target) {
    const FileDescriptor folder(::open(folder_of(target).c_str(), kFolderFlags));
    if (folder.get() < 0) return 0;
    return remove_stale_in_folder(folder.get(), target.filename().string());
}

void keep_backup_copy(const std::filesystem::path& target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) return;
    const fs::path backup = target.parent_path() / (target.filename().string() + ".bak");
    try {
        fs::copy_file(target, backup, fs::copy_options::overwrite_existing);
    } catch (const fs::filesystem_error& e) {
        throw IOError("Could not keep '" + target.string() + "' as " + backup.string() + ": " + e.code().message());
    }
}

// ---- Open folders ----

OpenFolder OpenFolder::open(const fs::path& path) {
    const int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw FileNotFoundError("No such file or directory: " + quoted_path(path));
        if (error == ENOTDIR) throw IOError(quoted_path(path) + " is not a folder");
        throw IOError("Cannot open the folder " + quoted_path(path) + ": " + std::strerror(error));
    }
    return OpenFolder(fd, path);
}

OpenFolder OpenFolder::sub_folder(const std::string& name) const {
    const fs::path shown = path_ / name;
    if (!is_plain_file_name(name)) throw ValueError(quoted_path(shown) + " is not a folder name of its own");
    // mkdirat does not follow a link either: a dangling one makes nothing.
    if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST)
        throw IOError("Cannot create the folder " + quoted_path(shown) + ": " + std::strerror(errno));
    int fd = ::openat(fd_, name.c_str(), kFolderFlags | O_NOFOLLOW);
    // With O_PATH and O_NOFOLLOW a link itself may be opened: only a folder
    // will do.
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode))) {
        ::close(fd);
        fd = -1;
        errno = ENOTDIR;
    }
    if (fd < 0) {
        const int error = errno;
        struct stat info {};
        if (::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                throw IOError(quoted_path(shown) + " is a symbolic link, not a folder: nothing is written through it");
            if (!S_ISDIR(info.st_mode))
                throw FileExistsError("Cannot create the folder " + quoted_path(shown) + ": it is a file, not a folder");
        }
        throw IOError("Cannot open the folder " + quoted_path(shown) + ": " + std::strerror(error));
    }
    return OpenFolder(fd, shown);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

OpenFolder::~OpenFolder() {
    if (fd_ >= 0) ::close(fd_);
}

void write_file_atomically(const OpenFolder& folder, const std::string& name, std::string_view contents) {
    write_in_folder(folder.fd(), name, folder.path() / name, contents);
}

std::size_t remove_stale_temporaries(const OpenFolder& folder, const std::string& name) {
    return remove_stale_in_folder(folder.fd(), name);
}

bool remove_file(const OpenFolder& folder, const std::string& name) {
    if (::unlinkat(folder.fd(), name.c_str(), 0) == 0) return true;
    const int error = errno;
    if (error == ENOENT) return false;
    struct stat info {};
    if (::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) return false;
    throw IOError("Cannot remove " + quoted_path(folder.path() / name) + ": " + std::strerror(error));
}

}  // namespace platform

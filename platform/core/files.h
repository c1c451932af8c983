#pragma once
// Small file helpers shared by the readers and writers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The folder that holds the running executable, whatever the working
// directory; the working directory when the system does not say.
std::filesystem::path program_folder();

// Makes a write past the file-size limit (RLIMIT_FSIZE, `ulimit -f`) fail
// with EFBIG, "File too large", which every writer reports naming its file
// after removing its temporary, instead of killing the process with SIGXFSZ
// half way through. Called first in every main; forked and executed
// children (the pool's workers) inherit it.
void ignore_file_size_signal();

// The most a reader takes from one file unless it names a limit of its own.
inline constexpr std::uint64_t kDefaultMaxFileBytes = 1ull << 30;

// Whole file as bytes. Only a regular file is read, and at most `max_bytes`
// of it: a device, FIFO or socket is refused before a byte is read (so
// neither /dev/zero nor a FIFO without a writer can hold the reader), as is
// a file larger than the limit. FileNotFoundError when it does not exist,
// IOError for a folder, for anything else that is not a regular file, for a
// file past the limit and when it cannot be read; each names the path.
std::string read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kDefaultMaxFileBytes);

// Whether `name` is a bare file name, to be found in a folder and nowhere
// else: not empty, no folder separator ('/' or '\\'), not "." or "..", no
// root or drive (no ':').
bool is_plain_file_name(const std::string& name);

// A path beside `target` that no other file has, for writing a file whole
// before renaming it over the target: ".{name}.tmp{pid}_{n}".
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

// A new, empty file at such a path, open for writing (its descriptor; its
// path in `temporary`), created with `mode` before the umask. Made with
// O_EXCL and O_NOFOLLOW, so never a file or link planted at a name it could
// guess. -1 with errno set when it cannot be made.
int create_temporary_sibling(const std::filesystem::path& target, std::filesystem::path& temporary, unsigned mode);

// Writes `contents` to a temporary sibling, created afresh (never an
// existing file or a link planted at its name), flushes it to the disk and
// renames it over `path`; on failure (a full disk among them) the temporary
// file is removed, `path` is untouched and the IOError names `path`.
void write_file_atomically(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary siblings of `target` that writers killed before
// their rename left behind: regular files named exactly as
// temporary_sibling names them whose process is no longer running and which
// were not modified in the last minute (a writer in another process
// namespace or on another host sharing the folder is not seen as running).
// Links, other files and the files of running processes stay. Best effort:
// what cannot be listed or removed stays. Returns the number removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& target);

// Keeps a copy of the file about to be replaced as "{name}.bak" beside it
// (over an older copy); nothing when `target` does not exist. A copy, not a
// move: should the writer that replaces it fail, the file is still in its
// place. IOError naming both files when the copy fails.
void keep_backup_copy(const std::filesystem::path& target);

// A folder held open, so that files written through it land in that folder
// whatever is renamed or linked at its path meanwhile. The path is kept to
// name the folder and its files in errors.
class OpenFolder {
public:
    // The folder at `path`, links on the way followed. FileNotFoundError
    // when it does not exist, IOError for a file or another failure; each
    // names the path.
    static OpenFolder open(const std::filesystem::path& path);

    // The sub-folder `name` (a plain file name), created when absent. A
    // link at `name`, dangling or not, is refused (IOError naming it) and
    // never followed, so nothing is written through it; a file there is a
    // FileExistsError naming it.
    OpenFolder sub_folder(const std::string& name) const;

    OpenFolder(OpenFolder&& other) noexcept;
    OpenFolder& operator=(OpenFolder&& other) noexcept;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder();

    const std::filesystem::path& path() const noexcept { return path_; }
    int fd() const noexcept { return fd_; }

private:
    OpenFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// write_file_atomically and remove_stale_temporaries for the file `name`
// (a plain file name) of an open folder; errors name folder.path() / name.
void write_file_atomically(const OpenFolder& folder, const std::string& name, std::string_view contents);
std::size_t remove_stale_temporaries(const OpenFolder& folder, const std::string& name);

// Removes the file `name` of the folder, or a link at it (never what the
// link names). None there, or a folder there, is left as it is and returns
// false; IOError naming the file when it cannot be removed.
bool remove_file(const OpenFolder& folder, const std::string& name);

}  // namespace platform

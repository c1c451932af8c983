#pragma once
// A small layer over the HDF5 C library for data-only files: groups, 1-D
// datasets of 64-bit floats, 64-bit integers and texts, single texts, and
// scalar attributes (real, integer, text) on groups.
//
// A file is written in memory and reaches the disk only in commit(), which
// writes it whole to a temporary file beside the target and renames that
// over it; a writer dropped before commit() (an error on the way) leaves
// nothing, and a failed commit (a full disk) leaves the target as it was
// and the library with no file open.
//
// Every read checks the object's kind, element type, rank and, where the
// caller knows it, its length, and a file that is not HDF5, is truncated
// or lacks an object is refused with a ValueError (FileNotFoundError when
// it does not exist, IOError when it cannot be opened or written) naming
// the file and the object's path. A dataset is read only when its data
// lies inside the file itself (contiguous or chunked, not external, virtual
// or compact), carries no filter but the Fletcher-32 checksum, and is
// stored whole: its stored bytes cover its declared length, and the data a
// file's datasets declare never exceeds the file's size, so a small file
// cannot make the reader allocate much. HDF5's own error printing is
// switched off.
//
// Files are written in the newest HDF5 format, whose metadata carries
// checksums, every dataset in chunks with the Fletcher-32 checksum, and
// texts as fixed-length UTF-8 strings held in the dataset or attribute
// itself, so a damaged file is refused rather than followed into garbage.
// Groups keep their members in creation order. The library build is
// thread-safe; a File and its Groups belong to one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::hdf5 {

class File;
namespace detail {
struct FileState;
}

// A group of an open file: the root group or one below it. Valid while its
// File is open; using it after the file is closed raises an IOError.
class Group {
public:
    Group(Group&& other) noexcept;
    Group& operator=(Group&& other) noexcept;
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    ~Group();

    // Path of the group inside the file ("/" for the root).
    const std::string& path() const noexcept { return path_; }
    // The file's path as given to create() or open(), for messages.
    const std::string& file_name() const noexcept { return file_name_; }

    // --- writing (a name already present is an error) -------------------
    Group create_group(const std::string& name);
    void write_doubles(const std::string& name, std::span<const double> values);
    void write_int64s(const std::string& name, std::span<const std::int64_t> values);
    void write_strings(const std::string& name, const std::vector<std::string>& values);
    // A single text: a 1-D dataset of one text (files written before
    // datasets were checksummed hold a scalar one; both read back).
    void write_string(const std::string& name, const std::string& value);
    void set_attribute(const std::string& name, double value);
    void set_attribute(const std::string& name, std::int64_t value);
    void set_attribute(const std::string& name, const std::string& value);
    void set_attribute(const std::string& name, const char* value) { set_attribute(name, std::string(value)); }

    // --- reading -----------------------------------------------------------
    // Names of the group's members (groups and datasets), in creation order.
    std::vector<std::string> member_names() const;
    bool has_member(const std::string& name) const;
    bool has_group(const std::string& name) const;
    bool has_dataset(const std::string& name) const;
    bool has_attribute(const std::string& name) const;

    Group group(const std::string& name) const;
    // A 1-D dataset of the element type named; with `expected_size` its
    // length must be exactly that.
    std::vector<double> read_doubles(const std::string& name,
                                     std::optional<std::size_t> expected_size = std::nullopt) const;
    std::vector<std::int64_t> read_int64s(const std::string& name,
                                          std::optional<std::size_t> expected_size = std::nullopt) const;
    std::vector<std::string> read_strings(const std::string& name,
                                          std::optional<std::size_t> expected_size = std::nullopt) const;
    // A single text (see write_string).
    std::string read_string(const std::string& name) const;
    double real_attribute(const std::string& name) const;
    std::int64_t int_attribute(const std::string& name) const;
    std::string text_attribute(const std::string& name) const;

    // A ValueError naming the file and the member `name` of this group
    // (or the group itself when `name` is empty), for callers' own checks.
    [[noreturn]] void refuse(const std::string& name, const std::string& reason) const;

    // Path of member `name` of this group.
    std::string member_path(const std::string& name) const;

private:
    friend class File;
    Group(std::int64_t id, std::string path, std::string file_name, std::shared_ptr<detail::FileState> file);

    std::int64_t checked_id() const;
    bool file_open() const noexcept;

    std::int64_t id_ = -1;
    std::string path_;
    std::string file_name_;
    // Shared with the File: whether it is open, and what its reads claimed.
    std::shared_ptr<detail::FileState> file_;
};

class File {
public:
    // A new file to be written at `path`; nothing appears at `path` before
    // commit(). The folder must exist (an IOError otherwise).
    static File create(const std::filesystem::path& path);
    // An existing file for reading. A missing file is a FileNotFoundError,
    // a folder or another kind of file than a regular one an IOError; one
    // that is not a complete HDF5 file, or is in a format older than the
    // checksummed one this layer writes (superblock version 2), a
    // ValueError, the latter before the library reads any of it.
    static File open(const std::filesystem::path& path);

    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes the file; a written file that was not committed is dropped.
    ~File();

    Group root() const;
    // Written files only: closes the file, writes it beside the target and
    // renames it over the target, replacing a file there. Nothing can be
    // written afterwards, also when it fails.
    void commit();

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    File(std::int64_t id, std::filesystem::path path, bool writing, std::uint64_t size);
    void close() noexcept;

    std::int64_t id_ = -1;
    std::filesystem::path path_;
    // Written in memory, for commit(); false for reads.
    bool writing_ = false;
    std::shared_ptr<detail::FileState> state_;
};

}  // namespace platform::hdf5

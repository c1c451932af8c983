#include "platform/hdf5/hdf5_file.h"

#include <hdf5.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include "platform/core/errors.h"
#include "platform/core/files.h"

namespace platform::hdf5 {

static_assert(std::is_same_v<hid_t, std::int64_t>, "hid_t is kept as std::int64_t in the header");

namespace fs = std::filesystem;

namespace detail {

// What a File and its Groups share.
struct FileState {
    FileState() = default;
    FileState(const FileState&) = delete;
    FileState& operator=(const FileState&) = delete;
    ~FileState() { std::free(image); }

    bool open = true;
    // Bytes of the file read, and the declared data bytes of the datasets
    // read so far, each counted once.
    std::uint64_t size = 0;
    std::uint64_t claimed = 0;
    std::unordered_set<haddr_t> datasets_read;
    // A written file's memory, which the library hands back when it closes
    // the file: complete then, with its superblock marked closed.
    void* image = nullptr;
    std::size_t image_capacity = 0;
    bool image_closed = false;
};

}  // namespace detail

namespace {

// HDF5 prints its error stack to stderr by default, and the setting is per
// thread, so every entry point switches it off for the calling thread.
// Filter plugins would be loaded from the environment's plugin path for a
// file that names them; a data-only reader has no use for them.
void quiet() {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    static const bool plugins_off = [] {
        H5PLset_loading_state(0);
        return true;
    }();
    (void)plugins_off;
}

herr_t innermost_message(unsigned n, const H5E_error2_t* error, void* data) {
    if (n == 0 && error && error->desc) *static_cast<std::string*>(data) = error->desc;
    return 0;
}

// The most specific message of the library's error stack, which is cleared.
std::string library_reason() {
    std::string reason;
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, innermost_message, &reason);
    H5Eclear2(H5E_DEFAULT);
    return reason;
}

std::string with_reason(const std::string& text) {
    const std::string reason = library_reason();
    return reason.empty() ? text : text + " (" + reason + ")";
}

// Closes an HDF5 object id when it goes out of scope.
class Handle {
public:
    using Closer = herr_t (*)(hid_t);
    Handle(hid_t id, Closer closer) : id_(id), closer_(closer) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (id_ >= 0) closer_(id_);
    }
    hid_t get() const noexcept { return id_; }
    bool ok() const noexcept { return id_ >= 0; }
    hid_t release() noexcept { return std::exchange(id_, -1); }

private:
    hid_t id_;
    Closer closer_;
};

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// The most links and attributes a group holds in compact form.
constexpr unsigned MAX_COMPACT = 65535;

// A member name must be one link of this group.
void check_name(const std::string& name, const Group& group) {
    if (name.empty() || name == "." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        throw ValueError("Invalid HDF5 member name " + quoted(name) + " in group " + quoted(group.path()) +
                         " of " + quoted(group.file_name()));
}

// Texts are fixed-length, NUL-padded UTF-8 strings held in the dataset or
// attribute itself: variable-length strings live in a heap that the file
// format does not checksum, and a damaged heap entry would be followed as a
// pointer by the library.
hid_t text_type(std::size_t size) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, size == 0 ? 1 : size);
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return type;
}

// The elements of a block of fixed-length texts, each up to its first NUL.
std::vector<std::string> split_texts(const std::vector<char>& block, std::size_t size, std::size_t count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* begin = block.data() + i * size;
        std::size_t n = 0;
        while (n < size && begin[n] != '\0') ++n;
        out.emplace_back(begin, n);
    }
    return out;
}

// The texts laid out as one block of `size` bytes each.
std::vector<char> join_texts(const std::vector<std::string>& texts, std::size_t size) {
    std::vector<char> block(texts.size() * size, '\0');
    for (std::size_t i = 0; i < texts.size(); ++i)
        std::copy(texts[i].begin(), texts[i].end(), block.begin() + static_cast<std::ptrdiff_t>(i * size));
    return block;
}

std::size_t longest(const std::vector<std::string>& texts) {
    std::size_t size = 1;
    for (const std::string& text : texts) size = std::max(size, text.size());
    return size;
}

std::string element_description(hid_t type) {
    switch (H5Tget_class(type)) {
        case H5T_INTEGER: return std::to_string(H5Tget_size(type) * 8) + "-bit integers";
        case H5T_FLOAT: return std::to_string(H5Tget_size(type) * 8) + "-bit floats";
        case H5T_STRING: return H5Tis_variable_str(type) > 0 ? "variable-length texts" : "fixed-length texts";
        case H5T_COMPOUND: return "compound values";
        case H5T_ENUM: return "enumeration values";
        case H5T_ARRAY: return "arrays";
        case H5T_VLEN: return "variable-length sequences";
        default: return "values of another kind";
    }
}

enum class Element { Double, Int64, Text };

const char* element_name(Element element) {
    switch (element) {
        case Element::Double: return "64-bit floats";
        case Element::Int64: return "64-bit signed integers";
        case Element::Text: return "fixed-length texts";
    }
    return "";
}

bool type_matches(hid_t type, Element element) {
    switch (element) {
        case Element::Double: return H5Tget_class(type) == H5T_FLOAT && H5Tget_size(type) == 8;
        case Element::Int64:
            return H5Tget_class(type) == H5T_INTEGER && H5Tget_size(type) == 8 && H5Tget_sign(type) == H5T_SGN_2;
        case Element::Text: return H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) == 0;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Group

Group::Group(std::int64_t id, std::string path, std::string file_name, std::shared_ptr<detail::FileState> file)
    : id_(id), path_(std::move(path)), file_name_(std::move(file_name)), file_(std::move(file)) {}

Group::Group(Group&& other) noexcept
    : id_(std::exchange(other.id_, -1)),
      path_(std::move(other.path_)),
      file_name_(std::move(other.file_name_)),
      file_(std::move(other.file_)) {}

Group& Group::operator=(Group&& other) noexcept {
    if (this != &other) {
        if (id_ >= 0 && file_open()) H5Gclose(id_);
        id_ = std::exchange(other.id_, -1);
        path_ = std::move(other.path_);
        file_name_ = std::move(other.file_name_);
        file_ = std::move(other.file_);
    }
    return *this;
}

Group::~Group() {
    // Once the file is closed its objects are closed with it.
    if (id_ >= 0 && file_open()) H5Gclose(id_);
}

bool Group::file_open() const noexcept { return file_ && file_->open; }

std::int64_t Group::checked_id() const {
    quiet();
    if (id_ < 0 || !file_open())
        throw IOError("HDF5 group " + quoted(path_) + " of " + quoted(file_name_) + " is used after its file closed");
    return id_;
}

std::string Group::member_path(const std::string& name) const {
    if (name.empty()) return path_;
    return path_ == "/" ? "/" + name : path_ + "/" + name;
}

void Group::refuse(const std::string& name, const std::string& reason) const {
    throw ValueError("Cannot read HDF5 file " + quoted(file_name_) + ": object " + quoted(member_path(name)) + " " +
                     reason);
}

namespace {

[[noreturn]] void write_failed(const Group& group, const std::string& name, const std::string& what) {
    throw IOError(with_reason("Cannot write " + what + " " + quoted(group.member_path(name)) + " to HDF5 file " +
                              quoted(group.file_name())));
}

void check_new_member(const Group& group, hid_t id, const std::string& name) {
    check_name(name, group);
    const htri_t exists = H5Lexists(id, name.c_str(), H5P_DEFAULT);
    if (exists > 0)
        throw ValueError("HDF5 object " + quoted(group.member_path(name)) + " of " + quoted(group.file_name()) +
                         " already exists");
    if (exists < 0) write_failed(group, name, "object");
}

// Links and attributes are kept in the group's own (checksummed) object
// header rather than in the "dense" heap storage, whose blocks carry no
// checksum and whose damage the library does not survive when listing.
void compact_members(hid_t plist) {
    H5Pset_link_creation_order(plist, H5P_CRT_ORDER_TRACKED | H5P_CRT_ORDER_INDEXED);
    H5Pset_link_phase_change(plist, MAX_COMPACT, MAX_COMPACT);
    H5Pset_attr_phase_change(plist, MAX_COMPACT, MAX_COMPACT);
}

hid_t group_creation_properties() {
    const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
    compact_members(gcpl);
    return gcpl;
}

// Bytes of one chunk, at most: a series of a long run spans a few chunks.
constexpr std::size_t CHUNK_BYTES = 256 * 1024;

// Every dataset is chunked with the Fletcher-32 checksum, so damaged data is
// refused on read rather than returned; the chunks span the length and no
// more, and are all written.
hid_t dataset_creation_properties(std::size_t length, std::size_t element_size) {
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const std::size_t per_chunk = std::max<std::size_t>(1, CHUNK_BYTES / std::max<std::size_t>(element_size, 1));
    const hsize_t chunk[1] = {static_cast<hsize_t>(std::clamp<std::size_t>(length, 1, per_chunk))};
    if (dcpl < 0 || H5Pset_chunk(dcpl, 1, chunk) < 0 || H5Pset_fletcher32(dcpl) < 0 ||
        H5Pset_fill_time(dcpl, H5D_FILL_TIME_NEVER) < 0) {
        if (dcpl >= 0) H5Pclose(dcpl);
        return -1;
    }
    return dcpl;
}

// A 1-D dataset of `length` elements of `file_type`, created checksummed.
hid_t create_dataset(const Group& group, hid_t id, const std::string& name, hid_t file_type, std::size_t length) {
    const hsize_t dims[1] = {static_cast<hsize_t>(length)};
    Handle space(H5Screate_simple(1, dims, nullptr), H5Sclose);
    Handle dcpl(dataset_creation_properties(length, H5Tget_size(file_type)), H5Pclose);
    if (!space.ok() || !dcpl.ok()) write_failed(group, name, "dataset");
    const hid_t dataset = H5Dcreate2(id, name.c_str(), file_type, space.get(), H5P_DEFAULT, dcpl.get(), H5P_DEFAULT);
    if (dataset < 0) write_failed(group, name, "dataset");
    return dataset;
}

template <class T>
void write_numbers(Group& group, hid_t id, const std::string& name, std::span<const T> values, hid_t file_type,
                   hid_t memory_type) {
    check_new_member(group, id, name);
    Handle dataset(create_dataset(group, id, name, file_type, values.size()), H5Dclose);
    if (!values.empty() && H5Dwrite(dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        write_failed(group, name, "dataset");
}

void check_text(const Group& group, const std::string& name, const std::string& text) {
    if (text.find('\0') != std::string::npos)
        throw ValueError("Cannot write text with a NUL character to " + quoted(group.member_path(name)) +
                         " of HDF5 file " + quoted(group.file_name()));
}

}  // namespace

Group Group::create_group(const std::string& name) {
    const hid_t id = checked_id();
    check_new_member(*this, id, name);
    Handle gcpl(group_creation_properties(), H5Pclose);
    const hid_t child = H5Gcreate2(id, name.c_str(), H5P_DEFAULT, gcpl.get(), H5P_DEFAULT);
    if (child < 0) write_failed(*this, name, "group");
    return Group(child, member_path(name), file_name_, file_);
}

void Group::write_doubles(const std::string& name, std::span<const double> values) {
    write_numbers(*this, checked_id(), name, values, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE);
}

void Group::write_int64s(const std::string& name, std::span<const std::int64_t> values) {
    write_numbers(*this, checked_id(), name, values, H5T_STD_I64LE, H5T_NATIVE_INT64);
}

void Group::write_strings(const std::string& name, const std::vector<std::string>& values) {
    const hid_t id = checked_id();
    check_new_member(*this, id, name);
    for (const std::string& value : values) check_text(*this, name, value);
    const std::size_t size = longest(values);
    const std::vector<char> block = join_texts(values, size);
    Handle type(text_type(size), H5Tclose);
    Handle dataset(create_dataset(*this, id, name, type.get(), values.size()), H5Dclose);
    if (!values.empty() && H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, block.data()) < 0)
        write_failed(*this, name, "dataset");
}

void Group::write_string(const std::string& name, const std::string& value) {
    const hid_t id = checked_id();
    check_new_member(*this, id, name);
    check_text(*this, name, value);
    const std::size_t size = std::max<std::size_t>(value.size(), 1);
    const std::vector<char> block = join_texts({value}, size);
    Handle type(text_type(size), H5Tclose);
    // One element of a 1-D dataset: a scalar dataset cannot be chunked,
    // and so cannot carry a checksum.
    Handle dataset(create_dataset(*this, id, name, type.get(), 1), H5Dclose);
    if (H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, block.data()) < 0)
        write_failed(*this, name, "dataset");
}

namespace {

void write_attribute(const Group& group, hid_t id, const std::string& name, hid_t type, const void* data) {
    check_name(name, group);
    const std::string where = "attribute " + quoted(name) + " of";
    const htri_t exists = H5Aexists(id, name.c_str());
    if (exists > 0)
        throw ValueError("HDF5 attribute " + quoted(name) + " of " + quoted(group.path()) + " in " +
                         quoted(group.file_name()) + " already exists");
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle attribute(H5Acreate2(id, name.c_str(), type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    if (exists < 0 || !attribute.ok()) write_failed(group, "", where);
    hid_t memory_type = type;
    if (H5Tequal(type, H5T_IEEE_F64LE) > 0) memory_type = H5T_NATIVE_DOUBLE;
    if (H5Tequal(type, H5T_STD_I64LE) > 0) memory_type = H5T_NATIVE_INT64;
    if (H5Awrite(attribute.get(), memory_type, data) < 0) write_failed(group, "", where);
}

}  // namespace

void Group::set_attribute(const std::string& name, double value) {
    write_attribute(*this, checked_id(), name, H5T_IEEE_F64LE, &value);
}

void Group::set_attribute(const std::string& name, std::int64_t value) {
    write_attribute(*this, checked_id(), name, H5T_STD_I64LE, &value);
}

void Group::set_attribute(const std::string& name, const std::string& value) {
    const hid_t id = checked_id();
    check_text(*this, name, value);
    const std::size_t size = std::max<std::size_t>(value.size(), 1);
    const std::vector<char> block = join_texts({value}, size);
    Handle type(text_type(size), H5Tclose);
    write_attribute(*this, id, name, type.get(), block.data());
}

// --- reading ----------------------------------------------------------------

namespace {

herr_t collect_name(hid_t, const char* name, const H5L_info_t*, void* data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    return 0;
}

enum class Kind { Missing, Group, Dataset, Other };

// What member `name` of the group is. Only hard links count as members: a
// soft or external link (which could point into another file) is refused.
Kind member_kind(const Group& group, hid_t id, const std::string& name) {
    check_name(name, group);
    const htri_t exists = H5Lexists(id, name.c_str(), H5P_DEFAULT);
    if (exists < 0) group.refuse(name, with_reason("cannot be looked up"));
    if (exists == 0) return Kind::Missing;
    H5L_info_t info;
    if (H5Lget_info(id, name.c_str(), &info, H5P_DEFAULT) < 0) group.refuse(name, with_reason("cannot be looked up"));
    if (info.type != H5L_TYPE_HARD) group.refuse(name, "is a link to another object, not stored data");
    Handle object(H5Oopen(id, name.c_str(), H5P_DEFAULT), H5Oclose);
    if (!object.ok()) group.refuse(name, with_reason("cannot be opened"));
    switch (H5Iget_type(object.get())) {
        case H5I_GROUP: return Kind::Group;
        case H5I_DATASET: return Kind::Dataset;
        default: return Kind::Other;
    }
}

std::string count_text(std::uint64_t n) { return std::to_string(n); }

// Where and how a dataset keeps its data, checked before its shape is
// asked for (the shape of a virtual dataset can open the files it maps):
// inside this file (no external storage, no virtual mapping), contiguous or
// chunked, through no filter but the checksum.
void check_layout(const Group& group, const std::string& name, hid_t dataset) {
    Handle dcpl(H5Dget_create_plist(dataset), H5Pclose);
    if (!dcpl.ok()) group.refuse(name, with_reason("has unreadable storage properties"));
    const int external = H5Pget_external_count(dcpl.get());
    if (external != 0) group.refuse(name, "keeps its data in another file (external storage)");
    switch (H5Pget_layout(dcpl.get())) {
        case H5D_CONTIGUOUS: return;
        case H5D_CHUNKED: {
            const int filters = H5Pget_nfilters(dcpl.get());
            if (filters < 0) group.refuse(name, with_reason("has unreadable filters"));
            for (int i = 0; i < filters; ++i) {
                unsigned flags = 0;
                std::size_t values = 0;
                const H5Z_filter_t filter =
                    H5Pget_filter2(dcpl.get(), static_cast<unsigned>(i), &flags, &values, nullptr, 0, nullptr, nullptr);
                if (filter != H5Z_FILTER_FLETCHER32)
                    group.refuse(name, "is stored through a filter other than the Fletcher-32 checksum (filter " +
                                           std::to_string(filter) + ")");
            }
            return;
        }
        case H5D_VIRTUAL: group.refuse(name, "is a virtual dataset, whose data lies in other files");
        case H5D_COMPACT: group.refuse(name, "has the compact layout, which this reader does not read");
        default: group.refuse(name, with_reason("has an unknown storage layout"));
    }
}

hid_t open_dataset(const Group& group, hid_t id, const std::string& name) {
    const Kind kind = member_kind(group, id, name);
    if (kind == Kind::Missing) group.refuse(name, "is missing");
    if (kind != Kind::Dataset) group.refuse(name, "is not a dataset");
    Handle dataset(H5Dopen2(id, name.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.ok()) group.refuse(name, with_reason("cannot be opened"));
    check_layout(group, name, dataset.get());
    return dataset.release();
}

// Checks that a dataset of a checked layout is stored whole and claims its
// declared bytes from what the file can hold: chunks no longer than the
// dataset, declared bytes within the file (refused before the library lists
// its chunks or anything is allocated), stored bytes that cover them.
void check_storage(const Group& group, const std::string& name, hid_t dataset, detail::FileState& file,
                   std::uint64_t length, std::uint64_t element_size) {
    Handle dcpl(H5Dget_create_plist(dataset), H5Pclose);
    if (!dcpl.ok()) group.refuse(name, with_reason("has unreadable storage properties"));
    if (H5Pget_layout(dcpl.get()) == H5D_CHUNKED) {
        hsize_t chunk[1] = {0};
        if (H5Pget_chunk(dcpl.get(), 1, chunk) != 1 || chunk[0] == 0 || chunk[0] > std::max<std::uint64_t>(length, 1))
            group.refuse(name, "is stored in chunks of another shape than its own");
    }
    const std::uint64_t declared = length * element_size;
    H5O_info_t info;
    if (H5Oget_info2(dataset, &info, H5O_INFO_BASIC) < 0) group.refuse(name, with_reason("cannot be looked up"));
    const bool counted = file.datasets_read.count(info.addr) > 0;
    const std::uint64_t unclaimed = file.size - std::min(file.claimed, file.size);
    if (!counted && declared > unclaimed)
        group.refuse(name, "declares " + count_text(declared) + " bytes of data, more than the " +
                               count_text(unclaimed) + " bytes the file holds besides the data read before it");
    // Fewer stored bytes than the length needs: never written whole, or
    // sparse; more than the file has: stored in no file.
    const hsize_t stored = H5Dget_storage_size(dataset);
    if (stored < declared)
        group.refuse(name, "holds " + count_text(stored) + " bytes of the " + count_text(declared) +
                               " its length needs");
    if (stored > file.size)
        group.refuse(name, "claims " + count_text(stored) + " stored bytes, more than the file's " +
                               count_text(file.size));
    if (!counted) {
        file.datasets_read.insert(info.addr);
        file.claimed += declared;
    }
}

// Element count of a 1-D dataset, after checking its element type, rank,
// length and storage.
std::size_t checked_length(const Group& group, const std::string& name, hid_t dataset, Element element,
                           std::optional<std::size_t> expected_size, detail::FileState& file) {
    Handle type(H5Dget_type(dataset), H5Tclose);
    if (!type.ok()) group.refuse(name, with_reason("has an unreadable type"));
    if (!type_matches(type.get(), element))
        group.refuse(name, std::string("holds ") + element_description(type.get()) + ", expected " +
                               element_name(element));
    Handle space(H5Dget_space(dataset), H5Sclose);
    if (!space.ok()) group.refuse(name, with_reason("has an unreadable shape"));
    const int rank = H5Sget_simple_extent_ndims(space.get());
    if (H5Sget_simple_extent_type(space.get()) != H5S_SIMPLE || rank != 1)
        group.refuse(name, "has rank " + std::to_string(rank < 0 ? 0 : rank) + ", expected a 1-D dataset");
    hsize_t dims[1] = {0};
    H5Sget_simple_extent_dims(space.get(), dims, nullptr);
    const std::size_t element_size = H5Tget_size(type.get());
    if (element_size == 0 ||
        dims[0] > static_cast<hsize_t>(std::numeric_limits<std::ptrdiff_t>::max()) / element_size)
        group.refuse(name, "claims an impossible length " + std::to_string(dims[0]));
    const auto length = static_cast<std::size_t>(dims[0]);
    if (expected_size && length != *expected_size)
        group.refuse(name, "has " + std::to_string(length) + " elements, expected " + std::to_string(*expected_size));
    check_storage(group, name, dataset, file, length, element_size);
    return length;
}

template <class T>
std::vector<T> allocate(const Group& group, const std::string& name, std::size_t length) {
    try {
        return std::vector<T>(length);
    } catch (const std::bad_alloc&) {
        group.refuse(name, "is too large to read (" + std::to_string(length) + " elements)");
    } catch (const std::length_error&) {
        group.refuse(name, "is too large to read (" + std::to_string(length) + " elements)");
    }
}

template <class T>
std::vector<T> read_numbers(const Group& group, hid_t id, const std::string& name, Element element,
                            hid_t memory_type, std::optional<std::size_t> expected_size, detail::FileState& file) {
    Handle dataset(open_dataset(group, id, name), H5Dclose);
    const std::size_t length = checked_length(group, name, dataset.get(), element, expected_size, file);
    std::vector<T> values = allocate<T>(group, name, length);
    if (length > 0 && H5Dread(dataset.get(), memory_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        group.refuse(name, with_reason("cannot be read"));
    return values;
}

}  // namespace

std::vector<std::string> Group::member_names() const {
    const hid_t id = checked_id();
    H5G_info_t info;
    if (H5Gget_info(id, &info) < 0) refuse("", with_reason("cannot list its members"));
    if (info.storage_type == H5G_STORAGE_TYPE_DENSE)
        refuse("", "keeps its members in dense storage, which this reader does not list");
    std::vector<std::string> names;
    hsize_t index = 0;
    if (H5Literate(id, H5_INDEX_CRT_ORDER, H5_ITER_INC, &index, collect_name, &names) < 0) {
        // Files written elsewhere may not track creation order.
        H5Eclear2(H5E_DEFAULT);
        names.clear();
        index = 0;
        if (H5Literate(id, H5_INDEX_NAME, H5_ITER_INC, &index, collect_name, &names) < 0)
            refuse("", with_reason("cannot list its members"));
    }
    return names;
}

bool Group::has_member(const std::string& name) const { return member_kind(*this, checked_id(), name) != Kind::Missing; }

bool Group::has_group(const std::string& name) const { return member_kind(*this, checked_id(), name) == Kind::Group; }

bool Group::has_dataset(const std::string& name) const {
    return member_kind(*this, checked_id(), name) == Kind::Dataset;
}

bool Group::has_attribute(const std::string& name) const {
    const hid_t id = checked_id();
    check_name(name, *this);
    const htri_t exists = H5Aexists(id, name.c_str());
    if (exists < 0) refuse("", with_reason("cannot list its attributes"));
    return exists > 0;
}

Group Group::group(const std::string& name) const {
    const hid_t id = checked_id();
    const Kind kind = member_kind(*this, id, name);
    if (kind == Kind::Missing) refuse(name, "is missing");
    if (kind != Kind::Group) refuse(name, "is not a group");
    const hid_t child = H5Gopen2(id, name.c_str(), H5P_DEFAULT);
    if (child < 0) refuse(name, with_reason("cannot be opened"));
    return Group(child, member_path(name), file_name_, file_);
}

std::vector<double> Group::read_doubles(const std::string& name, std::optional<std::size_t> expected_size) const {
    const hid_t id = checked_id();
    return read_numbers<double>(*this, id, name, Element::Double, H5T_NATIVE_DOUBLE, expected_size, *file_);
}

std::vector<std::int64_t> Group::read_int64s(const std::string& name,
                                             std::optional<std::size_t> expected_size) const {
    const hid_t id = checked_id();
    return read_numbers<std::int64_t>(*this, id, name, Element::Int64, H5T_NATIVE_INT64, expected_size, *file_);
}

std::vector<std::string> Group::read_strings(const std::string& name,
                                             std::optional<std::size_t> expected_size) const {
    const hid_t id = checked_id();
    Handle dataset(open_dataset(*this, id, name), H5Dclose);
    const std::size_t length = checked_length(*this, name, dataset.get(), Element::Text, expected_size, *file_);
    if (length == 0) return {};
    Handle stored_type(H5Dget_type(dataset.get()), H5Tclose);
    const std::size_t size = H5Tget_size(stored_type.get());
    std::vector<char> block = allocate<char>(*this, name, length * size);
    Handle type(text_type(size), H5Tclose);
    if (H5Dread(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, block.data()) < 0)
        refuse(name, with_reason("cannot be read"));
    return split_texts(block, size, length);
}

std::string Group::read_string(const std::string& name) const {
    const hid_t id = checked_id();
    Handle dataset(open_dataset(*this, id, name), H5Dclose);
    Handle stored_type(H5Dget_type(dataset.get()), H5Tclose);
    if (!stored_type.ok() || !type_matches(stored_type.get(), Element::Text))
        refuse(name, std::string("holds ") + (stored_type.ok() ? element_description(stored_type.get()) : "?") +
                         ", expected a fixed-length text");
    // One text: a scalar dataset, or a 1-D one of one element.
    Handle space(H5Dget_space(dataset.get()), H5Sclose);
    const H5S_class_t shape = space.ok() ? H5Sget_simple_extent_type(space.get()) : H5S_NO_CLASS;
    hsize_t dims[1] = {0};
    const bool single = shape == H5S_SCALAR ||
                        (shape == H5S_SIMPLE && H5Sget_simple_extent_ndims(space.get()) == 1 &&
                         H5Sget_simple_extent_dims(space.get(), dims, nullptr) == 1 && dims[0] == 1);
    if (!single) refuse(name, "is not a single text");
    const std::size_t size = H5Tget_size(stored_type.get());
    check_storage(*this, name, dataset.get(), *file_, 1, size);
    std::vector<char> block = allocate<char>(*this, name, size);
    Handle type(text_type(size), H5Tclose);
    if (H5Dread(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, block.data()) < 0)
        refuse(name, with_reason("cannot be read"));
    return split_texts(block, size, 1).front();
}

namespace {

hid_t open_attribute(const Group& group, hid_t id, const std::string& name, Element element) {
    check_name(name, group);
    const auto refuse = [&](const std::string& reason) {
        throw ValueError("Cannot read HDF5 file " + quoted(group.file_name()) + ": attribute " + quoted(name) +
                         " of " + quoted(group.path()) + " " + reason);
    };
    const htri_t exists = H5Aexists(id, name.c_str());
    if (exists < 0) refuse(with_reason("cannot be looked up"));
    if (exists == 0) refuse("is missing");
    Handle attribute(H5Aopen(id, name.c_str(), H5P_DEFAULT), H5Aclose);
    if (!attribute.ok()) refuse(with_reason("cannot be opened"));
    Handle type(H5Aget_type(attribute.get()), H5Tclose);
    if (!type.ok() || !type_matches(type.get(), element))
        refuse(std::string("holds ") + (type.ok() ? element_description(type.get()) : "?") + ", expected " +
               element_name(element));
    Handle space(H5Aget_space(attribute.get()), H5Sclose);
    if (!space.ok() || H5Sget_simple_extent_type(space.get()) != H5S_SCALAR) refuse("is not a single value");
    return attribute.release();
}

[[noreturn]] void attribute_unreadable(const Group& group, const std::string& name) {
    throw ValueError(with_reason("Cannot read HDF5 file " + quoted(group.file_name()) + ": attribute " +
                                 quoted(name) + " of " + quoted(group.path()) + " cannot be read"));
}

}  // namespace

double Group::real_attribute(const std::string& name) const {
    Handle attribute(open_attribute(*this, checked_id(), name, Element::Double), H5Aclose);
    double value = 0.0;
    if (!attribute.ok() || H5Aread(attribute.get(), H5T_NATIVE_DOUBLE, &value) < 0)
        attribute_unreadable(*this, name);
    return value;
}

std::int64_t Group::int_attribute(const std::string& name) const {
    Handle attribute(open_attribute(*this, checked_id(), name, Element::Int64), H5Aclose);
    std::int64_t value = 0;
    if (!attribute.ok() || H5Aread(attribute.get(), H5T_NATIVE_INT64, &value) < 0)
        attribute_unreadable(*this, name);
    return value;
}

std::string Group::text_attribute(const std::string& name) const {
    Handle attribute(open_attribute(*this, checked_id(), name, Element::Text), H5Aclose);
    Handle stored_type(H5Aget_type(attribute.get()), H5Tclose);
    const std::size_t size = stored_type.ok() ? H5Tget_size(stored_type.get()) : 0;
    if (size == 0 || size > file_->size) attribute_unreadable(*this, name);
    std::vector<char> block = allocate<char>(*this, name, size);
    Handle type(text_type(size), H5Tclose);
    if (H5Aread(attribute.get(), type.get(), block.data()) < 0) attribute_unreadable(*this, name);
    return split_texts(block, size, 1).front();
}

// ---------------------------------------------------------------------------
// File

File::File(std::int64_t id, fs::path path, bool writing, std::uint64_t size)
    : id_(id), path_(std::move(path)), writing_(writing), state_(std::make_shared<detail::FileState>()) {
    state_->size = size;
}

File::File(File&& other) noexcept
    : id_(std::exchange(other.id_, -1)),
      path_(std::move(other.path_)),
      writing_(std::exchange(other.writing_, false)),
      state_(std::move(other.state_)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        id_ = std::exchange(other.id_, -1);
        path_ = std::move(other.path_);
        writing_ = std::exchange(other.writing_, false);
        state_ = std::move(other.state_);
    }
    return *this;
}

void File::close() noexcept {
    if (id_ >= 0) {
        quiet();
        H5Fclose(id_);
        id_ = -1;
    }
    if (state_) state_->open = false;
    writing_ = false;
}

File::~File() { close(); }

namespace {

// Closing the file closes every object still open in it, so a Group kept
// by a caller never holds the file open.
hid_t strong_close_access() {
    const hid_t fapl = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_fclose_degree(fapl, H5F_CLOSE_STRONG);
    return fapl;
}

std::atomic<unsigned> memory_files{0};

// The memory of a file written in memory, allocated through these so that
// its last state is kept when the library closes the file.
void* image_malloc(std::size_t size, H5FD_file_image_op_t, void* state) {
    void* p = std::malloc(size);
    if (p) static_cast<detail::FileState*>(state)->image_capacity = size;
    return p;
}

void* image_memcpy(void* destination, const void* source, std::size_t size, H5FD_file_image_op_t, void*) {
    return std::memcpy(destination, source, size);
}

void* image_realloc(void* old, std::size_t size, H5FD_file_image_op_t, void* state) {
    void* p = std::realloc(old, size);
    if (p) static_cast<detail::FileState*>(state)->image_capacity = size;
    return p;
}

herr_t image_free(void* memory, H5FD_file_image_op_t operation, void* state) {
    auto* file = static_cast<detail::FileState*>(state);
    if (operation == H5FD_FILE_IMAGE_OP_FILE_CLOSE && memory) {
        std::free(file->image);
        file->image = memory;
        file->image_closed = true;
        return 0;
    }
    std::free(memory);
    return 0;
}

void* image_state_copy(void* state) { return state; }
herr_t image_state_free(void*) { return 0; }

std::uint64_t little_endian(const unsigned char* p, unsigned size) {
    std::uint64_t value = 0;
    for (unsigned i = size; i-- > 0;) value = (value << 8) | p[i];
    return value;
}

// Length of a closed file image: the end-of-file address of its superblock
// (version 2 or 3, as the newest format writes, at offset 0); 0 when the
// image does not hold one.
std::size_t image_length(const detail::FileState& file) {
    const auto* p = static_cast<const unsigned char*>(file.image);
    if (!p || file.image_capacity < 48 || std::memcmp(p, "\x89HDF\r\n\x1a\n", 8) != 0 || (p[8] != 2 && p[8] != 3))
        return 0;
    const unsigned offsets = p[9];
    if (offsets != 8 || little_endian(p + 12, 8) != 0) return 0;
    const std::uint64_t end = little_endian(p + 28, 8);
    return end <= file.image_capacity ? static_cast<std::size_t>(end) : 0;
}

}  // namespace

File File::create(const fs::path& path) {
    quiet();
    std::error_code ec;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec))
        throw IOError("Cannot write HDF5 file " + quoted(path.string()) + ": no folder " + quoted(folder.string()));
    Handle fcpl(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
    compact_members(fcpl.get());
    Handle fapl(strong_close_access(), H5Pclose);
    // The newest file format checksums its metadata, so a damaged file is
    // refused by the library rather than parsed.
    H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    // In memory: the library's own writes cannot fail on a full disk, which
    // it does not survive (a file whose close failed stays open in it and
    // crashes its termination at exit). commit() writes the image.
    File file(-1, path, true, std::numeric_limits<std::uint64_t>::max());
    H5FD_file_image_callbacks_t callbacks = {image_malloc,     image_memcpy,     image_realloc, image_free,
                                             image_state_copy, image_state_free, file.state_.get()};
    const std::string label = path.string() + "#" + std::to_string(memory_files++);
    if (H5Pset_fapl_core(fapl.get(), 1 << 20, 0) < 0 || H5Pset_file_image_callbacks(fapl.get(), &callbacks) < 0 ||
        (file.id_ = H5Fcreate(label.c_str(), H5F_ACC_TRUNC, fcpl.get(), fapl.get())) < 0)
        throw IOError(with_reason("Cannot write HDF5 file " + quoted(path.string())));
    return file;
}

File File::open(const fs::path& path) {
    quiet();
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) throw FileNotFoundError("No such file or directory: " + quoted(path.string()));
    if (fs::is_directory(status)) throw IOError("Is a directory: " + quoted(path.string()));
    // A device or a pipe is not read (it could block or never end).
    if (!fs::is_regular_file(status)) throw IOError("Not a regular file: " + quoted(path.string()));
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) throw IOError("Cannot open HDF5 file " + quoted(path.string()) + ": " + ec.message());
    // Only the format this layer writes reaches the library: the signature
    // at the start and a superblock of version 2 or later, which carries a
    // checksum, as do the structures it leads to. Older versions carry
    // none, and the library follows their damaged structures into absurd
    // allocations and worse.
    char head[9] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) throw IOError("Cannot open HDF5 file " + quoted(path.string()));
    in.read(head, sizeof head);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got < 8 || std::memcmp(head, "\x89HDF\r\n\x1a\n", 8) != 0)
        throw ValueError("Cannot read " + quoted(path.string()) + ": it is not an HDF5 file");
    if (got < 9 || static_cast<unsigned char>(head[8]) < 2)
        throw ValueError("Cannot read " + quoted(path.string()) + ": it is written in an older HDF5 format (superblock " +
                         (got < 9 ? std::string("cut short") : "version " + std::to_string(head[8])) +
                         ") without checksums, which this reader does not read");
    Handle fapl(strong_close_access(), H5Pclose);
    const hid_t id = H5Fopen(path.string().c_str(), H5F_ACC_RDONLY, fapl.get());
    if (id < 0)
        throw ValueError(with_reason("Cannot read HDF5 file " + quoted(path.string()) + ": it is damaged or truncated"));
    return File(id, path, false, size);
}

Group File::root() const {
    quiet();
    if (id_ < 0 || !state_ || !state_->open) throw IOError("HDF5 file " + quoted(path_.string()) + " is closed");
    const hid_t group = H5Gopen2(id_, "/", H5P_DEFAULT);
    if (group < 0) throw ValueError(with_reason("Cannot read HDF5 file " + quoted(path_.string()) + ": no root group"));
    return Group(group, "/", path_.string(), state_);
}

void File::commit() {
    quiet();
    if (!writing_ || id_ < 0) throw IOError("HDF5 file " + quoted(path_.string()) + " is not open for writing");
    // Closing flushes everything into the memory image and hands it back.
    const herr_t closed = H5Fclose(id_);
    id_ = -1;
    const std::string reason = closed < 0 ? library_reason() : std::string();
    close();
    const std::size_t length = image_length(*state_);
    if (closed < 0 || !state_->image_closed || length == 0)
        throw IOError("Cannot write HDF5 file " + quoted(path_.string()) +
                      (reason.empty() ? std::string(": the library gave no complete file") : " (" + reason + ")"));
    const std::string_view image(static_cast<const char*>(state_->image), length);
    try {
        write_file_atomically(path_, image);
    } catch (...) {
        std::free(std::exchange(state_->image, nullptr));
        throw;
    }
    std::free(std::exchange(state_->image, nullptr));
}

}  // namespace platform::hdf5

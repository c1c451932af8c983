// Feeds damaged and hostile snapshots to the snapshot reader
// (load_snapshot, which also restores the topology model from the
// parameters the snapshot keeps): every outcome must be a snapshot or a
// platform error, within the limits.
//
// An input that starts with the HDF5 signature is taken as a whole file.
// Any other input is a list of edits made through the HDF5 C API to a valid
// snapshot of a small grown plant, so that the mutations reach the reader's
// own checks instead of dying in the library's checksums. Each edit takes
// an operation byte, an object byte (an index into the snapshot's objects)
// and argument bytes; see `apply`. FUZZ_SNAPSHOT_SEED_DIR names a folder
// to receive the valid snapshot as a seed of the first kind.
#include <hdf5.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/errors.h"
#include "platform/core/files.h"
#include "platform/core/yaml_io.h"
#include "src/parameters/parameters.h"
#include "src/sylvara/snapshot.h"
#include "src/sylvara/sylvara.h"
#include "src/sylvara/topology_snapshot.h"

namespace fs = std::filesystem;

namespace {

// The input's bytes one at a time; zeros once they run out.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint64_t word() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
        return v;
    }
    void fill(void* out, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < n; ++i) p[i] = byte();
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Base {
    fs::path folder;
    fs::path work;         // the file each input becomes
    fs::path outside;      // a file outside the snapshot, for external storage
    std::string bytes;     // the valid snapshot
    std::vector<std::string> datasets, groups;
    std::vector<std::pair<std::string, std::string>> attributes;  // group, name
};

std::string parameter_text(const char* name) {
    return platform::read_file(fs::path(TORVALIN_SOURCE_DIR) / "data/Zazed_Ezez/parameters/default/reference" / name);
}

herr_t visit(hid_t, const char* name, const H5O_info_t* info, void* data) {
    auto* base = static_cast<Base*>(data);
    const std::string path = std::string("/") + (std::strcmp(name, ".") == 0 ? "" : name);
    if (info->type == H5O_TYPE_DATASET) base->datasets.push_back(path);
    if (info->type == H5O_TYPE_GROUP) base->groups.push_back(path);
    return 0;
}

herr_t attribute_name(hid_t, const char* name, const H5A_info_t*, void* data) {
    static_cast<std::vector<std::string>*>(data)->emplace_back(name);
    return 0;
}

// A snapshot of a plant grown for a few dozen steps, with the parameters
// that restore it, and the objects it holds.
Base make_base() {
    Base base;
    base.folder = fs::temp_directory_path() / ("torvalin_fuzz_snapshot_" + std::to_string(::getpid()));
    fs::create_directories(base.folder);
    base.work = base.folder / sylvara::SNAPSHOT_FILE_NAME;
    base.outside = base.folder / "outside.bin";
    std::ofstream(base.outside) << std::string(4096, 'x');

    constexpr std::size_t steps = 60;
    const std::string topology_text = parameter_text("topology.yml");
    const std::string allometry_text = parameter_text("allometry.yml");
    const sylvara::TopologyParameters topology =
        sylvara::TopologyParameters::from_mapping(platform::parse_yaml(topology_text, "topology.yml"));
    sylvara::AllometryParameters allometry =
        sylvara::SylvaraConfig::_load_allometry_parameters(platform::parse_yaml(allometry_text, "allometry.yml"));
    sylvara::DevelopmentResults development;
    development.cumulative_mptu.assign(steps, 0.0);
    development.thermal_cost_heat_stress.assign(steps, 0.0);
    for (std::size_t t = 0; t < steps; ++t) development.cumulative_mptu[t] = 12.0 * static_cast<double>(t);
    development.cumulative_thermal_time = development.cumulative_mptu;
    development.stages_reached = {{0, "VE"}, {40, "FS"}};
    const std::string strategy_class = "DefaultDevelopmentStrategy";
    auto strategy = sylvara::Sylvara::_get_model_class(strategy_class).strategy(topology, development, &allometry, 24);
    std::ostringstream log;
    sylvara::PlantTopologyModel model(topology, allometry, development.cumulative_thermal_time, *strategy,
                                      development.stages_reached, 0.003);
    model.out = &log;
    for (int t = 1; t < static_cast<int>(steps); ++t) {
        model.update_structure(t, 0.002 * (1 + t % 5));
        model.calculate_organ_demands(t);
    }
    sylvara::TopologySnapshot record = sylvara::TopologySnapshot::capture(model);
    record.inputs = sylvara::TopologySnapshot::SavedInputs{topology_text, allometry_text, strategy_class, 24};
    sylvara::SimulationArrays arrays(static_cast<std::int64_t>(steps));
    arrays.CumThrm = development.cumulative_thermal_time;
    arrays.microorganism_biomass["a"] = {{0.0, 0.1}, {24.0, 0.2}};
    arrays.microorganism_biomass["b"] = {};
    sylvara::write_snapshot(base.work, arrays, development,
                            [&](platform::hdf5::Group& group) { record.write(group); });
    base.bytes = platform::read_file(base.work);

    const hid_t file = H5Fopen(base.work.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    H5Ovisit2(file, H5_INDEX_NAME, H5_ITER_INC, visit, &base, H5O_INFO_BASIC);
    for (const std::string& group : base.groups) {
        std::vector<std::string> names;
        const hid_t id = H5Gopen2(file, group.c_str(), H5P_DEFAULT);
        hsize_t index = 0;
        H5Aiterate2(id, H5_INDEX_NAME, H5_ITER_INC, &index, attribute_name, &names);
        H5Gclose(id);
        for (const std::string& name : names) base.attributes.emplace_back(group, name);
    }
    H5Fclose(file);
    return base;
}

const Base& base() {
    // Its folder goes when the fuzzer exits.
    static const struct Made : Base {
        Made() : Base(make_base()) {}
        ~Made() {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    } made;
    return made;
}

hid_t element_type(std::uint8_t which, std::uint8_t size) {
    switch (which % 6) {
        case 0: return H5Tcopy(H5T_IEEE_F64LE);
        case 1: return H5Tcopy(H5T_STD_I64LE);
        case 2: return H5Tcopy(H5T_STD_I32LE);
        case 3: return H5Tcopy(H5T_IEEE_F32LE);
        case 4: return H5Tcopy(H5T_STD_U64BE);
        default: {
            const hid_t type = H5Tcopy(H5T_C_S1);
            H5Tset_size(type, 1 + size % 40);
            H5Tset_cset(type, H5T_CSET_UTF8);
            return type;
        }
    }
}

// Values that the reader's checks turn on, for one element of `type`.
void interesting_value(hid_t type, std::uint8_t which, std::uint64_t length, std::vector<unsigned char>& element) {
    const std::size_t size = H5Tget_size(type);
    element.assign(size, 0);
    if (H5Tget_class(type) == H5T_FLOAT && size == 8) {
        const double values[] = {std::nan(""), INFINITY, -INFINITY, -0.0, 1e308, -1.0, 0.5, 1e-320};
        std::memcpy(element.data(), &values[which % 8], 8);
    } else if (H5Tget_class(type) == H5T_INTEGER && size == 8) {
        const std::int64_t values[] = {-1,
                                       0,
                                       1,
                                       2,
                                       std::numeric_limits<std::int64_t>::max(),
                                       std::numeric_limits<std::int64_t>::min(),
                                       static_cast<std::int64_t>(length),
                                       static_cast<std::int64_t>(length) + 1};
        std::memcpy(element.data(), &values[which % 8], 8);
    } else {
        for (std::size_t i = 0; i < size; ++i) element[i] = static_cast<unsigned char>(which + i);
    }
}

void overwrite_values(hid_t file, const std::string& path, Bytes& in) {
    const hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
    if (dataset < 0) return;
    const hid_t type = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    const hssize_t count = H5Sget_simple_extent_npoints(space);
    const std::size_t size = H5Tget_size(type);
    if (count > 0 && count < (1 << 20) && size > 0 && size < 4096) {
        std::vector<unsigned char> data(static_cast<std::size_t>(count) * size);
        if (H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data()) >= 0) {
            const std::uint8_t mode = in.byte();
            const std::size_t element = (static_cast<std::size_t>(in.byte()) << 8 | in.byte()) %
                                        static_cast<std::size_t>(count);
            std::vector<unsigned char> value;
            if (mode & 1) {
                interesting_value(type, in.byte(), static_cast<std::uint64_t>(count), value);
            } else {
                value.resize(size);
                in.fill(value.data(), size);
            }
            // Spread over one element or a run of them.
            const std::size_t run = 1 + (mode >> 1) % 8;
            for (std::size_t e = element; e < element + run && e < static_cast<std::size_t>(count); ++e)
                std::memcpy(data.data() + e * size, value.data(), size);
            H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data());
        }
    }
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
}

// A new dataset at `path` in place of what was there.
void replace_dataset(hid_t file, const std::string& path, Bytes& in, const fs::path& outside) {
    const std::uint8_t kind = in.byte(), shape = in.byte(), storage = in.byte(), length_byte = in.byte();
    H5Ldelete(file, path.c_str(), H5P_DEFAULT);
    const hid_t type = element_type(kind, in.byte());
    // Mostly short; sometimes declared huge and never written.
    const bool huge = (length_byte & 0xC0) == 0xC0;
    const hsize_t length = huge ? hsize_t{1} << (20 + length_byte % 24) : length_byte % 64;
    const int rank = shape % 8 == 0 ? 0 : shape % 8 == 1 ? 2 : 1;
    const hsize_t dims[2] = {length, 2};
    const hsize_t unlimited[2] = {H5S_UNLIMITED, H5S_UNLIMITED};
    const bool growing = shape & 0x10;
    const hid_t space = rank == 0 ? H5Screate(H5S_SCALAR) : H5Screate_simple(rank, dims, growing ? unlimited : nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk[2] = {1 + static_cast<hsize_t>(in.byte() % 16), 1};
    switch (rank == 0 ? 0 : storage % 6) {
        case 0: break;
        case 1: H5Pset_chunk(dcpl, rank, chunk), H5Pset_fletcher32(dcpl); break;
        case 2: H5Pset_chunk(dcpl, rank, chunk), H5Pset_deflate(dcpl, 1); break;
        case 3: H5Pset_layout(dcpl, H5D_COMPACT); break;
        case 4: H5Pset_external(dcpl, outside.c_str(), 0, H5F_UNLIMITED); break;
        default: H5Pset_chunk(dcpl, rank, chunk), H5Pset_shuffle(dcpl); break;
    }
    const hid_t dataset = H5Dcreate2(file, path.c_str(), type, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    if (dataset >= 0 && !huge && (storage & 0x80) == 0) {
        const std::size_t bytes = static_cast<std::size_t>(rank == 0 ? 1 : length * (rank == 2 ? 2 : 1)) *
                                  H5Tget_size(type);
        std::vector<unsigned char> data(bytes);
        in.fill(data.data(), std::min<std::size_t>(bytes, 64));
        for (std::size_t i = 64; i < bytes; ++i) data[i] = data[i % 64];
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data.data());
    }
    if (dataset >= 0) H5Dclose(dataset);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Tclose(type);
}

void set_attribute(hid_t file, const std::string& group, const std::string& name, Bytes& in) {
    const hid_t id = H5Oopen(file, group.c_str(), H5P_DEFAULT);
    if (id < 0) return;
    const std::uint8_t kind = in.byte();
    H5Adelete(id, name.c_str());
    if (kind % 5 != 4) {
        const hid_t type = element_type(kind % 5 == 3 ? 5 : kind % 5 == 2 ? 2 : kind % 2, in.byte());
        const hid_t space = H5Screate(H5S_SCALAR);
        const hid_t attribute = H5Acreate2(id, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT);
        std::vector<unsigned char> value;
        if (kind & 0x80) {
            interesting_value(type, in.byte(), 60, value);
        } else {
            value.resize(H5Tget_size(type));
            in.fill(value.data(), value.size());
        }
        if (attribute >= 0) {
            H5Awrite(attribute, type, value.data());
            H5Aclose(attribute);
        }
        H5Sclose(space);
        H5Tclose(type);
    }
    H5Oclose(id);
}

// One edit: operation, object, arguments.
void apply(hid_t file, Bytes& in, const Base& b) {
    const std::uint8_t op = in.byte();
    const std::uint8_t object = in.byte();
    const std::string& dataset = b.datasets[object % b.datasets.size()];
    const std::string& group = b.groups[object % b.groups.size()];
    switch (op % 8) {
        case 0: H5Ldelete(file, (op & 0x80 ? group : dataset).c_str(), H5P_DEFAULT); break;
        case 1:
        case 2: overwrite_values(file, dataset, in); break;
        case 3: replace_dataset(file, dataset, in, b.outside); break;
        case 4: {
            const auto& [owner, name] = b.attributes[object % b.attributes.size()];
            set_attribute(file, owner, (op & 0x80) ? "extra" : name, in);
            break;
        }
        case 5: {
            // Another object under this one's name: a hard link (two names
            // for one dataset), a soft link, or a link into another file.
            const std::string& other = b.datasets[in.byte() % b.datasets.size()];
            H5Ldelete(file, dataset.c_str(), H5P_DEFAULT);
            const std::uint8_t kind = in.byte() % 3;
            if (kind == 0) H5Lcreate_hard(file, other.c_str(), file, dataset.c_str(), H5P_DEFAULT, H5P_DEFAULT);
            if (kind == 1) H5Lcreate_soft(other.c_str(), file, dataset.c_str(), H5P_DEFAULT, H5P_DEFAULT);
            if (kind == 2)
                H5Lcreate_external(b.outside.c_str(), "/x", file, dataset.c_str(), H5P_DEFAULT, H5P_DEFAULT);
            break;
        }
        case 6: {
            // A group for a dataset, or a dataset for a group.
            if (op & 0x80) {
                if (group == "/") break;
                H5Ldelete(file, group.c_str(), H5P_DEFAULT);
                replace_dataset(file, group, in, b.outside);
            } else {
                H5Ldelete(file, dataset.c_str(), H5P_DEFAULT);
                const hid_t created = H5Gcreate2(file, dataset.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
                if (created >= 0) H5Gclose(created);
            }
            break;
        }
        default: {
            // A member the layout does not have.
            const std::string name = (group == "/" ? "" : group) + "/extra" + std::to_string(in.byte() % 4);
            replace_dataset(file, name, in, b.outside);
            break;
        }
    }
}

}  // namespace

// The HDF5 library loses some buffers of its own on the error paths of
// damaged files; those are its leaks, not the reader's (an object the
// reader left open stays reachable from the library's tables).
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

// With FUZZ_SNAPSHOT_SEED_DIR set, the valid snapshot is put there as a
// seed of whole files, before the fuzzer reads its corpus.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const Base& b = base();
    if (const char* folder = std::getenv("FUZZ_SNAPSHOT_SEED_DIR")) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::ofstream(fs::path(folder) / "valid_snapshot", std::ios::binary | std::ios::trunc)
            .write(b.bytes.data(), static_cast<std::streamsize>(b.bytes.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Base& b = base();
    static const char signature[8] = {'\x89', 'H', 'D', 'F', '\r', '\n', '\x1a', '\n'};
    if (size >= 8 && std::memcmp(data, signature, 8) == 0) {
        std::ofstream(b.work, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    } else {
        std::ofstream(b.work, std::ios::binary | std::ios::trunc)
            .write(b.bytes.data(), static_cast<std::streamsize>(b.bytes.size()));
        const hid_t file = H5Fopen(b.work.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        if (file < 0) return 0;
        Bytes in(data, size);
        for (int edits = 0; edits < 8 && !in.done(); ++edits) apply(file, in, b);
        H5Fclose(file);
    }
    try {
        const sylvara::Snapshot snapshot = sylvara::load_snapshot(b.work);
        (void)snapshot;
    } catch (const platform::Error&) {
    }
    return 0;
}

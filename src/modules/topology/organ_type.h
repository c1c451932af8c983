#pragma once
// The organ kinds of a metamer and the state of one organ. Kept apart from
// metamer.h so that the parameter records can key their tables by organ type
// without pulling in the metamer.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace sylvara {

enum class OrganType : int {
    BLADE = 1,
    PETIOLE = 2,
    INTERNODE = 3,
    FEMALE_FLOWER = 4,
    MALE_FLOWER = 5,
    LAYER = 6,
    ROOT = 7,
    COTYLEDON = 8,
    ROOT_LAYER = 9,
};

inline constexpr std::size_t N_ORGAN_TYPES = 9;

// Every member in declaration order; loops over organ types follow it.
inline constexpr std::array<OrganType, N_ORGAN_TYPES> ALL_ORGAN_TYPES = {
    OrganType::BLADE,  OrganType::PETIOLE, OrganType::INTERNODE, OrganType::FEMALE_FLOWER, OrganType::MALE_FLOWER,
    OrganType::LAYER,  OrganType::ROOT,    OrganType::COTYLEDON, OrganType::ROOT_LAYER,
};

// The types whose organs decide whether a metamer is still expanding.
inline constexpr std::array<OrganType, 5> PRUNABLE_ORGAN_TYPES = {
    OrganType::BLADE, OrganType::PETIOLE, OrganType::INTERNODE, OrganType::ROOT, OrganType::COTYLEDON,
};

// Dense index 0..8 for per-type arrays.
constexpr std::size_t organ_index(OrganType type) noexcept { return static_cast<std::size_t>(type) - 1; }

constexpr bool is_prunable(OrganType type) noexcept {
    return type == OrganType::BLADE || type == OrganType::PETIOLE || type == OrganType::INTERNODE ||
           type == OrganType::ROOT || type == OrganType::COTYLEDON;
}

// Blades and cotyledons are the leaves.
constexpr bool is_leaf_type(OrganType type) noexcept {
    return type == OrganType::BLADE || type == OrganType::COTYLEDON;
}

// The member's name: "BLADE", "PETIOLE", ...
constexpr std::string_view organ_type_name(OrganType type) noexcept {
    switch (type) {
        case OrganType::BLADE: return "BLADE";
        case OrganType::PETIOLE: return "PETIOLE";
        case OrganType::INTERNODE: return "INTERNODE";
        case OrganType::FEMALE_FLOWER: return "FEMALE_FLOWER";
        case OrganType::MALE_FLOWER: return "MALE_FLOWER";
        case OrganType::LAYER: return "LAYER";
        case OrganType::ROOT: return "ROOT";
        case OrganType::COTYLEDON: return "COTYLEDON";
        case OrganType::ROOT_LAYER: return "ROOT_LAYER";
    }
    return "";
}

// The text form: "OrganType.BLADE".
inline std::string to_string(OrganType type) { return "OrganType." + std::string(organ_type_name(type)); }

// The state of one organ; changed in place by the allometry update, the
// demand computation, the allocation and the flower abortion.
struct OrganState {
    double biomass = 0.0;
    double age = 0.0;
    double size = 0.0;
    double length = 0.0;
    double section_area = 0.0;
    bool is_functional = true;
    double demand = 0.0;
    // Set by the abortion of surplus female flowers: such an organ stays
    // non-functional for the rest of the run, whatever its age says.
    bool is_aborted = false;
};

}  // namespace sylvara

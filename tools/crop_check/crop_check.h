#pragma once
// The bundled crops against published growth data: runs each bundled master
// configuration in-process and sets the quantities a crop modeller looks at
// (biomass, leaf area, root share, leaf and flower counts, phenology, leaf
// mass per area, transpiration and water-use efficiency) at fixed days
// beside the ranges reported for the crop.
//
// Transpiration is compared with the FAO-56 basal crop coefficient times
// the FAO-56 reference evapotranspiration of the run's own weather (Allen,
// Pereira, Raes & Smith 1998), which is worked out here independently of
// the water module.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace sylvara {
class Sylvara;
}

namespace torvalin_tools {

// --- FAO-56 reference evapotranspiration -------------------------------------

// Saturation vapour pressure (kPa) at `t` °C (FAO-56 eq. 11).
double saturation_vapour_pressure(double t);

struct ReferenceDay {
    double tmax = 0.0;         // °C
    double tmin = 0.0;         // °C
    double solar = 0.0;        // incoming solar radiation, MJ m⁻² d⁻¹
    double vapour = 0.0;       // actual vapour pressure e_a, kPa
    double wind = 0.0;         // at 2 m, m s⁻¹
    int day_of_year = 1;
};

// Daily grass reference evapotranspiration ET0 (mm d⁻¹), FAO-56 eq. 6 with
// the net radiation of eqs. 37-40, the clear-sky radiation of eq. 37 and
// soil heat flux 0 (eq. 42 for a day).
double fao56_reference_et(const ReferenceDay& day, double latitude_deg, double elevation_m);

// --- FAO-56 basal crop coefficient -------------------------------------------

// The crop-stage curve of FAO-56 (Fig. 34, eq. 66): Kcb_ini over the
// initial stage, linear to Kcb_mid over the development stage, Kcb_mid over
// mid-season, linear to Kcb_end over the late season; stage lengths in days.
struct BasalCurve {
    double ini = 0.15;
    double mid = 1.0;
    double end = 0.5;
    double l_ini = 30.0;
    double l_dev = 40.0;
    double l_mid = 50.0;
    double l_late = 30.0;
};

// Kcb on day `day` after planting (0 = the planting day); after the late
// season it stays at Kcb_end.
double basal_coefficient(const BasalCurve& curve, double day);

// --- what a run shows ----------------------------------------------------------

enum class Crop { generic, tomato, maize, olive_tree };
enum class Pathway { c3, c4 };

// A bundled configuration and what the crop is.
struct BundledCrop {
    std::string label;        // short name in the table
    std::string config;       // master configuration, relative to the data folder
    Crop crop = Crop::generic;
    Pathway pathway = Pathway::c3;  // of the real crop, for its water-use efficiency
    BasalCurve basal;
    // The canopy the basal curve stands for, written into the table.
    std::string cover;
    // Kcb scaled by the plant's own ground cover (FAO-56 eq. 98 with
    // M_L = 2: Kd = min(1, 2 f_c)) instead of following the stage curve;
    // for plants far from a closed canopy.
    bool scale_by_cover = false;
    // FAO-56 Table 22: the share of the root zone's available water the
    // crop uses before it transpires less (for the water-stress coefficient).
    double depletion_fraction = 0.5;
};

// The four crops of the bundled data.
const std::vector<BundledCrop>& bundled_crops();

// Quantities of one run on one day (counted from the run's first day).
struct RunFigures {
    int day = 0;
    double initial_biomass = 0.0;        // g per plant, the configured starting plant
    double biomass = 0.0;                // g per plant, living organs
    double above_ground = 0.0;           // g per plant
    double below_ground = 0.0;           // g per plant
    double plants_per_m2 = 0.0;
    double leaf_area = 0.0;              // cm² per plant
    double max_leaf_area = 0.0;          // cm² per plant, largest up to the day
    double leaf_mass_per_area = 0.0;     // g m⁻², living blades
    double height = 0.0;                 // cm
    double root_depth = 0.0;             // cm
    int main_stem_leaves = 0;            // leaves the main stem has formed
    // Flowering: the day of the crop's flowering stage (silking R1 for
    // maize, first flowers FS for tomato, "flowering" for the generic crop),
    // NaN when not reached; the plant's biomass on that day.
    double flowering_day = std::numeric_limits<double>::quiet_NaN();
    double biomass_at_flowering = std::numeric_limits<double>::quiet_NaN();
    // Inflorescences, one per physiological age that bears female flowers
    // (a tomato truss each).
    int leaves_before_first_truss = 0;
    int first_truss_flowers = 0;
    int trusses = 0;
    double flowers_per_truss = 0.0;
    double fruit_biomass = 0.0;          // g per plant, living female flowers
    // Water, mm over the ground from emergence to the day.
    double transpiration = 0.0;
    double potential_transpiration = 0.0;
    double soil_evaporation = 0.0;
    double reference_et = 0.0;           // FAO-56 ET0
    double reference_transpiration = 0.0;  // FAO-56 Kcb × ET0
    // FAO-56 Ks × Kcb × ET0, Ks (eq. 84) from the run's own root-zone water.
    double stressed_reference_transpiration = 0.0;
    double water_use_efficiency = 0.0;   // g dry mass gained per kg transpired
    // Above-ground dry mass gained (g m⁻²) over the sum of the days'
    // transpiration / ET0: the water productivity normalised for the
    // evaporative demand (Steduto, Hsiao & Fereres 2007), which, unlike the
    // efficiency itself, carries from one climate or greenhouse to another.
    double normalised_water_productivity = 0.0;
    // The transpiration-weighted ET0 of the run (mm/d): transpiration over
    // the sum of the days' transpiration / ET0.
    double transpiration_weighted_et0 = 0.0;
    double carbon_closure = 0.0;         // carbon spent / carbon assimilated
};

// Latitude and elevation of the bundled weather's site.
inline constexpr double SITE_LATITUDE_DEG = 43.6;
inline constexpr double SITE_ELEVATION_M = 100.0;

// Reads the figures of a finished run on `day`, which is clamped to the
// run's last day. The run must be on the hourly grid with the water balance
// on (its transpiration is summed hour by hour).
RunFigures measure_run(const sylvara::Sylvara& run, const BundledCrop& crop, int day);

// Runs one configuration of the data folder for `days` days (0: as
// configured) on the hourly grid, its output and figures kept out of the
// data folder, and measures it on its last day.
RunFigures run_and_measure(const std::filesystem::path& data_dir, const BundledCrop& crop, int days);

// --- the table -----------------------------------------------------------------

struct Range {
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    bool contains(double value) const { return value >= low && value <= high; }
};

struct CheckRow {
    std::string quantity;
    std::string when;
    double value = 0.0;
    std::string unit;
    Range range;
    std::string source;
    bool within() const { return range.contains(value); }
};

// The quantities the crop is judged by, each beside its published range.
std::vector<CheckRow> check_rows(const BundledCrop& crop, const RunFigures& figures);

// One block per crop: a heading line, then one line per row with the value,
// the range and "ok" or "OUT".
std::string table_text(const BundledCrop& crop, const std::vector<CheckRow>& rows);

}  // namespace torvalin_tools

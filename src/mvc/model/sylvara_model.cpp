#include "src/mvc/model/sylvara_model.h"

#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>

#include "platform/core/errors.h"
#include "platform/core/yaml_io.h"
#include "src/sylvara/run_configuration.h"
#include "src/utilities/export_results_to_excel.h"
#include "src/utilities/load_results_from_excel.h"

namespace fs = std::filesystem;
using platform::Value;

namespace sylvara::mvc {

namespace {

// Water-stress steps per day: a daytime and a night period on the grid
// "day", hours otherwise.
constexpr double DAY_GRID_STEPS_PER_DAY = 2.0;
constexpr double HOUR_GRID_STEPS_PER_DAY = 24.0;
constexpr double HOURS_PER_DAY = 24.0;

std::string where_of(const SylvaraInputs& inputs) {
    return "the master configuration " + platform::quoted_text(inputs.config_file);
}

// A section to write into. Absent, it is added empty when `add` is set and a
// KeyError otherwise; present, it must be a mapping.
Value::Map& section_to_write(Value& config, const std::string& name, const std::string& where, bool add) {
    Value::Map& top = config.as_map();
    Value* section = top.find(name);
    if (!section) {
        if (!add) throw platform::KeyError(platform::quoted_text(name) + ": missing from " + where);
        section = &top[name];
        *section = Value(Value::Map{});
    }
    if (!section->is_map())
        throw platform::TypeError("Section " + platform::quoted_text(name) + " of " + where +
                                  " must be a mapping, got " + section->type_name());
    return section->as_map();
}

// Resets the stop request when a run ends, however it ends.
class StopRequestReset {
public:
    explicit StopRequestReset(std::atomic<bool>& flag) : flag_(flag) {}
    ~StopRequestReset() { flag_.store(false); }
    StopRequestReset(const StopRequestReset&) = delete;
    StopRequestReset& operator=(const StopRequestReset&) = delete;

private:
    std::atomic<bool>& flag_;
};

}  // namespace

int whole_percentage(double percent) noexcept {
    if (std::isnan(percent)) return -1;
    constexpr double lowest = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<int>::max());
    if (percent <= lowest) return std::numeric_limits<int>::min();
    if (percent >= highest) return std::numeric_limits<int>::max();
    return static_cast<int>(percent);
}

std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return std::string(text, length);
}

std::string regulatory_results_dir(const fs::path& master_folder, const std::string& stamp) {
    const std::string stamped = "../../Results/Zazed_Ezez_" + stamp;
    std::string candidate = stamped;
    for (int n = 2; fs::exists(join_to_base(master_folder, candidate)); ++n)
        candidate = stamped + "_" + std::to_string(n);
    return candidate;
}

SylvaraModel::SylvaraModel(SylvaraModelController& controller_in)
    : controller(controller_in),
      update_callback([&c = controller_in](const std::string& message, int percentage, const std::string& color) {
          c.update_view_status(message, percentage, color);
      }),
      last_results(nullptr),
      out(&std::cout) {}

void SylvaraModel::request_stop() noexcept { stop_requested_.store(true); }

ProgressCallback SylvaraModel::driver_progress() {
    // The driver calls this at every step: the one place a run can stop.
    return [this](const std::string& message, double percent, const std::string& colour) {
        if (stop_requested_.load()) throw platform::CancelledError(RUN_STOPPED);
        update_callback(message, whole_percentage(percent), colour.empty() ? DEFAULT_PROGRESS_COLOR : colour);
    };
}

SylvaraModel::RunResults SylvaraModel::run_simulation(const SylvaraInputs& inputs) {
    const StopRequestReset reset(stop_requested_);
    Value simulation_config = platform::load_yaml_file(inputs.config_file);
    update_simulation_config(simulation_config, inputs);
    const std::unique_ptr<Sylvara> driver =
        Sylvara::from_config(inputs.config_file, std::nullopt, simulation_config, driver_progress());
    driver->out = out;
    driver->run_simulation();
    ResultsPtr results = std::make_shared<const SylvaraResults>(extract_sylvara_results(*driver));
    last_results.store(results);
    return {std::move(results), nullptr};
}

void SylvaraModel::update_simulation_config(Value& simulation_config, const SylvaraInputs& inputs) const {
    const std::string where = where_of(inputs);

    // 1. The time grid.
    required_section(simulation_config, "simulation", where);
    Value::Map& simulation = section_to_write(simulation_config, "simulation", where, false);
    const Value* type = simulation.find("time_step_type");
    const bool day_grid = type && type->is_text() && type->as_text() == "day";
    simulation["simulation_time"] =
        Value(day_grid ? inputs.simulation_time : inputs.simulation_time * static_cast<std::int64_t>(24));
    const double water_stress_units_per_day = day_grid ? DAY_GRID_STEPS_PER_DAY : HOUR_GRID_STEPS_PER_DAY;
    // Hours of the record as step indices of the grid. The driver takes
    // whole steps only, and a decimal day can fall within a step: such a
    // time goes to the step that holds it, which the driver then treats as
    // the time itself (an infection acts at the steps after it, a priming
    // is added in it).
    const auto step_of_hours = [&](double hours) {
        return std::floor(day_grid ? hours / HOURS_PER_DAY * water_stress_units_per_day : hours);
    };

    // 2. The pathogen.
    {
        Value::Map& pathogen = section_to_write(simulation_config, "pathogen", where, true);
        pathogen["biotic_agent"] = Value(inputs.biotic_agent);
        const bool infects = !inputs.biotic_agent.empty();
        if (infects)
            pathogen["timing"] =
                inputs.infection_time ? Value(step_of_hours(*inputs.infection_time)) : Value();
        pathogen["enabled"] = Value(infects);
    }

    // 3. Priming.
    {
        Value::Map& priming = section_to_write(simulation_config, "priming", where, true);
        priming["priming_agent"] = Value(inputs.priming_agent);
        const bool primes = !inputs.priming_agent.empty() && !inputs.priming_events.empty();
        priming["enabled"] = Value(primes);
        if (primes) {
            Value::List timing, additions;
            for (const auto& [hours, quantity] : inputs.priming_events) {
                timing.emplace_back(step_of_hours(hours));
                additions.emplace_back(quantity);
            }
            priming["timing"] = Value(std::move(timing));
            priming["priming_agent_addition"] = Value(std::move(additions));
        }
    }

    // 4. Water: the water balance wins over the simple stress.
    {
        // Both are added before either is held: adding a section moves the others.
        section_to_write(simulation_config, "water_stress", where, true);
        section_to_write(simulation_config, "water_balance", where, true);
        Value::Map& stress = section_to_write(simulation_config, "water_stress", where, false);
        Value::Map& balance = section_to_write(simulation_config, "water_balance", where, false);
        if (inputs.water_balance_enabled) {
            balance["enabled"] = Value(true);
            balance["params_file"] = Value("shared/parameters_water_balance_" + inputs.soil_treatment + ".yml");
            stress["enabled"] = Value(false);
        } else if (inputs.water_stress_enabled) {
            // Whole steps with the same steps strictly between them: the
            // start rounded down, the end up.
            const auto step_of_day = [&](const std::optional<double>& day, bool round_up) {
                if (!day) return Value();
                const double step = *day * water_stress_units_per_day;
                return Value(round_up ? std::ceil(step) : std::floor(step));
            };
            stress["enabled"] = Value(true);
            stress["start_hour"] = step_of_day(inputs.water_stress_start_day, false);
            stress["end_hour"] = step_of_day(inputs.water_stress_end_day, true);
            balance["enabled"] = Value(false);
        } else {
            stress["enabled"] = Value(false);
            balance["enabled"] = Value(false);
        }
    }

    // 5. The weather, from the window's weather folder.
    if (!inputs.weather_file.empty())
        section_to_write(simulation_config, "data", where, false)["weather_file"] =
            Value("shared/" + inputs.weather_file);

    // 6. Regulatory-network output into a fresh folder of its own.
    if (inputs.generate_rsa) {
        simulation_config.as_map()["output_RSA"] = Value(true);
        Value::Map& data = section_to_write(simulation_config, "data", where, false);
        data["results_dir"] = Value(regulatory_results_dir(folder_of(inputs.config_file), local_timestamp()));
    }

    // 7. The microbiota can only be switched off.
    if (inputs.run_without_microbiota)
        section_to_write(simulation_config, "morvex", where, true)["enabled"] = Value(false);
}

void SylvaraModel::export_results_to_excel(const std::string& file_path, ResultsPtr results) const {
    if (!results) results = last_results.load();
    if (!results) throw platform::ValueError(NO_RESULTS_TO_EXPORT);
    export_to_excel(*results, file_path, *out);
}

ResultsPtr SylvaraModel::load_comparison_results(const std::string& file_path) const {
    return std::make_shared<const SylvaraResults>(load_from_excel(file_path));
}

}  // namespace sylvara::mvc

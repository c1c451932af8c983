/*
 * Gives maize its hourly thermal time, from a linear or a beta curve, and its photoperiod factor
 * and flowering stage.
 */
#include "src/modules/photothermal/photothermal_mz_model.h"

#include <cmath>

#include "platform/core/errors.h"
#include "platform/text/number_text.h"

namespace sylvara {

double MaizePhotothermalModel::_calculate_thermal(double T) const {
    const double tb = params.base_temp;
    const double to = params.opt_temp;
    const double tm = params.max_temp;
    const bool beta = params.thermal_response == "beta";
    // The beta curve divides by both to - tb and tm - to, so equal temperatures are refused here.
    if (beta && !(tb < to && to < tm))
        throw platform::ValueError("The beta thermal response needs base_temp < opt_temp < max_temp, got " +
                                   platform::float_text(tb) + ", " + platform::float_text(to) + " and " +
                                   platform::float_text(tm));
    if (!beta) check_cardinal_order();
    if (T <= tb || T >= tm) return 0.0;
    if (beta) {
        const double a = (to - tb) / (tm - to);
        // f is 1 at the optimum. With 10, 30 and 40 °C, a is 2, and at 20 °C f = 2 * 0.5^2 = 0.5,
        // giving 20 / 24 * 0.5 = 0.417.
        const double f = ((tm - T) / (tm - to)) * std::pow((T - tb) / (to - tb), a);
        return (to - tb) / 24.0 * f;
    }
    if (T <= to) return (T - tb) / 24.0;
    // No division by zero: if to equals tm, any T above to has already returned 0.
    return (to - tb) * (tm - T) / (tm - to) / 24.0;
}

double MaizePhotothermalModel::_calculate_photoperiod(double, double sunrise, double sunset) const {
    return short_day_factor(sunrise, sunset);
}

std::string MaizePhotothermalModel::_get_flowering_stage() const { return "VT"; }

}  // namespace sylvara

#pragma once
// Stiff test problems shared by the integrator's tests and its benchmark.

#include <cmath>
#include <vector>

#include <Eigen/Core>

#include "platform/numeric/radau5.h"

namespace stiff_problems {

// Robertson's chemical kinetics: three species, rate constants 0.04, 3e7, 1e4.
inline void robertson(double, const Eigen::VectorXd& y, Eigen::VectorXd& dy) {
    const double r1 = 0.04 * y(0), r2 = 3e7 * y(1) * y(1), r3 = 1e4 * y(1) * y(2);
    dy(0) = -r1 + r3;
    dy(1) = r1 - r2 - r3;
    dy(2) = r2;
}

inline void robertson_jacobian(double, const Eigen::VectorXd& y, Eigen::MatrixXd& j) {
    j << -0.04, 1e4 * y(2), 1e4 * y(1),
        0.04, -6e7 * y(1) - 1e4 * y(2), -1e4 * y(1),
        0.0, 6e7 * y(1), 0.0;
}

// Van der Pol's oscillator in the scaled form y1' = y2,
// y2' = ((1 - y1^2) y2 - y1) / eps, eps = 1 / mu.
inline platform::OdeRhs van_der_pol(double mu) {
    const double eps = 1.0 / mu;
    return [eps](double, const Eigen::VectorXd& y, Eigen::VectorXd& dy) {
        dy(0) = y(1);
        dy(1) = ((1.0 - y(0) * y(0)) * y(1) - y(0)) / eps;
    };
}

// Acids HA_i <=> H+ + A-_i with a common forward rate constant kf and
// kb_i = kf / ka_i, the base forms and the protons produced at constant
// rates. State: [H+], the acid forms, then the base forms.
struct AcidBase {
    double kf = 1e7;
    std::vector<double> ka;
    std::vector<double> base_rate;  // mol/L per unit time, each acid's base form
    double proton_rate = 0;

    int acids() const { return static_cast<int>(ka.size()); }

    void operator()(double, const Eigen::VectorXd& y, Eigen::VectorXd& dy) const {
        const int n = acids();
        const double h = y(0);
        double dh = proton_rate;
        for (int i = 0; i < n; ++i) {
            const double v = kf * y(1 + i) - kf / ka[static_cast<std::size_t>(i)] * y(1 + n + i) * h;
            dy(1 + i) = -v;
            dy(1 + n + i) = v + base_rate[static_cast<std::size_t>(i)];
            dh += v;
        }
        dy(0) = dh;
    }

    // The equilibrium split of each acid's total at [H+] = h.
    Eigen::VectorXd equilibrium(double h, const std::vector<double>& totals) const {
        const int n = acids();
        Eigen::VectorXd y(1 + 2 * n);
        y(0) = h;
        for (int i = 0; i < n; ++i) {
            const double k = ka[static_cast<std::size_t>(i)], c = totals[static_cast<std::size_t>(i)];
            y(1 + i) = c / (1.0 + k / h);
            y(1 + n + i) = c / (1.0 + h / k);
        }
        return y;
    }
};

// Four fermentation acids (acetic, lactic, succinic, formic) and a
// phosphate buffer at pH 6.8, with an hour's secretion of acids and protons.
inline AcidBase fermentation_medium() {
    AcidBase s;
    s.ka = {std::pow(10.0, -4.76), std::pow(10.0, -3.86), std::pow(10.0, -4.21), std::pow(10.0, -3.75),
            std::pow(10.0, -7.20)};
    s.base_rate = {2e-3, 1e-3, 5e-4, 5e-4, 0.0};
    s.proton_rate = 4e-3;
    return s;
}

inline std::vector<double> fermentation_totals() { return {10e-3, 5e-3, 2e-3, 1e-3, 50e-3}; }

}  // namespace stiff_problems

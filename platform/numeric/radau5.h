#pragma once
// Implicit Runge-Kutta integration of stiff ordinary differential equations
// y' = f(t, y) with the three-stage Radau IIA collocation method (order 5)
// and adaptive steps, for small dense systems.
//
// Numeric trouble (a right-hand side that is not finite, step sizes that
// shrink to nothing, an iteration matrix that stays singular, too many
// steps) is never thrown: it comes back as a result with `success` false, a
// message naming the cause and the time, and the last state reached.
// Only arguments that cannot describe a problem (sizes, tolerances, span)
// raise ValueError.
//
// Each thread keeps the storage of its last integration for its next, so
// that many short integrations of one system allocate next to nothing. A
// caller that integrates one system span after span may also hand each
// integration a RadauCarry: the next then starts with the last one's
// Jacobian and factorisations, as the integrator keeps them between its
// own steps.

#include <complex>
#include <cstddef>
#include <functional>
#include <string>

#include <Eigen/Core>

#include "platform/numeric/dense_lu.h"

namespace platform {

// dy := f(t, y). `dy` comes sized like `y`; every component must be written.
using OdeRhs = std::function<void(double t, const Eigen::VectorXd& y, Eigen::VectorXd& dy)>;
// jac := df/dy at (t, y). `jac` comes sized n x n and zeroed.
using OdeJacobian = std::function<void(double t, const Eigen::VectorXd& y, Eigen::MatrixXd& jac)>;

// Each step is accepted when the root mean square over the components of
// its error estimate, component i divided by atol_i + rtol * |y_i|, is
// below 1.
struct RadauOptions {
    double rtol = 1e-3;
    // Absolute tolerance of every component, unless `atol_per_component`
    // is given (then it is one value per component and `atol` is unused).
    double atol = 1e-6;
    Eigen::VectorXd atol_per_component;
    // First step size; 0 lets the integrator choose it.
    double first_step = 0;
    // Largest step size; 0 means the whole span.
    double max_step = 0;
    // Largest number of attempted steps; 0 means no limit.
    std::size_t max_steps = 100000;
    // Analytic Jacobian; empty means forward differences.
    OdeJacobian jacobian;
};

struct RadauStats {
    std::size_t steps = 0;  // attempted
    std::size_t accepted = 0;
    std::size_t rejected = 0;
    std::size_t rhs_evaluations = 0;  // including those of difference Jacobians
    std::size_t jacobian_evaluations = 0;
    std::size_t lu_decompositions = 0;  // each counts the real and the complex factorisation once
};

struct RadauResult {
    bool success = false;
    std::string message;
    // The time reached and the state there: t1 on success, else the end of
    // the last accepted step (t0 and y0 when none was accepted).
    double t = 0;
    Eigen::VectorXd y;
    // The step size the error control chose to follow the last accepted
    // step (0 when none was accepted): the first step of an integration
    // that continues this one. After a last step cut short to reach t1, the
    // step asked for before the cut, unless the cut step's error asks for
    // less.
    double next_step = 0;
    RadauStats stats;
};

// What one integration leaves to the next integration of the same system,
// started where it ended: the Jacobian, the iteration matrices factorised
// for its last step size and the Newton iteration's contraction. They are
// kept only when the last step's Newton iteration converged fast enough
// that the integrator would have kept the Jacobian for a step of its own;
// a kept Jacobian that fails the next Newton iteration is evaluated anew.
// The right-hand side may change between integrations (other rates), its
// Jacobian only through the state: a caller that changes the Jacobian's
// constants, or the state beyond the integrator's tolerance, calls forget().
// The caller holds one per system; a copy is a value of its own.
class RadauCarry {
public:
    void forget() noexcept {
        jacobian_kept_ = false;
        factorised_step_ = 0;
        contraction_ = 1.0;
    }
    // Whether the next integration starts with the kept Jacobian.
    bool holds_jacobian() const noexcept { return jacobian_kept_; }
    // The step size of the kept factorisations; 0 when none are kept.
    double factorised_step() const noexcept { return factorised_step_; }

private:
    friend struct RadauCarryAccess;
    Eigen::MatrixXd jacobian_;
    DenseLu<double> real_lu_;
    DenseLu<std::complex<double>> complex_lu_;
    double factorised_step_ = 0;
    bool jacobian_kept_ = false;
    double contraction_ = 1.0;
};

// Integrates from (t0, y0) to t1 >= t0. Tolerances must be positive and the
// per-component absolute tolerance, when given, as long as y0 (ValueError
// otherwise).
RadauResult radau5(const OdeRhs& f, double t0, double t1, const Eigen::VectorXd& y0,
                   const RadauOptions& options = {});
// The same, starting from what `carry` holds and leaving in it what this
// integration ends with (nothing after a failure).
RadauResult radau5(const OdeRhs& f, double t0, double t1, const Eigen::VectorXd& y0,
                   const RadauOptions& options, RadauCarry& carry);

}  // namespace platform

#include "platform/numeric/radau5.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>

#include <Eigen/Dense>
#include <Eigen/Eigenvalues>

#include "platform/core/errors.h"
#include "platform/numeric/dense_lu.h"
#include "platform/text/number_text.h"

namespace platform {

namespace {

using Eigen::MatrixXcd;
using Eigen::MatrixXd;
using Eigen::VectorXcd;
using Eigen::VectorXd;

constexpr double uround = std::numeric_limits<double>::epsilon();
constexpr int max_newton = 7;
constexpr double safety = 0.9;
constexpr double min_factor = 0.2;  // step-size quotient bounds per step
constexpr double max_factor = 8.0;
// Convergence rate below which the Jacobian is kept for the next step.
constexpr double jacobian_reuse_rate = 1e-3;
// A new step size within this quotient of the old one keeps the old one,
// and with it the factorisation.
constexpr double keep_step_quotient = 1.2;
constexpr int max_singular = 5;

// The method's constants, derived once from its collocation nodes.
//
// The stage equations Z = h (A x I) F(Z) are solved by simplified Newton on
// W = (T^-1 x I) Z, where T^-1 A^-1 T = diag(gamma, [[a, b], [-b, a]]): one
// real system with matrix gamma/h - J and one complex system with matrix
// (a - ib)/h - J in place of one 3n x 3n system.
struct Method {
    double c1 = 0, c2 = 0;
    Eigen::Matrix3d T, Tinv;
    double gamma = 0;
    std::complex<double> shift;  // a - ib
    double a = 0, b = 0;
    // Embedded order-3 solution minus the method's solution, as
    // gamma0 h f(t, y) + sum e_j z_j with gamma0 = 1 / gamma.
    Eigen::Vector3d e;
    // Lagrange weights for the collocation polynomial through
    // (0, 0), (c1, z1), (c2, z2), (1, z3).
    std::array<double, 3> nodes{};
};

Method make_method() {
    Method m;
    const double s6 = std::sqrt(6.0);
    m.c1 = (4.0 - s6) / 10.0;
    m.c2 = (4.0 + s6) / 10.0;
    m.nodes = {m.c1, m.c2, 1.0};
    Eigen::Matrix3d A;
    A << (88.0 - 7.0 * s6) / 360.0, (296.0 - 169.0 * s6) / 1800.0, (-2.0 + 3.0 * s6) / 225.0,
        (296.0 + 169.0 * s6) / 1800.0, (88.0 + 7.0 * s6) / 360.0, (-2.0 - 3.0 * s6) / 225.0,
        (16.0 - s6) / 36.0, (16.0 + s6) / 36.0, 1.0 / 9.0;
    const Eigen::Matrix3d Ainv = A.inverse();
    Eigen::EigenSolver<Eigen::Matrix3d> eigen(Ainv);
    int real_index = 0;
    for (int k = 1; k < 3; ++k)
        if (std::abs(eigen.eigenvalues()(k).imag()) < std::abs(eigen.eigenvalues()(real_index).imag())) real_index = k;
    const int complex_index = (real_index + 1) % 3;
    const Eigen::Vector3cd v = eigen.eigenvectors().col(complex_index);
    m.T.col(0) = eigen.eigenvectors().col(real_index).real();
    m.T.col(1) = v.real();
    m.T.col(2) = v.imag();
    m.Tinv = m.T.inverse();
    const Eigen::Matrix3d lambda = m.Tinv * Ainv * m.T;
    m.gamma = lambda(0, 0);
    m.a = lambda(1, 1);
    m.b = lambda(1, 2);
    m.shift = {m.a, -m.b};

    // Weights of the embedded quadrature on nodes 0, c1, c2, 1 with the
    // weight gamma0 at 0, exact for polynomials of degree 2.
    const double gamma0 = 1.0 / m.gamma;
    Eigen::Matrix3d V;
    V << 1.0, 1.0, 1.0, m.c1, m.c2, 1.0, m.c1 * m.c1, m.c2 * m.c2, 1.0;
    const Eigen::Vector3d bhat = V.partialPivLu().solve(Eigen::Vector3d(1.0 - gamma0, 0.5, 1.0 / 3.0));
    const Eigen::Vector3d bw = A.row(2).transpose();
    m.e = Ainv.transpose() * (bhat - bw);
    return m;
}

const Method& method() {
    static const Method m = make_method();
    return m;
}

// Lagrange weights of the values at c1, c2, 1 (the value at 0 is zero) at s.
std::array<double, 3> collocation_weights(const Method& m, double s) {
    const std::array<double, 4> x{0.0, m.nodes[0], m.nodes[1], m.nodes[2]};
    std::array<double, 3> w{};
    for (int j = 1; j <= 3; ++j) {
        double l = 1.0;
        for (int k = 0; k <= 3; ++k)
            if (k != j) l *= (s - x[k]) / (x[j] - x[k]);
        w[j - 1] = l;
    }
    return w;
}

double rms_scaled(const VectorXd& v, const VectorXd& scale) {
    return std::sqrt((v.array() / scale.array()).square().mean());
}

std::string at(double t) { return " at t = " + float_text(t); }

void check_arguments(double t0, double t1, const VectorXd& y0, const RadauOptions& o) {
    if (!std::isfinite(t0) || !std::isfinite(t1)) throw ValueError("radau5: the time span is not finite");
    if (t1 < t0) throw ValueError("radau5: the end of the span lies before its start");
    if (!(o.rtol > 0) || !std::isfinite(o.rtol)) throw ValueError("radau5: rtol must be positive");
    if (o.atol_per_component.size() != 0) {
        if (o.atol_per_component.size() != y0.size())
            throw ValueError("radau5: atol_per_component has " + int_text(o.atol_per_component.size()) +
                             " values for " + int_text(y0.size()) + " components");
        if (!(o.atol_per_component.array() > 0).all() || !o.atol_per_component.allFinite())
            throw ValueError("radau5: atol_per_component must be positive");
    } else if (!(o.atol > 0) || !std::isfinite(o.atol)) {
        throw ValueError("radau5: atol must be positive");
    }
    if (!(o.first_step >= 0) || !(o.max_step >= 0))
        throw ValueError("radau5: first_step and max_step must not be negative");
}

// The storage of one integration, kept by each thread for the next so that
// a run of many short integrations allocates nothing per call.
struct Workspace {
    VectorXd atol, f0, ftmp, ytmp, dtmp, sc, scerr;
    VectorXd z1, z2, z3, w1, w2, w3, f1, f2, f3, r1, dw1, errv, ez;
    VectorXd zc1, zc2, zc3;
    VectorXcd rc, dwc;
    MatrixXd J;
    DenseLu<double> lu1;
    DenseLu<std::complex<double>> lu2;
    bool busy = false;
    Eigen::Index size = -1;

    void resize(Eigen::Index n) {
        if (n == size) return;
        size = n;
        for (VectorXd* v : {&atol, &f0, &ftmp, &ytmp, &dtmp, &sc, &scerr, &z1, &z2, &z3, &w1, &w2, &w3, &f1, &f2,
                            &f3, &r1, &dw1, &errv, &ez, &zc1, &zc2, &zc3})
            v->resize(n);
        rc.resize(n);
        dwc.resize(n);
        J.resize(n, n);
        lu1.matrix().resize(n, n);
        lu2.matrix().resize(n, n);
    }
};

// The thread's workspace, or a fresh one for an integration started inside
// another's right-hand side.
class WorkspaceLease {
public:
    WorkspaceLease() {
        thread_local Workspace kept;
        if (kept.busy) {
            own_ = std::make_unique<Workspace>();
            workspace_ = own_.get();
        } else {
            workspace_ = &kept;
        }
        workspace_->busy = true;
    }
    ~WorkspaceLease() { workspace_->busy = false; }
    WorkspaceLease(const WorkspaceLease&) = delete;
    WorkspaceLease& operator=(const WorkspaceLease&) = delete;
    Workspace& operator*() const noexcept { return *workspace_; }

private:
    std::unique_ptr<Workspace> own_;
    Workspace* workspace_ = nullptr;
};

}  // namespace

// The carry's storage, for the integration alone.
struct RadauCarryAccess {
    static MatrixXd& jacobian(RadauCarry& c) { return c.jacobian_; }
    static DenseLu<double>& real_lu(RadauCarry& c) { return c.real_lu_; }
    static DenseLu<std::complex<double>>& complex_lu(RadauCarry& c) { return c.complex_lu_; }
    static double& factorised_step(RadauCarry& c) { return c.factorised_step_; }
    static bool& jacobian_kept(RadauCarry& c) { return c.jacobian_kept_; }
    static double& contraction(RadauCarry& c) { return c.contraction_; }
};

namespace {

RadauResult integrate(const OdeRhs& f, double t0, double t1, const VectorXd& y0, const RadauOptions& options,
                      RadauCarry* carry) {
    check_arguments(t0, t1, y0, options);
    const Method& m = method();
    const Eigen::Index n = y0.size();
    RadauResult result;
    result.t = t0;
    result.y = y0;
    RadauStats& stats = result.stats;
    auto fail = [&](const std::string& message) {
        if (carry != nullptr) carry->forget();
        result.success = false;
        result.message = message;
        return result;
    };
    if (!y0.allFinite()) return fail("the starting state is not finite");
    if (n == 0 || t1 == t0) {
        result.success = true;
        result.message = "the end of the span was reached";
        return result;
    }

    const WorkspaceLease lease;
    Workspace& ws = *lease;
    ws.resize(n);
    const double rtol = options.rtol;
    if (options.atol_per_component.size() != 0) ws.atol = options.atol_per_component;
    else ws.atol.setConstant(options.atol);
    const VectorXd& atol = ws.atol;
    const double span = t1 - t0;
    const double hmax = options.max_step > 0 ? std::min(options.max_step, span) : span;
    // Newton stops well inside the error tolerance; tighter for tight rtol.
    const double newton_tol = std::max(10.0 * uround / rtol, std::min(0.03, std::sqrt(rtol)));

    auto eval = [&](double t, const VectorXd& y, VectorXd& dy) {
        ++stats.rhs_evaluations;
        f(t, y, dy);
        return dy.allFinite();
    };

    double t = t0;
    // The state lives in the result: every accepted step is its last state.
    VectorXd& y = result.y;
    VectorXd &f0 = ws.f0, &ftmp = ws.ftmp, &ytmp = ws.ytmp, &dtmp = ws.dtmp, &sc = ws.sc, &scerr = ws.scerr;
    VectorXd &z1 = ws.z1, &z2 = ws.z2, &z3 = ws.z3;
    VectorXd &w1 = ws.w1, &w2 = ws.w2, &w3 = ws.w3, &f1 = ws.f1, &f2 = ws.f2, &f3 = ws.f3, &r1 = ws.r1,
             &dw1 = ws.dw1, &errv = ws.errv, &ez = ws.ez;
    VectorXd &zc1 = ws.zc1, &zc2 = ws.zc2, &zc3 = ws.zc3;
    VectorXcd &rc = ws.rc, &dwc = ws.dwc;
    // A carry holds the Jacobian and the factorisations in its own storage.
    using Access = RadauCarryAccess;
    if (carry != nullptr && Access::jacobian(*carry).rows() != n) {
        carry->forget();
        Access::jacobian(*carry).resize(n, n);
        Access::real_lu(*carry).matrix().resize(n, n);
        Access::complex_lu(*carry).matrix().resize(n, n);
    }
    MatrixXd& J = carry != nullptr ? Access::jacobian(*carry) : ws.J;
    DenseLu<double>& lu1 = carry != nullptr ? Access::real_lu(*carry) : ws.lu1;
    DenseLu<std::complex<double>>& lu2 = carry != nullptr ? Access::complex_lu(*carry) : ws.lu2;
    const bool continued = carry != nullptr && Access::jacobian_kept(*carry);
    // The stage values, their continuation and the Jacobian are each
    // written before they are read.

    if (!eval(t, y, f0)) return fail("the right-hand side is not finite" + at(t));

    double h = 0;
    auto scale = [&](const VectorXd& a, VectorXd& s) { s = atol.array() + rtol * a.array().abs(); };
    auto compute_jacobian = [&]() {
        ++stats.jacobian_evaluations;
        if (options.jacobian) {
            J.setZero();
            options.jacobian(t, y, J);
            return J.allFinite();
        }
        // The increment is large enough that the rounding of f, over it,
        // stays small against 1/h in the iteration matrix, on the step's
        // error scale.
        scale(y, sc);
        const double fnorm = rms_scaled(f0, sc);
        const double sqrt_u = std::sqrt(uround);
        ytmp = y;
        for (Eigen::Index j = 0; j < n; ++j) {
            double delta = std::max(sqrt_u * std::abs(y(j)), 1000.0 * h * uround * static_cast<double>(n) * fnorm * sc(j));
            if (!(delta > 0)) delta = sc(j) > 0 ? sqrt_u * sc(j) : sqrt_u;
            ytmp(j) = y(j) + delta;
            delta = ytmp(j) - y(j);
            if (!eval(t, ytmp, ftmp)) return false;
            J.col(j) = (ftmp - f0) / delta;
            ytmp(j) = y(j);
        }
        return J.allFinite();
    };

    if (options.first_step > 0) {
        h = std::min(options.first_step, hmax);
    } else {
        // From the sizes of y, f and of the change of f over a small
        // explicit step: the local error of the estimate grows like h^4.
        scale(y, sc);
        const double d0 = rms_scaled(y, sc);
        const double d1 = rms_scaled(f0, sc);
        double h0 = (d0 < 1e-5 || d1 < 1e-5) ? 1e-6 * span : 0.01 * d0 / d1;
        h0 = std::min(h0, hmax);
        ytmp = y + h0 * f0;
        double h1 = 0;
        if (eval(t + h0, ytmp, ftmp)) {
            dtmp = ftmp - f0;
            const double d2 = rms_scaled(dtmp, sc) / h0;
            const double dmax = std::max(d1, d2);
            h1 = dmax <= 1e-15 ? std::max(1e-6 * span, h0 * 1e-3) : std::pow(0.01 / dmax, 0.25);
            h = std::min(100.0 * h0, h1);
        } else {
            h = h0;
        }
        h = std::min(h, hmax);
    }

    bool jacobian_current = false;  // computed at the current (t, y)
    bool need_jacobian = !continued;
    bool lu_current = continued && Access::factorised_step(*carry) > 0;
    double h_lu = lu_current ? Access::factorised_step(*carry) : 0;
    bool first = true;
    bool reject = false;
    bool have_continuation = false;
    double h_continuation = 0;
    double newton_rate = 1.0;  // contraction of the last Newton iteration
    double faccon = continued ? Access::contraction(*carry) : 1.0;
    double h_accepted = 0, err_accepted = 1e-2;
    int singular_count = 0;
    std::string cause;

    for (;;) {
        if (options.max_steps != 0 && stats.steps >= options.max_steps)
            return fail("too many steps (" + int_text(static_cast<std::int64_t>(stats.steps)) + ")" + at(t));
        if (!(0.1 * h > uround * std::abs(t)))
            return fail("step size too small" + at(t) + (cause.empty() ? "" : ": " + cause));
        if (need_jacobian) {
            if (!compute_jacobian()) return fail("the Jacobian is not finite" + at(t));
            need_jacobian = false;
            jacobian_current = true;
            lu_current = false;
        }
        bool last = false;
        const double h_asked = h;
        if (t + 1.0001 * h >= t1) {
            h = t1 - t;
            last = true;
        }
        if (!lu_current || h != h_lu) {
            ++stats.lu_decompositions;
            const double g = m.gamma / h;
            lu1.matrix() = -J;
            lu1.matrix().diagonal().array() += g;
            lu2.matrix() = -J.cast<std::complex<double>>();
            lu2.matrix().diagonal().array() += m.shift / h;
            lu1.factorise();
            lu2.factorise();
            if (lu1.singular() || lu2.singular()) {
                if (++singular_count >= max_singular) return fail("the iteration matrix is repeatedly singular" + at(t));
                lu_current = false;
                h *= 0.5;
                reject = true;
                cause = "the iteration matrix was singular";
                continue;
            }
            singular_count = 0;
            lu_current = true;
            h_lu = h;
        }
        ++stats.steps;

        // Starting stage values: the last step's collocation polynomial,
        // continued.
        if (have_continuation) {
            const std::array<const VectorXd*, 3> zc{&zc1, &zc2, &zc3};
            std::array<VectorXd*, 3> z{&z1, &z2, &z3};
            for (int i = 0; i < 3; ++i) {
                const auto w = collocation_weights(m, 1.0 + m.nodes[static_cast<std::size_t>(i)] * h / h_continuation);
                *z[static_cast<std::size_t>(i)] = w[0] * *zc[0] + w[1] * *zc[1] + w[2] * *zc[2] - *zc[2];
            }
        } else {
            z1.setZero();
            z2.setZero();
            z3.setZero();
        }
        const Eigen::Matrix3d& T = m.T;
        const Eigen::Matrix3d& Ti = m.Tinv;
        w1 = Ti(0, 0) * z1 + Ti(0, 1) * z2 + Ti(0, 2) * z3;
        w2 = Ti(1, 0) * z1 + Ti(1, 1) * z2 + Ti(1, 2) * z3;
        w3 = Ti(2, 0) * z1 + Ti(2, 1) * z2 + Ti(2, 2) * z3;
        scale(y, sc);

        // Simplified Newton on the transformed stage system.
        faccon = std::pow(std::max(faccon, uround), 0.8);
        bool converged = false;
        bool not_finite = false;
        int iterations = 0;
        double norm_old = 0;
        const double g = m.gamma / h;
        for (int k = 0; k < max_newton; ++k) {
            iterations = k + 1;
            ytmp = y + z1;
            if (!eval(t + m.c1 * h, ytmp, f1)) { not_finite = true; break; }
            ytmp = y + z2;
            if (!eval(t + m.c2 * h, ytmp, f2)) { not_finite = true; break; }
            ytmp = y + z3;
            if (!eval(t + h, ytmp, f3)) { not_finite = true; break; }
            r1 = Ti(0, 0) * f1 + Ti(0, 1) * f2 + Ti(0, 2) * f3 - g * w1;
            for (Eigen::Index i = 0; i < n; ++i) {
                const double g2 = Ti(1, 0) * f1(i) + Ti(1, 1) * f2(i) + Ti(1, 2) * f3(i);
                const double g3 = Ti(2, 0) * f1(i) + Ti(2, 1) * f2(i) + Ti(2, 2) * f3(i);
                rc(i) = {g2 - (m.a * w2(i) + m.b * w3(i)) / h, g3 - (-m.b * w2(i) + m.a * w3(i)) / h};
            }
            lu1.solve(r1, dw1);
            lu2.solve(rc, dwc);
            double sum = 0;
            for (Eigen::Index i = 0; i < n; ++i) {
                const double a1 = dw1(i), a2 = dwc(i).real(), a3 = dwc(i).imag();
                const double d1 = T(0, 0) * a1 + T(0, 1) * a2 + T(0, 2) * a3;
                const double d2 = T(1, 0) * a1 + T(1, 1) * a2 + T(1, 2) * a3;
                const double d3 = T(2, 0) * a1 + T(2, 1) * a2 + T(2, 2) * a3;
                sum += (d1 * d1 + d2 * d2 + d3 * d3) / (sc(i) * sc(i));
            }
            const double norm = std::sqrt(sum / (3.0 * static_cast<double>(n)));
            if (!std::isfinite(norm)) { not_finite = true; break; }
            if (k >= 1) {
                newton_rate = norm / norm_old;
                if (newton_rate >= 0.99) break;
                faccon = newton_rate / (1.0 - newton_rate);
                // Would not reach the tolerance within the iterations left.
                if (faccon * norm * std::pow(newton_rate, max_newton - 1 - k) > newton_tol) break;
            }
            norm_old = std::max(norm, uround);
            w1 += dw1;
            w2 += dwc.real();
            w3 += dwc.imag();
            z1 = T(0, 0) * w1 + T(0, 1) * w2 + T(0, 2) * w3;
            z2 = T(1, 0) * w1 + T(1, 1) * w2 + T(1, 2) * w3;
            z3 = T(2, 0) * w1 + T(2, 1) * w2 + T(2, 2) * w3;
            if (faccon * norm <= newton_tol) {
                converged = true;
                break;
            }
        }
        if (!converged) {
            ++stats.rejected;
            reject = true;
            h *= 0.5;
            cause = not_finite ? "the right-hand side was not finite" : "the Newton iteration did not converge";
            if (!jacobian_current) need_jacobian = true;
            continue;
        }
        if (iterations == 1) newton_rate = 0.0;

        // Embedded error estimate, filtered through (I - h gamma0 J)^-1 so
        // that it stays bounded for stiff components.
        ez = (g * m.e(0)) * z1 + (g * m.e(1)) * z2 + (g * m.e(2)) * z3;
        dtmp = f0 + ez;
        lu1.solve(dtmp, errv);
        scerr = atol.array() + rtol * y.array().abs().max((y + z3).array().abs());
        double err = rms_scaled(errv, scerr);
        if (err >= 1.0 && (first || reject)) {
            // One more solve with f taken at the estimate itself removes
            // the estimate's overshoot on very stiff components.
            ytmp = y + errv;
            if (eval(t, ytmp, ftmp)) {
                dtmp = ftmp + ez;
                lu1.solve(dtmp, errv);
                err = rms_scaled(errv, scerr);
            }
        }
        if (!std::isfinite(err)) err = std::numeric_limits<double>::infinity();
        err = std::max(err, 1e-10);

        const double fac = std::min(safety, safety * (2 * max_newton + 1) / (2 * max_newton + iterations));
        double quot = std::clamp(fac * std::pow(err, -0.25), min_factor, max_factor);
        if (err < 1.0) {
            if (!first) {
                // Predictive control: the error's trend over the last two
                // accepted steps.
                const double predicted = fac * (h / h_accepted) * std::pow(err_accepted / (err * err), 0.25);
                quot = std::min(quot, std::clamp(predicted, min_factor, max_factor));
            }
            h_accepted = h;
            err_accepted = std::max(1e-2, err);
            zc1 = z1;
            zc2 = z2;
            zc3 = z3;
            h_continuation = h;
            have_continuation = true;
            y += z3;
            t = last ? t1 : t + h;
            ++stats.accepted;
            result.t = t;
            first = false;
            cause.clear();
            double h_new = std::min(quot * h, hmax);
            if (reject) h_new = std::min(h_new, h);
            // A last step cut short to reach the end tells little of the
            // step to go on with: unless its error asks for less, the next
            // integration starts with the step asked for before the cut.
            if (last && h < h_asked && quot >= 1.0) h_new = std::max(h_new, h_asked);
            result.next_step = h_new;
            if (last) {
                if (!y.allFinite()) return fail("the state is not finite" + at(t));
                if (carry != nullptr) {
                    Access::jacobian_kept(*carry) = newton_rate <= jacobian_reuse_rate;
                    Access::factorised_step(*carry) = lu_current ? h_lu : 0.0;
                    Access::contraction(*carry) = faccon;
                }
                result.success = true;
                result.message = "the end of the span was reached";
                return result;
            }
            if (!eval(t, y, f0)) return fail("the right-hand side is not finite" + at(t));
            reject = false;
            jacobian_current = false;
            if (newton_rate <= jacobian_reuse_rate) {
                if (h_new >= h && h_new <= keep_step_quotient * h) h_new = h;
            } else {
                need_jacobian = true;
            }
            h = h_new;
        } else {
            ++stats.rejected;
            h *= (first ? 0.1 : quot);
            reject = true;
            cause = "the error estimate stayed above the tolerance";
            if (!jacobian_current) need_jacobian = true;
        }
    }
}

}  // namespace

RadauResult radau5(const OdeRhs& f, double t0, double t1, const VectorXd& y0, const RadauOptions& options) {
    return integrate(f, t0, t1, y0, options, nullptr);
}

RadauResult radau5(const OdeRhs& f, double t0, double t1, const VectorXd& y0, const RadauOptions& options,
                   RadauCarry& carry) {
    return integrate(f, t0, t1, y0, options, &carry);
}

}  // namespace platform

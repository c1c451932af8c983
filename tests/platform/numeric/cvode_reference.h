/*
 * Lets a test integrate an Eigen-based right-hand side with CVODE and read back the end state and
 * the cost. The constructor does the set-up that depends on size and tolerances; each integration
 * then resets time and state and runs to the end of its span. CVODE calls back through a static
 * function that copies between its vectors and Eigen scratch vectors held in the object, so one
 * instance must not run two integrations at once.
 */
#pragma once
// CVODE (variable-order BDF, dense Newton with its difference Jacobian) on
// the integrator's right-hand-side signature: the reference the integrator
// is measured against. Test and benchmark code only.

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <stdexcept>

#include <Eigen/Core>

#include "platform/numeric/radau5.h"

namespace cvode_reference {

struct Result {
    bool success = false;
    double t = 0;
    Eigen::VectorXd y;
    long steps = 0;
    long rhs_evaluations = 0;
};

// One CVODE instance, re-initialised for each integration, so that repeated
// runs (the benchmark) do not pay its set-up.
class Bdf {
public:
    Bdf(platform::OdeRhs f, Eigen::Index n, double rtol, const Eigen::VectorXd& atol, long max_steps = 1000000)
        : f_(std::move(f)), n_(n), y_(n), dy_(n) {
        if (SUNContext_Create(nullptr, &ctx_) != 0) throw std::runtime_error("SUNContext_Create");
        state_ = N_VNew_Serial(n, ctx_);
        atol_ = N_VNew_Serial(n, ctx_);
        for (Eigen::Index i = 0; i < n; ++i) {
            NV_Ith_S(state_, i) = 0.0;
            NV_Ith_S(atol_, i) = atol(i);
        }
        mem_ = CVodeCreate(CV_BDF, ctx_);
        // Time 0 and the zero state are placeholders that give CVODE the problem's size;
        // integrate() replaces both through CVodeReInit.
        CVodeInit(mem_, &Bdf::rhs, 0.0, state_);
        CVodeSetUserData(mem_, this);
        CVodeSVtolerances(mem_, rtol, atol_);
        matrix_ = SUNDenseMatrix(n, n, ctx_);
        solver_ = SUNLinSol_Dense(state_, matrix_, ctx_);
        CVodeSetLinearSolver(mem_, solver_, matrix_);
        CVodeSetMaxNumSteps(mem_, max_steps);
    }
    // CVODE holds this object's address as user data and the destructor frees raw handles, so a
    // copy would call back into the other object and free twice.
    Bdf(const Bdf&) = delete;
    Bdf& operator=(const Bdf&) = delete;
    ~Bdf() {
        CVodeFree(&mem_);
        SUNLinSolFree(solver_);
        SUNMatDestroy(matrix_);
        N_VDestroy(atol_);
        N_VDestroy(state_);
        // The context goes last because the objects above were created in it.
        SUNContext_Free(&ctx_);
    }

    Result integrate(double t0, double t1, const Eigen::VectorXd& y0) {
        for (Eigen::Index i = 0; i < n_; ++i) NV_Ith_S(state_, i) = y0(i);
        CVodeReInit(mem_, t0, state_);
        // Makes the last step end on t1 itself; CV_NORMAL alone may step past it and interpolate
        // back.
        CVodeSetStopTime(mem_, t1);
        Result r;
        double t = t0;
        const int flag = CVode(mem_, t1, state_, &t, CV_NORMAL);
        // Stopping at the stop time gives a positive flag, not zero; errors are negative.
        r.success = flag >= 0;
        r.t = t;
        r.y.resize(n_);
        for (Eigen::Index i = 0; i < n_; ++i) r.y(i) = NV_Ith_S(state_, i);
        CVodeGetNumSteps(mem_, &r.steps);
        CVodeGetNumRhsEvals(mem_, &r.rhs_evaluations);
        long jac_rhs = 0;
        CVodeGetNumLinRhsEvals(mem_, &jac_rhs);
        // CVODE counts the evaluations spent on its difference Jacobian separately.
        r.rhs_evaluations += jac_rhs;
        return r;
    }

private:
    static int rhs(double t, N_Vector y, N_Vector ydot, void* data) {
        auto* self = static_cast<Bdf*>(data);
        for (Eigen::Index i = 0; i < self->n_; ++i) self->y_(i) = NV_Ith_S(y, i);
        self->f_(t, self->y_, self->dy_);
        for (Eigen::Index i = 0; i < self->n_; ++i) NV_Ith_S(ydot, i) = self->dy_(i);
        return 0;
    }

    platform::OdeRhs f_;
    Eigen::Index n_;
    Eigen::VectorXd y_, dy_;
    SUNContext ctx_ = nullptr;
    N_Vector state_ = nullptr, atol_ = nullptr;
    void* mem_ = nullptr;
    SUNMatrix matrix_ = nullptr;
    SUNLinearSolver solver_ = nullptr;
};

inline Result bdf(const platform::OdeRhs& f, double t0, double t1, const Eigen::VectorXd& y0, double rtol,
                  const Eigen::VectorXd& atol) {
    Bdf solver(f, y0.size(), rtol, atol);
    return solver.integrate(t0, t1, y0);
}

}  // namespace cvode_reference

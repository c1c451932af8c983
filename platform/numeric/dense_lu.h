#pragma once
// LU factorisation with partial pivoting of a small dense square matrix,
// real or complex, factorised in place and re-used for many solves.
//
// The arithmetic is Eigen's own (PartialPivLU with its triangular solves):
// the same pivots, the same operations in the same order, so that results
// agree bit for bit. It spares what Eigen does besides: the matrix's L1
// norm at every factorisation (a column of complex magnitudes), a copy of
// the matrix, and the storage of each solve. Matrices larger than Eigen's
// unblocked bound are factorised by Eigen itself.

#include <complex>
#include <vector>

#include <Eigen/Core>

namespace platform {

template <class Scalar>
class DenseLu {
public:
    using Matrix = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
    using Vector = Eigen::Matrix<Scalar, Eigen::Dynamic, 1>;

    // The matrix to factorise: the caller fills it, factorise() replaces it
    // by its factors. Resizing it is the caller's.
    Matrix& matrix() noexcept { return lu_; }
    const Matrix& factors() const noexcept { return lu_; }

    void factorise();
    // x := A^-1 b; x and b must not be the same vector.
    void solve(const Vector& b, Vector& x) const;
    // A diagonal factor that is zero or not finite.
    bool singular() const;

private:
    Matrix lu_;
    std::vector<int> transpositions_;
};

extern template class DenseLu<double>;
extern template class DenseLu<std::complex<double>>;

}  // namespace platform

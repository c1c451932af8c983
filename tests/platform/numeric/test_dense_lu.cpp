/*
 * Checks platform::DenseLu against Eigen's PartialPivLU, for real and complex scalars, by
 * demanding identical bits rather than small errors. Seeded random matrices of several kinds go
 * through both, and the packed factors and then the solutions are compared. Two further tests use
 * hand-picked entries: pivot columns whose magnitudes are hard to rank, and diagonals that decide
 * whether a factorisation counts as singular. Since rounding must agree too, a change to the pivot
 * choice or to the order of arithmetic can fail here even when it is just as accurate.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <Eigen/Dense>

#include "platform/numeric/dense_lu.h"

namespace {

using Complex = std::complex<double>;

// Bit for bit, except that a NaN matches any NaN: the sign a NaN gets from
// an overflow is no result.
bool same_bits(double a, double b) { return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(Complex a, Complex b) { return same_bits(a.real(), b.real()) && same_bits(a.imag(), b.imag()); }

// Stops at the first mismatch, going down each column in turn, and names its entry. Zeros of
// opposite sign count as different.
template <class Matrix>
::testing::AssertionResult bitwise_equal(const Matrix& expected, const Matrix& actual) {
    if (expected.rows() != actual.rows() || expected.cols() != actual.cols())
        return ::testing::AssertionFailure() << "sizes differ";
    for (Eigen::Index j = 0; j < expected.cols(); ++j)
        for (Eigen::Index i = 0; i < expected.rows(); ++i)
            if (!same_bits(expected(i, j), actual(i, j)))
                return ::testing::AssertionFailure() << "entry (" << i << ", " << j << "): " << expected(i, j)
                                                     << " against " << actual(i, j);
    return ::testing::AssertionSuccess();
}

// The kinds of matrix whose pivots are chosen differently: entries of
// every size, small integers (ties between magnitudes), a zero column (a
// zero pivot), and the shape of the stiff integrator's iteration matrices
// (a shift on the diagonal over a Jacobian of rate constants).
enum class Kind { spread, ties, zero_column, iteration };

// For ties, gives an integer from -2 to 2, so equal magnitudes are frequent in a column; otherwise
// a random sign on 10^u with u uniform between -8 and 8, which spreads entries over sixteen
// decades.
double draw(std::mt19937_64& random, Kind kind) {
    switch (kind) {
        case Kind::ties: return static_cast<double>(std::uniform_int_distribution<int>(-2, 2)(random));
        case Kind::spread:
        case Kind::zero_column:
        case Kind::iteration: {
            const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-8.0, 8.0)(random));
            return std::uniform_int_distribution<int>(0, 1)(random) ? magnitude : -magnitude;
        }
    }
    return 0;
}

// A complex entry of the iteration kind has a zero imaginary part, as the Jacobian it imitates is
// real. The braces fix the order of the draws, real part first, so a seed gives the same matrix
// everywhere the distributions agree.
template <class Scalar>
Scalar entry(std::mt19937_64& random, Kind kind) {
    if constexpr (std::is_same_v<Scalar, double>) return draw(random, kind);
    else return {draw(random, kind), kind == Kind::iteration ? 0.0 : draw(random, kind)};
}

template <class Scalar>
typename platform::DenseLu<Scalar>::Matrix sample(std::mt19937_64& random, Eigen::Index n, Kind kind) {
    typename platform::DenseLu<Scalar>::Matrix a(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i) a(i, j) = entry<Scalar>(random, kind);
    // The middle column, for example column 4 of 9; for n = 1 the whole matrix is zero.
    if (kind == Kind::zero_column) a.col(n / 2).setZero();
    if (kind == Kind::iteration) {
        Scalar shift;
        if constexpr (std::is_same_v<Scalar, double>) shift = 3.6e4;
        else shift = {2.7e4, -2.5e4};
        // Negate before shifting, so that the result is shift * I - J and the shift keeps its
        // sign.
        a = -a;
        a.diagonal().array() += shift;
    }
    return a;
}

// Factorises one seeded matrix both ways, then solves for one right-hand side. The factors are
// compared first, so a mismatch in the solution alone points to the substitutions.
template <class Scalar>
void expect_eigens_results(Eigen::Index n, Kind kind, unsigned seed) {
    using Matrix = typename platform::DenseLu<Scalar>::Matrix;
    using Vector = typename platform::DenseLu<Scalar>::Vector;
    std::mt19937_64 random(seed);
    const Matrix a = sample<Scalar>(random, n, kind);
    Vector b(n);
    for (Eigen::Index i = 0; i < n; ++i) b(i) = entry<Scalar>(random, Kind::spread);
    if (n > 2) b(1) = Scalar(0);  // a zero the solves skip

    const Eigen::PartialPivLU<Matrix> eigen(a);
    platform::DenseLu<Scalar> lu;
    lu.matrix() = a;
    lu.factorise();
    // Both sides hold L below the diagonal, its unit diagonal left out, and U on and above it.
    EXPECT_TRUE(bitwise_equal(eigen.matrixLU(), lu.factors()));
    if (kind == Kind::zero_column) return;  // Eigen's solve is undefined there
    Vector x;
    lu.solve(b, x);
    const Vector expected = eigen.solve(b);
    EXPECT_TRUE(bitwise_equal(expected, x));
}

// Four kinds, nine sizes and twelve seeds make 432 cases, each run for both scalars.
TEST(DenseLu, FactorsAndSolutionsAreEigensBitForBit) {
    for (const Kind kind : {Kind::spread, Kind::ties, Kind::zero_column, Kind::iteration})
        for (Eigen::Index n : {1, 2, 3, 8, 9, 11, 16, 17, 24})
            for (unsigned seed = 1; seed <= 12; ++seed) {
                SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", n " + std::to_string(n) +
                             ", seed " + std::to_string(seed));
                expect_eigens_results<double>(n, kind, seed);
                expect_eigens_results<Complex>(n, kind, seed);
            }
}

TEST(DenseLu, ComplexMagnitudesTooCloseForTheirSquaresPickEigensPivot) {
    // 3+4i and 5 have one magnitude; 5(1 + 2^-50) is larger by less than
    // the squares' rounding; huge and tiny entries leave the squares' range.
    const double above_five = 5.0 * (1.0 + 0x1p-50);
    // Squared, these become 2^1200 and 2^-1200, which overflow to infinity and underflow to zero
    // in a double.
    const double huge = 0x1p600, tiny = 0x1p-600;
    // Each row is one matrix's first column, where the first pivot is sought. In the first row all
    // three magnitudes are 5, so the choice among equals must match as well.
    const Complex columns[][3] = {
        {{3.0, 4.0}, {5.0, 0.0}, {0.0, 5.0}},
        {{5.0, 0.0}, {above_five, 0.0}, {3.0, 4.0}},
        {{4.0, 3.0}, {0.0, above_five}, {5.0, 0.0}},
        {{huge, huge}, {huge, 0.0}, {1.0, 0.0}},
        {{tiny, 0.0}, {tiny, tiny}, {0.0, 0.0}},
        {{std::numeric_limits<double>::quiet_NaN(), 0.0}, {1.0, 0.0}, {2.0, 0.0}},
    };
    for (const auto& column : columns) {
        platform::DenseLu<Complex>::Matrix a(3, 3);
        // Eigen's comma initialiser fills row by row, which puts the three candidates down column
        // 0.
        a << column[0], Complex(1, 2), Complex(0, 1), column[1], Complex(2, 0), Complex(1, 1), column[2],
            Complex(0, 3), Complex(2, 5);
        const Eigen::PartialPivLU<platform::DenseLu<Complex>::Matrix> eigen(a);
        platform::DenseLu<Complex> lu;
        lu.matrix() = a;
        lu.factorise();
        EXPECT_TRUE(bitwise_equal(eigen.matrixLU(), lu.factors())) << column[0] << " " << column[1];
    }
}

TEST(DenseLu, SingularFactorsAreThoseWithAZeroOrNonFiniteDiagonal) {
    const double inf = std::numeric_limits<double>::infinity();
    const double big = std::numeric_limits<double>::max();
    struct Case {
        Complex corner;
        bool singular;
    };
    // With both parts at the largest double each part is finite, but the magnitude, sqrt(2) times
    // larger, overflows, and the case is expected to be singular; with one such part it is not.
    const Case cases[] = {
        {{1.0, 0.0}, false}, {{0.0, 0.0}, true},  {{inf, 0.0}, true},
        {{0.0, std::numeric_limits<double>::quiet_NaN()}, true}, {{big, big}, true}, {{big, 0.0}, false},
    };
    for (const Case& c : cases) {
        platform::DenseLu<Complex> lu;
        // With zeros off the diagonal, elimination leaves the corner as it is, so it becomes the
        // last diagonal entry of U.
        lu.matrix() = platform::DenseLu<Complex>::Matrix::Identity(2, 2);
        lu.matrix()(1, 1) = c.corner;
        lu.factorise();
        EXPECT_EQ(lu.singular(), c.singular) << c.corner;
    }
    platform::DenseLu<double> real;
    real.matrix() = Eigen::MatrixXd::Identity(2, 2);
    // Here the bad entry is the first pivot and the last stays 1, so checking the last one alone
    // would miss it.
    real.matrix()(0, 0) = -inf;
    real.factorise();
    EXPECT_TRUE(real.singular());
}

}  // namespace

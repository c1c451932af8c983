#include "platform/numeric/dense_lu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <Eigen/LU>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

using Complex = std::complex<double>;

// Eigen's bound below which its factorisation is unblocked.
constexpr Eigen::Index unblocked_bound = 16;
// Eigen's panel width of its triangular solves.
constexpr Eigen::Index panel_width = 8;

// The products and quotients as Eigen's vectorised kernels form them (the
// complex ones over SSE2 pairs), each rounding where theirs does.
double multiply(double a, double b) { return a * b; }
Complex multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
double divide_column(double a, double b) { return a / b; }
Complex divide_column(Complex a, Complex b) {
    const double d = b.real() * b.real() + b.imag() * b.imag();
    return {(a.real() * b.real() + a.imag() * b.imag()) / d, (a.imag() * b.real() - a.real() * b.imag()) / d};
}
// alpha * c + r with alpha = -1, as the matrix-vector kernel ends each row.
double subtract_sum(double r, double c) { return c * -1.0 + r; }
Complex subtract_sum(Complex r, Complex c) { return multiply(c, Complex(-1.0, 0.0)) + r; }

// d[i] -= u * l[i] for i < count, two doubles at a time where the machine
// has SSE2: each lane rounds as the scalar operations would.
void subtract_scaled(double* d, const double* l, double u, Eigen::Index count) {
    Eigen::Index i = 0;
#if defined(__SSE2__)
    const __m128d uu = _mm_set1_pd(u);
    for (; i + 1 < count; i += 2)
        _mm_storeu_pd(d + i, _mm_sub_pd(_mm_loadu_pd(d + i), _mm_mul_pd(uu, _mm_loadu_pd(l + i))));
#endif
    for (; i < count; ++i) d[i] -= multiply(u, l[i]);
}

void subtract_scaled(Complex* d, const Complex* l, Complex u, Eigen::Index count) {
#if defined(__SSE2__)
    double* dd = reinterpret_cast<double*>(d);
    const double* ll = reinterpret_cast<const double*>(l);
    const __m128d real = _mm_set1_pd(u.real()), imag = _mm_set1_pd(u.imag());
    const __m128d negate_low = _mm_set_pd(0.0, -0.0);
    for (Eigen::Index i = 0; i < count; ++i) {
        const __m128d li = _mm_loadu_pd(ll + 2 * i);
        // (ur lr - ui li, ur li + ui lr), the subtraction as an added negation
        const __m128d product = _mm_add_pd(
            _mm_mul_pd(real, li), _mm_xor_pd(_mm_mul_pd(imag, _mm_shuffle_pd(li, li, 1)), negate_low));
        _mm_storeu_pd(dd + 2 * i, _mm_sub_pd(_mm_loadu_pd(dd + 2 * i), product));
    }
#else
    for (Eigen::Index i = 0; i < count; ++i) d[i] -= multiply(u, l[i]);
#endif
}

// Row of the first largest magnitude in column k from row k on, and
// whether it is not zero.
template <class Matrix>
std::pair<Eigen::Index, bool> pivot(const Matrix& lu, Eigen::Index k) {
    using std::abs;
    const Eigen::Index n = lu.rows();
    Eigen::Index row = k;
    auto best = abs(lu(k, k));
    for (Eigen::Index i = k + 1; i < n; ++i) {
        const auto score = abs(lu(i, k));
        if (score > best) {
            best = score;
            row = i;
        }
    }
    return {row, best != 0};
}

// The same choice for complex entries, whose magnitudes cost a hypot each:
// the squared magnitudes decide when the largest stands clear of the rest
// by far more than either rounding, and the magnitudes otherwise.
std::pair<Eigen::Index, bool> pivot(const DenseLu<Complex>::Matrix& lu, Eigen::Index k) {
    constexpr double tiny = 0x1p-1000, huge = 0x1p1000, clear = 1.0 - 0x1p-40;
    const Eigen::Index n = lu.rows();
    Eigen::Index row = k;
    double best = -1.0, second = -1.0;
    bool decided = true;
    for (Eigen::Index i = k; i < n; ++i) {
        const Complex z = lu(i, k);
        const double s = z.real() * z.real() + z.imag() * z.imag();
        if (!(s <= huge) || (s < tiny && z != 0.0)) {
            decided = false;
            break;
        }
        if (s > best) {
            second = best;
            best = s;
            row = i;
        } else if (s > second) {
            second = s;
        }
    }
    if (decided && best == 0.0) return {k, false};
    if (decided && second < best * clear) return {row, true};
    return pivot<DenseLu<Complex>::Matrix>(lu, k);
}

// Over the columns' storage itself: through the matrix's accessors every
// store could change the matrix's own fields as far as the compiler knows.
template <class Scalar>
void unblocked_factorise(typename DenseLu<Scalar>::Matrix& lu, std::vector<int>& transpositions) {
    const Eigen::Index n = lu.rows();
    Scalar* const a = lu.data();
    for (Eigen::Index k = 0; k < n; ++k) {
        const auto [row, nonzero] = pivot(lu, k);
        transpositions[static_cast<std::size_t>(k)] = static_cast<int>(row);
        Scalar* const column_k = a + k * n;
        if (nonzero) {
            if (row != k)
                for (Eigen::Index j = 0; j < n; ++j) std::swap(a[k + j * n], a[row + j * n]);
            const Scalar diagonal = column_k[k];
            for (Eigen::Index i = k + 1; i < n; ++i) column_k[i] = divide_column(column_k[i], diagonal);
        }
        for (Eigen::Index j = k + 1; j < n; ++j) {
            Scalar* const column_j = a + j * n;
            subtract_scaled(column_j + k + 1, column_k + k + 1, column_j[k], n - k - 1);
        }
    }
}

}  // namespace

template <class Scalar>
void DenseLu<Scalar>::factorise() {
    const Eigen::Index n = lu_.rows();
    transpositions_.resize(static_cast<std::size_t>(n));
    if (n <= unblocked_bound) {
        unblocked_factorise<Scalar>(lu_, transpositions_);
        return;
    }
    Eigen::Transpositions<Eigen::Dynamic, Eigen::Dynamic, int> transpositions(n);
    int count = 0;
    Eigen::internal::partial_lu_inplace(lu_, transpositions, count);
    for (Eigen::Index k = 0; k < n; ++k) transpositions_[static_cast<std::size_t>(k)] = transpositions.coeff(k);
}

template <class Scalar>
void DenseLu<Scalar>::solve(const Vector& b, Vector& solution) const {
    const Eigen::Index n = lu_.rows();
    solution = b;
    Scalar* const xs = solution.data();
    const Scalar* const data = lu_.data();
    const auto a = [data, n](Eigen::Index i, Eigen::Index j) { return data[i + j * n]; };
    const auto x = [xs](Eigen::Index i) -> Scalar& { return xs[i]; };
    for (Eigen::Index k = 0; k < n; ++k) std::swap(x(k), x(transpositions_[static_cast<std::size_t>(k)]));

    // Unit lower triangle, forward by panels; below a panel, one
    // matrix-vector product with its columns.
    for (Eigen::Index pi = 0; pi < n; pi += panel_width) {
        const Eigen::Index width = std::min(n - pi, panel_width);
        const Eigen::Index end = pi + width;
        for (Eigen::Index k = 0; k < width; ++k) {
            const Eigen::Index i = pi + k;
            if (x(i) != Scalar(0)) {
                subtract_scaled(xs + i + 1, data + (i + 1) + i * n, x(i), end - i - 1);
            }
        }
        for (Eigen::Index q = end; q < n; ++q) {
            Scalar c(0);
            for (Eigen::Index j = pi; j < end; ++j) c = multiply(a(q, j), x(j)) + c;
            x(q) = subtract_sum(x(q), c);
        }
    }

    // Upper triangle, backward by panels; above a panel, one matrix-vector
    // product with its columns.
    for (Eigen::Index pi = n; pi > 0; pi -= panel_width) {
        const Eigen::Index width = std::min(pi, panel_width);
        const Eigen::Index start = pi - width;
        for (Eigen::Index k = 0; k < width; ++k) {
            const Eigen::Index i = pi - k - 1;
            if (x(i) != Scalar(0)) {
                x(i) /= a(i, i);
                subtract_scaled(xs + start, data + start + i * n, x(i), i - start);
            }
        }
        for (Eigen::Index q = 0; q < start; ++q) {
            Scalar c(0);
            for (Eigen::Index j = start; j < pi; ++j) c = multiply(a(q, j), x(j)) + c;
            x(q) = subtract_sum(x(q), c);
        }
    }
}

template <class Scalar>
bool DenseLu<Scalar>::singular() const {
    for (Eigen::Index i = 0; i < lu_.rows(); ++i) {
        const Scalar d = lu_(i, i);
        if (d == Scalar(0)) return true;
        if constexpr (std::is_same_v<Scalar, double>) {
            if (!std::isfinite(d)) return true;
        } else {
            // A magnitude that overflows counts as not finite, as the
            // magnitude itself would.
            if (!std::isfinite(d.real()) || !std::isfinite(d.imag())) return true;
            if (std::max(std::abs(d.real()), std::abs(d.imag())) >= 0x1p1000 && !std::isfinite(std::abs(d))) return true;
        }
    }
    return false;
}

template class DenseLu<double>;
template class DenseLu<Complex>;

}  // namespace platform

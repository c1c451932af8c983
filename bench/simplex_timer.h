#pragma once
// Wall time spent inside GLPK's simplex, for benchmarks that report the
// share of a run outside the LP solver. Including this header in one source
// of an executable interposes glp_simplex: that definition wins over the
// shared library's, times the call and forwards it.

#include <dlfcn.h>
#include <glpk.h>

#include <chrono>
#include <cstdlib>

namespace bench {

inline double simplex_seconds = 0.0;
inline long simplex_calls = 0;

}  // namespace bench

extern "C" int glp_simplex(glp_prob* problem, const glp_smcp* parameters) {
    using SimplexFn = int (*)(glp_prob*, const glp_smcp*);
    static const SimplexFn real = reinterpret_cast<SimplexFn>(dlsym(RTLD_NEXT, "glp_simplex"));
    if (real == nullptr) std::abort();
    ++bench::simplex_calls;
    const auto start = std::chrono::steady_clock::now();
    const int rc = real(problem, parameters);
    bench::simplex_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc;
}

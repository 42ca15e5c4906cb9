// Vector operations for short serial vectors.
//
// With a handful of states the cost of SUNDIALS' serial operations lies in
// the calls and branches around loops of a few elements, and the combinations
// of several vectors (Runge-Kutta stages, interpolation) that the serial
// vector runs as one scale and one linear sum per vector. These versions do
// the same arithmetic, element by element in the same order with the same
// special cases, so the results are bit for bit those of the serial ones.
//
// The busiest ones work on pairs of elements (two-lane vectors of the
// compiler; SSE2 on x86-64): each lane is the same IEEE operation as the
// scalar one, so pairs change the instruction count, not the results.
#include "sim/fixed_vector_ops.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include <nvector/nvector_serial.h>

namespace sim::sundials {

namespace {

using Pair = double __attribute__((vector_size(2 * sizeof(double))));

Pair Splat(double c) { return Pair{c, c}; }
Pair LoadPair(const double* d) {
  Pair p;
  std::memcpy(&p, d, sizeof p);
  return p;
}
void StorePair(double* d, Pair p) { std::memcpy(d, &p, sizeof p); }
// c == value for a value that is neither zero nor NaN, which only its own bits
// compare equal to: one integer comparison instead of one of doubles with
// its test for unordered operands.
bool Is(double c, double value) { return std::bit_cast<std::uint64_t>(c) == std::bit_cast<std::uint64_t>(value); }
// fabs of each lane: the sign bit cleared, as fabs clears it (NaNs included).
Pair FabsPair(Pair p) {
  using Bits = std::uint64_t __attribute__((vector_size(sizeof(Pair))));
  Bits bits;
  std::memcpy(&bits, &p, sizeof p);
  bits &= 0x7fff'ffff'ffff'ffffULL;
  std::memcpy(&p, &bits, sizeof p);
  return p;
}

// N elements held in registers: N / 2 pairs and, for odd N, one more element.
template <int N>
struct Lanes {
  static constexpr int kPairs = N / 2;
  Pair pair[kPairs > 0 ? kPairs : 1];
  double last;

  void Load(const double* d) {
#pragma GCC unroll 8
    for (int j = 0; j < kPairs; ++j) pair[j] = LoadPair(d + 2 * j);
    if constexpr (N % 2 != 0) last = d[N - 1];
  }
  void Store(double* d) const {
#pragma GCC unroll 8
    for (int j = 0; j < kPairs; ++j) StorePair(d + 2 * j, pair[j]);
    if constexpr (N % 2 != 0) d[N - 1] = last;
  }
  // Each element (each pair) replaced by f of it.
  template <class F>
  void Apply(F f) {
#pragma GCC unroll 8
    for (int j = 0; j < kPairs; ++j) pair[j] = f(pair[j]);
    if constexpr (N % 2 != 0) last = f(last);
  }
  // *this = c * x + *this, element by element.
  void AddScaled(double c, const double* x) {
    const Pair cc = Splat(c);
#pragma GCC unroll 8
    for (int j = 0; j < kPairs; ++j) pair[j] = cc * LoadPair(x + 2 * j) + pair[j];
    if constexpr (N % 2 != 0) last = c * x[N - 1] + last;
  }
};

template <int N>
struct Fixed {
  static double* D(N_Vector v) { return NV_DATA_S(v); }

  // z = f(x), element by element (f takes an element or a pair).
  template <class F>
  static void Map(N_Vector x, N_Vector z, F f) {
    Lanes<N> e;
    e.Load(D(x));
    e.Apply(f);
    e.Store(D(z));
  }

  // The serial linear sum: a*x + b*y, except a*(x+y) for a == b and
  // a*(x-y) for a == -b when neither coefficient is 1 or -1.
  static void LinearSum(double a, N_Vector x, double b, N_Vector y, N_Vector z) {
    const double* xd = D(x);
    const double* yd = D(y);
    double* zd = D(z);
    const bool unit = a == 1.0 || a == -1.0 || b == 1.0 || b == -1.0;
    if (!unit && a == b) {
      for (int i = 0; i < N; ++i) zd[i] = a * (xd[i] + yd[i]);
    } else if (!unit && a == -b) {
      for (int i = 0; i < N; ++i) zd[i] = a * (xd[i] - yd[i]);
    } else {
      for (int i = 0; i < N; ++i) zd[i] = a * xd[i] + b * yd[i];
    }
  }

  static void Const(double c, N_Vector z) {
    double* zd = D(z);
    for (int i = 0; i < N; ++i) zd[i] = c;
  }

  static void Prod(N_Vector x, N_Vector y, N_Vector z) {
    const double* xd = D(x);
    const double* yd = D(y);
    double* zd = D(z);
    for (int i = 0; i < N; ++i) zd[i] = xd[i] * yd[i];
  }

  static void Div(N_Vector x, N_Vector y, N_Vector z) {
    const double* xd = D(x);
    const double* yd = D(y);
    double* zd = D(z);
    for (int i = 0; i < N; ++i) zd[i] = xd[i] / yd[i];
  }

  // As the serial operation: into another vector, a scale by 1 copies and one
  // by -1 negates (which flips a NaN's sign, where a product keeps it).
  static void Scale(double c, N_Vector x, N_Vector z) {
    Lanes<N> e = Scaled(c, D(x), z != x);
    e.Store(D(z));
  }

  // c * x as the serial scale computes it into another vector (`into`) or in place.
  static Lanes<N> Scaled(double c, const double* x, bool into) {
    Lanes<N> e;
    e.Load(x);
    if (into && Is(c, 1.0)) return e;
    if (into && Is(c, -1.0)) {
#pragma GCC unroll 8
      for (int j = 0; j < Lanes<N>::kPairs; ++j) e.pair[j] = -e.pair[j];
      if constexpr (N % 2 != 0) e.last = -e.last;
      return e;
    }
    const Pair cc = Splat(c);
#pragma GCC unroll 8
    for (int j = 0; j < Lanes<N>::kPairs; ++j) e.pair[j] = cc * e.pair[j];
    if constexpr (N % 2 != 0) e.last = c * e.last;
    return e;
  }

  static void Abs(N_Vector x, N_Vector z) {
    Map(x, z, [](auto v) {
      if constexpr (std::is_same_v<decltype(v), double>) {
        return std::fabs(v);
      } else {
        return FabsPair(v);
      }
    });
  }

  static void Inv(N_Vector x, N_Vector z) {
    Map(x, z, [](auto v) { return 1.0 / v; });
  }

  static void AddConst(N_Vector x, double b, N_Vector z) {
    Map(x, z, [b](auto v) { return v + b; });
  }

  static double DotProd(N_Vector x, N_Vector y) {
    const double* xd = D(x);
    const double* yd = D(y);
    double sum = 0.0;
    for (int i = 0; i < N; ++i) sum += xd[i] * yd[i];
    return sum;
  }

  static double MaxNorm(N_Vector x) {
    const double* xd = D(x);
    double max = 0.0;
    for (int i = 0; i < N; ++i) {
      if (std::fabs(xd[i]) > max) max = std::fabs(xd[i]);
    }
    return max;
  }

  static double Root(double x) { return x <= 0.0 ? 0.0 : std::sqrt(x); }

  // Sum of the squared weighted elements, in index order (as the serial kernels add them).
  static double WeightedSquares(N_Vector x, N_Vector w) {
    const double* xd = D(x);
    const double* wd = D(w);
    double sum = 0.0;
    for (int i = 0; i < N; ++i) {
      const double p = xd[i] * wd[i];
      sum += p * p;
    }
    return sum;
  }

  static double WrmsNorm(N_Vector x, N_Vector w) { return Root(WeightedSquares(x, w) / N); }

  static double WrmsNormMask(N_Vector x, N_Vector w, N_Vector id) {
    const double* xd = D(x);
    const double* wd = D(w);
    const double* idd = D(id);
    double sum = 0.0;
    for (int i = 0; i < N; ++i) {
      if (idd[i] > 0.0) {
        const double p = xd[i] * wd[i];
        sum += p * p;
      }
    }
    return Root(sum / N);
  }

  static double Min(N_Vector x) {
    const double* xd = D(x);
    double min = xd[0];
    for (int i = 1; i < N; ++i) {
      if (xd[i] < min) min = xd[i];
    }
    return min;
  }

  static double WL2Norm(N_Vector x, N_Vector w) { return Root(WeightedSquares(x, w)); }

  static double L1Norm(N_Vector x) {
    const double* xd = D(x);
    double sum = 0.0;
    for (int i = 0; i < N; ++i) sum += std::fabs(xd[i]);
    return sum;
  }

  static void Compare(double c, N_Vector x, N_Vector z) {
    const double* xd = D(x);
    double* zd = D(z);
    for (int i = 0; i < N; ++i) zd[i] = std::fabs(xd[i]) >= c ? 1.0 : 0.0;
  }

  static sunbooleantype InvTest(N_Vector x, N_Vector z) {
    const double* xd = D(x);
    double* zd = D(z);
    sunbooleantype noZero = SUNTRUE;
    for (int i = 0; i < N; ++i) {
      if (xd[i] == 0.0) {
        noZero = SUNFALSE;
      } else {
        zd[i] = 1.0 / xd[i];
      }
    }
    return noZero;
  }

  // What SUNDIALS does for a serial vector without fused operations: z = c0*X0,
  // then z = c_k*X_k + z for each further vector, one pass per vector. Each
  // element goes through the same operations in the same order when they run
  // element by element in registers, unless z is also one of the further X,
  // whose elements the passes before would have overwritten. That is tested
  // as each vector is added: z is written only at the end, so the passes can
  // still start from the beginning.
  static int LinearCombination(int count, double* c, N_Vector* X, N_Vector z) {
    Lanes<N> sum = Scaled(c[0], D(X[0]), z != X[0]);
    for (int k = 1; k < count; ++k) {
      const N_Vector x = X[k];
      if (x == z) [[unlikely]]
        return LinearCombinationByPasses(count, c, X, z);
      sum.AddScaled(c[k], D(x));
    }
    sum.Store(D(z));
    return 0;
  }

  static int LinearCombinationByPasses(int count, double* c, N_Vector* X, N_Vector z) {
    Scale(c[0], X[0], z);
    double* zd = D(z);
    for (int k = 1; k < count; ++k) {
      const double* xd = D(X[k]);
      for (int i = 0; i < N; ++i) zd[i] = c[k] * xd[i] + zd[i];
    }
    return 0;
  }

  // Z_k = a_k*x + Y_k, as SUNDIALS' fallback computes it with linear sums.
  static int ScaleAddMulti(int count, double* a, N_Vector x, N_Vector* Y, N_Vector* Z) {
    const double* xd = D(x);
    for (int k = 0; k < count; ++k) {
      const double* yd = D(Y[k]);
      double* zd = D(Z[k]);
      for (int i = 0; i < N; ++i) zd[i] = a[k] * xd[i] + yd[i];
    }
    return 0;
  }

  static void Install(N_Vector v) {
    N_Vector_Ops ops = v->ops;
    ops->nvlinearsum = &LinearSum;
    ops->nvconst = &Const;
    ops->nvprod = &Prod;
    ops->nvdiv = &Div;
    ops->nvscale = &Scale;
    ops->nvabs = &Abs;
    ops->nvinv = &Inv;
    ops->nvaddconst = &AddConst;
    ops->nvdotprod = &DotProd;
    ops->nvmaxnorm = &MaxNorm;
    ops->nvwrmsnorm = &WrmsNorm;
    ops->nvwrmsnormmask = &WrmsNormMask;
    ops->nvmin = &Min;
    ops->nvwl2norm = &WL2Norm;
    ops->nvl1norm = &L1Norm;
    ops->nvcompare = &Compare;
    ops->nvinvtest = &InvTest;
    ops->nvlinearcombination = &LinearCombination;
    ops->nvscaleaddmulti = &ScaleAddMulti;
  }
};

template <int... Lengths>
bool InstallFor(N_Vector v, std::integer_sequence<int, Lengths...>) {
  const auto length = N_VGetLength_Serial(v);
  return ((length == Lengths + 1 ? (Fixed<Lengths + 1>::Install(v), true) : false) || ...);
}

}  // namespace

void UseFixedLengthOps(N_Vector vector) {
  if (N_VGetVectorID(vector) != SUNDIALS_NVEC_SERIAL) return;
  InstallFor(vector, std::make_integer_sequence<int, 16>{});
}

}  // namespace sim::sundials

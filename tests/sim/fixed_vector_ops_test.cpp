// The fixed-length vector kernels against SUNDIALS' serial vector operations, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include "sim/fixed_vector_ops.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values that take every special case of the arithmetic: signed zeros,
// infinities, NaNs of both signs, subnormals, overflow and exact halves.
const std::vector<double> kValues = {
    1.5,     -0.0,  kNaN, 2.0,    -kInf, 0.0,    -3.25, 1e308,  5e-324, -kNaN,
    kInf,    -1.0,  0.5,  1e-300, -2e307, 7.0,   1.0,   -0.5,   3.0,    -1e-310,
};

// Six vectors of one length, all of plain serial operations or all clones
// of one vector given the fixed-length ones.
class Vectors {
 public:
  static constexpr int kCount = 6;

  Vectors(SUNContext context, int length, bool fixed) {
    N_Vector first = N_VNew_Serial(length, context);
    if (fixed) sim::sundials::UseFixedLengthOps(first);
    v_[0] = first;
    for (int k = 1; k < kCount; ++k) v_[k] = N_VClone(first);
    for (int k = 0; k < kCount; ++k) {
      double* data = NV_DATA_S(v_[k]);
      for (int i = 0; i < length; ++i) data[i] = kValues[static_cast<std::size_t>(3 * k + 7 * i) % kValues.size()];
    }
  }
  ~Vectors() {
    for (N_Vector v : v_) N_VDestroy(v);
  }
  Vectors(const Vectors&) = delete;
  Vectors& operator=(const Vectors&) = delete;

  N_Vector operator[](int k) const { return v_[k]; }
  N_Vector* all() { return v_; }

 private:
  N_Vector v_[kCount];
};

// One call of an operation; returns its scalar result (0 for operations with none).
struct Operation {
  std::string name;
  std::function<double(Vectors&)> run;
};

std::vector<Operation> Operations() {
  std::vector<Operation> ops;
  // Every branch of the serial linear sum: unit coefficients, a == b,
  // a == -b, and the results written over x or y.
  const std::pair<double, double> sums[] = {{1, 1},  {1, -1},  {-1, 1}, {-1, -1}, {1, 2},    {2, 1},  {-1, 2},
                                            {2, -1}, {2, 2},   {2, -2}, {-2, 2},  {0.5, 3}, {0, 1},  {0, 0},
                                            {-0.0, -0.0}, {3, 0}, {1, 0}};
  for (auto [a, b] : sums) {
    const std::string ab = std::to_string(a) + ", " + std::to_string(b);
    ops.push_back({"LinearSum(" + ab + ") into z", [=](Vectors& v) { return N_VLinearSum(a, v[0], b, v[1], v[2]), 0.0; }});
    ops.push_back({"LinearSum(" + ab + ") into x", [=](Vectors& v) { return N_VLinearSum(a, v[0], b, v[1], v[0]), 0.0; }});
    ops.push_back({"LinearSum(" + ab + ") into y", [=](Vectors& v) { return N_VLinearSum(a, v[0], b, v[1], v[1]), 0.0; }});
  }
  for (double c : {0.0, -0.0, 1.0, -1.0, 2.5, -kInf, kNaN}) {
    const std::string cs = std::to_string(c);
    ops.push_back({"Const(" + cs + ")", [=](Vectors& v) { return N_VConst(c, v[2]), 0.0; }});
    ops.push_back({"Scale(" + cs + ") into z", [=](Vectors& v) { return N_VScale(c, v[0], v[2]), 0.0; }});
    ops.push_back({"Scale(" + cs + ") in place", [=](Vectors& v) { return N_VScale(c, v[0], v[0]), 0.0; }});
    ops.push_back({"AddConst(" + cs + ")", [=](Vectors& v) { return N_VAddConst(v[0], c, v[2]), 0.0; }});
    ops.push_back({"Compare(" + cs + ")", [=](Vectors& v) { return N_VCompare(c, v[0], v[2]), 0.0; }});
  }
  ops.push_back({"Prod", [](Vectors& v) { return N_VProd(v[0], v[1], v[2]), 0.0; }});
  ops.push_back({"Div", [](Vectors& v) { return N_VDiv(v[0], v[1], v[2]), 0.0; }});
  ops.push_back({"Abs", [](Vectors& v) { return N_VAbs(v[0], v[2]), 0.0; }});
  ops.push_back({"Inv", [](Vectors& v) { return N_VInv(v[0], v[2]), 0.0; }});
  ops.push_back({"InvTest", [](Vectors& v) { return static_cast<double>(N_VInvTest(v[0], v[2])); }});
  ops.push_back({"DotProd", [](Vectors& v) { return N_VDotProd(v[0], v[1]); }});
  ops.push_back({"MaxNorm", [](Vectors& v) { return N_VMaxNorm(v[0]); }});
  ops.push_back({"WrmsNorm", [](Vectors& v) { return N_VWrmsNorm(v[0], v[1]); }});
  ops.push_back({"WrmsNormMask", [](Vectors& v) { return N_VWrmsNormMask(v[0], v[1], v[3]); }});
  ops.push_back({"Min", [](Vectors& v) { return N_VMin(v[0]); }});
  ops.push_back({"WL2Norm", [](Vectors& v) { return N_VWL2Norm(v[0], v[1]); }});
  ops.push_back({"L1Norm", [](Vectors& v) { return N_VL1Norm(v[0]); }});
  // The combinations as the integrators call them, the result also one of the
  // inputs: the first, which is read before it is written, or a later one.
  for (int count = 1; count <= 4; ++count) {
    const std::string n = std::to_string(count);
    ops.push_back({"LinearCombination(" + n + ") into z", [=](Vectors& v) {
                     double c[] = {0.5, -1.0, 2.0, 1.0};
                     N_Vector X[] = {v[0], v[1], v[3], v[4]};
                     return N_VLinearCombination(count, c, X, v[2]), 0.0;
                   }});
    ops.push_back({"LinearCombination(" + n + ") onto X[0]", [=](Vectors& v) {
                     double c[] = {1.0, 0.25, -3.0, -1.0};
                     N_Vector X[] = {v[2], v[0], v[1], v[3]};
                     return N_VLinearCombination(count, c, X, v[2]), 0.0;
                   }});
    ops.push_back({"LinearCombination(" + n + ") onto X[count - 1]", [=](Vectors& v) {
                     double c[] = {-0.5, 3.0, 1.0, 0.75};
                     N_Vector X[] = {v[0], v[1], v[3], v[4]};
                     X[count - 1] = v[2];
                     return N_VLinearCombination(count, c, X, v[2]), 0.0;
                   }});
    ops.push_back({"ScaleAddMulti(" + n + ")", [=](Vectors& v) {
                     double a[] = {1.0, -1.0, 0.125, 3.0};
                     N_Vector Y[] = {v[1], v[2], v[3], v[4]};
                     N_Vector Z[] = {v[5], v[4], v[3], v[2]};
                     return N_VScaleAddMulti(count, a, v[0], Y, Z), 0.0;
                   }});
    ops.push_back({"ScaleAddMulti(" + n + ") in place", [=](Vectors& v) {
                     double a[] = {-2.0, 1.0, -1.0, 0.5};
                     N_Vector Y[] = {v[1], v[2], v[3], v[4]};
                     return N_VScaleAddMulti(count, a, v[0], Y, Y), 0.0;
                   }});
  }
  return ops;
}

// The same bits, sign of zero included. NaNs match whatever their sign and
// payload: which NaN a sum of two NaNs keeps follows the order the compiler
// gives the operands, in SUNDIALS' loops as in these.
bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

bool SameElements(N_Vector a, N_Vector b) {
  const double* ad = NV_DATA_S(a);
  const double* bd = NV_DATA_S(b);
  for (sunindextype i = 0; i < NV_LENGTH_S(a); ++i) {
    if (!Same(ad[i], bd[i])) return false;
  }
  return true;
}

class FixedVectorOps : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SUNContext_Create(nullptr, &context_), 0); }
  void TearDown() override { SUNContext_Free(&context_); }
  SUNContext context_ = nullptr;
};

TEST_F(FixedVectorOps, EveryOperationMatchesTheSerialOneBitForBit) {
  const std::vector<Operation> ops = Operations();
  for (int length = 1; length <= 16; ++length) {
    for (const Operation& op : ops) {
      SCOPED_TRACE("length " + std::to_string(length) + ": " + op.name);
      Vectors serial(context_, length, false);
      Vectors fixed(context_, length, true);
      const double expected = op.run(serial);
      const double actual = op.run(fixed);
      EXPECT_TRUE(Same(expected, actual)) << "result " << actual << ", serial " << expected;
      for (int k = 0; k < Vectors::kCount; ++k) EXPECT_TRUE(SameElements(serial[k], fixed[k])) << "vector " << k;
    }
  }
}

// Scaling by -1 is a negation in the serial vector, which flips a NaN's sign
// as it flips every other sign; a product with -1 keeps the NaN as it is.
TEST_F(FixedVectorOps, ScalingByMinusOneNegatesNaNsAsTheSerialOperationDoes) {
  for (int length = 1; length <= 16; ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    Vectors serial(context_, length, false);
    Vectors fixed(context_, length, true);
    N_VScale(-1.0, serial[0], serial[2]);
    N_VScale(-1.0, fixed[0], fixed[2]);
    EXPECT_EQ(std::memcmp(NV_DATA_S(serial[2]), NV_DATA_S(fixed[2]), static_cast<std::size_t>(length) * sizeof(double)), 0);
  }
}

// Without this the comparison above could pass by comparing the serial operations with themselves.
TEST_F(FixedVectorOps, ClonesOfShortVectorsCarryTheKernelsLongerOnesKeepTheSerialOps) {
  for (int length : {1, 2, 7, 16, 17, 40}) {
    SCOPED_TRACE("length " + std::to_string(length));
    Vectors serial(context_, length, false);
    Vectors fixed(context_, length, true);
    const bool replaced = length <= 16;
    for (int k = 0; k < Vectors::kCount; ++k) {
      EXPECT_EQ(fixed[k]->ops->nvlinearsum != serial[k]->ops->nvlinearsum, replaced);
      EXPECT_EQ(fixed[k]->ops->nvwrmsnorm != serial[k]->ops->nvwrmsnorm, replaced);
      EXPECT_EQ(fixed[k]->ops->nvlinearcombination != serial[k]->ops->nvlinearcombination, replaced);
    }
  }
}

}  // namespace

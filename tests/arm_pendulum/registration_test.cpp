// PELDRASK registration, parameter checks, initial conditions, restart and storage lifecycle.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/arm_pendulum/arm_pendulum_fixture.h"

namespace {

using testing_support::Array;
using testing_support::SameBits;
using testing_support::Scalar;
using testing_support::Scalars;

// Drives the block through the host's registration, start, initialization and termination calls
// and compares what it leaves in the host's record. Registration tests stop after the sizes or
// sample-time calls and use this bare fixture; the later tests need allocated vectors and use the
// started one. A recurring question is how far the block got: a refused setter, a wrong parameter
// count or a bad parameter ends registration at different points, and the fields still unset show
// where. The last tests cover what start presets, what a restart rewrites and what a failed start
// leaves behind.
class ArmPendulumRegistration : public ::testing::Test {
 protected:
  host::BlockInstance block{peldrask::kMethods};
};

TEST_F(ArmPendulumRegistration, RegistersEverythingThePlantNeeds) {
  block.SetParameters(Scalars({0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  const SimStruct& S = block.record();
  EXPECT_EQ(S.sizes.numSampleTimes, 4);
  EXPECT_EQ(S.sizes.numContStates, 4);
  EXPECT_EQ(S.sizes.numDiscStates, 0);  // the discrete state is DWORK0, marked by its usage
  EXPECT_EQ(S.sizes.numNonsampledZCs, 0);
  EXPECT_EQ(S.sizes.zcCacheNeedsReset, 0);
  EXPECT_EQ(S.sizes.derivCacheNeedsReset, 0);
  EXPECT_EQ(S.sizes.rtwGeneratedSFcn, 1);
  EXPECT_EQ(S.sizes.numSFcnParams, 2);
  EXPECT_TRUE(S.sizes.optionsSet);
  EXPECT_EQ(S.sizes.options, 2304U);

  // Asserted rather than expected, because the loop below reads that many port entries.
  ASSERT_EQ(S.sizes.numOutputPorts, 2);
  for (int port = 0; port < 2; ++port) {
    EXPECT_EQ(S.outputs[port].width, 1);
    EXPECT_EQ(S.outputs[port].dataType, SS_DOUBLE);
    EXPECT_EQ(S.outputs[port].sampleTime, 0.0);
    EXPECT_EQ(S.outputs[port].offsetTime, 0.0);
    EXPECT_EQ(S.outputs[port].optimOpts, SS_REUSABLE_AND_LOCAL);
  }
  ASSERT_EQ(S.sizes.numInputPorts, 1);
  EXPECT_EQ(S.inputs[0].width, 1);
  EXPECT_EQ(S.inputs[0].dataType, SS_DOUBLE);
  EXPECT_EQ(S.inputs[0].directFeedThrough, 1);
  EXPECT_EQ(S.inputs[0].sampleTime, 0.0);
  // Period 0 with offset 1 is continuous but fixed in minor steps, so the input port follows
  // sample time 1, while both outputs follow sample time 0.
  EXPECT_EQ(S.inputs[0].offsetTime, 1.0);
  EXPECT_EQ(S.inputs[0].overWritable, 0);
  EXPECT_EQ(S.inputs[0].optimOpts, SS_NOT_REUSABLE_AND_GLOBAL);

  ASSERT_EQ(S.sizes.numDWork, 2);
  EXPECT_STREQ(S.dwork[0].name, "DWORK0");
  EXPECT_EQ(S.dwork[0].width, 1);
  EXPECT_EQ(S.dwork[0].dataType, SS_DOUBLE);  // the host's default, never set
  EXPECT_EQ(S.dwork[0].usageType, SS_DWORK_USED_AS_DSTATE);
  EXPECT_STREQ(S.dwork[1].name, "DWORK1");
  EXPECT_EQ(S.dwork[1].width, 5);
  EXPECT_EQ(S.dwork[1].dataType, SS_POINTER);
  EXPECT_EQ(S.dwork[1].usageType, SS_DWORK_USED_AS_DWORK);  // the host's default, never set

  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  // Read in pairs with the offsets: index 0 is continuous, index 1 continuous but fixed in minor
  // steps, index 2 hits every 0.1 and index 3 every 1.0. The order matters, since sample hits are
  // asked for by these indices.
  const double periods[4] = {0.0, 0.0, 0.1, 1.0};
  const double offsets[4] = {0.0, 1.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(S.sampleTimes[i], periods[i]) << i;
    EXPECT_EQ(S.offsetTimes[i], offsets[i]) << i;
  }
}

// Only the three port data types depend on the mode. Optimization options, offsets, work vectors
// and the option word are checked to show that registration still runs to its end.
TEST_F(ArmPendulumRegistration, SizesOnlyModeLeavesPortTypesUnsetAndDoesTheRest) {
  block.SetSimMode(SS_SIMMODE_SIZES_CALL_ONLY);
  block.SetParameters(Scalars({0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  const SimStruct& S = block.record();
  EXPECT_EQ(S.outputs[0].dataType, DYNAMICALLY_TYPED);
  EXPECT_EQ(S.outputs[1].dataType, DYNAMICALLY_TYPED);
  EXPECT_EQ(S.inputs[0].dataType, DYNAMICALLY_TYPED);
  EXPECT_EQ(S.outputs[1].optimOpts, SS_REUSABLE_AND_LOCAL);
  EXPECT_EQ(S.inputs[0].offsetTime, 1.0);
  EXPECT_EQ(S.sizes.numDWork, 2);
  EXPECT_EQ(S.sizes.options, 2304U);

  // Parameters are checked in this mode too: a 1x2 second parameter is refused with the usual
  // message.
  block.SetParameter(1, Array(mxDOUBLE_CLASS, {1, 2}));
  EXPECT_STREQ(block.InitializeSizes(), "Parameter 'phi_p_init' has to be a [1x1] array.");
}

// The count is compared after the work vectors and the expected count are registered, but before
// the options are set. That is why the last three checks find 2, 2 and no options for each wrong
// count.
TEST_F(ArmPendulumRegistration, WrongParameterCountStopsSilentlyAfterRegistering) {
  for (int count : {0, 1, 3}) {
    std::vector<host::MxHandle> parameters;
    // The int32 class would be refused by the parameter check, so the null status below also
    // proves that this check was not reached.
    for (int i = 0; i < count; ++i) parameters.push_back(Array(mxINT32_CLASS, {1, 1}));  // never checked
    block.SetParameters(std::move(parameters));
    EXPECT_EQ(block.InitializeSizes(), nullptr) << count;
    EXPECT_EQ(block.sizes().numSFcnParams, 2) << count;
    EXPECT_EQ(block.sizes().numDWork, 2) << count;
    EXPECT_FALSE(block.sizes().optionsSet) << count;
  }
}

// Each refusal ends registration at once: what was registered before it stays,
// nothing after it is reached. One case per place where the host can refuse.
TEST_F(ArmPendulumRegistration, EachRefusedRegistrationEndsSizesSilently) {
  // The numbers describe the record after the refusal. With output port 1 refused, for example,
  // both ports are already counted (2) but only port 0 has its width (1), and everything
  // registered later is still 0.
  struct Case {
    const char* what;
    const char* setter;  // the refused one, named by the host
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*refuse)(HostLimits&);
    int outputs, outputWidths, inputs, inputWidths, rtwGenerated, dwork;  // widths: ports given one
  };
  const Case cases[] = {
      {"output port count", "ssSetNumOutputPorts", [](HostLimits& l) { l.maxOutputPorts = 1; }, 0, 0, 0, 0, 0, 0},
      {"output port 0 width", "ssSetOutputPortVectorDimension",
       [](HostLimits& l) { l.maxOutputPortWidth[0] = 0; }, 2, 0, 0, 0, 0, 0},
      {"output port 1 width", "ssSetOutputPortVectorDimension",
       [](HostLimits& l) { l.maxOutputPortWidth[1] = 0; }, 2, 1, 0, 0, 0, 0},
      {"input port count", "ssSetNumInputPorts", [](HostLimits& l) { l.maxInputPorts = 0; }, 2, 2, 0, 0, 0, 0},
      {"input port 0 width", "ssSetInputPortVectorDimension",
       [](HostLimits& l) { l.maxInputPortWidth[0] = 0; }, 2, 2, 1, 0, 0, 0},
      {"DWork count", "ssSetNumDWork", [](HostLimits& l) { l.maxDWork = 1; }, 2, 2, 1, 1, 1, 0},
      {"no DWork at all", "ssSetNumDWork", [](HostLimits& l) { l.offersDWork = false; }, 2, 2, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // A new instance for each case, since one that had registered further would keep entries the
    // next case expects to be 0. The limit has to be in place before the sizes call that meets it.
    host::BlockInstance fresh{peldrask::kMethods};
    c.refuse(fresh.limits());
    fresh.SetParameters(Scalars({0.0, 0.0}));
    EXPECT_EQ(fresh.InitializeSizes(), nullptr) << c.what;
    // The block ends silently; the host knows its registration is incomplete.
    EXPECT_EQ(fresh.phase(), host::BlockInstance::Phase::kRegistrationFailed) << c.what;
    EXPECT_STREQ(fresh.refusedSetter(), c.setter) << c.what;
    const SimStructSizes& sizes = fresh.sizes();
    EXPECT_EQ(sizes.numSampleTimes, 4) << c.what;  // the first steps always run
    EXPECT_EQ(sizes.numContStates, 4) << c.what;
    EXPECT_EQ(sizes.numOutputPorts, c.outputs) << c.what;
    EXPECT_EQ(sizes.numInputPorts, c.inputs) << c.what;
    int outputWidths = 0, inputWidths = 0;
    // Each accepted port is one wide and a refused one stays at 0, so the sum of the widths counts
    // the ports that were given one.
    for (int port = 0; port < sizes.numOutputPorts; ++port) outputWidths += fresh.outputPort(port).width;
    for (int port = 0; port < sizes.numInputPorts; ++port) inputWidths += fresh.inputPort(port).width;
    EXPECT_EQ(outputWidths, c.outputWidths) << c.what;
    EXPECT_EQ(inputWidths, c.inputWidths) << c.what;
    // Set between the input port's width and the work vectors: 1 only in the two rows where the
    // work vectors are refused.
    EXPECT_EQ(sizes.rtwGeneratedSFcn, c.rtwGenerated) << c.what;
    // The request for two is refused as a whole: with a limit of 1 the count stays 0, not 1.
    EXPECT_EQ(sizes.numDWork, c.dwork) << c.what;
    EXPECT_EQ(fresh.record().dwork[0].name, nullptr) << c.what;  // no DWork table entry written
    // The expected parameter count comes after the work vectors, so no row gets that far.
    EXPECT_EQ(sizes.numSFcnParams, 0) << c.what;
    EXPECT_FALSE(sizes.optionsSet) << c.what;
  }
}

// Each parameter is tested for complex values first, then for its class, then for its size. The
// first row shows the order: its 1x2 complex array breaks two rules and is reported as complex.
// The 1x1x2 row shows that a third dimension counts, and the 0x0 row that an empty array is no
// scalar.
TEST_F(ArmPendulumRegistration, MalformedParametersAreReportedByNameWithoutOptions) {
  struct Case {
    int index;
    host::MxHandle (*make)();
    const char* message;
  };
  const Case cases[] = {
      {0, [] { return Array(mxDOUBLE_CLASS, {1, 2}, mxCOMPLEX); }, "Parameter 'phi_a_init' has to be a non complex array."},
      {0, [] { return Array(mxINT32_CLASS, {1, 1}); }, "Parameter 'phi_a_init' has to be a double array."},
      {0, [] { return host::MxHandle(mxCreateString("x")); }, "Parameter 'phi_a_init' has to be a double array."},
      {0, [] { return Array(mxDOUBLE_CLASS, {1, 1, 2}); }, "Parameter 'phi_a_init' has to be a [1x1] array."},
      {1, [] { return Array(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX); }, "Parameter 'phi_p_init' has to be a non complex array."},
      {1, [] { return Array(mxSINGLE_CLASS, {1, 1}); }, "Parameter 'phi_p_init' has to be a double array."},
      {1, [] { return host::MxHandle(mxCreateLogicalScalar(true)); }, "Parameter 'phi_p_init' has to be a double array."},
      {1, [] { return Array(mxDOUBLE_CLASS, {1, 2}); }, "Parameter 'phi_p_init' has to be a [1x1] array."},
      {1, [] { return Array(mxDOUBLE_CLASS, {2, 1}); }, "Parameter 'phi_p_init' has to be a [1x1] array."},
      {1, [] { return Array(mxDOUBLE_CLASS, {0, 0}); }, "Parameter 'phi_p_init' has to be a [1x1] array."},
  };
  for (const Case& c : cases) {
    // Starts from two valid scalars each time, so the replaced one is the sole cause of the
    // message.
    auto parameters = Scalars({0.0, 0.0});
    parameters[static_cast<std::size_t>(c.index)] = c.make();
    block.SetParameters(std::move(parameters));
    EXPECT_STREQ(block.InitializeSizes(), c.message);
    EXPECT_FALSE(block.sizes().optionsSet) << c.message;
    // Without clearing, the message from the sizes call could still be there and pass for the
    // result of the separate check.
    block.ClearErrorStatus();
    EXPECT_STREQ(block.CheckParameters(), c.message);  // the same check as the host's method
    block.ClearErrorStatus();
  }

  // Only the first failure counts; NaN and infinity are valid values.
  auto parameters = Scalars({0.0, 0.0});
  parameters[0] = Array(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX);
  // Wrong in class and size, yet it goes unreported because parameter 0 is refused first.
  parameters[1] = Array(mxINT32_CLASS, {2, 2});
  block.SetParameters(std::move(parameters));
  EXPECT_STREQ(block.InitializeSizes(), "Parameter 'phi_a_init' has to be a non complex array.");
  block.SetParameters(Scalars({std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}));
  EXPECT_EQ(block.InitializeSizes(), nullptr);
  EXPECT_TRUE(block.sizes().optionsSet);
}

// Adds nothing to the shared fixture but a suite name of its own. Its tests call Prepare, except
// the one on failed starts, which has to stop the sequence at Start.
class ArmPendulumStarted : public testing_support::ArmPendulumBlock {};

// The angles come in degrees and are stored in radians as (pi * degrees) / 180: 180 gives exactly
// pi, and 1 gives pi / 180. Both rates start at zero and the unit delay at 0.0001.
TEST_F(ArmPendulumStarted, InitialAnglesFormTheProductBeforeTheQuotient) {
  Prepare(180.0, 1.0);
  EXPECT_EQ(state(peldrask::phi_a), 3.141592653589793);
  EXPECT_EQ(state(peldrask::phi_p), 0.017453292519943295);
  EXPECT_TRUE(SameBits(state(peldrask::phi_a_rate), 0.0));
  EXPECT_TRUE(SameBits(state(peldrask::phi_p_rate), 0.0));
  EXPECT_EQ(delayed(), 0.0001);

  const double pi = 3.141592653589793;
  // Volatile keeps the compiler from folding the expected values, so they are computed at run time
  // as the block's are.
  const volatile double thirteen = 13.0;
  block.SetParameter(peldrask::phi_p_init, Scalar(13.0));
  ASSERT_EQ(block.InitializeConditions(), nullptr);
  EXPECT_EQ(state(peldrask::phi_p), (pi * thirteen) / 180.0);
  EXPECT_NE(state(peldrask::phi_p), pi * (thirteen / 180.0));  // the other order differs in the last bit
}

TEST_F(ArmPendulumStarted, StartPresetsTheHeldAccelerationAndNothingElse) {
  Prepare();
  const peldrask::BlockSignals& b = signals();
  // Walks the signals as one run of doubles, which relies on arm_vec_angle being the first member
  // and on the struct holding nothing but doubles. Entry 4 is the held acceleration; a member
  // added before it moves this index.
  const double* entries = &b.arm_vec_angle;
  for (int i = 0; i < peldrask::kNumSignalDoubles; ++i) {
    EXPECT_TRUE(SameBits(entries[i], i == 4 ? 0.0001 : 0.0)) << "entry " << i;
  }
  // The memory stays at zero although the held acceleration is preset. That difference makes the
  // first outputs call request a solver reset.
  EXPECT_TRUE(SameBits(memory()[0], 0.0));
  EXPECT_TRUE(SameBits(memory()[1], 0.0));
  // The same address, not just equal values: the instance points at the block's constant
  // parameters and has no copy of them.
  EXPECT_EQ(GetModelData(&block.record())->ModelParams, &peldrask::kModelParams);
  EXPECT_EQ(ssGetPrevZCSigState(&block.record()), nullptr);  // no remembered zero-crossing signs
  EXPECT_NE(block.record().checksum[0], 0U);

  block.Terminate();
  EXPECT_EQ(block.userData(), nullptr);
}

// A restart rewrites the states and the discrete state from the parameters as
// they are now, and leaves the signals to the next outputs call.
TEST_F(ArmPendulumStarted, SecondInitializeConditionsRestartsStatesButNotSignals) {
  Prepare(10.0, -90.0);
  command() = 3.0;
  block.Outputs();
  block.Update();
  // Moves two states by hand so that the second outputs call gives new signals and the restart has
  // something to undo.
  state(peldrask::phi_a) = 1.0;
  state(peldrask::phi_p_rate) = -2.0;
  block.Outputs();
  block.Update();
  // A copy, since signals() returns a reference to the block's own storage and would show later
  // changes as well.
  const peldrask::BlockSignals before = signals();
  const double remembered[2] = {memory()[0], memory()[1]};
  // Guards the check after the restart: had the update left the delay at 0.0001, finding that
  // value again would prove nothing.
  ASSERT_NE(delayed(), 0.0001);

  // Changed after start, so the new angle can only come from reading the parameter again: -45
  // gives -pi / 4, while the untouched -90 gives -pi / 2 as before.
  block.SetParameter(peldrask::phi_a_init, Scalar(-45.0));
  ASSERT_EQ(block.InitializeConditions(), nullptr);
  EXPECT_EQ(state(peldrask::phi_a), (3.141592653589793 * -45.0) / 180.0);
  EXPECT_EQ(state(peldrask::phi_p), (3.141592653589793 * -90.0) / 180.0);
  EXPECT_EQ(state(peldrask::phi_a_rate), 0.0);
  EXPECT_EQ(state(peldrask::phi_p_rate), 0.0);
  EXPECT_EQ(delayed(), 0.0001);
  // The delay is already back at 0.0001 while the held signal keeps its old value; the two agree
  // again only after an outputs call that hits index 3.
  EXPECT_TRUE(SameBits(signals().accel_p_held, before.accel_p_held));
  EXPECT_TRUE(SameBits(signals().accel_p, before.accel_p));
  EXPECT_TRUE(SameBits(memory()[0], remembered[0]));
  EXPECT_TRUE(SameBits(memory()[1], remembered[1]));

  // The next outputs call (every index hits here) reloads the held value and sees the jump.
  block.TakeSolverReset();
  block.Outputs();
  EXPECT_EQ(signals().accel_p_held, 0.0001);
  EXPECT_TRUE(block.TakeSolverReset());
}

TEST_F(ArmPendulumStarted, FailedStartSkipsThePreset) {
  block.SetParameters(Scalars({0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  block.AllocateVectors();
  FailModelAllocationAfter(2);  // the record and BlockSignals, then NonContSignalMemory fails
  EXPECT_STREQ(block.Start(), kAllocationMessage);
  // Set back at once, ahead of the ASSERT that can leave the test, so that the forced failure does
  // not carry over into other tests.
  FailModelAllocationAfter(-1);
  // The record stays attached after the failure, with the signals that were allocated before it.
  // They can still be read here, and Terminate has to cope with the missing memory.
  ASSERT_NE(block.userData(), nullptr);
  EXPECT_EQ(GetModelData(&block.record())->NonContSignalMemory, nullptr);
  // The preset and the checksum both come after the last allocation, so zero in each shows that
  // Start returned before reaching them.
  EXPECT_TRUE(SameBits(signals().accel_p_held, 0.0));
  EXPECT_EQ(block.record().checksum[0], 0U);
  block.Terminate();
  EXPECT_EQ(block.userData(), nullptr);

  host::BlockInstance fixedStep{peldrask::kMethods};
  fixedStep.SetParameters(Scalars({0.0, 0.0}));
  ASSERT_EQ(fixedStep.InitializeSizes(), nullptr);
  ASSERT_EQ(fixedStep.InitializeSampleTimes(), nullptr);
  fixedStep.AllocateVectors();
  // The solver type is refused before any storage is attached, so unlike the failed allocation
  // above this leaves no user data and needs no Terminate.
  fixedStep.SetVariableStepSolver(false);
  EXPECT_STREQ(fixedStep.Start(), kFixedStepMessage);
  EXPECT_EQ(fixedStep.userData(), nullptr);
}

}  // namespace

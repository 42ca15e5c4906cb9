// TAVIRON registration, parameter checks, initial conditions and storage lifecycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/zero_crossing.h"
#include "host/block_instance.h"
#include "host/host_error.h"
#include "tests/support/parameter_arrays.h"
#include "twin_rotor/taviron.h"

namespace {

using testing_support::Array;
using testing_support::Scalar;
using testing_support::Scalars;

// Walks the block through its host lifecycle and checks what each stage leaves in the host's
// record. Sizes come first, then sample times, vector allocation, Start and initial conditions,
// and Terminate last. The first tests stop registration at different points, by refused setters, a
// wrong parameter count or malformed parameters, and use the fields already filled to show how far
// it got. The derived fixture runs the stages through to the initial conditions and looks at the
// starting states and storage.
class TwinRotorRegistration : public ::testing::Test {
 protected:
  host::BlockInstance block{taviron::kMethods};
};

TEST_F(TwinRotorRegistration, RegistersEverythingTheRigNeeds) {
  block.SetParameters(Scalars({0.0, 0.0, 0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  // A reference, not a copy: the sample times checked at the end are written only after this line.
  const SimStruct& S = block.record();
  EXPECT_EQ(S.sizes.numSampleTimes, 2);
  EXPECT_EQ(S.sizes.numContStates, 8);
  EXPECT_EQ(S.sizes.numDiscStates, 0);
  EXPECT_EQ(S.sizes.numNonsampledZCs, 22);
  EXPECT_EQ(S.sizes.zcCacheNeedsReset, 1);
  EXPECT_EQ(S.sizes.derivCacheNeedsReset, 0);
  EXPECT_EQ(S.sizes.rtwGeneratedSFcn, 1);
  EXPECT_EQ(S.sizes.numSFcnParams, 4);
  // Kept apart from the value because the flag tells whether registration got as far as setting
  // options; the tests of early ends rely on it being false.
  EXPECT_TRUE(S.sizes.optionsSet);
  EXPECT_EQ(S.sizes.options, 2304U);

  ASSERT_EQ(S.sizes.numOutputPorts, 4);
  for (int port = 0; port < 4; ++port) {
    EXPECT_EQ(S.outputs[port].width, 1);
    EXPECT_EQ(S.outputs[port].dataType, SS_DOUBLE);
    EXPECT_EQ(S.outputs[port].sampleTime, 0.0);
    EXPECT_EQ(S.outputs[port].offsetTime, 0.0);
    EXPECT_EQ(S.outputs[port].optimOpts, SS_REUSABLE_AND_LOCAL);
  }
  ASSERT_EQ(S.sizes.numInputPorts, 2);
  for (int port = 0; port < 2; ++port) {
    EXPECT_EQ(S.inputs[port].width, 1);
    EXPECT_EQ(S.inputs[port].dataType, SS_DOUBLE);
    EXPECT_EQ(S.inputs[port].directFeedThrough, 1);
    EXPECT_EQ(S.inputs[port].sampleTime, 0.0);
    // Sample time 0.0 with offset 1.0 means continuous but fixed in minor steps, so the inputs are
    // due only at major steps. The outputs above have offset 0.0 and follow minor steps too.
    EXPECT_EQ(S.inputs[port].offsetTime, 1.0);
    EXPECT_EQ(S.inputs[port].overWritable, 0);
    EXPECT_EQ(S.inputs[port].optimOpts, SS_NOT_REUSABLE_AND_GLOBAL);
  }

  ASSERT_EQ(S.sizes.numDWork, 15);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(std::string(S.dwork[i].name), "DWORK" + std::to_string(i));
    EXPECT_EQ(S.dwork[i].width, i == 0 ? 9 : 1);
    // Work 0 holds nine pointers, works 1 to 10 one integer each and works 11 to 14 one boolean
    // each. The outputs tests compare DWork byte by byte and depend on this layout.
    EXPECT_EQ(S.dwork[i].dataType, i == 0 ? SS_POINTER : i <= 10 ? SS_INT32 : SS_BOOLEAN) << i;
    EXPECT_EQ(S.dwork[i].usageType, SS_DWORK_USED_AS_DWORK);
  }

  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  EXPECT_EQ(S.sampleTimes[0], 0.0);
  EXPECT_EQ(S.offsetTimes[0], 0.0);
  // The second sample time matches the input ports; its task flag decides when commands and
  // blocking factors are read.
  EXPECT_EQ(S.sampleTimes[1], 0.0);
  EXPECT_EQ(S.offsetTimes[1], 1.0);
}

TEST_F(TwinRotorRegistration, SizesOnlyModeLeavesPortTypesUnset) {
  // The mode has to be set before InitializeSizes, which reads it while registering the ports.
  // Only the data types depend on it here; DWork and options are registered as usual.
  block.SetSimMode(SS_SIMMODE_SIZES_CALL_ONLY);
  block.SetParameters(Scalars({0.0, 0.0, 0.0, 0.0}));
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  const SimStruct& S = block.record();
  for (int port = 0; port < 4; ++port) EXPECT_EQ(S.outputs[port].dataType, DYNAMICALLY_TYPED);
  for (int port = 0; port < 2; ++port) EXPECT_EQ(S.inputs[port].dataType, DYNAMICALLY_TYPED);
  EXPECT_EQ(S.sizes.numDWork, 15);
  EXPECT_EQ(S.sizes.options, 2304U);
}

TEST_F(TwinRotorRegistration, WrongParameterCountStopsSilentlyAfterRegistering) {
  for (int count : {0, 3, 5}) {
    std::vector<host::MxHandle> parameters;
    // An int32 array would be refused by the type check, so the null status below shows that a
    // wrong count ends registration before that check.
    for (int i = 0; i < count; ++i) parameters.push_back(Array(mxINT32_CLASS, {1, 1}));  // never checked
    block.SetParameters(std::move(parameters));
    EXPECT_EQ(block.InitializeSizes(), nullptr) << count;
    // This is the number of parameters the block expects, whatever number it was given.
    EXPECT_EQ(block.sizes().numSFcnParams, 4);
    EXPECT_EQ(block.sizes().numDWork, 15);
    EXPECT_FALSE(block.sizes().optionsSet) << count;
  }
}

// Each refusal ends registration at once: what was registered before it stays,
// nothing after it is reached. One case per place where the host can refuse.
TEST_F(TwinRotorRegistration, EachRefusedRegistrationEndsSizesSilently) {
  struct Case {
    const char* what;
    const char* setter;  // the refused one, named by the host
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*refuse)(HostLimits&);
    int outputs, outputWidths, inputs, inputWidths, dwork, rtwGenerated;  // widths: ports given one
  };
  // The rows follow the order of registration. When output port 2 is refused, all 4 ports are
  // counted but only ports 0 and 1 have a width, so the row reads 4, 2 and then zeros.
  const Case cases[] = {
      {"output port count", "ssSetNumOutputPorts", [](HostLimits& l) { l.maxOutputPorts = 3; }, 0, 0, 0, 0, 0, 0},
      {"output port 0 width", "ssSetOutputPortVectorDimension",
       [](HostLimits& l) { l.maxOutputPortWidth[0] = 0; }, 4, 0, 0, 0, 0, 0},
      {"output port 1 width", "ssSetOutputPortVectorDimension",
       [](HostLimits& l) { l.maxOutputPortWidth[1] = 0; }, 4, 1, 0, 0, 0, 0},
      {"output port 2 width", "ssSetOutputPortVectorDimension",
       [](HostLimits& l) { l.maxOutputPortWidth[2] = 0; }, 4, 2, 0, 0, 0, 0},
      {"output port 3 width", "ssSetOutputPortVectorDimension",
       [](HostLimits& l) { l.maxOutputPortWidth[3] = 0; }, 4, 3, 0, 0, 0, 0},
      {"input port count", "ssSetNumInputPorts", [](HostLimits& l) { l.maxInputPorts = 1; }, 4, 4, 0, 0, 0, 0},
      {"input port 0 width", "ssSetInputPortVectorDimension",
       [](HostLimits& l) { l.maxInputPortWidth[0] = 0; }, 4, 4, 2, 0, 0, 0},
      {"input port 1 width", "ssSetInputPortVectorDimension",
       [](HostLimits& l) { l.maxInputPortWidth[1] = 0; }, 4, 4, 2, 1, 0, 0},
      {"DWork count", "ssSetNumDWork", [](HostLimits& l) { l.maxDWork = 14; }, 4, 4, 2, 2, 0, 1},
      {"no DWork at all", "ssSetNumDWork", [](HostLimits& l) { l.offersDWork = false; }, 4, 4, 2, 2, 0, 1},
  };
  for (const Case& c : cases) {
    // Limits and the failed phase belong to the instance, so each case needs its own, with the
    // limit lowered before InitializeSizes runs.
    host::BlockInstance fresh{taviron::kMethods};
    c.refuse(fresh.limits());
    fresh.SetParameters(Scalars({0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(fresh.InitializeSizes(), nullptr) << c.what;
    // The block ends silently; the host knows its registration is incomplete.
    EXPECT_EQ(fresh.phase(), host::BlockInstance::Phase::kRegistrationFailed) << c.what;
    EXPECT_STREQ(fresh.refusedSetter(), c.setter) << c.what;
    try {
      // The host must throw here and name the refused setter; returning normally reaches
      // ADD_FAILURE and fails the case.
      fresh.InitializeSampleTimes();
      ADD_FAILURE() << "sample times of an incomplete registration: " << c.what;
    } catch (const host::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(c.setter), std::string::npos) << error.what();
    }
    const SimStructSizes& sizes = fresh.sizes();
    EXPECT_EQ(sizes.numContStates, 8) << c.what;  // the first steps always run
    EXPECT_EQ(sizes.numOutputPorts, c.outputs) << c.what;
    EXPECT_EQ(sizes.numInputPorts, c.inputs) << c.what;
    // Each registered width is 1 and an unreached port adds 0, so the sum equals the number of
    // ports given a width.
    int outputWidths = 0, inputWidths = 0;
    for (int port = 0; port < sizes.numOutputPorts; ++port) outputWidths += fresh.outputPort(port).width;
    for (int port = 0; port < sizes.numInputPorts; ++port) inputWidths += fresh.inputPort(port).width;
    EXPECT_EQ(outputWidths, c.outputWidths) << c.what;
    EXPECT_EQ(inputWidths, c.inputWidths) << c.what;
    EXPECT_EQ(sizes.numDWork, c.dwork) << c.what;
    // The mark is set between the last input width and the DWork count, so only the two DWork
    // cases expect 1.
    EXPECT_EQ(sizes.rtwGeneratedSFcn, c.rtwGenerated) << c.what;
    // The expected parameter count is registered after DWork, so no refused case gets to it.
    EXPECT_EQ(sizes.numSFcnParams, 0) << c.what;
    EXPECT_FALSE(sizes.optionsSet) << c.what;
  }
}

TEST_F(TwinRotorRegistration, MalformedParametersAreReportedByNameWithoutOptions) {
  // Listed in parameter order, because the index also selects which array is replaced.
  const char* names[4] = {"Block_A", "Block_E", "phi_a_init", "phi_e_init"};
  for (int bad = 0; bad < 4; ++bad) {
    struct Kind {
      host::MxHandle (*make)();
      const char* ending;
    };
    // Each kind breaks one rule and keeps the other two, so the message can come only from the
    // rule it names.
    const Kind kinds[] = {
        {[] { return Array(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX); }, " has to be a non complex array."},
        {[] { return Array(mxINT32_CLASS, {1, 1}); }, " has to be a double array."},
        {[] { return Array(mxDOUBLE_CLASS, {1, 2}); }, " has to be a [1x1] array."},
    };
    for (const Kind& kind : kinds) {
      auto parameters = Scalars({0.0, 0.0, 0.0, 0.0});
      parameters[static_cast<std::size_t>(bad)] = kind.make();
      block.SetParameters(std::move(parameters));
      // For the second parameter and an int32 array this gives: Parameter 'Block_E' has to be a
      // double array.
      const std::string expected = std::string("Parameter '") + names[bad] + "'" + kind.ending;
      ASSERT_NE(block.InitializeSizes(), nullptr);
      EXPECT_EQ(block.errorStatus(), expected);
      EXPECT_FALSE(block.sizes().optionsSet);
      // Cleared so that the next check has to produce the message itself and the next round starts
      // without an error.
      block.ClearErrorStatus();
      EXPECT_EQ(block.CheckParameters(), expected);  // the same check as the host's method
      block.ClearErrorStatus();
    }
  }
  // With two bad parameters the earlier one is reported: the single array at index 1, not the
  // complex one at index 3. Single precision does not count as double.
  auto parameters = Scalars({0.0, 0.0, 0.0, 0.0});
  parameters[1] = Array(mxSINGLE_CLASS, {1, 1});
  parameters[3] = Array(mxDOUBLE_CLASS, {1, 1}, mxCOMPLEX);
  block.SetParameters(std::move(parameters));
  EXPECT_STREQ(block.InitializeSizes(), "Parameter 'Block_E' has to be a double array.");
}

// Adds the remaining stages up to the initial conditions, with both axes unblocked and the initial
// angles in degrees.
class TwinRotorStarted : public TwinRotorRegistration {
 protected:
  void Prepare(double phiAInit, double phiEInit) {
    block.SetParameters(Scalars({0.0, 0.0, phiAInit, phiEInit}));
    ASSERT_EQ(block.InitializeSizes(), nullptr);
    ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
    // Vectors can be sized only after registration, and Start and InitializeConditions need them
    // in place.
    block.AllocateVectors();
    ASSERT_EQ(block.Start(), nullptr);
    ASSERT_EQ(block.InitializeConditions(), nullptr);
  }
};

TEST_F(TwinRotorStarted, InitialAnglesFormTheQuotientBeforeTheProduct) {
  Prepare(120.0, 13.0);
  const double pi = 3.141592653589793;
  // volatile makes the division happen at run time, in the order written, instead of being folded
  // into a constant.
  const volatile double thirteen = 13.0;
  EXPECT_EQ(block.states()[taviron::phi_e], pi * (thirteen / 180.0));
  EXPECT_NE(block.states()[taviron::phi_e], (pi * thirteen) / 180.0);  // the other order differs in the last bit
  EXPECT_EQ(block.states()[taviron::phi_a], 2.0943951023931953);
  // The two angles occupy states 0 and 1; the other six start at rest.
  for (int i = 2; i < 8; ++i) EXPECT_EQ(block.states()[static_cast<std::size_t>(i)], 0.0);
}

TEST_F(TwinRotorStarted, AnAngleBeyondTheStopIsNotClampedAtInitialisation) {
  Prepare(0.0, 90.0);
  // 90 degrees is twice the 45 degree elevation stop and is still stored as given; the clamp
  // belongs to the major steps of Outputs.
  EXPECT_EQ(block.states()[taviron::phi_e], 3.141592653589793 * (90.0 / 180.0));
}

TEST_F(TwinRotorStarted, StartLeavesZeroedSignalsAndUninitialisedTriggers) {
  Prepare(0.0, 0.0);
  const taviron::BlockSignals* signals = taviron::Signals(&block.record());
  const taviron::BlockSignals zero{};
  // Comparing bytes is stricter than comparing values: a -0.0 left in a signal would fail here.
  EXPECT_EQ(std::memcmp(signals, &zero, sizeof zero), 0);
  const double* memory = NonContMemory(&block.record());
  // These nine zeros are what the first Outputs call compares against, which is why that call
  // requests a solver reset.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(memory[i], 0.0);
  // Uninitialized means no earlier sign is known, so a trigger has nothing to detect an edge
  // against yet.
  EXPECT_EQ(ssGetPrevZCSigState(&block.record())[0], ZcStateUninitialized);
  EXPECT_EQ(ssGetPrevZCSigState(&block.record())[1], ZcStateUninitialized);
  EXPECT_EQ(taviron::Params(&block.record())->bias_e_coefficient, 0.2943);

  // After Terminate neither the user data nor the trigger states can be reached through the
  // record, as both pointers are null.
  block.Terminate();
  EXPECT_EQ(block.userData(), nullptr);
  EXPECT_EQ(ssGetPrevZCSigState(&block.record()), nullptr);
}

}  // namespace

// The block instance's call order and index checks: a refused call throws and never reaches the block.
#include "host/block_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/host_error.h"
#include "tests/support/parameter_arrays.h"

namespace {

using host::BlockInstance;
using Phase = BlockInstance::Phase;
using testing_support::Array;
using testing_support::Scalar;
using testing_support::Scalars;

// A small block that counts the calls it receives. Its run-time methods use
// every buffer and parameter the host hands it, as the plant blocks do, so a
// call that got through before its buffers exist would crash rather than pass.
namespace counting_block {

int calls = 0;
int terminations = 0;

void CheckParameters(SimStruct* S) {
  ++calls;
  if (!mxIsDouble(ssGetSFcnParam(S, 0))) ssSetErrorStatus(S, "Parameter 'gain' has to be a double array.");
}

void InitializeSizes(SimStruct* S) {
  ++calls;
  ssSetNumContStates(S, 2);
  ssSetNumSampleTimes(S, 1);
  ssSetNumNonsampledZCs(S, 1);
  if (!ssSetNumInputPorts(S, 1) || !ssSetInputPortVectorDimension(S, 0, 2)) return;
  if (!ssSetNumOutputPorts(S, 1) || !ssSetOutputPortVectorDimension(S, 0, 3)) return;
  if (!ssSetNumDWork(S, 2)) return;
  ssSetDWorkWidth(S, 0, 1);
  ssSetDWorkDataType(S, 0, SS_INT32);
  ssSetDWorkWidth(S, 1, 4);
  ssSetNumSFcnParams(S, 1);
  if (ssGetSFcnParamsCount(S) == 1) CheckParameters(S);
}

void InitializeSampleTimes(SimStruct* S) {
  ++calls;
  ssSetSampleTime(S, 0, CONTINUOUS_SAMPLE_TIME);
}

void Start(SimStruct* S) {
  ++calls;
  if (!ssIsVariableStepSolver(S)) ssSetErrorStatus(S, "fixed-step solvers are refused");
}

double Gain(SimStruct* S) { return *static_cast<const double*>(mxGetData(ssGetSFcnParam(S, 0))); }

void InitializeConditions(SimStruct* S) {
  ++calls;
  ssGetContStates(S)[1] = Gain(S);
}

void Outputs(SimStruct* S, int_T /*tid*/) {
  ++calls;
  ssGetOutputPortRealSignal(S, 0)[2] = Gain(S) * *ssGetInputPortRealSignalPtrs(S, 0)[1] + ssGetContStates(S)[1];
}

void Update(SimStruct* S, int_T /*tid*/) {
  ++calls;
  static_cast<double*>(ssGetDWork(S, 1))[3] = ssGetContStates(S)[0];
}

void Derivatives(SimStruct* S) {
  ++calls;
  ssGetdX(S)[1] = -ssGetContStates(S)[1];
}

void ZeroCrossings(SimStruct* S) {
  ++calls;
  ssGetNonsampledZCs(S)[0] = ssGetContStates(S)[0];
}

void TimeOfNextVarHit(SimStruct* /*S*/) { ++calls; }

void Terminate(SimStruct* /*S*/) { ++terminations; }

constexpr SFunctionMethods kMethods = {
    .mdlInitializeSizes = InitializeSizes,
    .mdlCheckParameters = CheckParameters,
    .mdlInitializeSampleTimes = InitializeSampleTimes,
    .mdlStart = Start,
    .mdlInitializeConditions = InitializeConditions,
    .mdlOutputs = Outputs,
    .mdlUpdate = Update,
    .mdlDerivatives = Derivatives,
    .mdlZeroCrossings = ZeroCrossings,
    .mdlGetTimeOfNextVarHit = TimeOfNextVarHit,
    .mdlTerminate = Terminate,
};

}  // namespace counting_block

// Drives a new instance of the counting block into `phase` by the host's order.
void Reach(BlockInstance& block, Phase phase) {
  const bool refusedRegistration = phase == Phase::kRegistrationFailed;
  std::vector<host::MxHandle> parameters;
  parameters.push_back(refusedRegistration ? Array(mxINT32_CLASS, {1, 1}) : Scalar(2.0));
  block.SetParameters(std::move(parameters));
  if (phase == Phase::kUnregistered) return;
  ASSERT_EQ(block.InitializeSizes() != nullptr, refusedRegistration);
  if (phase == Phase::kRegistrationFailed || phase == Phase::kRegistered) return;
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  if (phase == Phase::kSampleTimesSet) return;
  block.AllocateVectors();
  block.SetRootSampleTimes(1, std::vector<int_T>{0});
  if (phase == Phase::kAllocated) return;
  block.SetVariableStepSolver(phase != Phase::kStartFailed);
  ASSERT_EQ(block.Start() != nullptr, phase == Phase::kStartFailed);
  if (phase == Phase::kTerminated) block.Terminate();
}

constexpr Phase kAllPhases[] = {Phase::kUnregistered,   Phase::kRegistrationFailed, Phase::kRegistered,
                                Phase::kSampleTimesSet, Phase::kAllocated,          Phase::kRunning,
                                Phase::kStartFailed,    Phase::kTerminated};

bool Among(Phase phase, const std::vector<Phase>& phases) {
  return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

// Every call in every phase: allowed where the host's order allows it, and
// otherwise a HostError naming the call and the phase, with nothing reaching the block.
TEST(BlockInstanceOrder, EachCallIsRefusedOutsideItsPhases) {
  struct Case {
    const char* call;
    std::function<void(BlockInstance&)> make;
    std::vector<Phase> allowed;
  };
  const std::vector<Phase> kBeforeStart = {Phase::kUnregistered, Phase::kRegistrationFailed, Phase::kRegistered,
                                           Phase::kSampleTimesSet, Phase::kAllocated};
  const std::vector<Phase> kRunning = {Phase::kRunning};
  const Case cases[] = {
      {"InitializeSizes", [](BlockInstance& b) { b.InitializeSizes(); }, kBeforeStart},
      {"CheckParameters",
       [](BlockInstance& b) { b.CheckParameters(); },
       {Phase::kRegistrationFailed, Phase::kRegistered, Phase::kSampleTimesSet, Phase::kAllocated, Phase::kRunning}},
      {"InitializeSampleTimes",
       [](BlockInstance& b) { b.InitializeSampleTimes(); },
       {Phase::kRegistered, Phase::kSampleTimesSet, Phase::kAllocated}},
      {"AllocateVectors", [](BlockInstance& b) { b.AllocateVectors(); }, {Phase::kSampleTimesSet, Phase::kAllocated}},
      {"Start", [](BlockInstance& b) { b.Start(); }, {Phase::kAllocated}},
      {"InitializeConditions", [](BlockInstance& b) { b.InitializeConditions(); }, kRunning},
      {"Outputs", [](BlockInstance& b) { b.Outputs(); }, kRunning},
      {"Update", [](BlockInstance& b) { b.Update(); }, kRunning},
      {"Derivatives", [](BlockInstance& b) { b.Derivatives(); }, kRunning},
      {"Outputs", [](BlockInstance& b) { b.OutputsAndDerivatives(); }, kRunning},
      {"minorStepCalls", [](BlockInstance& b) { b.minorStepCalls().OutputsAndDerivatives(); }, kRunning},
      {"ZeroCrossings", [](BlockInstance& b) { b.ZeroCrossings(); }, kRunning},
      {"TimeOfNextVarHit", [](BlockInstance& b) { b.TimeOfNextVarHit(); }, kRunning},
      {"SetParameters", [](BlockInstance& b) { b.SetParameters(Scalars({3.0})); }, kBeforeStart},
      {"SetParameter",
       [](BlockInstance& b) { b.SetParameter(0, Scalar(3.0)); },
       {Phase::kUnregistered, Phase::kRegistrationFailed, Phase::kRegistered, Phase::kSampleTimesSet, Phase::kAllocated,
        Phase::kRunning}},
  };
  for (const Case& c : cases) {
    for (Phase phase : kAllPhases) {
      SCOPED_TRACE(std::string(c.call) + " while " + host::PhaseName(phase));
      BlockInstance block{counting_block::kMethods};
      Reach(block, phase);
      ASSERT_EQ(block.phase(), phase);
      counting_block::calls = 0;
      if (Among(phase, c.allowed)) {
        EXPECT_NO_THROW(c.make(block));
        continue;
      }
      try {
        c.make(block);
        ADD_FAILURE() << "not refused";
      } catch (const host::HostError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.find(c.call), 0U) << message;
        EXPECT_NE(message.find(std::string("the instance is ") + host::PhaseName(phase)), std::string::npos) << message;
      }
      EXPECT_EQ(counting_block::calls, 0);
      EXPECT_EQ(block.phase(), phase);
    }
  }
}

TEST(BlockInstanceOrder, TerminateEndsEveryPhaseAndReachesOnlyAStartedBlock) {
  for (Phase phase : kAllPhases) {
    SCOPED_TRACE(host::PhaseName(phase));
    counting_block::terminations = 0;
    {
      BlockInstance block{counting_block::kMethods};
      Reach(block, phase);
      counting_block::terminations = 0;
      block.Terminate();
      EXPECT_EQ(block.phase(), Phase::kTerminated);
      block.Terminate();
    }  // the destructor terminates nothing twice
    EXPECT_EQ(counting_block::terminations, phase == Phase::kRunning || phase == Phase::kStartFailed ? 1 : 0);
  }
  counting_block::terminations = 0;
  {
    BlockInstance block{counting_block::kMethods};
    Reach(block, Phase::kRunning);
  }
  EXPECT_EQ(counting_block::terminations, 1);
}

// Start runs the block only on parameters it has judged: the registered
// count, checked since they last changed, and no error left pending.
TEST(BlockInstanceOrder, StartNeedsCheckedParametersOfTheRegisteredCount) {
  struct Case {
    const char* what;
    std::function<void(BlockInstance&)> before;  // after allocation
    const char* reason;                          // null: Start goes ahead
  };
  const Case cases[] = {
      {"as registered", [](BlockInstance&) {}, nullptr},
      {"changed array",
       [](BlockInstance& b) {
         b.SetParameter(0, Array(mxINT8_CLASS, {1, 1}));
       },
       "changed"},
      {"changed, then refused by the check",
       [](BlockInstance& b) {
         b.SetParameter(0, Array(mxINT8_CLASS, {1, 1}));
         b.CheckParameters();
         b.ClearErrorStatus();
       },
       "changed"},
      {"changed, then accepted by the check",
       [](BlockInstance& b) {
         b.SetParameter(0, Scalar(5.0));
         b.CheckParameters();
       },
       nullptr},
      {"error left pending", [](BlockInstance& b) { b.record().errorStatus = "earlier failure"; }, "earlier failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockInstance block{counting_block::kMethods};
    Reach(block, Phase::kAllocated);
    c.before(block);
    counting_block::calls = 0;
    if (c.reason == nullptr) {
      EXPECT_EQ(block.Start(), nullptr);
      EXPECT_EQ(block.phase(), Phase::kRunning);
      continue;
    }
    try {
      block.Start();
      ADD_FAILURE() << "not refused";
    } catch (const host::HostError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
    EXPECT_EQ(counting_block::calls, 0);
  }
}

// The block reads as many arrays as it registered: another count never reaches its check or its start.
TEST(BlockInstanceOrder, AnotherParameterCountIsRefusedBeforeTheBlockReadsIt) {
  for (int given : {0, 2}) {
    SCOPED_TRACE(given);
    BlockInstance block{counting_block::kMethods};
    std::vector<host::MxHandle> parameters;
    for (int i = 0; i < given; ++i) parameters.push_back(Scalar(1.0));
    block.SetParameters(std::move(parameters));
    ASSERT_EQ(block.InitializeSizes(), nullptr);  // the block itself skips its check
    ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
    block.AllocateVectors();
    counting_block::calls = 0;
    const std::string count = "takes 1 parameter, " + std::to_string(given) + " given";
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { block.CheckParameters(); }, [&] { block.Start(); }}) {
      try {
        call();
        ADD_FAILURE() << "not refused";
      } catch (const host::HostError& error) {
        EXPECT_NE(std::string(error.what()).find(count), std::string::npos) << error.what();
      }
    }
    EXPECT_EQ(counting_block::calls, 0);
  }
}

TEST(BlockInstanceParameters, NullArraysNeverReachTheBlock) {
  BlockInstance block{counting_block::kMethods};
  block.SetParameters(Scalars({2.0}));
  std::vector<host::MxHandle> withNull;
  withNull.push_back(Scalar(1.0));
  withNull.emplace_back();
  EXPECT_THROW(block.SetParameters(std::move(withNull)), host::HostError);
  EXPECT_EQ(block.parameterCount(), 1);  // the earlier set stays
  EXPECT_THROW(block.SetParameter(0, host::MxHandle()), host::HostError);
  ASSERT_NE(block.parameter(0), nullptr);

  Reach(block, Phase::kRunning);
  EXPECT_THROW(block.SetParameter(0, host::MxHandle()), host::HostError);
  counting_block::calls = 0;
  block.Outputs();  // reads the parameter
  EXPECT_EQ(counting_block::calls, 1);
}

// A running block reads its parameters at its hits, trusting its check: a
// change is checked at once, and one the block refuses is not kept.
TEST(BlockInstanceParameters, ARunningBlockChecksAChangeAndKeepsTheOldArrayOnRefusal) {
  BlockInstance block{counting_block::kMethods};
  Reach(block, Phase::kRunning);
  const mxArray* accepted = nullptr;
  {
    host::MxHandle value = Scalar(4.0);
    accepted = value.get();
    EXPECT_EQ(block.SetParameter(0, std::move(value)), nullptr);
  }
  EXPECT_EQ(block.parameter(0), accepted);

  block.record().errorStatus = "earlier";
  EXPECT_STREQ(block.SetParameter(0, Array(mxINT8_CLASS, {1, 1})), "Parameter 'gain' has to be a double array.");
  EXPECT_EQ(block.parameter(0), accepted);
  EXPECT_STREQ(block.errorStatus(), "earlier");
  block.ClearErrorStatus();
  block.input(0)[1] = 1.0;
  block.Outputs();
  EXPECT_EQ(block.output(0)[2], 4.0);
}

// A check gives the block's verdict on the arrays as they are, not an error
// left from an earlier call: a corrected parameter passes and the block starts.
TEST(BlockInstanceParameters, ACheckJudgesTheArraysAsTheyAreNow) {
  BlockInstance block{counting_block::kMethods};
  Reach(block, Phase::kAllocated);
  ASSERT_EQ(block.SetParameter(0, Array(mxINT8_CLASS, {1, 1})), nullptr);
  EXPECT_STREQ(block.CheckParameters(), "Parameter 'gain' has to be a double array.");
  ASSERT_EQ(block.SetParameter(0, Scalar(3.0)), nullptr);
  EXPECT_EQ(block.CheckParameters(), nullptr);
  EXPECT_EQ(block.Start(), nullptr);

  block.record().errorStatus = "earlier";  // a running block's pending status survives the check
  EXPECT_EQ(block.CheckParameters(), nullptr);
  EXPECT_STREQ(block.errorStatus(), "earlier");
  block.ClearErrorStatus();
}

TEST(BlockInstanceIndices, EveryIndexedAccessorRefusesAnIndexOutOfRange) {
  BlockInstance block{counting_block::kMethods};
  Reach(block, Phase::kRunning);  // 1 parameter, 1 input and 1 output port, 2 DWork vectors, 1 root task
  struct Case {
    const char* call;
    std::function<void(int_T)> use;
    int_T count;
  };
  const Case cases[] = {
      {"dwork", [&](int_T i) { block.dwork(i); }, 2},
      {"dwork", [&](int_T i) { block.dworkAs<int32_T>(i); }, 2},
      {"input", [&](int_T i) { block.input(i); }, 1},
      {"output", [&](int_T i) { block.output(i); }, 1},
      {"SetTaskHit", [&](int_T i) { block.SetTaskHit(i, true); }, 1},
      {"parameter", [&](int_T i) { block.parameter(i); }, 1},
      {"SetParameter", [&](int_T i) { block.SetParameter(i, Scalar(1.0)); }, 1},
      {"inputPort", [&](int_T i) { block.inputPort(i); }, 1},
      {"outputPort", [&](int_T i) { block.outputPort(i); }, 1},
      {"sampleTime", [&](int_T i) { block.sampleTime(i); }, 1},
      {"dworkRegistration", [&](int_T i) { block.dworkRegistration(i); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_NO_THROW(c.use(c.count - 1));
    for (int_T index : {-1, c.count, 1 << 30}) {
      try {
        c.use(index);
        ADD_FAILURE() << index << " not refused";
      } catch (const host::HostError& error) {
        EXPECT_EQ(std::string(error.what()).find(std::string(c.call) + " refused: index " + std::to_string(index)), 0U)
            << error.what();
      }
    }
  }
  // All task hits at once: exactly one flag per root task.
  const bool one[] = {true}, two[] = {false, true};
  block.SetTaskHits(one);
  EXPECT_EQ(block.record().root->taskHits[0], 1);
  EXPECT_THROW(block.SetTaskHits(two), host::HostError);
  EXPECT_THROW(block.SetTaskHits({}), host::HostError);
  EXPECT_EQ(block.record().root->taskHits[0], 1) << "a refused call changes nothing";
  EXPECT_THROW(BlockInstance{counting_block::kMethods}.dwork(0), host::HostError);  // nothing allocated yet
  const int_T negativeTask[] = {-1};
  EXPECT_THROW(block.SetRootSampleTimes(1, negativeTask), host::HostError);
}

// What registration produced, read through the instance rather than the record.
TEST(BlockInstanceRegistration, TypedReadsGiveWhatTheBlockRegistered) {
  BlockInstance block{counting_block::kMethods};
  Reach(block, Phase::kSampleTimesSet);
  EXPECT_EQ(block.inputPort(0).width, 2);
  EXPECT_EQ(block.inputPort(0).dataType, DYNAMICALLY_TYPED);  // never set by the block
  EXPECT_FALSE(block.inputPort(0).directFeedThrough);
  EXPECT_EQ(block.outputPort(0).width, 3);
  EXPECT_EQ(block.sampleTime(0).period, CONTINUOUS_SAMPLE_TIME);
  EXPECT_EQ(block.sampleTime(0).offset, 0.0);
  const host::DWorkRegistration first = block.dworkRegistration(0), second = block.dworkRegistration(1);
  EXPECT_EQ(first.name, nullptr);
  EXPECT_EQ(first.width, 1);
  EXPECT_EQ(first.dataType, SS_INT32);
  EXPECT_EQ(second.width, 4);
  EXPECT_EQ(second.dataType, SS_DOUBLE);
  EXPECT_EQ(second.usageType, SS_DWORK_USED_AS_DWORK);
  EXPECT_EQ(block.options(), std::nullopt);  // the counting block sets none

  // A host whose limits exceed the record's capacity: counts past it are
  // refused by the setters, and reads stop at the capacity.
  SimStruct record{};
  record.limits.maxInputPorts = record.limits.maxOutputPorts = kMaxPorts + 1;
  record.limits.maxDWork = kMaxDWork + 1;
  EXPECT_FALSE(ssSetNumInputPorts(&record, kMaxPorts + 1));
  EXPECT_FALSE(ssSetNumOutputPorts(&record, kMaxPorts + 1));
  EXPECT_FALSE(ssSetNumDWork(&record, kMaxDWork + 1));
  block.record().sizes.numInputPorts = kMaxPorts + 1;
  EXPECT_NO_THROW(block.inputPort(kMaxPorts - 1));
  EXPECT_THROW(block.inputPort(kMaxPorts), host::HostError);
}

// A linked block that leaves out the optional methods: they exist and answer
// with the texts a loaded module's glue gives (tests/host/block_library_test.cpp).
TEST(BlockInstanceRegistration, ALinkedBlockAnswersItsMissingMethodsAsAModuleDoes) {
  SFunctionMethods partial = counting_block::kMethods;
  partial.mdlZeroCrossings = nullptr;
  partial.mdlGetTimeOfNextVarHit = nullptr;
  partial.mdlUpdate = nullptr;
  BlockInstance block{partial};
  EXPECT_TRUE(block.HasMethod(host::BlockMethod::kZeroCrossings));
  EXPECT_TRUE(block.HasMethod(host::BlockMethod::kTimeOfNextVarHit));
  EXPECT_FALSE(block.HasMethod(host::BlockMethod::kUpdate));  // not optional in this sense: the host skips it
  EXPECT_TRUE(block.HasMethod(host::BlockMethod::kOutputs));
  Reach(block, Phase::kRunning);
  block.ZeroCrossings();
  EXPECT_STREQ(block.errorStatus(), "the block does not implement mdlZeroCrossings");
  block.ClearErrorStatus();
  block.TimeOfNextVarHit();
  EXPECT_STREQ(block.errorStatus(), "the block does not implement mdlGetTimeOfNextVarHit");
}

TEST(BlockInstanceOrder, RegistrationStartsOverAndMissingMethodsAreRefused) {
  BlockInstance block{counting_block::kMethods};
  Reach(block, Phase::kAllocated);
  ASSERT_EQ(block.InitializeSizes(), nullptr);
  EXPECT_EQ(block.phase(), Phase::kRegistered);
  EXPECT_THROW(block.Start(), host::HostError);  // the vectors are those of the earlier registration

  // A host whose limits exceed the record's capacity: the block never writes past it.
  block.record().sizes.numSampleTimes = kMaxSampleTimes + 1;
  EXPECT_THROW(block.InitializeSampleTimes(), host::HostError);
  block.record().sizes.numSampleTimes = 1;
  block.record().sizes.numInputPorts = kMaxPorts + 1;
  ASSERT_EQ(block.InitializeSampleTimes(), nullptr);
  EXPECT_THROW(block.AllocateVectors(), host::HostError);

  SFunctionMethods bare = counting_block::kMethods;
  bare.mdlUpdate = nullptr;
  bare.mdlOutputs = nullptr;
  BlockInstance noOutputs{bare};
  Reach(noOutputs, Phase::kAllocated);
  EXPECT_THROW(noOutputs.Start(), host::HostError);

  bare.mdlOutputs = counting_block::Outputs;
  BlockInstance noUpdate{bare};
  Reach(noUpdate, Phase::kRunning);
  try {
    noUpdate.Update();
    ADD_FAILURE() << "not refused";
  } catch (const host::HostError& error) {
    EXPECT_STREQ(error.what(), "Update refused: the instance is running; the block has no mdlUpdate");
  }

  bare.mdlInitializeSizes = nullptr;
  EXPECT_THROW(BlockInstance{bare}, host::HostError);
}

}  // namespace

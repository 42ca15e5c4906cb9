// Cost of one call of each run-time method, through the host's instance class and bare.
//
// "host" drives the loaded module through host::BlockInstance, as the engine
// does; "bare" calls the same method function, linked into this program, directly
// on an identically prepared record. The ratio of the two is the host's per-call share.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "arm_pendulum/peldrask.h"
#include "host/block_instance.h"
#include "twin_rotor/taviron.h"

namespace {

struct BlockUnderTest {
  const char* name;
  const SFunctionMethods* linked;
  std::vector<double> parameters;
  std::vector<double> states;  // a moving, unstopped state, so every branch is typical
  std::vector<double> inputs;
};

const BlockUnderTest kTwinRotor = {"TAVIRON", &taviron::kMethods, {0.0, 0.0, 0.0, 10.0},
                                   {0.2, 0.3, 0.8, -0.4, 12.0, -7.0, 0.05, -0.02}, {5.0, -3.0}};
const BlockUnderTest kArmPendulum = {"PELDRASK", &peldrask::kMethods, {0.0, -90.0}, {0.3, -1.2, 0.5, -0.7}, {2.0}};

// The loaded module, or with `linked` the block's methods linked into this program.
std::unique_ptr<host::BlockInstance> Started(const BlockUnderTest& block, bool linked) {
  auto instance = linked ? std::make_unique<host::BlockInstance>(*block.linked)
                         : std::make_unique<host::BlockInstance>(host::BlockLibrary::Open(block.name));
  std::vector<host::MxHandle> parameters;
  for (double value : block.parameters) parameters.emplace_back(mxCreateDoubleScalar(value));
  instance->SetParameters(std::move(parameters));
  instance->InitializeSizes();
  instance->InitializeSampleTimes();
  instance->AllocateVectors();
  std::vector<int_T> tasks;
  for (int_T i = 0; i < instance->sizes().numSampleTimes; ++i) tasks.push_back(i);
  instance->SetRootSampleTimes(instance->sizes().numSampleTimes, tasks);
  instance->Start();
  instance->InitializeConditions();
  std::copy(block.states.begin(), block.states.end(), instance->states().begin());
  for (std::size_t i = 0; i < block.inputs.size(); ++i) instance->input(static_cast<int_T>(i))[0] = block.inputs[i];
  instance->SetMajorTimeStep(true);
  instance->SetAllTaskHits(true);
  instance->Outputs();  // settle the remembered decisions
  instance->Update();
  return instance;
}

enum class Method { kOutputsMajorHit, kOutputsMinor, kUpdate, kDerivatives, kZeroCrossings };

void Prepare(host::BlockInstance& instance, Method method) {
  const bool major = method == Method::kOutputsMajorHit || method == Method::kUpdate;
  instance.SetMajorTimeStep(major);
  instance.SetAllTaskHits(major);
  instance.Outputs();
}

void ViaHost(benchmark::State& state, const BlockUnderTest& block, Method method) {
  auto instance = Started(block, false);
  Prepare(*instance, method);
  for (auto _ : state) {
    switch (method) {
      case Method::kOutputsMajorHit:
      case Method::kOutputsMinor:
        instance->Outputs();
        break;
      case Method::kUpdate:
        instance->Update();
        break;
      case Method::kDerivatives:
        instance->Derivatives();
        break;
      case Method::kZeroCrossings:
        instance->ZeroCrossings();
        break;
    }
    benchmark::ClobberMemory();
  }
}

void Bare(benchmark::State& state, const BlockUnderTest& block, Method method) {
  auto instance = Started(block, true);
  Prepare(*instance, method);
  SimStruct* S = &instance->record();
  const SFunctionMethods& m = *block.linked;
  for (auto _ : state) {
    switch (method) {
      case Method::kOutputsMajorHit:
      case Method::kOutputsMinor:
        m.mdlOutputs(S, 0);
        break;
      case Method::kUpdate:
        m.mdlUpdate(S, 0);
        break;
      case Method::kDerivatives:
        m.mdlDerivatives(S);
        break;
      case Method::kZeroCrossings:
        m.mdlZeroCrossings(S);
        break;
    }
    benchmark::ClobberMemory();
  }
}

void RegisterAll(const BlockUnderTest& block) {
  const struct {
    const char* name;
    Method method;
    bool present;
  } methods[] = {
      {"mdlOutputs/major_hit", Method::kOutputsMajorHit, true},
      {"mdlOutputs/minor", Method::kOutputsMinor, true},
      {"mdlUpdate", Method::kUpdate, true},
      {"mdlDerivatives", Method::kDerivatives, true},
      {"mdlZeroCrossings", Method::kZeroCrossings, block.linked->mdlZeroCrossings != nullptr},
  };
  for (const auto& entry : methods) {
    if (!entry.present) continue;
    const std::string base = std::string(block.name) + "/" + entry.name;
    benchmark::RegisterBenchmark((base + "/host").c_str(), ViaHost, block, entry.method);
    benchmark::RegisterBenchmark((base + "/bare").c_str(), Bare, block, entry.method);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll(kTwinRotor);
  RegisterAll(kArmPendulum);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Cost of one call of each run-time method, through the host's instance class and bare.
//
// "host" drives the loaded module through host::BlockInstance, as the engine
// does. "bare" calls the very same function of the loaded module (the pointer
// its glue registered) directly on the same kind of record, so the two differ
// only by what the instance class adds to a call. "linked" calls the copy of
// the method linked into this program: the same source and flags at other
// addresses, which shows how much of a difference code placement alone makes.
//
// Each benchmark runs in several repetitions, interleaved in random order so
// that drifts of the machine spread over all of them; the table at the end
// gives the medians and the host's share, host / bare - 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arm_pendulum/peldrask.h"
#include "host/block_instance.h"
#include "twin_rotor/taviron.h"

namespace {

std::vector<std::string> registered;  // methods in the order of registration, for the table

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

enum class Way { kHost, kBare, kLinked };

// The loaded module, or for kLinked the block's methods linked into this program.
std::unique_ptr<host::BlockInstance> Started(const BlockUnderTest& block, Way way) {
  auto instance = way == Way::kLinked
                      ? std::make_unique<host::BlockInstance>(*block.linked)
                      : std::make_unique<host::BlockInstance>(host::BlockLibrary::OpenByName(block.name));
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

// The step kind and hits of the method's call; the outputs of that step are
// computed first, as they are in a simulation.
void Prepare(host::BlockInstance& instance, Method method) {
  const bool major = method == Method::kOutputsMajorHit || method == Method::kUpdate;
  instance.SetMajorTimeStep(major);
  instance.SetAllTaskHits(major);
  instance.Outputs();
}

void ViaHost(benchmark::State& state, const BlockUnderTest& block, Method method) {
  const auto owner = Started(block, Way::kHost);
  // A reference the loop keeps in a register, like S in Direct(): the owner's
  // address escaped into Started(), so through it every call would first
  // reload the pointer from the stack, a cost of this loop, not of the host.
  host::BlockInstance& instance = *owner;
  Prepare(instance, method);
  for (auto _ : state) {
    switch (method) {
      case Method::kOutputsMajorHit:
      case Method::kOutputsMinor:
        instance.Outputs();
        break;
      case Method::kUpdate:
        instance.Update();
        break;
      case Method::kDerivatives:
        instance.Derivatives();
        break;
      case Method::kZeroCrossings:
        instance.ZeroCrossings();
        break;
    }
    benchmark::ClobberMemory();
  }
}

// The method function called directly on the record: the loaded module's
// (kBare) or the linked copy (kLinked).
void Direct(benchmark::State& state, const BlockUnderTest& block, Method method, Way way) {
  auto instance = Started(block, way);
  Prepare(*instance, method);
  SimStruct* S = &instance->record();
  const SFunctionMethods m = instance->methods();  // the functions the glue registered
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

void Bare(benchmark::State& state, const BlockUnderTest& block, Method method) {
  Direct(state, block, method, Way::kBare);
}

void Linked(benchmark::State& state, const BlockUnderTest& block, Method method) {
  Direct(state, block, method, Way::kLinked);
}

// Half the interquartile range of the repetitions: their spread, robust to
// the odd repetition an interruption slowed down.
double HalfInterquartileRange(const std::vector<double>& values) {
  if (values.empty()) return 0.0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const auto quantile = [&](double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
  };
  return 0.5 * (quantile(0.75) - quantile(0.25));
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
    registered.push_back(base);
    for (auto* registered : {benchmark::RegisterBenchmark((base + "/host").c_str(), ViaHost, block, entry.method),
                             benchmark::RegisterBenchmark((base + "/bare").c_str(), Bare, block, entry.method),
                             benchmark::RegisterBenchmark((base + "/linked").c_str(), Linked, block, entry.method)}) {
      registered->ComputeStatistics("spread", HalfInterquartileRange);
    }
  }
}

// The console output as usual, and at the end a table of the medians over the
// repetitions with the host's share.
class ShareReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.error_occurred) continue;
      if (run.aggregate_name != "median" && run.aggregate_name != "spread") continue;
      const std::string& name = run.run_name.function_name;
      const std::size_t cut = name.rfind('/');
      Figure& figure = figures_[name.substr(0, cut)][name.substr(cut + 1)];
      (run.aggregate_name == "median" ? figure.median : figure.spread) = run.GetAdjustedCPUTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nCPU time per call, median over the repetitions ± half their interquartile range\n\n");
    std::printf("| method | host ns | bare ns | linked ns | host share |\n|---|---:|---:|---:|---:|\n");
    for (const std::string& method : registered) {
      auto& ways = figures_[method];
      const Figure host = ways["host"], bare = ways["bare"], linked = ways["linked"];
      if (host.median <= 0.0 || bare.median <= 0.0) continue;
      std::printf("| %s | %.2f ± %.2f | %.2f ± %.2f | %.2f ± %.2f | %+.1f %% |\n", method.c_str(), host.median,
                  host.spread, bare.median, bare.spread, linked.median, linked.spread,
                  100.0 * (host.median / bare.median - 1.0));
    }
  }

 private:
  struct Figure {
    double median = 0.0, spread = 0.0;
  };
  std::map<std::string, std::map<std::string, Figure>> figures_;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterAll(kTwinRotor);
  RegisterAll(kArmPendulum);
  // Defaults for a stable table; any of them given on the command line wins.
  std::vector<char*> arguments{argv[0]};
  char repetitions[] = "--benchmark_repetitions=15";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  char minTime[] = "--benchmark_min_time=0.2";
  for (char* flag : {repetitions, interleave, aggregates, minTime}) arguments.push_back(flag);
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  ShareReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// What the Octave gateways ask of the engine, in plain C++ types.
//
// The gateways include Octave's array header, and the engine's headers
// include the project's own declarations of the same mx functions; the two
// cannot share a translation unit. So this interface names no array type:
// the gateways convert between Octave values and these types, and the
// functions here run scenarios exactly as the command does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace octave_gateway {

// A scenario file and "key=value" overrides, applied in order as `plantsim run --set` applies them.
struct ScenarioRequest {
  std::filesystem::path scenario;
  std::vector<std::string> assignments;
  // Asked after every major step; true ends the run there (sim::Interrupted). Empty: never.
  std::function<bool()> stopRequested;
};

struct RunStatistics {
  std::int64_t majorSteps = 0;
  std::int64_t derivativeEvaluations = 0;
  std::int64_t zeroCrossingEvents = 0;
  std::int64_t timeEvents = 0;
  std::int64_t solverResets = 0;
};

// A named signal group of the log: a port or the states, with the columns it spans.
struct LogGroup {
  std::string name;
  std::string unit;
  std::size_t firstColumn = 0;  // in `RunLog::columns`, time being column 0
  std::size_t width = 0;
};

// The rows of a run, one per major step, as the command's CSV holds them.
struct RunLog {
  std::vector<std::string> columns;   // the CSV's header: time, the outputs, the inputs and states when logged
  std::vector<LogGroup> outputs;      // one per output port
  std::vector<LogGroup> inputs;       // one per input port, when logged
  std::vector<LogGroup> states;       // the states, one each, when logged
  std::vector<double> values;         // row after row, columns.size() each
  RunStatistics statistics;
  std::vector<std::string> warnings;  // settings the user rarely means, as the command warns of them

  std::size_t rows() const { return columns.empty() ? 0 : values.size() / columns.size(); }
};

// Runs the scenario to its stop time. Throws what the command's run throws.
RunLog Run(const ScenarioRequest& request);

// What `plantsim info BLOCK` prints, and the same in parts.
struct NamedSignal {
  std::string name;
  std::string unit;
  std::string meaning;
  int width = 1;
  bool directFeedThrough = false;  // inputs only
  std::optional<std::pair<double, double>> range;  // inputs: the commands that act; absent: unbounded
  double scale = 1.0;                              // states: the floor of the linearization's step
  double samplePeriod = 0.0;
  double sampleOffset = 0.0;
};

struct BlockParameter {
  std::string name;
  double defaultValue = 0.0;
  std::string meaning;
};

struct BlockWork {
  std::string name;
  int width = 0;
  std::string type;
  bool discreteState = false;
};

// A dead zone the description names: the signal it acts on, the DWork element
// (from 0) where the block keeps its region, the regions inside the band and on
// the outer slope.
struct BlockDeadZone {
  std::string name;
  std::string region;
  int element = 0;
  std::int64_t inside = 0;
  std::int64_t outer = 0;
  std::string meaning;
};

struct BlockInfo {
  std::string text;  // exactly what `plantsim info` prints
  std::string block;
  std::filesystem::path module;
  std::string summary;
  std::vector<BlockParameter> parameters;
  std::vector<NamedSignal> inputs, outputs;
  std::vector<NamedSignal> states;  // names of the continuous states
  int discreteStates = 0;
  int zeroCrossings = 0;
  std::vector<std::pair<double, double>> sampleTimes;  // period, offset
  std::vector<BlockWork> dwork;
  std::vector<BlockDeadZone> deadZones;
  std::optional<std::filesystem::path> description;  // the description file read, if any
  // Why that file was not used (it miscounts the registration); empty: it was.
  std::string descriptionMismatch;
};

// The block by name (the trusted folders) or by module path, registered with its default parameters.
BlockInfo Info(const std::string& reference);

// A dense matrix, column-major (as Octave keeps one).
struct DenseMatrix {
  std::size_t rows = 0, columns = 0;
  std::vector<double> values;
};

struct Point {
  double time = 0.0;
  std::vector<double> states;
  std::vector<double> inputs;
};

// A dead zone of the block for the linearization's report and outer-slope
// model: the DWork element (both counted from 0, as the engine counts them)
// that holds the region the block decided, its region inside the band and
// the region of the outer slope.
struct DeadZoneSpec {
  std::string name;
  int dwork = 0;
  int element = 0;
  std::int64_t inside = 0;
  std::int64_t outer = 0;
};

// What the caller leaves empty comes from the block's description file, as
// `plantsim linearize` takes it: the states' scales and the dead zones.
struct LinearizeSettings {
  Point point;  // states and inputs empty: the pause's
  bool outerSlope = false;
  std::vector<double> stateScales, inputScales;  // empty: the description's (1 where it gives none)
  std::optional<std::vector<DeadZoneSpec>> deadZones;  // absent: the description's
};

struct LinearModel {
  Point point;  // as the block left it after its major step there
  std::vector<double> derivatives, outputs;
  DenseMatrix a, b, c, d;
  struct Held {
    std::size_t state;
    std::string reason;
  };
  std::vector<Held> held;
  struct Clamped {
    std::size_t state;
    double given;
  };
  std::vector<Clamped> clamped;  // states the block moved from the values given
  struct Zone {
    std::string name;
    std::int64_t region;
    bool inside, outerSlope;
  };
  std::vector<Zone> deadZones;
  struct Kink {
    bool input;  // else a state
    std::size_t variable, row;
    double forward, backward;
    bool jump;  // the row jumps within the step rather than bending
  };
  std::vector<Kink> kinks;
};

struct TrimSettings {
  Point point;  // fixed values and starting values; states and inputs empty: the pause's
  std::vector<bool> freeStates, freeInputs, restingDerivatives;  // as sim::TrimRequest takes them
  std::vector<std::pair<double, double>> stateRanges;  // empty: unbounded
  std::vector<std::pair<double, double>> inputRanges;  // empty: the description's (the commands that act)
  double tolerance = 1e-10;
  int maxIterations = 100;
};

struct TrimmedPoint {
  Point point;
  std::vector<double> derivatives, outputs;
  double residual = 0.0;
  int iterations = 0;
  struct Band {
    std::size_t input;
    double lower, upper, requested;
    bool requestInside;
  };
  std::vector<Band> bands;
  std::vector<double> discreteStates;  // solved with the rest when discreteStatesSolved, else held
  bool discreteStatesSolved = false;
};

// A simulation paused in a major step, advanced by its caller (the stepping
// interface of the engine) and logging every row as a run does.
class SteppedRun {
 public:
  // `keep` is called with every array the run holds (its parameters, as
  // opaque pointers) before the block sees them: Octave frees the arrays a
  // gateway call made when the call returns, unless they are made persistent.
  SteppedRun(const ScenarioRequest& request, const std::function<void(void* array)>& keep);
  ~SteppedRun();
  SteppedRun(const SteppedRun&) = delete;
  SteppedRun& operator=(const SteppedRun&) = delete;

  double time() const;
  double startTime() const;
  double stopTime() const;
  bool finished() const;
  std::span<const double> outputs() const;
  std::span<const double> states() const;
  // Input elements (ports in order, flattened) and their names ("port" or "port[i]").
  const std::vector<std::string>& inputNames() const;
  const std::vector<std::string>& outputNames() const;
  const std::vector<std::string>& stateNames() const;
  // Their units, in the same order.
  const std::vector<std::string>& inputUnits() const;
  const std::vector<std::string>& outputUnits() const;
  const std::vector<std::string>& stateUnits() const;
  // The block's DWork vectors, in its order.
  std::vector<BlockWork> dwork() const;

  // At the pause, which can be advanced afterwards as if nothing had happened.
  LinearModel Linearize(const LinearizeSettings& settings);
  TrimmedPoint Trim(const TrimSettings& settings);

  // A command that is not finite is refused (std::invalid_argument, naming the input).
  void CheckCommand(std::size_t element, double value) const;
  void SetInput(std::size_t element, double value);
  void AdvanceTo(double t);
  // Completes the last step and terminates the block; the log is then whole.
  void Finish();
  // The rows recorded so far.
  const RunLog& log() const;

  // Hit k of a controller with this period (offset 0), counted as the engine counts its hits.
  static double SampleInstant(double period, std::int64_t k);

  // Events closer than this are one instant of the run.
  double resolution() const;
  // A controller sampled every `period` s (offset 0) from the pause to the
  // stop time, checked as every front end checks one: the argument `name`
  // must be a rate the run can count, and the loop within the work limit.
  void CheckControllerRate(const char* name, double period) const;

  // Live objects of this class, to see that no error path leaves one behind.
  static std::int64_t LiveCount();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The identifier and message an Octave error should carry for a failure of the functions above.
struct Failure {
  std::string identifier;
  std::string message;
};
Failure DescribeFailure(const std::exception& error);

}  // namespace octave_gateway

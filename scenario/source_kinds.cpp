// The table of input-source kinds and their readers.
#include "scenario/source_kinds.h"

#include <fmt/format.h>

#include "scenario/message_text.h"
#include "scenario/table_file.h"

namespace scenario {

namespace {

// Turns the table of one input into the settings of its source. ReadSource looks up the `type` key
// in kSourceKinds, runs that row's reader and then rejects leftover keys. The readers take their
// keys through the shared SourceReading, and those of periodic sources also check their times
// against its scale, so that edges can be told apart and counted over the run. A table source also
// adds its file to the list that the caller passed in.
SourceSettings ReadConstant(SourceReading& in) {
  return ConstantSettings{in.reader.RequiredNumber("value", "the constant value")};
}

SourceSettings ReadStep(SourceReading& in) {
  StepSettings s;
  s.time = in.reader.RequiredNumber("time", "the time of the step, s");
  s.initial = in.reader.Number("initial", 0.0);
  s.final = in.reader.RequiredNumber("final", "the value from the step on");
  return s;
}

SourceSettings ReadPulse(SourceReading& in) {
  TableReader& reader = in.reader;
  PulseSettings s;
  s.period = Positive(reader, "period", reader.Number("period"), "the period, s");
  s.width = Positive(reader, "width", reader.Number("width"), "how long each pulse is high, s");
  // Written as a negated comparison so that a NaN on either side would fail as well.
  if (!(s.width < s.period))
    reader.Fail("width", fmt::format("{} is not shorter than the period {}", s.width, s.period));
  s.delay = reader.Number("delay", 0.0);
  s.amplitude = reader.Number("amplitude", 1.0);
  s.offset = reader.Number("offset", 0.0);
  in.scale.Resolves(reader, "period", s.period);
  in.scale.Resolves(reader, "width", s.width);
  // Period and width can both be resolvable while the gap is not: period 1 with width 0.999 leaves
  // only 0.001 between a falling edge and the next rise.
  in.scale.Resolves(reader, "width", s.period - s.width, "the gap after each pulse (period - width), ");
  // Rising and falling edges are two separate trains, as in RisingEdges and FallingEdges, so each
  // origin is checked. With delay 1, width 0.5 and period 2 they lie at 1, 3, 5 and at 1.5, 3.5,
  // 5.5.
  in.scale.Countable(reader, "delay", s.delay, s.period);
  in.scale.Countable(reader, "delay", s.delay + s.width, s.period);
  return s;
}

SourceSettings ReadSquare(SourceReading& in) {
  TableReader& reader = in.reader;
  SquareSettings s;
  s.period = Positive(reader, "period", reader.Number("period"), "the period, s");
  s.delay = reader.Number("delay", 0.0);
  s.amplitude = reader.RequiredNumber("amplitude", "the swing on either side of the offset");
  s.offset = reader.Number("offset", 0.0);
  // The signal flips every half period, and Edges builds its train with that spacing, so the
  // checks use it too. Period 2 with delay 0 has edges at 0, 1, 2 and so on.
  in.scale.Resolves(reader, "period", s.period / 2.0, "the half period ");
  in.scale.Countable(reader, "delay", s.delay, s.period / 2.0);
  return s;
}

SourceSettings ReadSine(SourceReading& in) {
  SineSettings s;
  s.amplitude = in.reader.RequiredNumber("amplitude", "the amplitude");
  s.omega = in.reader.RequiredNumber("omega", "the angular frequency, rad/s");
  s.phase = in.reader.Number("phase", 0.0);
  s.offset = in.reader.Number("offset", 0.0);
  return s;
}

SourceSettings ReadRamp(SourceReading& in) {
  RampSettings s;
  s.start = in.reader.Number("start", 0.0);
  s.slope = in.reader.RequiredNumber("slope", "the rise per second");
  s.initial = in.reader.Number("initial", 0.0);
  return s;
}

SourceSettings ReadTable(SourceReading& in) {
  TableReader& reader = in.reader;
  TableSettings s;
  const std::filesystem::path file = reader.RequiredString("file", "a CSV file of time and value");
  const std::string interpolation = reader.String("interpolation").value_or("hold");
  if (interpolation == "hold") {
    s.interpolation = Interpolation::kHold;
  } else if (interpolation == "linear") {
    s.interpolation = Interpolation::kLinear;
  } else {
    reader.Fail("interpolation", fmt::format("unknown interpolation '{}' (known: hold, linear)", Shown(interpolation)));
  }
  const std::optional<std::string> column = reader.String("column");
  try {
    // Entered in the list first and then read from there, so the path kept for the overwrite check
    // is exactly the one opened.
    in.tables.push_back(in.folder / file);
    TimeTable table = ReadTimeTable(in.tables.back(), column, in.scale.resolution());
    // The samples are shared and constant, so copying the settings, as TableSource does, copies
    // pointers and not the whole table.
    s.times = std::make_shared<const std::vector<double>>(std::move(table.times));
    s.values = std::make_shared<const std::vector<double>>(std::move(table.values));
  } catch (const TableFileError& error) {
    reader.Fail("file", error.what());
  }
  return s;
}

SourceSettings ReadPid(SourceReading& in) {
  TableReader& reader = in.reader;
  const BlockDescription& description = in.description;
  PidSettings s;
  const std::string measure = reader.RequiredString("measure", "the block output it controls");
  const auto port = IndexOf(description.outputs, measure);
  if (!port) {
    reader.Fail("measure", fmt::format("unknown output '{}' ({} has {})", Shown(measure), description.block,
                                       Names(description.outputs)));
  }
  // PidSource reads a single element of the block's outputs, so a wider port would leave open
  // which one is meant.
  if (description.outputs[static_cast<std::size_t>(*port)].width != 1) {
    reader.Fail("measure", fmt::format("output '{}' is not a scalar", Shown(measure)));
  }
  // This is the port's index, not an element's; MakeSource translates it through the output
  // offsets. After one output of width 3, port 1 starts at element 3.
  s.measurePort = *port;
  s.setpoint = reader.RequiredNumber("setpoint", "the value the output should hold");
  s.kp = reader.Number("kp", 0.0);
  s.ki = reader.Number("ki", 0.0);
  s.kd = reader.Number("kd", 0.0);
  s.sampleTime = Positive(reader, "sample_time", reader.Number("sample_time"), "the controller's period, s");
  // Its hits k * sample_time count from 0, never further than the run's times
  // reach: resolvable hits are countable.
  in.scale.Resolves(reader, "sample_time", s.sampleTime);
  // The limits default to the values PidSettings starts with, so a scenario may give just one of
  // them. Equal limits are refused below, as they would leave the controller no range.
  s.min = reader.Number("min", s.min);
  s.max = reader.Number("max", s.max);
  if (!(s.min < s.max)) reader.Fail("max", fmt::format("{} is not above min {}", s.max, s.min));
  s.bias = reader.Number("bias", 0.0);
  s.initial = reader.Number("initial", 0.0);
  // By default a command computed at hit k takes effect at hit k + 1; with false it applies from
  // hit k itself.
  s.computationDelay = reader.Bool("computation_delay").value_or(true);
  return s;
}

SourceSettings ReadNetwork(SourceReading& in) {
  TableReader& reader = in.reader;
  NetworkSettings s;
  s.initial = reader.Number("initial", 0.0);
  s.safe = reader.Number("safe");
  const std::string nonFinite = reader.String("non_finite").value_or("refuse");
  if (nonFinite == "refuse") {
    s.nonFinite = NonFiniteCommands::kRefuse;
  } else if (nonFinite == "pass") {
    s.nonFinite = NonFiniteCommands::kPass;
  } else {
    reader.Fail("non_finite", fmt::format("unknown choice '{}' (known: refuse, pass)", Shown(nonFinite)));
  }
  return s;  // the rate is the rig's, set once [rig] is read
}

// Row order is the order shown in the help and in error messages. Names must differ, because
// FindSourceKind returns the first match and a second row of the same name would be out of reach.
constexpr SourceKind kSourceKinds[] = {
    {"constant", "value", &ReadConstant},
    {"step", "from initial to final at time", &ReadStep},
    {"pulse", "periodic pulses of a width", &ReadPulse},
    {"square", "square wave", &ReadSquare},
    {"sine", "offset + amplitude sin(omega t + phase)", &ReadSine},
    {"ramp", "rising by slope from start", &ReadRamp},
    {"table", "a CSV file of time and value, held or linear", &ReadTable},
    {"pid", "discrete PID controller on a block output", &ReadPid},
    {"network", "set by the controller of plantsim serve ([rig]); initial elsewhere", &ReadNetwork},
};

}  // namespace

std::span<const SourceKind> SourceKinds() { return kSourceKinds; }

// The pointer leads into the constant table, so it stays valid for the whole run of the program
// and must not be freed.
const SourceKind* FindSourceKind(std::string_view name) {
  for (const SourceKind& kind : kSourceKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

std::string SourceKindNames() {
  std::string names;
  for (const SourceKind& kind : kSourceKinds) names += (names.empty() ? "" : ", ") + std::string(kind.name);
  return names;
}

// The reading is passed by value but consists of references, so keys read and table files added
// here reach the caller's objects.
SourceSettings ReadSource(SourceReading reading) {
  TableReader& reader = reading.reader;
  const std::string type = reader.RequiredString("type", "one of " + SourceKindNames());
  const SourceKind* kind = FindSourceKind(type);
  // The call through `kind` below relies on Fail throwing and not returning.
  if (kind == nullptr) {
    reader.Fail("type", fmt::format("unknown source type '{}' (known: {})", Shown(type), SourceKindNames()));
  }
  SourceSettings settings = kind->read(reading);
  // Must follow the kind's reader, since no list of keys is passed: what the reader asked for
  // decides what is known. A `width` left in a step source is refused here, and a new key has to
  // be read by its reader to be accepted.
  reader.RejectUnknownKeys();
  return settings;
}

}  // namespace scenario

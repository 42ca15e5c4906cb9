// The engine's error types, and how numbers read in its messages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "sim/types.h"

namespace sim {

// A block's own error status (the text exactly as the block set it).
class BlockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A setting the engine cannot run with, or a numerical failure of the solver.
class SimulationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A run that needs more major steps than SimulationOptions::maxMajorSteps:
// refused before it starts, or stopped where it reached the limit.
class WorkLimitError : public SimulationError {
 public:
  // What took most of the recent major steps of a run stopped at the limit.
  enum class Cause {
    kNone,          // refused before the run
    kSolverSteps,   // the solver's own steps: a maximum step too small, or a stiff model
    kInputSource,   // breakpoints of input source index() (input elements, ports in order)
    kZeroCrossing,  // crossings of zero-crossing signal index(), or departures from zero
    kSampleHits,    // hits of task index() of the root's sample-time table, of rate()
    kPauses,        // the pauses a caller of a stepped simulation asked for
  };

  // Before the run: `estimate` is the least number of major steps it needs.
  WorkLimitError(double estimate, std::int64_t limit);
  // At run time, at `time`, after `limit` major steps.
  WorkLimitError(const std::string& what, std::int64_t limit, double time, Cause cause, int index, SampleTime rate);

  // Before the run the estimate, at run time the major steps taken (the limit).
  double estimate() const { return estimate_; }
  std::int64_t limit() const { return limit_; }
  bool atRunTime() const { return atRunTime_; }
  // Where the run stopped (the last major step); at run time only.
  double time() const { return time_; }
  Cause cause() const { return cause_; }
  // Of the source, signal or task; -1 for the other causes.
  int index() const { return index_; }
  // Of kSampleHits.
  SampleTime rate() const { return rate_; }

 private:
  double estimate_;
  std::int64_t limit_;
  bool atRunTime_;
  double time_ = 0.0;
  Cause cause_ = Cause::kNone;
  int index_ = -1;
  SampleTime rate_;
};

// A run ended by SimulationOptions::stopRequest; what() reads
// "interrupted at t = 12.5 of 3600". Not a SimulationError: nothing failed.
class Interrupted : public std::runtime_error {
 public:
  Interrupted(double time, double stopTime);
  // The last major step, recorded.
  double time() const { return time_; }
  double stopTime() const { return stopTime_; }

 private:
  double time_;
  double stopTime_;
};

// A number in a message: the shortest text that reads back as the same
// double, in plain digits from 1e-5 to 1e16 and in scientific notation beyond.
std::string FormatNumber(double value);
// A number in a message to four significant digits: limits and estimates.
std::string FormatRounded(double value);

}  // namespace sim

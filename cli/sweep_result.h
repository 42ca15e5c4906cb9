// The outcome of one case of a sweep, and the bytes that carry a process's outcomes to the one writing the summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The status of a case that ran to its stop time.
inline constexpr std::string_view kCaseSucceeded = "ok";

struct CaseResult {
  std::size_t index = 0;       // in the plan
  std::string status;          // "ok", or the one-line message of the failure
  std::vector<double> metrics; // as RunMetrics::Values gives them; empty for a failed case
  std::vector<double> samples;  // the outputs at the ensemble's grid times, point by point; empty without one
};

// What one process hands over: the plan it checked, then the results of each
// block of cases, or why it could not go on.
struct ProcessOutcome {
  enum class Kind : char { kResults = 'R', kMalformed = 'M', kFailed = 'F', kInterrupted = 'I' };
  Kind kind = Kind::kResults;
  std::string message;  // for kMalformed and kFailed
  std::vector<std::pair<std::string, std::string>> plan;  // the PlanIdentity, when the plan is compared
  std::vector<CaseResult> results;
};

// Doubles travel as their bits, so the summary formats what the case computed.
std::string Encode(const ProcessOutcome& outcome);
// Throws std::runtime_error for bytes that are no encoding.
ProcessOutcome Decode(std::string_view bytes);

// One case's outcome alone, as a journal keeps it; Decode throws
// std::runtime_error for bytes that are no encoding.
std::string EncodeCase(const CaseResult& result);
CaseResult DecodeCase(std::string_view bytes);

// A count as 8 bytes, and back; Decode throws for bytes of another length.
std::string EncodeCount(std::uint64_t count);
std::uint64_t DecodeCount(std::string_view bytes);

}  // namespace cli

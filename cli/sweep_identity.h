// What a process of a sweep runs, in a form the processes can compare: under
// MPI every process must run the same plan, or rows would hold another
// sweep's numbers under this sweep's labels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenario/block_description.h"
#include "scenario/sweep_plan.h"

namespace cli {

// A 64-bit FNV-1a digest of typed data: each piece carries its type and size,
// so that different sequences of pieces do not run together. It tells
// accidents apart (another file, another --set); it is no defence against
// processes of the same job that lie, which MPI trusts anyway.
class Digest {
 public:
  void Bytes(std::string_view bytes);
  void Word(std::uint64_t word);
  void Number(double value);  // its bits: -0 and 0, and every NaN payload, differ
  // A TOML value with its type: tables key by key, arrays element by element.
  void Value(const toml::node& node);
  std::string Hex() const;

 private:
  void Raw(const void* data, std::size_t size);
  std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

// Named facts about a plan, in a fixed order: short ones as they read, the
// rest as digests. Two processes run the same sweep when every fact matches.
using PlanIdentity = std::vector<std::pair<std::string, std::string>>;

// The facts of `plan` as this process resolved it: the block and its
// description, the base scenario key by key (after the command line's
// overrides), each swept key's values, the design, the case count, a digest
// of every case's values (`cases`, from the check of every case), the
// summary's own metrics, the content of every table a case reads, and what
// the saved runs hold.
PlanIdentity IdentityOf(const scenario::SweepPlan& plan, const scenario::BlockDescription& block,
                        const std::string& cases, const std::set<std::filesystem::path>& tables, bool savesRuns);

// "" when `other` matches `mine`, else what differs ("the block ('TAVIRON' in
// process 0, 'PELDRASK' in process 1); scenario key 'stop_time'"): the first
// few facts and a count of the rest.
std::string Differences(const PlanIdentity& mine, std::string_view mineName, const PlanIdentity& other,
                        std::string_view otherName);

}  // namespace cli

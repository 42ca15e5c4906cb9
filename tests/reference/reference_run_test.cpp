// Each block's reference run: the built command on the block's reference scenario, compared with its CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/plantsim_process.h"
#include "tests/cli/temp_folder.h"
#include "tests/support/built_blocks.h"

namespace testing_support {

// Names each block's cases after the block.
void PrintTo(const BuiltBlock& block, std::ostream* out) { *out << block.name; }

}  // namespace testing_support

namespace {

using cli_testing::Outcome;
using cli_testing::Plantsim;
using cli_testing::TempFolder;
using testing_support::BuiltBlock;

// Loose enough that a change of the engine's order of arithmetic (a few units
// in the last place, grown over the run) passes, tight enough that no two
// different signals of a run can stand in for each other.
constexpr double kRelativeTolerance = 1e-9;

struct Csv {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
};

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  return fields;
}

Csv ReadCsv(const std::filesystem::path& file) {
  std::ifstream stream(file);
  Csv csv;
  std::string line;
  if (std::getline(stream, line)) csv.columns = Split(line);
  while (std::getline(stream, line)) {
    std::vector<double>& row = csv.rows.emplace_back();
    for (const std::string& field : Split(line)) row.push_back(std::strtod(field.c_str(), nullptr));
  }
  return csv;
}

// What differs between a run and its reference, at most a few lines. The
// header must match exactly and every row must be there; a value may differ
// by the tolerance relative to itself or, near zero, to its column's largest
// magnitude.
std::vector<std::string> Differences(const Csv& run, const Csv& reference) {
  constexpr std::size_t kMostReported = 5;
  std::vector<std::string> differences;
  if (run.columns != reference.columns) {
    return {"the header differs: " + ::testing::PrintToString(run.columns) + ", expected " +
            ::testing::PrintToString(reference.columns)};
  }
  if (run.rows.size() != reference.rows.size()) {
    return {std::to_string(run.rows.size()) + " rows, expected " + std::to_string(reference.rows.size())};
  }
  std::vector<double> scale(reference.columns.size(), 0.0);
  for (const auto& row : reference.rows) {
    for (std::size_t c = 0; c < row.size() && c < scale.size(); ++c) scale[c] = std::max(scale[c], std::fabs(row[c]));
  }
  for (std::size_t r = 0; r < reference.rows.size(); ++r) {
    const auto& got = run.rows[r];
    const auto& expected = reference.rows[r];
    if (got.size() != reference.columns.size() || expected.size() != reference.columns.size()) {
      differences.push_back("row " + std::to_string(r + 1) + " has a wrong number of values");
      continue;
    }
    for (std::size_t c = 0; c < expected.size(); ++c) {
      if (std::isnan(got[c]) && std::isnan(expected[c])) continue;
      const double allowed = kRelativeTolerance * std::max(std::fabs(expected[c]), scale[c]);
      if (!(std::fabs(got[c] - expected[c]) <= allowed)) {
        std::ostringstream text;
        text.precision(17);
        text << "row " << r + 1 << ", column " << reference.columns[c] << ": " << got[c] << ", expected " << expected[c];
        differences.push_back(text.str());
      }
    }
    if (differences.size() >= kMostReported) break;
  }
  return differences;
}

std::filesystem::path ReferenceFolder(const BuiltBlock& block) {
  return std::filesystem::path(block.folder) / "reference";
}

// Runs the block's reference scenario into `csv`; extra arguments go to the command.
Outcome RunReference(const TempFolder& folder, const BuiltBlock& block, const std::filesystem::path& csv,
                     std::vector<std::string> extra = {}) {
  std::vector<std::string> arguments = {"run", (ReferenceFolder(block) / "scenario.toml").string(), "-o", csv.string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return Plantsim(folder, std::move(arguments));
}

// The description text with the names of its first two parameters exchanged.
std::string WithFirstTwoParameterNamesSwapped(const std::string& description) {
  std::vector<std::string> lines;
  std::stringstream stream(description);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::vector<std::size_t> nameLines;
  bool inParameter = false;
  for (std::size_t i = 0; i < lines.size() && nameLines.size() < 2; ++i) {
    if (lines[i].starts_with("[")) inParameter = lines[i] == "[[parameters]]";
    if (inParameter && lines[i].starts_with("name")) {
      nameLines.push_back(i);
      inParameter = false;
    }
  }
  if (nameLines.size() < 2) return description;
  std::swap(lines[nameLines[0]], lines[nameLines[1]]);
  std::string swapped;
  for (const std::string& line : lines) swapped += line + "\n";
  return swapped;
}

class ReferenceRun : public ::testing::TestWithParam<BuiltBlock> {};

TEST_P(ReferenceRun, MatchesTheBlocksReferenceCsv) {
  TempFolder folder;
  const Outcome run = RunReference(folder, GetParam(), folder / "run.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> differences =
      Differences(ReadCsv(folder / "run.csv"), ReadCsv(ReferenceFolder(GetParam()) / "scenario.csv"));
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

// The fault the reference run is there to catch: a description whose names no
// longer sit at their block's indices. Two parameter names exchanged leave the
// header as it was, so only the values can tell.
TEST_P(ReferenceRun, ADescriptionWithSwappedNamesFailsIt) {
  TempFolder folder;
  const std::string name = GetParam().name;
  const std::filesystem::path built = std::filesystem::path(PLANTSIM_MODULE_DIR) / (name + PLANTSIM_MODULE_SUFFIX);
  std::filesystem::copy_file(built, folder / (name + PLANTSIM_MODULE_SUFFIX));
  folder.Write(name + ".toml", WithFirstTwoParameterNamesSwapped(
                                   cli_testing::ReadText(std::filesystem::path(GetParam().folder) / (name + ".toml"))));

  const Outcome run = RunReference(folder, GetParam(), folder / "run.csv", {"--block-path", folder.path().string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(
      Differences(ReadCsv(folder / "run.csv"), ReadCsv(ReferenceFolder(GetParam()) / "scenario.csv")).empty());
}

INSTANTIATE_TEST_SUITE_P(EveryBlock, ReferenceRun, ::testing::ValuesIn(testing_support::kBuiltBlocks),
                         [](const ::testing::TestParamInfo<BuiltBlock>& info) { return std::string(info.param.name); });

}  // namespace

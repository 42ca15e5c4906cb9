// Serving a finished run's log to the live view's page.
#include "cli/view_command.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "cli/rig_page.h"
#include "rig/live_view.h"
#include "scenario/block_loading.h"
#include "scenario/message_text.h"
#include "scenario/scenario_error.h"

namespace cli {

namespace {

// Checks a saved log against the columns that a block's description implies, converts it to one
// JSON text and serves that until a stop is requested. ViewRun loads the block first, because
// LogJson builds the expected header from its outputs. The whole log is read and checked before
// the view is created, so a bad file throws before anything is served.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// The log as JSON, {"time": [...], "y": [[...], ...]}: the time and output
// columns a run of the block writes (states after them are left out).
std::string LogJson(const std::filesystem::path& csv, const scenario::BlockDescription& description) {
  // Builds the exception and returns it; the caller does the throwing.
  const auto fail = [&](std::size_t line, std::string_view what) -> scenario::ScenarioError {
    return scenario::ScenarioError(fmt::format("{}:{}: {}", scenario::Shown(csv.string()), line, what));
  };
  // An output "y" of width 1 gives the column "y"; of width 2 it gives "y[0]" and "y[1]".
  std::vector<std::string> expected{"time"};
  for (const auto& output : description.outputs) {
    for (int i = 0; i < output.width; ++i) {
      expected.push_back(output.width > 1 ? fmt::format("{}[{}]", output.name, i) : output.name);
    }
  }
  std::ifstream in(csv, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) throw fail(1, "cannot read a header");
  const std::vector<std::string> header = Split(line);
  // The size test must come first, since std::equal reads as many header fields as are expected.
  // Only the leading columns are compared, so further ones may follow.
  if (header.size() < expected.size() || !std::equal(expected.begin(), expected.end(), header.begin())) {
    throw fail(1,
               fmt::format("the columns are not those of a {} run ({})", description.block, fmt::join(expected, ",")));
  }
  // Both arrays grow row by row and get their closing bracket at the end. Rows "0.5,1.5,nan" and
  // "0.75,2.5,3.5" give time [0.5,0.75] and y [[1.5,null],[2.5,3.5]].
  std::string time = "[", y = "[";
  // Lets the first finite time pass, and doubles as the mark for "no rows": accepted times are
  // finite, so it survives the loop only if there were none.
  double previous = -INFINITY;
  for (std::size_t number = 2; std::getline(in, line); ++number) {
    const std::vector<std::string> fields = Split(line);
    // A row must match the full header, even though the columns past the expected ones are never
    // parsed.
    if (fields.size() != header.size())
      throw fail(number, fmt::format("{} fields, not {}", fields.size(), header.size()));
    std::vector<double> values(expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string& field = fields[i];
      const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), values[i]);
      if (error != std::errc() || end != field.data() + field.size()) {
        throw fail(number, fmt::format("'{}' is not a number", scenario::Shown(field)));
      }
    }
    // Equal times pass here, unlike in ReadTimeTable. NaN fails the negated comparison, and
    // positive infinity the finite test.
    if (!(values[0] >= previous) || !std::isfinite(values[0])) throw fail(number, "the time does not increase");
    previous = values[0];
    time += fmt::format("{}{}", number == 2 ? "" : ",", values[0]);
    y += number == 2 ? "[" : ",[";
    for (std::size_t i = 1; i < values.size(); ++i) {
      // JSON has no NaN or infinity, so such an output becomes null.
      y += fmt::format("{}{}", i == 1 ? "" : ",", std::isfinite(values[i]) ? fmt::format("{}", values[i]) : "null");
    }
    y += "]";
  }
  if (previous == -INFINITY) throw fail(2, "no rows");
  return fmt::format("{{\"time\":{}],\"y\":{}]}}", time, y);
}

}  // namespace

// With a null `stopRequest` the wait never ends; otherwise the flag is polled about every 100 ms.
void ViewRun(const ViewRequest& request, const std::atomic<bool>* stopRequest) {
  const rig::Endpoint address = CheckedEndpoint("--http", request.http, request.allowRemote);
  const scenario::LoadedBlock block = scenario::LoadBlockByName(request.block, request.blockPath);
  if (!block.description) {
    throw scenario::ScenarioError(fmt::format("block '{}' has no description file", scenario::Shown(request.block)));
  }
  const std::string log = LogJson(request.csv, *block.description);
  rig::LiveView view(address, rig::LiveViewAssets(),
                     LayoutJson(request.csv.filename().string(), *block.description, {}, true), 0);
  view.ServeLog(log);
  fmt::print(stderr, "plantsim: view of '{}' on http://{}/ (Ctrl-C ends it)\n",
             scenario::SafeLine(request.csv.string()), Shown(view.local()));
  while (stopRequest == nullptr || !stopRequest->load()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace cli

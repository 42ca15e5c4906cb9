// The crash report's shared part: each thread's case and the report's line, safe in a signal handler.
#include "cli/sweep_crash.h"

#include <cstring>
#include <string_view>

namespace cli {

namespace {

// Each thread notes the case it runs here, and a crash handler running on that same thread reads
// it back to name the case. The report line is then built in the caller's buffer with stack
// storage alone.
thread_local std::size_t t_case = kNoCase;

class LineWriter {
 public:
  explicit LineWriter(std::span<char, kCrashLineSize> line) : line_(line) {}
  void Text(std::string_view text) {
    std::memcpy(line_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Number(std::size_t value) {
    // Twenty digits fit the largest 64-bit value. They are produced lowest first, so 120 is stored
    // as 0, 2, 1 and copied out backwards; zero still yields one digit.
    char digits[20];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) line_[size_++] = digits[--count];
  }
  std::size_t size() const { return size_; }

 private:
  std::span<char, kCrashLineSize> line_;
  std::size_t size_ = 0;
};

}  // namespace

void CaseCrashReport::Running(std::size_t index) { t_case = index; }
void CaseCrashReport::Idle() { t_case = kNoCase; }
std::size_t RunningCase() { return t_case; }

// At most 15 + 20 + 29 + 11 + 2 characters: within kCrashLineSize.
std::size_t CrashLine(std::size_t index, int signal, std::span<char, kCrashLineSize> line) {
  LineWriter writer(line);
  writer.Text("plantsim: case ");
  writer.Number(index + 1);
  writer.Text(" crashed the process (signal ");
  // A negative value cast to size_t would print as a huge number.
  writer.Number(static_cast<std::size_t>(signal < 0 ? 0 : signal));
  writer.Text(")\n");
  return writer.size();
}

}  // namespace cli

// The byte encoding of a process's outcomes: little-endian counts and lengths, doubles as their bits.
#include "cli/sweep_result.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace cli {

namespace {

// Shifting rather than copying memory gives the same bytes on any host: 0x0102 becomes 02 01 and
// six zero bytes.
void Put(std::string& out, std::uint64_t word) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
}

// The length goes first, so a text may be empty or hold any byte, zeros included, without an end
// mark.
void PutText(std::string& out, std::string_view text) {
  Put(out, text.size());
  out.append(text);
}

// A cursor over bytes it does not own: they must outlive it. Each read calls Need before it
// touches them, so at_ never passes the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Word() {
    Need(8);
    std::uint64_t word = 0;
    // Without the unsigned char cast, a byte of 0x80 or more could turn negative and fill the
    // higher bits of the word.
    for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += 8;
    return word;
  }
  std::string Text() {
    const std::uint64_t size = Word();
    // substr alone would silently shorten a text whose length runs past the end.
    Need(size);
    std::string text(bytes_.substr(at_, size));
    at_ += size;
    return text;
  }
  char Byte() {
    Need(1);
    return bytes_[at_++];
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  void Need(std::uint64_t size) const {
    // Compared with what is left, since at_ + size could wrap for a huge length. With 20 bytes and
    // at_ at 8, 12 pass and 13 throw.
    if (size > bytes_.size() - at_) throw std::runtime_error("a process sent a truncated outcome");
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// ReadCase must take the fields in this same order; nothing in the bytes names them. "ok" with
// three metrics and no samples takes 8 + 10 + 8 + 24 + 8 = 58 bytes.
void PutCase(std::string& out, const CaseResult& result) {
  Put(out, result.index);
  PutText(out, result.status);
  Put(out, result.metrics.size());
  for (const double value : result.metrics) Put(out, std::bit_cast<std::uint64_t>(value));
  Put(out, result.samples.size());
  for (const double value : result.samples) Put(out, std::bit_cast<std::uint64_t>(value));
}

CaseResult ReadCase(Reader& in) {
  CaseResult result;
  result.index = in.Word();
  result.status = in.Text();
  const std::uint64_t metrics = in.Word();
  // The count is not used to reserve memory: one that is too large throws once the bytes run out.
  for (std::uint64_t m = 0; m < metrics; ++m) result.metrics.push_back(std::bit_cast<double>(in.Word()));
  const std::uint64_t samples = in.Word();
  for (std::uint64_t m = 0; m < samples; ++m) result.samples.push_back(std::bit_cast<double>(in.Word()));
  return result;
}

}  // namespace

std::string EncodeCase(const CaseResult& result) {
  std::string out;
  PutCase(out, result);
  return out;
}

CaseResult DecodeCase(std::string_view bytes) {
  Reader in(bytes);
  CaseResult result = ReadCase(in);
  if (!in.done()) throw std::runtime_error("bytes after a case's outcome");
  return result;
}

std::string Encode(const ProcessOutcome& outcome) {
  std::string out;
  out.push_back(static_cast<char>(outcome.kind));
  PutText(out, outcome.message);
  Put(out, outcome.plan.size());
  for (const auto& [name, value] : outcome.plan) {
    PutText(out, name);
    PutText(out, value);
  }
  Put(out, outcome.results.size());
  for (const CaseResult& result : outcome.results) PutCase(out, result);
  return out;
}

ProcessOutcome Decode(std::string_view bytes) {
  Reader in(bytes);
  ProcessOutcome outcome;
  const char kind = in.Byte();
  // Checked before the cast, so a new Kind needs its letter here too.
  switch (kind) {
    case 'R':
    case 'M':
    case 'F':
    case 'I':
      outcome.kind = static_cast<ProcessOutcome::Kind>(kind);
      break;
    default:
      throw std::runtime_error("a process sent an outcome of unknown kind");
  }
  outcome.message = in.Text();
  const std::uint64_t facts = in.Word();
  for (std::uint64_t i = 0; i < facts; ++i) {
    // Read in its own statement, because the order in which a call's arguments are evaluated is
    // unspecified and name and value could swap.
    std::string name = in.Text();
    outcome.plan.emplace_back(std::move(name), in.Text());
  }
  const std::uint64_t count = in.Word();
  for (std::uint64_t i = 0; i < count; ++i) outcome.results.push_back(ReadCase(in));
  if (!in.done()) throw std::runtime_error("a process sent bytes after its outcome");
  return outcome;
}

// Never empty, even for 0, so RunSweep can broadcast an empty string to mean that the commit
// failed.
std::string EncodeCount(std::uint64_t count) {
  std::string out;
  Put(out, count);
  return out;
}

// Fewer than 8 bytes throw in Word, more throw at the check for leftovers.
std::uint64_t DecodeCount(std::string_view bytes) {
  Reader in(bytes);
  const std::uint64_t count = in.Word();
  if (!in.done()) throw std::runtime_error("a process sent bytes after its count");
  return count;
}

}  // namespace cli

// Running gnuplot on a run's CSV.
#include "cli/plot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "cli/atomic_file.h"

extern char** environ;

namespace cli {

std::string GnuplotQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      throw std::runtime_error(fmt::format("cannot plot: a control character in '{}'", text));
    }
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string PlotScript(const std::filesystem::path& csv, const std::filesystem::path& target, bool svg,
                       std::string_view title, const std::vector<PlotPanel>& panels) {
  const int height = 60 + 220 * static_cast<int>(panels.size());
  std::string script;
  auto out = std::back_inserter(script);
  // noenhanced: signal names such as phi_e_deg are shown as written, not with subscripts.
  if (svg) {
    fmt::format_to(out, "set terminal svg noenhanced size 900,{} font 'sans,11'\n", height);
  } else {
    fmt::format_to(out, "set terminal pngcairo noenhanced size 900,{} font 'sans,10'\n", height);
  }
  fmt::format_to(out, "set output {}\n", GnuplotQuote(target.string()));
  fmt::format_to(out, "data = {}\n", GnuplotQuote(csv.string()));
  script +=
      "set datafile separator ','\n"
      "set grid\n"
      "unset key\n"
      "set lmargin 12\n";
  fmt::format_to(out, "set multiplot layout {},1 title {}\n", panels.size(), GnuplotQuote(title));
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const bool last = i + 1 == panels.size();
    fmt::format_to(out, "set ylabel {}\n", GnuplotQuote(panels[i].label));
    script += last ? "set xlabel 'time [s]'\n" : "unset xlabel\n";
    fmt::format_to(out, "plot data skip 1 using 1:{} with lines linewidth 1.5\n", panels[i].column);
  }
  script += "unset multiplot\nset output\n";
  return script;
}

namespace {

// SIGPIPE would end the command when gnuplot quits before reading its whole
// script; a failed write is reported through gnuplot's exit status instead.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

struct GnuplotResult {
  int status = 0;
  std::string lastMessage;  // gnuplot's last line on standard error
};

// Runs `gnuplot` with the script on its standard input. Its standard error
// goes to a scratch file: warnings of a good run (a constant signal's "empty
// y range") are not the user's concern, the last line of a failed one is.
GnuplotResult RunGnuplot(const std::string& script) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> messages(std::tmpfile(), &std::fclose);
  if (!messages) throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(errno)));
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(messages.get()), STDERR_FILENO);
  char program[] = "gnuplot";
  char* const argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[0]);
  if (spawned != 0) {
    close(pipeFds[1]);
    throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(spawned)));
  }
  {
    IgnoreSigpipe guard;
    for (std::size_t written = 0; written < script.size();) {
      const ssize_t n = write(pipeFds[1], script.data() + written, script.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    close(pipeFds[1]);
  }
  GnuplotResult result;
  while (waitpid(pid, &result.status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(errno)));
  }
  std::rewind(messages.get());
  for (char line[512]; std::fgets(line, sizeof line, messages.get()) != nullptr;) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (!text.empty()) result.lastMessage = text;
  }
  return result;
}

}  // namespace

void WritePlot(const std::filesystem::path& csv, const std::filesystem::path& image, std::string_view title,
               const std::vector<PlotPanel>& panels) {
  AtomicFile file(image);
  file.CloseStream();  // gnuplot writes the temporary file itself
  const std::string script = PlotScript(csv, file.temporary(), image.extension() == ".svg", title, panels);
  const GnuplotResult result = RunGnuplot(script);
  if (!WIFEXITED(result.status) || WEXITSTATUS(result.status) != 0) {
    throw std::runtime_error(fmt::format("gnuplot failed to write '{}': {}", image.string(),
                                         result.lastMessage.empty() ? "no message" : result.lastMessage));
  }
  file.Commit();
}

}  // namespace cli

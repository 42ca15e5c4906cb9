// Running gnuplot with posix_spawnp, its script through a pipe.
#include "cli/gnuplot_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "cli/signals.h"

// Runs gnuplot as a child process with the script going in through a pipe and its messages landing
// in a scratch file, so the child never has to wait for someone to read them. The order is fixed:
// start the child, feed it the script, close the pipe to mark the end, wait for the exit, and only
// then read the messages. The check beforehand walks the search path itself and starts nothing.
// The child gets this process's environment through environ.
extern char** environ;

namespace cli {

void CheckGnuplot() {
  // The folders posix_spawnp searches: PATH's (an empty entry is the working
  // directory), or the system's default path where PATH is not set.
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/bin:/usr/bin";
  // "/opt/bin::/usr/bin" yields /opt/bin, the working directory and /usr/bin; after a trailing ':'
  // the empty rest is still tried once before the loop ends.
  for (;;) {
    const std::size_t end = std::min(folders.find(':'), folders.size());
    const std::string folder(folders.substr(0, end));
    const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/gnuplot";
    struct stat status {};
    // A folder named gnuplot can pass the X_OK test too, hence the check for a regular file.
    const bool found = stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode);
    if (found && access(candidate.c_str(), X_OK) == 0) return;
    if (end == folders.size()) break;
    folders.remove_prefix(end + 1);
  }
  throw std::runtime_error(
      "cannot run gnuplot: it is not in any folder of PATH (install gnuplot, or run without --plot)");
}

GnuplotResult RunGnuplot(const std::string& script) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> messages(std::tmpfile(), &std::fclose);
  if (!messages) throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(errno)));
  int pipeFds[2];
  // Without O_CLOEXEC gnuplot would inherit the write end and never see the end of its script; the
  // copies made by dup2 do not carry the flag.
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
  // posix_spawnp returns its error number, so the message is built from that and not from errno.
  if (spawned != 0) {
    close(pipeFds[1]);
    throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(spawned)));
  }
  {
    IgnoreSigpipe guard;  // gnuplot may quit before reading its whole script; its exit status tells
    for (std::size_t written = 0; written < script.size();) {
      const ssize_t n = write(pipeFds[1], script.data() + written, script.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    // Must come before waitpid: gnuplot reads until end of file, and each process would otherwise
    // wait for the other.
    close(pipeFds[1]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(fmt::format("cannot run gnuplot: {}", std::strerror(errno)));
  }
  GnuplotResult result;
  result.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The child's standard error shares this file's offset, which its messages have moved forward.
  std::rewind(messages.get());
  for (char line[512]; std::fgets(line, sizeof line, messages.get()) != nullptr;) {
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (!text.empty()) result.lastMessage = text;
  }
  return result;
}

}  // namespace cli

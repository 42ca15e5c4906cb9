// Runs the built plantsim command as a child process, as a user would, capturing its output.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cli/temp_folder.h"

extern char** environ;

namespace cli_testing {

struct Outcome {
  int status = -1;  // the exit status, or 128 + the signal that ended the process
  std::string out;
  std::string err;
};

// A running program whose standard output and error go to files in
// `folder`; `command` is the program's path, then its arguments.
class ChildProcess {
 public:
  ChildProcess(const TempFolder& folder, std::vector<std::string> command)
      : out_(folder / ".stdout"), err_(folder / ".stderr") {
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }

  Outcome Wait() {
    Outcome outcome;
    if (pid_ <= 0) return outcome;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadText(out_);
    outcome.err = ReadText(err_);
    std::filesystem::remove(out_);
    std::filesystem::remove(err_);
    return outcome;
  }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};

// The built plantsim command with `arguments`.
class PlantsimProcess : public ChildProcess {
 public:
  PlantsimProcess(const TempFolder& folder, std::vector<std::string> arguments)
      : ChildProcess(folder, WithExecutable(std::move(arguments))) {}

 private:
  static std::vector<std::string> WithExecutable(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PLANTSIM_EXECUTABLE);
    return arguments;
  }
};

inline Outcome RunCommand(const TempFolder& folder, std::vector<std::string> command) {
  return ChildProcess(folder, std::move(command)).Wait();
}

inline Outcome Plantsim(const TempFolder& folder, std::vector<std::string> arguments) {
  return PlantsimProcess(folder, std::move(arguments)).Wait();
}

}  // namespace cli_testing

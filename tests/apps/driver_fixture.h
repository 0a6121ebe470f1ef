// The driver as a test starts it: the built vtd-run in a fresh scratch folder, with a
// chosen environment and working directory, its exit status and what it printed.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace vtd::apps::test {

namespace fs = std::filesystem;
using nlohmann::json;

/// A fresh directory for one test, removed afterwards.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("vtd_driver_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { fs::remove_all(dir_); }

 public:
  struct Result {
    int status = -1;  ///< exit status, or -1 when the program did not exit
    std::string out, err;
    bool timed_out = false;  ///< killed at the time limit
    double seconds = 0.0;    ///< wall time of the run
  };

 protected:
  /// vtd-run's argument and environment lists for posix_spawn: `args` after the program;
  /// the test's environment with TMPDIR `tmpdir`, or without TMPDIR when null.
  struct Command {
    Command(const std::vector<std::string>& args, const char* tmpdir) : all{VTD_RUN_PATH} {
      for (char** e = environ; *e != nullptr; ++e)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
      if (tmpdir != nullptr) env.push_back(std::string("TMPDIR=") + tmpdir);
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      all.insert(all.end(), args.begin(), args.end());
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
    }
    Command(const Command&) = delete;  // argv and envp point into env and all
    Command& operator=(const Command&) = delete;
    std::vector<std::string> env, all;
    std::vector<char*> envp, argv;
  };

  /// Runs vtd-run with args; TMPDIR is `tmpdir`, or unset when null; in the working
  /// directory `cwd`, or the test's own when empty. With a time limit [s] above 0, a run
  /// still going at the limit is killed (and marked timed_out).
  Result run(const std::vector<std::string>& args, const char* tmpdir, const fs::path& cwd = {},
             double time_limit = 0.0) {
    const Command command(args, tmpdir);
    const std::string out = (dir_ / "stdout").string(), err = (dir_ / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    Result r;
    const int spawned = posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << command.argv[0];
      return r;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int wstatus = 0;
    if (time_limit > 0.0) {
      while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (elapsed() > time_limit) {
          kill(pid, SIGKILL);
          waitpid(pid, &wstatus, 0);
          r.timed_out = true;
          break;
        }
        usleep(5000);
      }
    } else {
      waitpid(pid, &wstatus, 0);
    }
    r.seconds = elapsed();
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
  /// Runs vtd-run with args and TMPDIR `tmpdir` with its standard output and standard
  /// error into one pipe, as `vtd-run ... 2>&1 | tee log` does; the result's `out` holds
  /// what came through the pipe, in order, and `err` is empty.
  Result run_one_stream(const std::vector<std::string>& args, const char* tmpdir) {
    const Command command(args, tmpdir);
    Result r;
    int pipe_fds[2];
    // Close-on-exec: the child keeps only the copies made on its standard output and error.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "cannot make a pipe";
      return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, command.argv[0], &actions, nullptr, command.argv.data(), command.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
      ::close(pipe_fds[0]);
      ADD_FAILURE() << "cannot start " << command.argv[0];
      return r;
    }
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      r.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return r;
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  /// Writes a network description into the scratch folder.
  std::string network(const json& d) {
    const fs::path p = dir_ / "net.json";
    std::ofstream(p) << d.dump(2);
    return p.string();
  }
  std::size_t entries(const fs::path& p) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(p), fs::directory_iterator()));
  }
  fs::path dir_;
};

}  // namespace vtd::apps::test

// A directory of the test process for the files a handler test writes (composition files
// for the handler to read): the test cases run as parallel processes, each in its own
// directory, and each leaves nothing behind in the temporary directory.
#pragma once

#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vtd::properties::handler::testing {

/// The path of `name` in the process's scratch directory, created on first use under the
/// test temporary directory and removed with everything in it when the process ends.
inline std::string scratch_file(const std::string& name) {
  struct Dir {
    std::filesystem::path path =
        std::filesystem::path(::testing::TempDir()) / ("vtd-handler-" + std::to_string(::getpid()));
    Dir() { std::filesystem::create_directories(path); }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
  };
  static const Dir dir;
  return (dir.path / name).string();
}

}  // namespace vtd::properties::handler::testing

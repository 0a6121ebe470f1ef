// One engine instance with a private run directory as the engine's TEMP, for tests that
// make host calls. close_instance() puts the process back as it was: the engine state as
// in a fresh process, TEMP unset, the directory removed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine.h"
#include "instance.h"
#include "interface/instance_store.h"

namespace vtd::test {

struct CallInstance {
  std::string dir;
  int32_t instance = 0;
  INSTANCE_RECORD* rec = nullptr;

  void open_instance() {
    char tmpl[] = "/tmp/vtd-call-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(setenv("TEMP", dir.c_str(), 1), 0);
    ASSERT_EQ(interface::store().construct(), 0);
    ASSERT_EQ(interface::store().new_instance(instance), 0);
    ASSERT_EQ(interface::store().get(instance, rec), 0);
  }
  void close_instance() {
    engine().reset();  // store with every network, status, faults, units
    unsetenv("TEMP");
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace vtd::test

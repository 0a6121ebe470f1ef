// The call gate through libvtd.so as a host's threads meet it: a call that arrives while
// another runs is refused at once, uses up nothing, and the caller may try again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vtd.h"

namespace {

constexpr int THREADS = 8;
constexpr int NEWS_PER_THREAD = 30;
// Every run builds 240 fresh records of 318 KB: the sanitizer build, which looks for races
// on memory rather than for a rare interleaving, takes a tenth of the runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr int RUNS = 20;
#else
constexpr int RUNS = 200;
#endif

TEST(CallGate, ConcurrentNewHandsOutEveryNumberOnce) {
  long refusals = 0;
  for (int run = 1; run <= RUNS; ++run) {
    int32_t s = 99;
    VTD_CONSTRUCTOR(&s);
    ASSERT_EQ(s, 0) << "run " << run;

    std::vector<std::vector<int32_t>> got(THREADS);
    std::atomic<long> refused{0};
    std::atomic<int> bad_status{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < NEWS_PER_THREAD; ++k) {
          for (;;) {
            int32_t n = 0, st = 99;
            VTD_NEW(&n, &st);
            if (st == 0) {
              got[t].push_back(n);
              break;
            }
            // Refused by the gate: -1 and no number, and the caller simply tries again.
            if (st != -1 || n != -1) bad_status.fetch_add(1);
            refused.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        }
      });
    }
    go = true;
    for (std::thread& th : threads) th.join();
    refusals += refused;

    std::vector<int32_t> all;
    for (const auto& g : got) all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    std::vector<int32_t> expected(THREADS * NEWS_PER_THREAD);
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int32_t>(i + 1);
    ASSERT_EQ(all, expected) << "run " << run << ": every number 1..240 exactly once";
    ASSERT_EQ(bad_status.load(), 0) << "run " << run << ": a refusal is -1 with number -1";

    for (int k = 0; k < THREADS * NEWS_PER_THREAD; ++k) VTD_DESTRUCTOR(&s);
    VTD_CONSTRUCTOR(&s);
    ASSERT_EQ(s, 0) << "run " << run << ": the last destructor released the store";
    int32_t n = 0;
    VTD_NEW(&n, &s);
    VTD_DESTRUCTOR(&s);
  }
  RecordProperty("refusals", static_cast<int>(refusals));
}

}  // namespace

/*
 * Drives an OpenFailureLog through a table of failed and successful opens, checking the failing
 * flag and all lines written after each step.
 */
#include "pool/open_failure_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn {
namespace {

TEST(OpenFailureLogTest, SaysEachFailureOnceUntilAConnectionOpens) {
  // Each step: an attempt that failed with a message, or one that opened
  // (empty message); then the lines written so far.
  struct Step {
    std::string failed;
    std::vector<std::string> lines;
  };
  // Repeating a reason adds nothing; a new reason adds a line, and going back adds it again since
  // only the last reason is kept; after the open at step six the same reason is news again.
  const std::vector<Step> steps = {
      {"", {}},
      {"lock folder denied", {"Error:lock folder denied"}},
      {"lock folder denied", {"Error:lock folder denied"}},
      {"lock folder denied", {"Error:lock folder denied"}},
      {"server gone", {"Error:lock folder denied", "Error:server gone"}},
      {"lock folder denied",
       {"Error:lock folder denied", "Error:server gone", "Error:lock folder denied"}},
      {"", {"Error:lock folder denied", "Error:server gone", "Error:lock folder denied"}},
      {"lock folder denied",
       {"Error:lock folder denied", "Error:server gone", "Error:lock folder denied",
        "Error:lock folder denied"}},
  };
  std::vector<std::string> lines;
  // The callback collects lines in memory instead of writing a log.
  OpenFailureLog log([&lines](std::string_view line) { lines.emplace_back(line); });
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + " '" + steps[i].failed + "'");
    if (steps[i].failed.empty()) {
      log.Opened();
    } else {
      log.Failed(steps[i].failed);
    }
    // Checking after every step ties any extra or missing line to the step, named by the trace,
    // that caused it.
    EXPECT_EQ(log.Failing(), !steps[i].failed.empty());
    EXPECT_EQ(lines, steps[i].lines);
  }
}

}  // namespace
}  // namespace vorn

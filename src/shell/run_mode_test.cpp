/*
 * Table-driven test of RunsAsDesktop against a scripted fake manager. It checks both the chosen
 * mode and whether the manager was consulted, which shows that forcing switches skip the query
 * entirely.
 */
#include "shell/run_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorn::shell {
namespace {

// A service manager whose answer to the mode test is scripted.
class FakeServiceManager : public ServiceManager {
 public:
  enum class Answer { kStarting, kNotStarting, kThrows };
  explicit FakeServiceManager(Answer answer) : answer_(answer) {}

  bool IsStartingThisProcess(std::string_view name) override {
    // Records each query, so the test can tell whether the manager was asked and under which name.
    asked.emplace_back(name);
    // Exercises the failure path, which the table expects to yield desktop mode.
    if (answer_ == Answer::kThrows) throw ServiceError("bus unavailable");
    return answer_ == Answer::kStarting;
  }
  void CreateService(const ServiceSettings&) override {}
  void DeleteService(std::string_view) override {}
  bool SetDescription(std::string_view, std::string_view) override { return false; }

  std::vector<std::string> asked;

 private:
  Answer answer_;
};

TEST(RunsAsDesktop, DecidesFromSwitchesThenFromTheServiceManager) {
  using A = FakeServiceManager::Answer;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    A answer;
    bool desktop;
    bool manager_asked;
  };
  // The rows show that a forcing switch needs a "/" or "-" prefix and the exact word in any letter
  // case. "INSTALL", "/INSTALLNOW" and "/SILENT" on its own all leave the decision to the manager.
  const std::vector<Case> cases = {
      {"no switch, not started by the manager", {}, A::kNotStarting, true, true},
      {"no switch, being started by the manager", {}, A::kStarting, false, true},
      {"manager fails", {}, A::kThrows, true, true},
      {"install forces service mode", {"/install"}, A::kNotStarting, false, false},
      {"uninstall forces service mode", {"-UNINSTALL"}, A::kNotStarting, false, false},
      {"word without prefix", {"INSTALL"}, A::kNotStarting, true, true},
      {"longer word", {"/INSTALLNOW"}, A::kNotStarting, true, true},
      {"silent alone", {"/SILENT"}, A::kNotStarting, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case, so `asked` starts empty.
    FakeServiceManager manager(c.answer);
    EXPECT_EQ(RunsAsDesktop("VORN_SERVER", ParseCommandSwitches(c.args), manager), c.desktop);
    if (c.manager_asked) {
      // Exactly one query per decision.
      ASSERT_EQ(manager.asked.size(), 1u);
      EXPECT_EQ(manager.asked[0], "VORN_SERVER");
    } else {
      EXPECT_TRUE(manager.asked.empty());
    }
  }
}

}  // namespace
}  // namespace vorn::shell

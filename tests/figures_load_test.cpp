// The live figures against a known load: N calls of each remote function
// through the function group as the server runs them, one refused for a
// full pool, and the counters, histograms and errors read back from the
// registry and its Prometheus text.

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "figures/prometheus_text.h"
#include "figures/registry.h"
#include "functions_test_support.h"
#include "server/call_figures_observer.h"

namespace vorn::functions_test {
namespace {

// Runs calls through the function group with a TCallFiguresObserver feeding the global registry.
// The registry keeps its totals across tests, so each test compares snapshots taken before and
// after.
class FiguresLoadTest : public FunctionsTest {
 protected:
  void SetUp() override {
    FunctionsTest::SetUp();
    // An unready fixture gets no observer.
    if (!Ready()) return;
    group_.SetCallObserver(&observer_);
  }
  void TearDown() override {
    // Detached before the base teardown, so the group keeps no pointer to `observer_` past this
    // test.
    group_.SetCallObserver(nullptr);
    FunctionsTest::TearDown();
  }

  // The value of one series of the metrics text, or "<none>".
  static std::string Series(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // Matches a line that starts with the whole key and a space, so a label on a longer name
      // cannot match; `name{function="select"} 3` with that key yields "3".
      if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    }
    return "<none>";
  }

  figures::Registry& registry_ = figures::Registry::Global();
  // Declared after `registry_`, so the registry reference is bound before the observer is built
  // from it.
  TCallFiguresObserver observer_{registry_};
};

TEST_F(FiguresLoadTest, NCallsOfEachFunctionAddNToItsCounterAndHistogram) {
  // Calls per case; every function's counter must grow by exactly this.
  constexpr int kN = 3;
  struct Case {
    std::u16string function;
    std::function<void(CallBuilder&)> set;
  };
  // Logon without a session, an unknown procedure and an unknown function are meant to fail, so
  // their errors get counted too.
  const Case cases[] = {
      {u"Logon2", [](CallBuilder& c) { c.Text(u"UName", u"ADMIN").Text(u"MA_DV2", u"DV01").Text(u"UPass", u"demo123"); }},
      {u"Logon", [](CallBuilder& c) { c.Text(u"Who", u"ADMIN").Text(u"Action", u"ON"); }},  // no session: fails
      {u"select", [](CallBuilder& c) { c.Text(u"table", u"select * from dmdv"); }},
      {u"multi_select",
       [](CallBuilder& c) { c.Text(u"sql1", u"select 1 from rdb$database").Text(u"sql2", u"select 2 from rdb$database"); }},
      {u"runsql", [](CallBuilder& c) { c.Text(u"table", u"delete from NHAT_KY where ID < 0"); }},
      {u"ExecProc", [](CallBuilder& c) { c.Text(u"procname", u"NO_SUCH_PROC"); }},
      {u"UID", [](CallBuilder& c) { c.Text(u"table", u"NHAT_KY"); }},
      {u"getid", [](CallBuilder& c) { c.Text(u"seqname", u"GEN_ID_TS"); }},
      {u"GETMAXTS", [](CallBuilder& c) { c.Text(u"MA_LTS", u"L").Int(u"LOAI_TS", 1).Text(u"PMA_DV2", u"DV01"); }},
      {u"no_such_function", [](CallBuilder&) {}},
  };
  const figures::Snapshot before = registry_.Take();
  std::map<std::size_t, int> failures;
  for (const Case& c : cases) {
    for (int i = 0; i < kN; ++i) {
      CallBuilder call(c.function);
      c.set(call);
      // Failures are keyed by function index; the unknown name is expected to land on
      // kOtherFunction (checked below).
      if (Failure(call) != "<no failure>") ++failures[figures::FunctionIndex(c.function)];
    }
  }
  const figures::Snapshot after = registry_.Take();
  const std::string metrics = figures::PrometheusText(after);
  // Every name in kFunctionNames must have received exactly kN calls, so a name added to that list
  // needs a case above.
  for (std::size_t i = 0; i < figures::kFunctionNames.size(); ++i) {
    const std::string name(figures::kFunctionNames[i]);
    SCOPED_TRACE(name);
    EXPECT_EQ(after.functions[i].Calls() - before.functions[i].Calls(), static_cast<std::uint64_t>(kN));
    // A function with no recorded failure reads 0 through the map's default.
    EXPECT_EQ(after.functions[i].errors - before.functions[i].errors, static_cast<std::uint64_t>(failures[i]));
    if (failures[i] > 0) {
      EXPECT_FALSE(after.functions[i].last_error.empty());
    }
    // Each function's slowest call took measurable time.
    EXPECT_GT(after.functions[i].max_seconds, 0);
    const std::string label = "{function=\"" + name + "\"}";
    // The calls counter and the duration histogram's count must agree as exposition text.
    EXPECT_EQ(Series(metrics, "vorn_function_calls_total" + label),
              Series(metrics, "vorn_function_duration_seconds_count" + label));
    EXPECT_EQ(Series(metrics, "vorn_function_calls_total" + label), std::to_string(after.functions[i].Calls()));
  }
  EXPECT_EQ(failures[figures::kOtherFunction], kN);
  EXPECT_EQ(failures[figures::FunctionIndex(u"select")], 0) << "the load must hold good calls too";
  // No call is still counted in flight once all have returned.
  EXPECT_EQ(after.calls_in_flight, 0);
  // getid commits each draw in a group of its own here (one call at a time).
  EXPECT_EQ(after.getid_group_size.Count() - before.getid_group_size.Count(), static_cast<std::uint64_t>(kN));
  // Every slot the calls borrowed has been given back.
  EXPECT_EQ(after.pool_in_use, before.pool_in_use);
}

TEST_F(FiguresLoadTest, ACallRefusedForAFullPoolIsCountedAsBusy) {
  const figures::Snapshot before = registry_.Take();
  {
    // Holds every pool slot until the end of this block.
    AllSlots held(*this);
    EXPECT_EQ(registry_.Take().pool_in_use - before.pool_in_use, kPoolSize);
    CallBuilder call(u"select");
    call.Text(u"table", u"select 1 from rdb$database");
    // The select call is refused with the busy message instead of waiting for a slot.
    EXPECT_EQ(Failure(call), "Máy chủ bận: không còn kết nối cơ sở dữ liệu trống.");
  }
  const figures::Snapshot after = registry_.Take();
  // The refusal counts once as busy and also as an error of select, with its message kept as
  // last_error.
  EXPECT_EQ(after.pool_busy_refused - before.pool_busy_refused, 1u);
  EXPECT_EQ(after.pool_in_use, before.pool_in_use);
  const auto& select = after.functions[figures::FunctionIndex(u"select")];
  EXPECT_EQ(select.errors - before.functions[figures::FunctionIndex(u"select")].errors, 1u);
  EXPECT_EQ(select.last_error, "Máy chủ bận: không còn kết nối cơ sở dữ liệu trống.");
}

}  // namespace
}  // namespace vorn::functions_test

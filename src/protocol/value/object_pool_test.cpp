#include "protocol/value/object_pool.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "protocol/text/text_forms.h"
#include "protocol/value/lasting_scope.h"
#include "protocol/value/rpc_info.h"

namespace vorn {
namespace {

// Enough cells to span many blocks, of the sizes a dataset holds.
std::vector<std::unique_ptr<TRpcValueObject>> MakeCells() {
  std::vector<std::unique_ptr<TRpcValueObject>> cells;
  for (int i = 0; i < 20000; ++i) {
    switch (i % 4) {
      case 0: cells.push_back(std::make_unique<TRpcIntegerValue>(i)); break;
      case 1: cells.push_back(std::make_unique<TRpcFloatValue>(i * 0.5)); break;
      case 2: cells.push_back(std::make_unique<TRpcTextValue>(u"cell number " + IntToText(i))); break;
      default: {
        auto row = std::make_unique<TRpcArray>();
        row->SetAsInteger(2, i);
        cells.push_back(std::move(row));
      }
    }
  }
  return cells;
}

// Whether the cells still hold what MakeCells put there.
bool CellsIntact(const std::vector<std::unique_ptr<TRpcValueObject>>& cells) {
  for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
    const TRpcValueObject* c = cells[static_cast<std::size_t>(i)].get();
    bool ok = false;
    switch (i % 4) {
      case 0: ok = static_cast<const TRpcIntegerValue*>(c)->FValue == i; break;
      case 1: ok = static_cast<const TRpcFloatValue*>(c)->FValue == i * 0.5; break;
      case 2: ok = static_cast<const TRpcTextValue*>(c)->FValue == u"cell number " + IntToText(i); break;
      default: ok = static_cast<const TRpcArray*>(c)->asInteger(2) == i; break;
    }
    if (!ok) return false;
  }
  return true;
}

template <class F>
void OnOtherThread(F&& f) {
  std::thread t(std::forward<F>(f));
  t.join();
}

// Cells made on one thread and destroyed on the same or another, with the
// making thread ended or not: every block goes back once the last cell in
// it is gone, and none goes back while a cell in it lives.
TEST(ObjectPool, BlocksGoBackWhenTheirLastObjectIsDestroyed) {
  enum class Where { kMain, kWorker };
  struct Case {
    const char* name;
    Where make;
    Where destroy;
  };
  const Case cases[] = {
      {"made and destroyed on a worker that then ends", Where::kWorker, Where::kWorker},
      {"made on a worker that ends, destroyed on main", Where::kWorker, Where::kMain},
      {"made on main, destroyed on a worker", Where::kMain, Where::kWorker},
      {"made and destroyed on main", Where::kMain, Where::kMain},
  };
  // The main thread keeps one block to carve from; take it before counting.
  (void)std::make_unique<TRpcIntegerValue>(1);
  const std::size_t baseline = object_pool::BlocksInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<TRpcValueObject>> cells;
    if (c.make == Where::kMain) {
      cells = MakeCells();
    } else {
      OnOtherThread([&] { cells = MakeCells(); });
    }
    ASSERT_TRUE(CellsIntact(cells));
    if (object_pool::BlocksInUse() != 0) {
      EXPECT_GT(object_pool::BlocksInUse(), baseline + 10);
    }
    if (c.destroy == Where::kMain) {
      cells.clear();
    } else {
      OnOtherThread([&] { cells.clear(); });
    }
    EXPECT_EQ(object_pool::BlocksInUse(), baseline);
  }
}

TEST(ObjectPool, SurvivorsKeepTheirBlockAndStayIntact) {
  (void)std::make_unique<TRpcIntegerValue>(1);
  const std::size_t baseline = object_pool::BlocksInUse();
  std::vector<std::unique_ptr<TRpcValueObject>> kept;
  OnOtherThread([&] {
    std::vector<std::unique_ptr<TRpcValueObject>> cells = MakeCells();
    // Every 1000th cell outlives the rest, scattered over the blocks.
    for (std::size_t i = 0; i < cells.size(); i += 1000) kept.push_back(std::move(cells[i]));
  });
  for (std::size_t k = 0; k < kept.size(); ++k) {
    SCOPED_TRACE(k);
    const int i = static_cast<int>(k * 1000);
    if (i % 4 == 0) {
      EXPECT_EQ(static_cast<const TRpcIntegerValue*>(kept[k].get())->FValue, i);
    } else if (i % 4 == 2) {
      EXPECT_EQ(static_cast<const TRpcTextValue*>(kept[k].get())->FValue, u"cell number " + IntToText(i));
    }
  }
  EXPECT_LE(object_pool::BlocksInUse(), baseline + kept.size());
  kept.clear();
  EXPECT_EQ(object_pool::BlocksInUse(), baseline);
}

// A few objects that outlive a call (a session's values), made among the
// call's thousands that are freed at once: made in a lasting scope they keep
// none of the call's blocks alive; made among them, each keeps its own.
TEST(ObjectPool, ObjectsMadeInALastingScopeKeepNoBlockOfTheCallAlive) {
  struct Case {
    const char* name;
    bool lasting;
  };
  const Case cases[] = {{"in a lasting scope", true}, {"among the call's objects", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)std::make_unique<TRpcIntegerValue>(1);
    const std::size_t baseline = object_pool::BlocksInUse();
    std::vector<std::unique_ptr<TRpcValueObject>> kept;
    OnOtherThread([&] {
      std::vector<std::unique_ptr<TRpcValueObject>> call;
      for (int i = 0; i < 40; ++i) {
        for (int k = 0; k < 1000; ++k) call.push_back(std::make_unique<TRpcIntegerValue>(k));
        std::optional<object_pool::LastingScope> outer;
        std::optional<object_pool::LastingScope> inner;
        if (c.lasting) {
          outer.emplace();
          inner.emplace();
        }
        kept.push_back(std::make_unique<TRpcTextValue>(u"kept " + IntToText(i)));
        inner.reset();  // the outer scope still holds
        kept.push_back(std::make_unique<TRpcIntegerValue>(i));
      }
    });  // the call's objects are freed, the thread has ended
    if (c.lasting) {
      EXPECT_LE(object_pool::BlocksInUse(), baseline + 1);
    } else if (object_pool::BlocksInUse() != 0) {  // the pool is on
      EXPECT_GE(object_pool::BlocksInUse(), baseline + 20);
    }
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(static_cast<const TRpcTextValue*>(kept[2 * i].get())->FValue, u"kept " + IntToText(i));
      EXPECT_EQ(static_cast<const TRpcIntegerValue*>(kept[2 * i + 1].get())->FValue, i);
    }
    kept.clear();
    EXPECT_EQ(object_pool::BlocksInUse(), baseline);
  }
}

TEST(ObjectPool, AlignsEverySizeAndPassesLargeOnesToTheHeap) {
  const std::size_t baseline = object_pool::BlocksInUse();
  std::vector<std::pair<void*, std::size_t>> taken;
  for (std::size_t size = 1; size <= object_pool::kMaxPooledBytes + 64; size += 7) {
    SCOPED_TRACE(size);
    void* p = object_pool::Allocate(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    std::memset(p, 0xAB, size);  // the whole size is ours to write
    taken.emplace_back(p, size);
  }
  for (auto [p, size] : taken) object_pool::Free(p, size);
  object_pool::Free(nullptr, 8);
  EXPECT_LE(object_pool::BlocksInUse(), baseline + 1);
}

}  // namespace
}  // namespace vorn

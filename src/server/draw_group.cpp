#include "server/draw_group.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "figures/registry.h"
#include "http/io_runners.h"
#include "server/borrowed_connection.h"

namespace vorn {
namespace {

// A group's latency grows with its size; the rest wait for the next one.
constexpr std::size_t kMaxGroup = 64;

// One call waiting for its value.
struct Request {
  Request(TRemoteFunctionContext* c, std::u16string s, const TDrawGroup::DrawBlock* d)
      : context(c), sequence(std::move(s)), draw(d) {}

  TRemoteFunctionContext* const context;
  const std::u16string sequence;
  const TDrawGroup::DrawBlock* const draw;
  std::int64_t value = 0;
  std::exception_ptr error;
  bool done = false;              // value or error is in; guarded by Groups::mu_
  bool lead = false;              // leads the next group; guarded by Groups::mu_
  std::condition_variable wake;   // waits on Groups::mu_
};

// The group's calls by sequence, each sequence's calls in their order.
std::vector<std::vector<Request*>> BySequence(const std::vector<Request*>& group) {
  std::vector<std::vector<Request*>> blocks;
  for (Request* r : group) {
    auto same = std::find_if(blocks.begin(), blocks.end(), [&](const std::vector<Request*>& b) {
      return b.front()->sequence == r->sequence;
    });
    if (same == blocks.end()) {
      blocks.push_back({r});
    } else {
      same->push_back(r);
    }
  }
  return blocks;
}

// Gives each call of `block` (one sequence) its value, all drawn at once, or
// its own value or error when drawn one at a time. Whether anything was drawn.
bool DrawBlockOf(db::TDbConnection& connection, const std::vector<Request*>& block) {
  if (block.size() > 1) {
    try {
      const std::vector<std::int64_t> values =
          (*block.front()->draw)(connection, static_cast<std::int64_t>(block.size()));
      if (values.size() == block.size()) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i]->value = values[i];
        return true;
      }
    } catch (...) {
      // Near the end of its range, say, a sequence may still give a few
      // values one at a time; a missing one fails each call on its own.
    }
  }
  bool drawn = false;
  for (Request* r : block) {
    try {
      r->value = (*r->draw)(connection, 1).at(0);
      drawn = true;
    } catch (...) {
      r->error = std::current_exception();
    }
  }
  return drawn;
}

// Draws every request of `group` on one borrowed connection and commits
// them once; fills in each request's value or error, never throws.
void Lead(TRemoteFunctionContext& context, const std::vector<Request*>& group,
          const TDrawGroup::Commit& commit) {
  auto fail_the_rest = [&](const std::exception_ptr& error) {
    for (Request* r : group) {
      if (r->error == nullptr) r->error = error;
    }
  };
  try {
    TBorrowedConnection conn(context);
    bool drawn = false;
    for (const std::vector<Request*>& block : BySequence(group)) {
      drawn = DrawBlockOf(conn.Connection(), block) || drawn;
    }
    if (drawn) {
      figures::GetidFigures& counts = figures::Registry::Global().getid;
      const auto start = std::chrono::steady_clock::now();
      try {
        commit(conn.Connection());
      } catch (...) {
        fail_the_rest(std::current_exception());
      }
      counts.commit.ObserveDuration(std::chrono::steady_clock::now() - start);
      counts.group_size.Observe(static_cast<double>(group.size()));
    }
  } catch (...) {
    fail_the_rest(std::current_exception());  // borrowing failed: nothing was drawn
  }
}

// The waiting calls and the data modules whose group is in the database.
// Each waiting call sleeps on its own condition, woken once: when its value
// is in, or when it is to lead the next group.
class Groups {
 public:
  std::int64_t DrawCommitted(TRemoteFunctionContext& context, std::u16string sequence,
                             const TDrawGroup::DrawBlock& draw, const TDrawGroup::Commit& commit) {
    Request me(&context, std::move(sequence), &draw);
    // Waiting for a group, or leading one through a commit, takes a disk
    // write: meanwhile the listener reads the next calls, which join the
    // next group.
    http::IoRunners::Blocked blocked;
    std::unique_lock<std::mutex> lock(mu_);
    waiting_.push_back(&me);
    me.lead = leading_.insert(&context).second;
    me.wake.wait(lock, [&] { return me.done || me.lead; });
    if (!me.done) {
      const std::vector<Request*> group = TakeGroup(&context);  // holds `me`
      lock.unlock();
      Lead(context, group, commit);
      lock.lock();
      for (Request* r : group) {
        r->done = true;
        if (r != &me) r->wake.notify_one();
      }
      HandOver(&context);
    }
    if (me.error != nullptr) std::rethrow_exception(me.error);
    return me.value;
  }

 private:
  // The oldest waiting calls of `context`, kMaxGroup at most. Needs mu_.
  std::vector<Request*> TakeGroup(TRemoteFunctionContext* context) {
    std::vector<Request*> group;
    for (auto it = waiting_.begin(); it != waiting_.end() && group.size() < kMaxGroup;) {
      if ((*it)->context == context) {
        group.push_back(*it);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    return group;
  }

  // Wakes the oldest waiting call of `context` to lead the next group, or
  // ends the module's turn in the database. Needs mu_.
  void HandOver(TRemoteFunctionContext* context) {
    for (Request* r : waiting_) {
      if (r->context == context) {
        r->lead = true;
        r->wake.notify_one();
        return;
      }
    }
    leading_.erase(context);
  }

  std::mutex mu_;
  std::deque<Request*> waiting_;                  // Guarded by mu_
  std::set<TRemoteFunctionContext*> leading_;     // Guarded by mu_
};

}  // namespace

std::int64_t TDrawGroup::DrawCommitted(TRemoteFunctionContext& context, std::u16string sequence,
                                       const DrawBlock& draw, const Commit& commit) {
  static Groups* groups = new Groups;  // never destroyed: calls may run until the process ends
  return groups->DrawCommitted(context, std::move(sequence), draw, commit);
}

}  // namespace vorn

#include "server/draw_group.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "figures/registry.h"
#include "http/io_runners.h"
#include "protocol/text/exception_copy.h"
#include "server/borrowed_connection.h"

namespace vorn {
namespace {

// A group's latency grows with its size; the rest wait for the next one.
constexpr std::size_t kMaxGroup = 64;
// The group's thread ends after standing idle this long; a burst of calls
// keeps it.
constexpr std::chrono::seconds kIdleLife{5};
// The calls a group has just answered mostly come straight back with their
// next draw: a group waits a while for as many calls as the last one had, so
// that they commit together rather than some alone while the rest queue up
// behind that commit. The wait is a quarter of the last group's time in the
// database (a slow disk or a busy server makes the commit, not the wait, the
// cost), within these bounds. A lone caller never waits.
constexpr std::chrono::microseconds kMinGather{250};
constexpr std::chrono::microseconds kMaxGather{5000};

// One call waiting for its value.
struct Request {
  Request(TRemoteFunctionContext* c, std::u16string s, TDrawGroup::DrawBlock d, TDrawGroup::Commit m,
          TDrawGroup::Done n)
      : context(c), sequence(std::move(s)), draw(std::move(d)), commit(std::move(m)), done(std::move(n)) {}

  TRemoteFunctionContext* const context;
  const std::u16string sequence;
  const TDrawGroup::DrawBlock draw;
  const TDrawGroup::Commit commit;
  const TDrawGroup::Done done;
  std::int64_t value = 0;
  TDrawGroup::Failure error;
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
          block.front()->draw(connection, static_cast<std::int64_t>(block.size()));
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
      r->value = r->draw(connection, 1).at(0);
      drawn = true;
    } catch (...) {
      r->error = CopyOfCurrentException();
    }
  }
  return drawn;
}

// Draws every request of `group` on one borrowed connection and commits
// them once; fills in each request's value or error, never throws.
void Lead(TRemoteFunctionContext& context, const std::vector<Request*>& group,
          const TDrawGroup::Commit& commit) {
  auto fail_the_rest = [&](const TDrawGroup::Failure& error) {
    for (Request* r : group) {
      if (!r->error) r->error = error;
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
        fail_the_rest(CopyOfCurrentException());
      }
      counts.commit.ObserveDuration(std::chrono::steady_clock::now() - start);
      counts.group_size.Observe(static_cast<double>(group.size()));
    }
  } catch (...) {
    fail_the_rest(CopyOfCurrentException());  // borrowing failed: nothing was drawn
  }
}

// The waiting calls and the thread that leads their groups.
class Groups {
 public:
  void Queue(std::unique_ptr<Request> request) {
    std::lock_guard<std::mutex> lock(mu_);
    waiting_.push_back(std::move(request));
    if (running_) {
      wake_.notify_one();
      return;
    }
    try {
      // Detached: it ends on its own once idle, and touches nothing but
      // this object (never destroyed) and the calls it was given.
      std::thread([this] { Run(); }).detach();
    } catch (...) {
      waiting_.pop_back();  // no thread: the call fails at once, nothing drawn
      throw;
    }
    running_ = true;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (!wake_.wait_for(lock, kIdleLife, [&] { return !waiting_.empty(); })) {
        running_ = false;
        return;
      }
      const std::size_t wanted = std::min(last_size_, kMaxGroup);
      if (waiting_.size() < wanted) {
        const auto gather = std::clamp(std::chrono::duration_cast<std::chrono::microseconds>(last_time_ / 4),
                                       kMinGather, kMaxGather);
        wake_.wait_for(lock, gather, [&] { return waiting_.size() >= wanted; });
      }
      std::vector<std::unique_ptr<Request>> group = TakeGroup(waiting_.front()->context);
      last_size_ = group.size();
      lock.unlock();
      std::vector<Request*> members;
      for (const auto& r : group) members.push_back(r.get());
      const auto start = std::chrono::steady_clock::now();
      Lead(*members.front()->context, members, members.front()->commit);
      const auto took = std::chrono::steady_clock::now() - start;
      for (Request* r : members) {
        try {
          r->done(r->value, r->error);
        } catch (...) {
          // Out of memory while handing an answer over: that call's
          // connection is closed by its owner; the others still get theirs.
        }
      }
      group.clear();
      lock.lock();
      last_time_ = took;
    }
  }

  // The oldest waiting calls of `context`, kMaxGroup at most. Needs mu_.
  std::vector<std::unique_ptr<Request>> TakeGroup(TRemoteFunctionContext* context) {
    std::vector<std::unique_ptr<Request>> group;
    for (auto it = waiting_.begin(); it != waiting_.end() && group.size() < kMaxGroup;) {
      if ((*it)->context == context) {
        group.push_back(std::move(*it));
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    return group;
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Request>> waiting_;  // Guarded by mu_
  bool running_ = false;                          // Guarded by mu_; the group's thread is alive
  std::size_t last_size_ = 1;                     // Guarded by mu_; calls in the last group
  std::chrono::steady_clock::duration last_time_{};  // Guarded by mu_; the last group's draw and commit
};

Groups& TheGroups() {
  static Groups* groups = new Groups;  // never destroyed: its thread may outlive main
  return *groups;
}

}  // namespace

void TDrawGroup::DrawCommittedLater(TRemoteFunctionContext& context, std::u16string sequence, DrawBlock draw,
                                    Commit commit, Done done) {
  TheGroups().Queue(std::make_unique<Request>(&context, std::move(sequence), std::move(draw), std::move(commit),
                                              std::move(done)));
}

std::int64_t TDrawGroup::DrawCommitted(TRemoteFunctionContext& context, std::u16string sequence, DrawBlock draw,
                                       Commit commit) {
  struct Outcome {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;  // Guarded by mu
    std::int64_t value = 0;
    Failure error;
  };
  auto outcome = std::make_shared<Outcome>();
  DrawCommittedLater(context, std::move(sequence), std::move(draw), std::move(commit),
                     [outcome](std::int64_t value, Failure error) {
                       std::lock_guard<std::mutex> lock(outcome->mu);
                       outcome->value = value;
                       outcome->error = std::move(error);
                       outcome->done = true;
                       outcome->cv.notify_one();
                     });
  {
    // Sure to take a disk write: meanwhile the listener reads the next
    // calls, which join the next group.
    http::IoRunners::Blocked blocked;
    std::unique_lock<std::mutex> lock(outcome->mu);
    outcome->cv.wait(lock, [&] { return outcome->done; });
  }
  if (outcome->error) outcome->error();
  return outcome->value;
}

}  // namespace vorn

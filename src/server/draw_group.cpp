#include "server/draw_group.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "server/borrowed_connection.h"

namespace vorn {
namespace {

// A group's latency grows with its size; the rest wait for the next one.
constexpr std::size_t kMaxGroup = 64;

// One call waiting for its value.
struct Request {
  Request(TRemoteFunctionContext* c, const TDrawGroup::Draw* d) : context(c), draw(d) {}

  TRemoteFunctionContext* const context;
  const TDrawGroup::Draw* const draw;
  std::int64_t value = 0;
  std::exception_ptr error;
  bool done = false;
};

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
    for (Request* r : group) {
      try {
        r->value = (*r->draw)(conn.Connection());
        drawn = true;
      } catch (...) {
        r->error = std::current_exception();
      }
    }
    if (drawn) {
      try {
        commit(conn.Connection());
      } catch (...) {
        fail_the_rest(std::current_exception());
      }
    }
  } catch (...) {
    fail_the_rest(std::current_exception());  // borrowing failed: nothing was drawn
  }
}

// The waiting calls and the data modules whose group is in the database.
class Groups {
 public:
  std::int64_t DrawCommitted(TRemoteFunctionContext& context, const TDrawGroup::Draw& draw,
                             const TDrawGroup::Commit& commit) {
    Request me(&context, &draw);
    std::unique_lock<std::mutex> lock(mu_);
    waiting_.push_back(&me);
    while (!me.done) {
      if (leading_.count(&context) != 0) {
        cv_.wait(lock);
        continue;
      }
      leading_.insert(&context);
      const std::vector<Request*> group = TakeGroup(&context);
      lock.unlock();
      Lead(context, group, commit);
      lock.lock();
      for (Request* r : group) r->done = true;
      leading_.erase(&context);
      cv_.notify_all();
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

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Request*> waiting_;                  // Guarded by mu_
  std::set<TRemoteFunctionContext*> leading_;     // Guarded by mu_
};

}  // namespace

std::int64_t TDrawGroup::DrawCommitted(TRemoteFunctionContext& context, const Draw& draw,
                                       const Commit& commit) {
  static Groups* groups = new Groups;  // never destroyed: calls may run until the process ends
  return groups->DrawCommitted(context, draw, commit);
}

}  // namespace vorn

#ifndef VORN_SERVER_DRAW_GROUP_H_
#define VORN_SERVER_DRAW_GROUP_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/db_connection.h"
#include "server/remote_function_context.h"

namespace vorn {

// Sequence draws that must be committed before they are answered, made in
// groups by a thread of their own: draws queue up while a group is in the
// database, and the next group takes every draw waiting (of one data
// module, up to a bound). The group's thread borrows one connection, draws
// the values of all the group's calls on one sequence in one block, and
// commits once, so a group costs one draw and one disk write per sequence
// instead of one of each per call; no value is answered before the commit
// that keeps it. The thread starts with the first draw and ends after
// standing idle a while. Thread-safe.
class TDrawGroup {
 public:
  // The next `count` values of one sequence, in the order separate draws
  // would have given them, drawn on the connection at once.
  using DrawBlock = std::function<std::vector<std::int64_t>(db::TDbConnection&, std::int64_t count)>;
  using Commit = std::function<void(db::TDbConnection&)>;
  // A draw's error, made on the group's thread and thrown where it is
  // answered (CopyOfCurrentException); empty when the draw succeeded.
  using Failure = std::function<void()>;
  // What one draw came to: its value, or its error (the value is then 0).
  using Done = std::function<void(std::int64_t value, Failure failure)>;

  TDrawGroup() = delete;

  // Queues a draw from `sequence` (calls group by this key) on a connection
  // borrowed from `context`, and returns at once; `done` is called on the
  // group's thread once `commit` has committed the value with the group's
  // other draws, or with the draw's error. `draw` may be called for the
  // whole block of calls on that sequence. A block of more than one that
  // fails is drawn again a value at a time, so each call gets its own value
  // or its own error; only a failure of a block of one is this call's error.
  // The error is what borrowing threw (nothing drawn then), that error, or
  // what the group's commit threw (each draw of the group failing with it).
  // `context` must outlive the call of `done`.
  static void DrawCommittedLater(TRemoteFunctionContext& context, std::u16string sequence, DrawBlock draw,
                                 Commit commit, Done done);
  // The same, waiting for the value; throws the draw's error.
  [[nodiscard]] static std::int64_t DrawCommitted(TRemoteFunctionContext& context, std::u16string sequence,
                                                  DrawBlock draw, Commit commit);
};

}  // namespace vorn

#endif  // VORN_SERVER_DRAW_GROUP_H_

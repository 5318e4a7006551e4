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
// groups: calls that arrive while a group of the same data module is in the
// database wait, and then one of them leads the next group. The leader
// borrows one connection, draws the values of all the group's calls on one
// sequence in one block, and commits once, so a group costs one draw and one
// disk write per sequence instead of one of each per call; no value is
// answered before the commit that keeps it. Thread-safe.
class TDrawGroup {
 public:
  // The next `count` values of one sequence, in the order separate draws
  // would have given them, drawn on the connection at once.
  using DrawBlock = std::function<std::vector<std::int64_t>(db::TDbConnection&, std::int64_t count)>;
  using Commit = std::function<void(db::TDbConnection&)>;

  TDrawGroup() = delete;

  // The value drawn from `sequence` (calls group by this key) on a
  // connection borrowed from `context`, once `commit` has committed it with
  // the group's other draws. `draw` may be called for the whole block of
  // calls on that sequence. A block of more than one that fails is drawn
  // again a value at a time, so each call gets its own value or its own
  // error; only a failure of a block of one is this call's error. Throws
  // what borrowing threw (nothing drawn then), that error, or what the
  // group's commit threw (each draw of the group failing with it).
  [[nodiscard]] static std::int64_t DrawCommitted(TRemoteFunctionContext& context,
                                                  std::u16string sequence, const DrawBlock& draw,
                                                  const Commit& commit);
};

}  // namespace vorn

#endif  // VORN_SERVER_DRAW_GROUP_H_

#ifndef VORN_SERVER_DRAW_GROUP_H_
#define VORN_SERVER_DRAW_GROUP_H_

#include <cstdint>
#include <functional>

#include "db/db_connection.h"
#include "server/remote_function_context.h"

namespace vorn {

// Sequence draws that must be committed before they are answered, made in
// groups: calls that arrive while a group of the same data module is in the
// database wait, and then one of them leads the next group. The leader
// borrows one connection, runs every waiting call's draw on it and commits
// once, so a group costs one disk write instead of one per call; no value is
// answered before the commit that keeps it. Thread-safe.
class TDrawGroup {
 public:
  using Draw = std::function<std::int64_t(db::TDbConnection&)>;
  using Commit = std::function<void(db::TDbConnection&)>;

  TDrawGroup() = delete;

  // The value `draw` gives on a connection borrowed from `context`, once
  // `commit` has committed it with the group's other draws. Throws what
  // borrowing threw (nothing drawn then), what this call's `draw` threw, or
  // what the group's commit threw (each draw of the group failing with it).
  [[nodiscard]] static std::int64_t DrawCommitted(TRemoteFunctionContext& context, const Draw& draw,
                                                  const Commit& commit);
};

}  // namespace vorn

#endif  // VORN_SERVER_DRAW_GROUP_H_

#ifndef VORN_PROTOCOL_VALUE_LASTING_SCOPE_H_
#define VORN_PROTOCOL_VALUE_LASTING_SCOPE_H_

namespace vorn::object_pool {

// While one lives on a thread, the value objects that thread makes are carved
// from blocks of their own instead of the blocks its calls share
// (object_pool.h): for objects that outlive the call making them. A session's
// values live a minute while the calls around them make and free thousands
// of objects in microseconds; carved among those, one session value keeps a
// whole block of freed objects alive, and a server making many sessions
// holds a block per handful of sessions. Scopes may nest. Only for the thread
// that made it; does nothing in sanitizer builds.
class LastingScope {
 public:
  LastingScope() noexcept;
  ~LastingScope();
  LastingScope(const LastingScope&) = delete;
  LastingScope& operator=(const LastingScope&) = delete;
};

}  // namespace vorn::object_pool

#endif  // VORN_PROTOCOL_VALUE_LASTING_SCOPE_H_

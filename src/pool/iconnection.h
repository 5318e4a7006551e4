#ifndef VORN_POOL_ICONNECTION_H_
#define VORN_POOL_ICONNECTION_H_

#include <chrono>
#include <memory>
#include <utility>

namespace vorn {

namespace db {
class TDbConnection;
}

// One pooled database connection as the pool hands it out. Reference
// counted; the count, `InUse`, `Tag` and `LastAccess` are guarded by the
// pool's lock, which every method takes. Thread-safe; the database
// connection itself is used by the one call that borrowed it.
class IConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Returns the new count.
  virtual int AddRef() = 0;
  // Returns the new count; at 0 the connection is closed and freed.
  virtual int Release() = 0;

  [[nodiscard]] virtual db::TDbConnection* Connection() const = 0;
  [[nodiscard]] virtual int Tag() const = 0;
  // Replaces the database connection (the old one is closed and freed).
  virtual void SetConnection(std::unique_ptr<db::TDbConnection> connection) = 0;
  [[nodiscard]] virtual int RefCount() const = 0;
  // When the last release that left the count above zero happened; the
  // clock's epoch until then.
  [[nodiscard]] virtual Clock::time_point LastAccess() const = 0;
  [[nodiscard]] virtual bool InUse() const = 0;
  virtual void SetInUse(bool value) = 0;
  virtual void SetTag(int value) = 0;

 protected:
  virtual ~IConnection() = default;
};

// A counted reference to an IConnection: AddRef on copy, Release on drop.
// Owned by one call; no locks of its own.
class IConnectionPtr {
 public:
  IConnectionPtr() = default;
  explicit IConnectionPtr(IConnection* p) : p_(p) {
    if (p_ != nullptr) p_->AddRef();
  }
  IConnectionPtr(const IConnectionPtr& o) : IConnectionPtr(o.p_) {}
  IConnectionPtr(IConnectionPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  IConnectionPtr& operator=(IConnectionPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~IConnectionPtr() { reset(); }

  void reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }
  [[nodiscard]] IConnection* get() const { return p_; }
  IConnection* operator->() const { return p_; }
  IConnection& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  IConnection* p_ = nullptr;
};

}  // namespace vorn

#endif  // VORN_POOL_ICONNECTION_H_

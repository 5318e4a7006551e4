#ifndef VORN_DB_FB_STATUS_H_
#define VORN_DB_FB_STATUS_H_

#include <firebird/Interface.h>

#include <string_view>

#include "db/db_error.h"
#include "db/fb_client.h"

namespace vorn::db {

// The status object of one database object (connection, statement, blob):
// each object owns one, and an object is used by one thread at a time, so a
// status is never shared between threads. Owned by one object; no locks.
class FbStatus {
 public:
  explicit FbStatus(const TFbClient& client)
      : client_(&client), raw_(client.master()->getStatus()), wrapper_(raw_) {}
  ~FbStatus() { raw_->dispose(); }
  FbStatus(const FbStatus&) = delete;
  FbStatus& operator=(const FbStatus&) = delete;

  // The status to pass to the next call; it is cleared first.
  [[nodiscard]] Firebird::CheckStatusWrapper* operator()() {
    wrapper_.init();
    return &wrapper_;
  }
  [[nodiscard]] bool failed() const {
    return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
  }
  // Throws the error of the last call, if it failed.
  void Check() const {
    if (failed()) Throw();
  }
  [[noreturn]] void Throw() const { throw Error(); }
  [[nodiscard]] EDbError Error() const {
    return EDbError(client_->FormatErrors(wrapper_), TFbClient::ErrorCodes(wrapper_));
  }
  [[nodiscard]] const TFbClient& client() const { return *client_; }

 private:
  const TFbClient* client_;
  Firebird::IStatus* raw_;
  Firebird::CheckStatusWrapper wrapper_;
};

// Releases a Firebird interface on scope exit unless it was taken.
template <typename T>
class FbRef {
 public:
  FbRef() = default;
  explicit FbRef(T* p) : p_(p) {}
  ~FbRef() { reset(); }
  FbRef(FbRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  FbRef& operator=(FbRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  FbRef(const FbRef&) = delete;
  FbRef& operator=(const FbRef&) = delete;

  void reset(T* p = nullptr) {
    if (p_ != nullptr) p_->release();
    p_ = p;
  }
  [[nodiscard]] T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  [[nodiscard]] T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace vorn::db

#endif  // VORN_DB_FB_STATUS_H_

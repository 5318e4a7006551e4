#ifndef VORN_FIGURES_HEALTH_H_
#define VORN_FIGURES_HEALTH_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace vorn::figures {

// Whether the server is alive and ready, as the admin listener's /live and
// /ready and the service manager's watchdog see it: the client listener's
// event loops beat while they answer, and the database probe leaves its
// verdict here. Thread-safe; beats and touches are relaxed atomics.
class Health {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxLoops = 64;
  // A loop that has not beaten this long is not answering.
  static constexpr std::chrono::seconds kLoopSilence{5};
  // A probe verdict older than this no longer counts.
  static constexpr std::chrono::seconds kProbeFresh{15};

  // A client event loop starts beating; returns its place, or kMaxLoops when
  // every place is taken (it is then not watched).
  [[nodiscard]] std::size_t AddLoop();
  void Beat(std::size_t loop);
  void RemoveLoop(std::size_t loop);
  // True while at least one loop is watched and every watched loop has
  // beaten within kLoopSilence.
  [[nodiscard]] bool LoopsAnswering(Clock::time_point now = Clock::now()) const;

  // A call's database work ended without losing its connection.
  void DatabaseTouched();
  // When that last happened; the epoch when never.
  [[nodiscard]] Clock::time_point LastDatabaseTouch() const;

  struct Probe {
    bool healthy = false;
    std::string reason = "chưa kiểm tra cơ sở dữ liệu";  // why not healthy; "" when healthy
    Clock::time_point at{};                                 // the epoch: never checked
  };
  void SetProbe(bool healthy, std::string reason, Clock::time_point at = Clock::now());
  [[nodiscard]] Probe LastProbe() const;
  // The probe's verdict while fresh; a stale one reads as not healthy.
  [[nodiscard]] Probe Database(Clock::time_point now = Clock::now()) const;

 private:
  std::array<std::atomic<std::int64_t>, kMaxLoops> beats_{};  // steady ns; 0 = place free
  std::atomic<std::int64_t> db_touch_ns_{0};
  mutable std::mutex probe_mu_;
  Probe probe_;  // Guarded by probe_mu_
};

}  // namespace vorn::figures

#endif  // VORN_FIGURES_HEALTH_H_

#ifndef VORN_DB_ROW_PIPELINE_H_
#define VORN_DB_ROW_PIPELINE_H_

#include <cstddef>
#include <functional>
#include <memory>

// Rows fetched on one thread while a helper thread turns the ones before
// them into something else (a result's code), so that the fetch and the
// conversion share the cores instead of taking turns.
namespace vorn::db {

// Hands row messages over in batches to a conversion that sees every row
// once, in order, one batch at a time on whichever thread claims it: a
// helper thread when one is free, else the caller. Used by one caller
// thread; the hand-over is locked inside.
class RowPipeline {
 public:
  // Called for each row message in order, never on two threads at once. A
  // failure stops the conversion; the caller gets it from Filled or Finish.
  using Convert = std::function<void(const unsigned char* message)>;

  RowPipeline(std::size_t message_length, Convert convert);
  // Drops batches not yet converted and waits for one a helper is on.
  ~RowPipeline();
  RowPipeline(const RowPipeline&) = delete;
  RowPipeline& operator=(const RowPipeline&) = delete;

  // Room for the next row's message (message_length bytes).
  [[nodiscard]] unsigned char* NextSlot();
  // The slot from NextSlot now holds a row. A full batch is handed over;
  // when too many wait, the caller converts or waits, so the rows held stay
  // bounded. Rethrows a failed conversion.
  void Filled();
  // Converts the rows no helper has claimed, waits for the rest and
  // rethrows a failed conversion. Call once, after the last row.
  void Finish();

 private:
  struct Shared;
  void HandOver();

  std::shared_ptr<Shared> shared_;  // also held by tasks queued for helpers
};

}  // namespace vorn::db

#endif  // VORN_DB_ROW_PIPELINE_H_

#ifndef VORN_PROTOCOL_VALUE_DATASET_CHANGES_H_
#define VORN_PROTOCOL_VALUE_DATASET_CHANGES_H_

#include <memory>

#include "protocol/value/array.h"
#include "protocol/value/dataset.h"

namespace vorn {

// What one entry of a change record does.
enum TRpcDataSetAction : int {
  rds_None = 0,
  rds_Insert = 1,
  rds_Update = 2,
  rds_Delete = 3,
};

// Walks a change record: an array of [array of actions, dataset of rows],
// where an insert uses one row (new), a delete one row (old) and an update
// two (old, then new). Never owns or destroys the record, whose owner must
// keep it alive while walking. Owned by one call; no locks.
//
//   TRpcDataSetChanges changes(Param.asObject(u"change_data"));
//   for (changes.First(); !changes.Eof(); changes.Next()) { changes.Action(); ... }
class TRpcDataSetChanges {
 public:
  // Checks the record (a holder is looked through) and positions on the
  // first action. Throws ERpcInfo with the record's fault.
  explicit TRpcDataSetChanges(TRpcValueObject* changes);
  ~TRpcDataSetChanges();
  TRpcDataSetChanges(const TRpcDataSetChanges&) = delete;
  TRpcDataSetChanges& operator=(const TRpcDataSetChanges&) = delete;

  void First();
  void Next();
  [[nodiscard]] bool Eof() const;
  // The current action; rds_None out of range. A non-numeric entry throws
  // EConvertError.
  [[nodiscard]] TRpcDataSetAction Action() const;
  // For updates and deletes: the dataset itself, on the action's first row.
  // Otherwise nullptr. Borrowed.
  [[nodiscard]] TRpcDataRow* OldRow() const;
  // For inserts: the dataset itself. For updates: a view of the row after
  // the current one, kept until the action changes. Otherwise nullptr.
  [[nodiscard]] TRpcDataRow* NewRow();

  [[nodiscard]] int Position() const { return position_; }
  [[nodiscard]] TRpcArray* ChangeList() const { return change_list_; }
  [[nodiscard]] TRpcDataSet* ChangeSet() const { return change_set_; }

 private:
  TRpcArray* change_list_;   // FChangeList, owned by the record
  TRpcDataSet* change_set_;  // FChangeSet, owned by the record
  int position_ = 0;         // FPosition
  std::unique_ptr<TRpcDataRow> tmp_row_;  // FTmpRow
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_DATASET_CHANGES_H_

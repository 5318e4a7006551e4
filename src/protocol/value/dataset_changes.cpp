/*
 * Walks a change record: it checks that the record is an array whose element 0 is an action list
 * and whose element 1 is a dataset, then keeps position_ in the action list in step with the
 * dataset's cursor. Next moves the dataset one row per action, plus one more after an update,
 * because an update takes an old row and a new row. NewRow builds a separate row view for an
 * update and caches it in tmp_row_ until Next or First drops it.
 */
#include "protocol/value/dataset_changes.h"

#include "protocol/text/rpc_errors.h"
#include "protocol/value/value_holder.h"

namespace vorn {

namespace {

// Looks through holders to the value they hold.
TRpcValueObject* Unwrap(TRpcValueObject* o) {
  while (o != nullptr && o->shape() == RpcShape::kHolder) o = static_cast<TRpcValue*>(o)->asObject();
  return o;
}

}  // namespace

TRpcDataSetChanges::TRpcDataSetChanges(TRpcValueObject* changes) {
  if (changes == nullptr) throw ERpcInfo(u"Can not create TRpcDataSetChanges from NIL");
  TRpcValueObject* record = Unwrap(changes);
  if (record == nullptr || record->shape() != RpcShape::kArray) {
    throw ERpcInfo(u"\"Changes\" object is invalid (not Array)");
  }
  auto* list = static_cast<TRpcArray*>(record);
  TRpcValueObject* actions = Unwrap(list->asObject(0));
  if (actions == nullptr || actions->shape() != RpcShape::kArray) {
    throw ERpcInfo(u"\"Changes\" object is invalid (1st parameter is not an Array)");
  }
  TRpcValueObject* rows = Unwrap(list->asObject(1));
  if (rows == nullptr || rows->shape() != RpcShape::kDataSet) {
    throw ERpcInfo(u"\"Changes\" object is invalid (2nd parameter is not a DataSet)");
  }
  change_list_ = static_cast<TRpcArray*>(actions);
  change_set_ = static_cast<TRpcDataSet*>(rows);
  // The checks run only after both shapes pass. An empty list or dataset is refused, but the two
  // sizes are never checked against each other. So an update can point past the last row, and that
  // row then reads as null.
  if (change_list_->Count() == 0) throw ERpcInfo(u"\"Changes\" Array is empty");
  if (change_set_->RowCount() == 0) throw ERpcInfo(u"\"Changes\" DataSet is empty");
  position_ = 0;
  change_set_->First();
}

TRpcDataSetChanges::~TRpcDataSetChanges() = default;

void TRpcDataSetChanges::First() {
  tmp_row_.reset();
  position_ = 0;
  change_set_->First();
}

void TRpcDataSetChanges::Next() {
  if (position_ < 0) {
    First();
    return;
  }
  if (position_ >= change_list_->Count()) return;
  // The action is read before position_ moves, so the extra row step follows the action being
  // left, not the next one.
  const TRpcDataSetAction left = Action();
  tmp_row_.reset();
  ++position_;
  // At the last action the dataset cursor stays put, so Eof depends only on position_ and never on
  // the dataset's own Eof.
  if (position_ < change_list_->Count()) {
    change_set_->Next();
    if (left == rds_Update) change_set_->Next();
  }
}

bool TRpcDataSetChanges::Eof() const { return position_ >= change_list_->Count(); }

TRpcDataSetAction TRpcDataSetChanges::Action() const {
  if (position_ < 0 || position_ >= change_list_->Count()) return rds_None;
  return static_cast<TRpcDataSetAction>(change_list_->asInteger(position_));
}

TRpcDataRow* TRpcDataSetChanges::OldRow() const {
  const TRpcDataSetAction action = Action();
  return action == rds_Update || action == rds_Delete ? change_set_ : nullptr;
}

TRpcDataRow* TRpcDataSetChanges::NewRow() {
  switch (Action()) {
    case rds_Insert:
      return change_set_;
    case rds_Update:
      if (tmp_row_ == nullptr) {
        // The cursor moves to the new row only long enough to create the view, then is restored so
        // OldRow still sees the old row. For example, with old row 1 the view is made at row 2 and
        // the cursor goes back to 1.
        const int row = change_set_->Row();
        change_set_->SetRow(row + 1);
        tmp_row_ = TRpcDataRow::CreateFromRpcDataSet(change_set_);
        change_set_->SetRow(row);
      }
      return tmp_row_.get();
    default:
      return nullptr;
  }
}

}  // namespace vorn

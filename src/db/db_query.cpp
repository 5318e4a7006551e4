/*
 * Reads the rows of a prepared Firebird statement through the dataset interface, on top of
 * TDbStatement's prepare and execute calls. BuildFields describes the output once per prepared
 * statement and gives each column an FbField that reads the message row_ points at. Rows are
 * fetched into next_ and swapped into cur_ only on success, so a failed or final fetch keeps the
 * current row. A cached query appends each row to store_ and moves by index through MoveTo; a
 * query that ReadsOnce only fetches forward. Close resets all row state while the statement stays
 * prepared.
 */
#include "db/db_query.h"

#include <firebird/Interface.h>

#include <utility>

#include "db/db_connection.h"
#include "db/db_error.h"
#include "db/db_text.h"
#include "db/fb_field.h"
#include "db/fb_status.h"

namespace vorn::db {
namespace {

// Null or empty matches only a null field; text compares with letter case, and an integer compares
// as an integer when the field's own variant is one, else through AsFloat, so 3 matches a DOUBLE
// holding 3.0.
bool VariantMatches(TDbField& field, const Variant& value) {
  if (value.IsEmptyOrNull()) return field.IsNull();
  if (field.IsNull()) return false;
  switch (value.kind()) {
    case VarKind::kOleStr:
    case VarKind::kString:
    case VarKind::kUString: return field.AsWideString() == value.text();
    case VarKind::kBoolean: return field.AsBoolean() == value.bool_value();
    case VarKind::kCurrency: return field.AsCurrency() == value.int_value();
    case VarKind::kDate: return field.AsDateTime() == value.real_value();
    case VarKind::kSingle:
    case VarKind::kDouble: return field.AsFloat() == value.real_value();
    case VarKind::kUInt64:
      return value.int_value() >= 0 && field.AsLargeInt() == value.int_value();
    default:
      if (value.IsInteger()) {
        Variant own = field.AsVariant();
        if (own.IsInteger()) return own.int_value() == value.int_value();
        return field.AsFloat() == static_cast<double>(value.int_value());
      }
      return false;
  }
}

}  // namespace

// The store is handed the column layout that BuildFields fills in later; columns_ is declared
// before store_, so it outlives the store.
TDbQuery::TDbQuery() : store_(&columns_) {}

TDbQuery::~TDbQuery() {
  // The cursor is closed here because the base destructor only gives back the statement handles.
  Close();
  OnUnprepare();
}

void TDbQuery::SetSQL(std::u16string_view sql) {
  Close();
  SetStatementText(sql);
}

void TDbQuery::SetUniDirectional(bool value) {
  if (active_) throw EDbError("Cannot change UniDirectional of an open query");
  uni_directional_ = value;
}

void TDbQuery::OnUnprepare() noexcept {
  Close();
  fields_.clear();
  columns_.clear();
  message_length_ = 0;
}

void TDbQuery::BuildFields() {
  if (!fields_.empty() || OutputCount() == 0) return;
  if (PreparedOutputLayout() == nullptr) KeepOutputLayout(DescribeOutput());
  const PreparedStatement::OutputLayout& layout = *PreparedOutputLayout();
  columns_ = layout.columns;
  message_length_ = layout.message_length;
  for (const ColumnLayout& c : columns_) fields_.push_back(std::make_unique<FbField>(*this, c));
  cur_.assign(message_length_, 0);
  next_.assign(message_length_, 0);
}

PreparedStatement::OutputLayout TDbQuery::DescribeOutput() {
  FbStatus& st = status();
  Firebird::IMessageMetadata* meta = OutputMetadata();
  const unsigned count = OutputCount();
  PreparedStatement::OutputLayout layout;
  std::vector<ColumnLayout>& columns = layout.columns;
  columns.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    ColumnLayout& c = columns[i];
    const char* alias = meta->getAlias(st(), i);
    if (st.failed()) Fail();
    c.name = DbTextToUtf16(alias != nullptr ? alias : "");
    c.required = !meta->isNullable(st(), i);
    c.meta.sql_type = meta->getType(st(), i) & ~1u;
    c.meta.sub_type = meta->getSubType(st(), i);
    c.meta.scale = meta->getScale(st(), i);
    c.meta.charset = meta->getCharSet(st(), i) & 0xFF;
    c.meta.length = meta->getLength(st(), i);
    c.offset = meta->getOffset(st(), i);
    c.null_offset = meta->getNullOffset(st(), i);
    if (st.failed()) Fail();
    c.info = DescribeColumn(c.meta);
  }
  layout.message_length = meta->getMessageLength(st());
  if (st.failed()) Fail();
  // Field names must be unique for lookups by name: a repeated alias (two
  // tables' ID in one join) gets "_1", "_2", ... as datasets usually do.
  for (std::size_t i = 1; i < columns.size(); ++i) {
    auto taken = [&](const std::u16string& name) {
      for (std::size_t k = 0; k < i; ++k) {
        if (SameNameIgnoringCase(columns[k].name, name)) return true;
      }
      return false;
    };
    // Example: aliases ID, id, ID_1 become ID, id_1, ID_1_1, since comparison ignores case and
    // each name is checked only against the columns before it.
    if (!taken(columns[i].name)) continue;
    for (int n = 1;; ++n) {
      std::u16string candidate = columns[i].name + u"_" + DbTextToUtf16(std::to_string(n));
      if (!taken(candidate)) {
        columns[i].name = std::move(candidate);
        break;
      }
    }
  }
  return layout;
}

void TDbQuery::Open() {
  Close();
  EnsurePrepared();
  BuildFields();
  // A statement with neither a cursor nor outputs, such as a plain UPDATE, cannot be opened.
  if (!ReturnsCursor() && OutputCount() == 0) {
    Fail(EDbError("The statement returns no result set"));
  }
  cursor_done_ = true;
  index_ = 0;
  advanced_ = 0;
  row_ = nullptr;
  eof_ = true;
  if (ReturnsCursor()) {
    cursor_ = OpenPrepared();
    cursor_done_ = false;
    active_ = true;
    // The first row is fetched at once, so Eof is already true on an empty result; a cached query
    // keeps it as row 0.
    if (FetchNext()) {
      row_ = cur_.data();
      eof_ = false;
      if (!uni_directional_) store_.Append(row_);
    }
    return;
  }
  // A singleton: the one row the statement returns.
  ExecutePrepared(cur_.data());
  active_ = true;
  row_ = cur_.data();
  eof_ = false;
  if (!uni_directional_) store_.Append(row_);
}

void TDbQuery::ExecuteSingleton() {
  Close();
  EnsurePrepared();
  BuildFields();
  if (OutputCount() == 0) Fail(EDbError("The statement returns no result set"));
  // A cursor-returning statement on a connection without a server name takes the cursor route of
  // ReadTheOneRow; anything else runs as one execute.
  if (ReturnsCursor() && RequireConnection().params().server.empty()) {
    ReadTheOneRow();
    return;
  }
  const bool has_row = ExecuteSingletonPrepared(cur_.data());
  active_ = true;
  if (!has_row) return;  // at the end, every field reading null
  row_ = cur_.data();
  eof_ = false;
  if (!uni_directional_) store_.Append(row_);
}

// The embedded engine runs a select as a singleton by raising and catching
// an exception of its own, which costs more than drawing a sequence value;
// a cursor read for the row, and once more to prove there is no second one,
// costs less. The query ends as the singleton leaves it, errors included.
void TDbQuery::ReadTheOneRow() {
  index_ = 0;
  advanced_ = 0;
  row_ = nullptr;
  eof_ = true;
  cursor_ = OpenPrepared();
  cursor_done_ = false;
  try {
    if (FetchNext()) {
      FbStatus& st = status();
      // The second fetch goes into next_ directly, not through FetchNext, so the first row in cur_
      // stays intact.
      const int rc = cursor_->fetchNext(st(), next_.data());
      if (rc == Firebird::IStatus::RESULT_OK) {
        // A second row is written into the status as Firebird's singleton-select error, so Fail
        // raises it like any other Firebird error.
        const std::intptr_t more_than_one[] = {isc_arg_gds, isc_sing_select_err, isc_arg_end};
        st()->setErrors(more_than_one);
        Fail();
      }
      if (rc != Firebird::IStatus::RESULT_NO_DATA) Fail();
      row_ = cur_.data();
      eof_ = false;
      if (!uni_directional_) store_.Append(row_);
    }
    EndCursor();
  } catch (...) {
    // Close releases the cursor and row state, so any failure leaves the query closed rather than
    // half open.
    Close();
    throw;
  }
  active_ = true;
}

void TDbQuery::Execute() {
  EnsurePrepared();
  if (ReturnsCursor() || OutputCount() > 0) {
    Open();
  } else {
    Close();
    ExecutePrepared();
  }
}

void TDbQuery::Close() noexcept {
  if (cursor_ != nullptr) {
    // A cursor whose attachment is gone (or whose connection object is) is
    // only let go of.
    FbStatus* st = nullptr;
    if (PreparedOn(Connection())) {
      try {
        st = &status();
      } catch (...) {
      }
    }
    if (st != nullptr) {
      cursor_->close((*st)());
      // A failed close leaves the cursor to be released here, and DontKeepPrepared is called for
      // the prepared statement.
      if (st->failed()) {  // e.g. the transaction already ended
        cursor_->release();
        DontKeepPrepared();
      }
    } else {
      cursor_->release();
    }
    cursor_ = nullptr;
  }
  cursor_done_ = true;
  store_.Clear();
  row_ = nullptr;
  eof_ = true;
  active_ = false;
  read_once_ = false;
  index_ = 0;
  advanced_ = 0;
}

void TDbQuery::ReadRestOnce() {
  if (!active_ || uni_directional_ || read_once_) return;
  // Example: with five rows kept and index_ at 2, rows 3 and 4 are still walked from the store and
  // nothing changes.
  if (index_ + 1 < store_.size()) return;  // rows ahead are kept already: walk them as they are
  read_once_ = true;
  store_.Clear();  // the current row stays in cur_
  advanced_ = 0;
}

bool TDbQuery::FetchRow(unsigned char* message) {
  if (cursor_done_) return false;
  FbStatus& st = status();
  const int rc = cursor_->fetchNext(st(), message);
  if (rc == Firebird::IStatus::RESULT_OK) return true;
  if (rc != Firebird::IStatus::RESULT_NO_DATA) Fail();
  // The cursor is closed as soon as it runs dry, so a fully read query holds no cursor.
  EndCursor();
  return false;
}

void TDbQuery::EndCursor() {
  if (cursor_ != nullptr) {
    FbStatus& st = status();
    cursor_->close(st());
    if (st.failed()) cursor_->release();
    cursor_ = nullptr;
  }
  cursor_done_ = true;
}

bool TDbQuery::FetchNext() {
  if (!FetchRow(next_.data())) return false;
  std::swap(cur_, next_);
  row_ = cur_.data();
  return true;
}

bool TDbQuery::FetchInto(unsigned char* message) {
  RequireActive();
  if (!ReadsOnce()) throw EDbError("Operation not allowed on a cached dataset");
  // The row goes into the caller's buffer and cur_ is untouched; once eof_ is set, no more fetches
  // are tried.
  if (!eof_ && FetchRow(message)) {
    ++advanced_;
    return true;
  }
  eof_ = true;
  row_ = nullptr;
  return false;
}

void TDbQuery::RequireActive() const {
  if (!active_) throw EDbError("The query is not open");
}

TDbField& TDbQuery::Fields(int index) {
  if (index < 0 || index >= FieldCount()) {
    throw EDbError("Field index " + std::to_string(index) + " out of range");
  }
  return *fields_[static_cast<std::size_t>(index)];
}

TDbField* TDbQuery::FindField(std::u16string_view name) {
  for (auto& f : fields_) {
    if (SameNameIgnoringCase(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

// Example: with three rows kept, MoveTo(4) fetches and keeps rows 3 and 4 and lands on 4; if the
// cursor ends after row 3, it answers false with row 3 in cur_ and index_ unchanged.
bool TDbQuery::MoveTo(std::size_t index) {
  while (store_.size() <= index) {
    if (!FetchNext()) return false;
    store_.Append(row_);
    if (store_.size() - 1 == index) {
      index_ = index;
      return true;
    }
  }
  store_.Load(index, cur_.data());
  row_ = cur_.data();
  index_ = index;
  return true;
}

void TDbQuery::First() {
  RequireActive();
  // Without kept rows the query cannot go back, so First is allowed only while it has not moved
  // past its first row, and then does nothing.
  if (uni_directional_ || read_once_) {
    if (advanced_ != 0) throw EDbError("Operation not allowed on a unidirectional dataset");
    return;
  }
  eof_ = !MoveTo(0);
}

void TDbQuery::Next() {
  RequireActive();
  if (eof_) return;
  if (uni_directional_ || read_once_) {
    if (FetchNext()) {
      ++advanced_;
    } else {
      eof_ = true;  // the last row stays current
    }
    return;
  }
  const std::size_t last = index_;
  if (MoveTo(index_ + 1)) return;
  eof_ = true;
  // The row at the old index is reloaded so a cached query at its end stays on its last row; an
  // empty result has none to reload.
  if (row_ != nullptr && store_.size() > 0) {
    store_.Load(last, cur_.data());
    row_ = cur_.data();
    index_ = last;
  }
}

bool TDbQuery::Locate(std::u16string_view field_name, const Variant& value) {
  RequireActive();
  if (uni_directional_ || read_once_) {
    throw EDbError("Operation not allowed on a unidirectional dataset");
  }
  TDbField& field = FieldByName(field_name);
  const std::size_t saved = index_;
  const bool saved_eof = eof_;
  const bool had_row = row_ != nullptr;
  // The scan starts at row 0 and fetches as it goes, so a failed search leaves every row fetched
  // and kept.
  for (std::size_t i = 0; MoveTo(i); ++i) {
    if (VariantMatches(field, value)) {
      eof_ = false;
      return true;
    }
  }
  if (had_row) {
    store_.Load(saved, cur_.data());
    row_ = cur_.data();
    index_ = saved;
  }
  eof_ = saved_eof;
  return false;
}

}  // namespace vorn::db

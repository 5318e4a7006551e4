/*
 * Binds named parameters to the markers of a statement text, prepares it through its connection,
 * and runs it or opens a cursor over it with Firebird's interfaces. SetParsedText maps each marker
 * to a parameter; EnsurePrepared gets the prepared statement from the connection and records the
 * connection's life token and generation, which PreparedOn checks before any handle is used again.
 * Every execute or open builds a new input message from the parameters' current values. Fail is
 * the common error exit: it stops the statement being kept, tells the connection and throws.
 */
#include "db/db_statement.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "db/column_types.h"
#include "db/db_connection.h"
#include "db/db_datetime.h"
#include "db/db_error.h"
#include "db/db_text.h"
#include "db/fb_status.h"

namespace vorn::db {
namespace {

constexpr unsigned kDialect = 3;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kMaxVarchar = 32764;  // bytes of a VARCHAR in a message, a multiple of 4
constexpr unsigned kBlobSegment = 32768;

// How one marker's value travels.
struct Slot {
  unsigned type = SQL_NULL;
  int sub_type = 0;
  int scale = 0;
  unsigned charset = 0;
  unsigned length = 0;
  bool is_null = true;
  // Only the member that fits type reaches the message: i for SQL_LONG, SQL_INT64 and SQL_BOOLEAN,
  // d for SQL_DOUBLE, ts for SQL_TIMESTAMP, bytes for SQL_VARYING and SQL_BLOB.
  std::int64_t i = 0;
  double d = 0;
  FbTimestamp ts;
  std::string bytes;  // text or blob content
};

// memcpy writes the value at any message offset without needing the pointer to be aligned for T.
template <typename T>
void Put(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Each UTF-16 unit up to 0xFF becomes the byte of that value and any other becomes '?': the unit
// 0x41 gives byte 0x41, the unit 0x20AC gives '?'.
std::string CharsToBytes(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
  }
  return out;
}

}  // namespace

TDbStatement::TDbStatement() = default;

TDbStatement::~TDbStatement() { DropHandles(); }  // derived objects closed their cursors

void TDbStatement::SetConnection(TDbConnection* connection) {
  // The same connection keeps the prepared statement; a different one drops it, since handles
  // belong to their attachment.
  if (connection == connection_) return;
  Unprepare();
  connection_ = connection;
}

TDbConnection& TDbStatement::RequireConnection() const {
  if (connection_ == nullptr) throw EDbError("No database connection assigned");
  return *connection_;
}

FbStatus& TDbStatement::status() {
  TFbClient& fb = RequireConnection().client();
  // One status object is kept per client; when the connection now uses a different client, a new
  // one is made for it.
  if (!status_ || &status_->client() != &fb) status_ = std::make_unique<FbStatus>(fb);
  return *status_;
}

void TDbStatement::Fail() { Fail(status().Error()); }

void TDbStatement::Fail(const EDbError& error) {
  // Clearing keep_prepared_ makes DropHandles give the statement back without asking the
  // connection to keep it.
  keep_prepared_ = false;
  if (connection_ != nullptr) connection_->NoteError(error);
  throw error;
}

void TDbStatement::SetStatementText(std::u16string_view sql) {
  SetParsedText(sql, ParseSqlParams(sql));
}

void TDbStatement::SetParsedText(std::u16string_view sql, ParsedSql parsed) {
  Unprepare();
  sql_.assign(sql);
  parsed_ = std::move(parsed);
  params_.clear();
  marker_params_.clear();
  // Markers are numbered in text order; a repeated name, case ignored, gets one parameter with
  // several positions, and a marker with an empty name maps to nullptr and is sent as null.
  // Example: names x, X and empty give parameter x at positions 0 and 1 and a null third marker.
  for (std::size_t i = 0; i < parsed_.names.size(); ++i) {
    const std::u16string& name = parsed_.names[i];
    TDbParam* param = nullptr;
    if (!name.empty()) {
      param = FindParam(name);
      if (param == nullptr) {
        params_.push_back(std::make_unique<TDbParam>(name));
        param = params_.back().get();
      }
      param->AddPosition(static_cast<int>(i));
    }
    marker_params_.push_back(param);
  }
}

TDbParam* TDbStatement::FindParam(std::u16string_view name) {
  for (auto& p : params_) {
    if (SameNameIgnoringCase(p->Name(), name)) return p.get();
  }
  return nullptr;
}

TDbParam& TDbStatement::ParamByName(std::u16string_view name) {
  TDbParam* p = FindParam(name);
  if (p == nullptr) throw EDbError("Parameter '" + Utf16ToDbText(name) + "' not found");
  return *p;
}

ColumnInfo TDbStatement::ParamInfo(const TDbParam& param) {
  EnsurePrepared();
  // A parameter at no marker has no type to report; one at several markers reports its first
  // marker's type.
  if (param.positions().empty()) return ColumnInfo{};
  const auto marker = static_cast<unsigned>(param.positions().front());
  FbStatus& st = status();
  Firebird::IMessageMetadata* in_meta = prepared_.in_meta();
  ColumnMeta meta;
  meta.sql_type = in_meta->getType(st(), marker) & ~1u;
  meta.sub_type = in_meta->getSubType(st(), marker);
  meta.scale = in_meta->getScale(st(), marker);
  meta.charset = in_meta->getCharSet(st(), marker) & 0xFF;
  meta.length = in_meta->getLength(st(), marker);
  if (st.failed()) Fail();
  return DescribeColumn(meta);
}

void TDbStatement::Prepare() { EnsurePrepared(); }

void TDbStatement::SetReusePrepared(bool value) {
  // Changing the reuse setting drops the prepared statement, so the next prepare asks the
  // connection with the new setting.
  if (value == reuse_prepared_) return;
  Unprepare();
  reuse_prepared_ = value;
}

void TDbStatement::DropHandles() noexcept {
  if (send_meta_ != nullptr) send_meta_->release();
  send_meta_ = nullptr;
  if (prepared_) {
    // Handles still valid go back to their connection, which is asked to keep them only when reuse
    // is on and no failure cleared keep_prepared_; handles of a gone attachment are only released.
    if (PreparedOn(connection_)) {
      connection_->GiveBackStatement(std::move(prepared_), reuse_prepared_ && keep_prepared_);
    } else {
      prepared_.Release();  // the attachment it was prepared on is gone
    }
  }
  keep_prepared_ = false;
  prepared_life_.reset();
}

// A changed generation on the same life token also counts as gone, so handles from before that
// change are never used.
bool TDbStatement::PreparedOn(const TDbConnection* connection) const {
  // The life token is compared first: `connection` is only touched while the
  // token says the connection the handles came from still exists.
  return prepared_life_ != nullptr && prepared_life_->alive.load() &&
         prepared_life_->generation.load() == prepared_generation_ && connection != nullptr &&
         connection->life() == prepared_life_;
}

void TDbStatement::Unprepare() noexcept {
  OnUnprepare();
  DropHandles();
}

void TDbStatement::SetPreparedStamp(std::int64_t value) {
  if (!prepared_) throw EDbError("The statement is not prepared");
  prepared_.set_stamp(value);
}

void TDbStatement::DiscardPrepared() noexcept {
  keep_prepared_ = false;
  Unprepare();
}

void TDbStatement::EnsurePrepared() {
  TDbConnection& conn = RequireConnection();
  if (prepared_ && !PreparedOn(&conn)) {
    // The attachment it was prepared on is gone; its handles are dead.
    OnUnprepare();
    DropHandles();
  }
  if (prepared_) return;
  BeforePrepare();
  try {
    prepared_ = conn.PrepareStatement(parsed_.text, reuse_prepared_);
  } catch (const EDbError& e) {
    Fail(e);
  }
  keep_prepared_ = true;
  prepared_life_ = conn.life();
  prepared_generation_ = prepared_.generation();
  const unsigned in_count = prepared_.in_count();
  // marker_params_ is indexed by input position, so the count from parsing must equal the prepared
  // input count: a text parsed into two markers that prepares with three inputs is refused.
  if (in_count != marker_params_.size()) {
    EDbError error("The statement has " + std::to_string(in_count) +
                   " parameters, its text names " + std::to_string(marker_params_.size()));
    // keep_prepared_ is cleared before DropHandles so the connection is not asked to keep a
    // statement that does not fit its text.
    keep_prepared_ = false;
    DropHandles();
    Fail(error);
  }
}

void TDbStatement::BuildInputMessage() {
  // Each run builds a new input metadata, so the previous one is released first.
  if (send_meta_ != nullptr) {
    send_meta_->release();
    send_meta_ = nullptr;
  }
  const unsigned count = static_cast<unsigned>(marker_params_.size());
  if (count == 0) return;
  FbStatus& st = status();
  TDbConnection& conn = RequireConnection();

  std::vector<Slot> slots(count);
  Firebird::IMessageMetadata* in_meta = prepared_.in_meta();
  for (unsigned i = 0; i < count; ++i) {
    Slot& s = slots[i];
    const unsigned want_type = in_meta->getType(st(), i) & ~1u;
    const int want_sub = in_meta->getSubType(st(), i);
    const unsigned want_cs = in_meta->getCharSet(st(), i) & 0xFF;
    if (st.failed()) Fail();
    const Variant empty = Variant::Null();
    const Variant& v = marker_params_[i] != nullptr ? marker_params_[i]->Value() : empty;
    // Text goes as a UTF-8 or octets VARCHAR unless the target is a blob or the bytes exceed
    // kMaxVarchar. A UTF-8 VARCHAR gets four bytes of room per byte, clamped to 1 .. kMaxVarchar,
    // so the bytes always fit: 10 bytes get 40, 9000 bytes get 32764, none get 1. A blob keeps the
    // target's sub type, else 0 for octets and 1 for text.
    auto as_text = [&](std::string bytes, bool octets) {
      s.is_null = false;
      const bool to_blob = want_type == SQL_BLOB || bytes.size() > kMaxVarchar;
      s.charset = octets ? kCharsetOctets : kCharsetUtf8;
      if (to_blob) {
        s.type = SQL_BLOB;
        s.sub_type = want_type == SQL_BLOB ? want_sub : (octets ? 0 : 1);
        s.length = sizeof(ISC_QUAD);
      } else {
        s.type = SQL_VARYING;
        // Room for as many characters as there are bytes.
        std::size_t room = octets ? bytes.size() : bytes.size() * 4;
        s.length = static_cast<unsigned>(std::clamp<std::size_t>(room, 1, kMaxVarchar));
      }
      s.bytes = std::move(bytes);
    };
    switch (v.kind()) {
      case VarKind::kEmpty:
      case VarKind::kNull:
        s.is_null = true;
        // A null keeps the marker's own type, scale, charset and length, so the sent description
        // matches the prepared one.
        s.type = want_type;
        s.sub_type = want_sub;
        s.scale = in_meta->getScale(st(), i);
        s.charset = want_cs;
        s.length = in_meta->getLength(st(), i);
        if (st.failed()) Fail();
        if (s.type == SQL_NULL || s.type == 0) {  // untyped marker: send a null text
          s.type = SQL_VARYING;
          s.length = 1;
          s.charset = kCharsetUtf8;
          s.scale = 0;
        }
        break;
      case VarKind::kInt8:
      case VarKind::kInt16:
      case VarKind::kInt32:
      case VarKind::kUInt8:
      case VarKind::kUInt16:
        s.is_null = false;
        s.type = SQL_LONG;
        s.length = 4;
        s.i = v.int_value();
        break;
      case VarKind::kInt64:
      case VarKind::kUInt32:
        s.is_null = false;
        s.type = SQL_INT64;
        s.length = 8;
        s.i = v.int_value();
        break;
      case VarKind::kUInt64:
        // A value above the int64 maximum, such as 9223372036854775808, is sent as its decimal
        // text for Firebird to convert.
        if (v.uint_value() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          s.is_null = false;
          s.type = SQL_INT64;
          s.length = 8;
          s.i = v.int_value();
        } else {
          as_text(std::to_string(v.uint_value()), false);
        }
        break;
      case VarKind::kCurrency:
        s.is_null = false;
        s.type = SQL_INT64;
        s.scale = -4;
        s.length = 8;
        s.i = v.int_value();
        break;
      case VarKind::kSingle:
      case VarKind::kDouble:
        s.is_null = false;
        s.type = SQL_DOUBLE;
        s.length = 8;
        s.d = v.real_value();
        break;
      case VarKind::kDate:
        s.is_null = false;
        s.type = SQL_TIMESTAMP;
        s.length = 8;
        // DaysToFbTimestamp throws EConvertError directly, not through Fail, so a bad date neither
        // reaches the connection's NoteError nor clears keep_prepared_.
        s.ts = DaysToFbTimestamp(v.real_value());
        break;
      case VarKind::kBoolean:
        s.is_null = false;
        s.type = SQL_BOOLEAN;
        s.length = 1;
        s.i = v.bool_value() ? 1 : 0;
        break;
      case VarKind::kString: {
        // An 8-bit string bound to a binary target keeps its bytes.
        const bool octets = (want_type == SQL_TEXT || want_type == SQL_VARYING)
                                ? want_cs == kCharsetOctets
                                : (want_type == SQL_BLOB && want_sub != 1);
        as_text(octets ? CharsToBytes(v.text()) : Utf16ToDbText(v.text()), octets);
        break;
      }
      case VarKind::kOleStr:
      case VarKind::kUString:
        as_text(Utf16ToDbText(v.text()), false);
        break;
      case VarKind::kOther:
        // A value kind that cannot be sent fails with the parameter's name, or '?' for an unnamed
        // marker.
        Fail(EDbError("Parameter '" +
                      Utf16ToDbText(marker_params_[i] != nullptr ? marker_params_[i]->Name() : u"?") +
                      "': unsupported value type"));
    }
  }

  // The metadata sent is built from the slots instead of the prepared input's, so each value
  // travels in its own type and Firebird converts it to the marker's.
  Firebird::IMetadataBuilder* builder =
      conn.client().master()->getMetadataBuilder(st(), count);
  if (st.failed()) Fail();
  FbRef<Firebird::IMetadataBuilder> builder_ref(builder);
  for (unsigned i = 0; i < count; ++i) {
    const Slot& s = slots[i];
    // Setting the low bit marks every input nullable, so each one carries a null indicator.
    builder->setType(st(), i, s.type | 1);
    builder->setSubType(st(), i, s.sub_type);
    builder->setLength(st(), i, s.length);
    builder->setScale(st(), i, s.scale);
    builder->setCharSet(st(), i, s.charset);
    if (st.failed()) Fail();
  }
  send_meta_ = builder->getMetadata(st());
  if (st.failed()) Fail();
  const unsigned length = send_meta_->getMessageLength(st());
  if (st.failed()) Fail();
  send_buffer_.assign(length, 0);
  unsigned char* msg = send_buffer_.data();
  for (unsigned i = 0; i < count; ++i) {
    const Slot& s = slots[i];
    const unsigned off = send_meta_->getOffset(st(), i);
    const unsigned null_off = send_meta_->getNullOffset(st(), i);
    if (st.failed()) Fail();
    Put<std::int16_t>(msg + null_off, s.is_null ? -1 : 0);
    if (s.is_null) continue;
    unsigned char* p = msg + off;
    switch (s.type) {
      case SQL_LONG: Put<std::int32_t>(p, static_cast<std::int32_t>(s.i)); break;
      case SQL_INT64: Put<std::int64_t>(p, s.i); break;
      case SQL_DOUBLE: Put<double>(p, s.d); break;
      case SQL_BOOLEAN: Put<unsigned char>(p, static_cast<unsigned char>(s.i)); break;
      case SQL_TIMESTAMP:
        Put<std::int32_t>(p, s.ts.date);
        Put<std::uint32_t>(p + 4, s.ts.time);
        break;
      case SQL_VARYING:
        // A VARCHAR in the message is a 2-byte length followed by the bytes; as_text sized the
        // slot to hold them.
        Put<std::uint16_t>(p, static_cast<std::uint16_t>(s.bytes.size()));
        std::memcpy(p + 2, s.bytes.data(), s.bytes.size());
        break;
      case SQL_BLOB: {
        ISC_QUAD id{};
        // The blob is created in the transaction EnsureTransaction gives, which the statement's
        // run then asks for as well.
        Firebird::ITransaction* tr = conn.EnsureTransaction();
        Firebird::IBlob* blob = conn.EnsureAttachment()->createBlob(st(), tr, &id, 0, nullptr);
        if (st.failed()) Fail();
        FbRef<Firebird::IBlob> blob_ref(blob);
        // Content is written in segments of at most kBlobSegment bytes: 70000 bytes go as 32768,
        // 32768 and 4464.
        for (std::size_t pos = 0; pos < s.bytes.size(); pos += kBlobSegment) {
          auto n = static_cast<unsigned>(std::min<std::size_t>(kBlobSegment, s.bytes.size() - pos));
          blob->putSegment(st(), n, s.bytes.data() + pos);
          if (st.failed()) Fail();
        }
        blob->close(st());
        if (st.failed()) Fail();
        (void)blob_ref.release();  // close() released it
        std::memcpy(p, &id, sizeof id);
        break;
      }
      default: break;  // null values only
    }
  }
}

Firebird::ITransaction* TDbStatement::Transaction() {
  // A failure to start a transaction also goes through Fail, so the connection hears of it.
  try {
    return RequireConnection().EnsureTransaction();
  } catch (const EDbError& e) {
    Fail(e);
  }
}

unsigned char* TDbStatement::InputBuffer() {
  return send_meta_ != nullptr ? send_buffer_.data() : nullptr;
}

void TDbStatement::ExecutePrepared(unsigned char* out_buffer) {
  EnsurePrepared();
  BuildInputMessage();
  Firebird::ITransaction* tr = Transaction();
  FbStatus& st = status();
  Firebird::IStatement* stmt = prepared_.statement();
  // A statement that returns a cursor is run by opening it and closing it at once, its rows
  // unread.
  if (ReturnsCursor()) {
    Firebird::IResultSet* rs = stmt->openCursor(st(), tr, send_meta_, InputBuffer(), nullptr, 0);
    if (st.failed()) Fail();
    rs->close(st());
    if (st.failed()) rs->release();
    return;
  }
  Firebird::IMessageMetadata* out = OutputCount() > 0 ? OutputMetadata() : nullptr;
  unsigned char* out_data = nullptr;
  if (out != nullptr) {
    // Outputs the caller does not want are written into discard_buffer_, since execute needs
    // somewhere to put them.
    if (out_buffer == nullptr) {
      unsigned len = out->getMessageLength(st());
      if (st.failed()) Fail();
      discard_buffer_.assign(len, 0);
      out_buffer = discard_buffer_.data();
    }
    out_data = out_buffer;
  }
  stmt->execute(st(), tr, send_meta_, InputBuffer(), out, out_data);
  // The schema change is noted before the status is checked, so a DDL statement that failed is
  // noted as well.
  if (prepared_.changes_schema()) RequireConnection().NoteSchemaChange();
  if (st.failed()) Fail();
}

bool TDbStatement::ExecuteSingletonPrepared(unsigned char* out_buffer) {
  EnsurePrepared();
  BuildInputMessage();
  Firebird::ITransaction* tr = Transaction();
  FbStatus& st = status();
  prepared_.statement()->execute(st(), tr, send_meta_, InputBuffer(), OutputMetadata(), out_buffer);
  if (!st.failed()) return true;
  EDbError error = st.Error();
  // A select without a row ends as a fetch past its end would.
  if (!error.codes().empty() && error.codes().front() == isc_stream_eof) return false;
  Fail(error);
}

Firebird::IResultSet* TDbStatement::OpenPrepared() {
  EnsurePrepared();
  BuildInputMessage();
  Firebird::ITransaction* tr = Transaction();
  FbStatus& st = status();
  Firebird::IResultSet* rs =
      prepared_.statement()->openCursor(st(), tr, send_meta_, InputBuffer(), OutputMetadata(), 0);
  if (st.failed()) Fail();
  return rs;
}

std::uint64_t TDbStatement::AffectedRecords() {
  if (!prepared_) return 0;
  FbStatus& st = status();
  ISC_UINT64 n = prepared_.statement()->getAffectedRecords(st());
  if (st.failed()) Fail();
  return n;
}

}  // namespace vorn::db

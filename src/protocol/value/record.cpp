/*
 * Keeps a record as two parallel lists, names_ and values_, always grown and cleared together so
 * that index i of one matches index i of the other, with repeated names allowed. Fields are
 * reached by number through SetFieldObject's FieldSlot or by name through GetMember, PutMember and
 * DetachMember, and the typed accessors at the end hand each name to a RecordSlot and let
 * member_access do the conversion. Copying and reading happen only on an empty record and leave it
 * empty again if they fail. TRpcFunctionInfo puts an "FC=" name in front of the same "RE" field
 * code, TRpcInfo adds a separate object table, and TRpcSession copies its own session members as
 * well.
 */
#include "protocol/value/record.h"

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"
#include "protocol/value/array.h"
#include "protocol/value/code_gatherer.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/dataset.h"
#include "protocol/value/member_access.h"
#include "protocol/value/value_holder.h"

namespace vorn {

using code_internal::ThrowInfo;

namespace {

// Builds the message from both class names, for example "Can not copy X into Y.", and throws it as
// ERpcInfo.
[[noreturn]] void FailCopyClass(const TRpcValueObject& from, const TRpcValueObject& to) {
  std::u16string m = u"Can not copy ";
  m += code_internal::Ascii(from.ClassName());
  m += u" into ";
  m += code_internal::Ascii(to.ClassName());
  m += u".";
  throw ERpcInfo(std::move(m));
}

// Both shapes are accepted as a copy source because CopyFrom then reads the source as a
// TRpcRecord.
bool IsRecordShape(const TRpcValueObject& o) {
  return o.shape() == RpcShape::kRecord || o.shape() == RpcShape::kFunction;
}

// Only ASCII a to z are raised, so "session" and "SESSION" give the same key while non-ASCII
// letters keep their case.
std::u16string AsciiUpper(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return key;
}

}  // namespace

// ---- TRpcRecord -----------------------------------------------------------

TRpcRecord::~TRpcRecord() = default;

// Clears both lists together so that they stay the same length.
void TRpcRecord::Clear() {
  values_.clear();
  names_.Clear();
}

// An index out of range gives nullptr rather than throwing, so nullptr can mean either no such
// field or a field that holds no value.
TRpcValueObject* TRpcRecord::FieldObject(int index) const {
  if (index < 0 || index >= FieldCount()) return nullptr;
  return values_[static_cast<std::size_t>(index)].get();
}

// Unlike FieldObject, an index out of range throws here; what is returned is whatever
// access::StoreTake gives back for this slot.
std::unique_ptr<TRpcValueObject> TRpcRecord::SetFieldObject(int index, std::unique_ptr<TRpcValueObject> object) {
  if (index < 0 || index >= FieldCount()) ThrowInfo("TRpcRecord.SetObject: field index out of range.");
  // A member addressed by its number, so repeated names stay apart.
  class FieldSlot final : public access::Slot {
   public:
    FieldSlot(TRpcRecord* r, int i) : r_(r), i_(static_cast<std::size_t>(i)) {}
    TRpcValueObject* Get() const override { return r_->values_[i_].get(); }
    // A field reached by number already exists, so it has no name to check.
    void CheckWritable() const override {}
    void Put(std::unique_ptr<TRpcValueObject> o) override { r_->values_[i_] = std::move(o); }
    std::unique_ptr<TRpcValueObject> Detach() override { return std::move(r_->values_[i_]); }
    // The error names the field at this position, so a message about a repeated name still refers
    // to the right one.
    [[noreturn]] void FailAssigned(const char* class_name) const override {
      FailAssignedToField(class_name, r_->names_.Name(static_cast<int>(i_)));
    }
    bool AutoCreate() const override { return r_->AutoCreate(); }

   private:
    TRpcRecord* r_;
    std::size_t i_;
  };
  FieldSlot slot(this, index);
  return access::StoreTake(slot, std::move(object));
}

// Never checks for an existing name, so calling it twice with one name gives two fields.
void TRpcRecord::AppendField(std::u16string name, std::unique_ptr<TRpcValueObject> object) {
  names_.Append(std::move(name));
  values_.push_back(std::move(object));
}

// Found by names_.Find; a missing name and a field that holds no value both give nullptr.
TRpcValueObject* TRpcRecord::GetMember(std::u16string_view name) const {
  const int i = names_.Find(name);
  return i < 0 ? nullptr : values_[static_cast<std::size_t>(i)].get();
}

// The only rule for a name is that it is not empty.
void TRpcRecord::CheckWritable(std::u16string_view name) const {
  if (name.empty()) ThrowInfo("TRpcRecord.SetObject: Fields without a name not allowed.");
}

// An existing field has its value replaced in place, and the old object is destroyed by the
// assignment; a new name is appended at the end.
void TRpcRecord::PutMember(std::u16string_view name, std::unique_ptr<TRpcValueObject> object) {
  const int i = names_.Find(name);
  if (i < 0) {
    AppendField(std::u16string(name), std::move(object));
  } else {
    values_[static_cast<std::size_t>(i)] = std::move(object);
  }
}

// A missing name is added with no value before nullptr is returned, so afterwards the name always
// exists; for an existing name the slot is left holding no value and the caller takes over the old
// object.
std::unique_ptr<TRpcValueObject> TRpcRecord::DetachMember(std::u16string_view name) {
  const int i = names_.Find(name);
  if (i < 0) {
    AppendField(std::u16string(name), nullptr);
    return nullptr;
  }
  return std::move(values_[static_cast<std::size_t>(i)]);
}

// Appends to any fields already present and makes deep copies through copyOf, so a field with no
// value stays without one; if a copy throws, the fields added so far remain, and each caller
// cleans them up.
void TRpcRecord::CopyFieldsFrom(const TRpcRecord& source) {
  names_.Reserve(source.values_.size());
  values_.reserve(source.values_.size());
  for (std::size_t i = 0; i < source.values_.size(); ++i) {
    const TRpcValueObject* v = source.values_[i].get();
    AppendField(source.names_.Name(static_cast<int>(i)), v == nullptr ? nullptr : v->copyOf());
  }
}

// The check for existing data comes first, so a record that already has fields throws even when
// asked to copy itself.
void TRpcRecord::CopyFrom(const TRpcValueObject& source) {
  if (HasFields()) ThrowInfo("Can not merge objects. This Record already has data.");
  if (&source == this) return;
  if (!IsRecordShape(source)) FailCopyClass(source, *this);
  // If a copy throws, Clear brings the record back to empty, so it ends up holding either the
  // whole copy or nothing.
  try {
    CopyFieldsFrom(static_cast<const TRpcRecord&>(source));
  } catch (...) {
    Clear();
    throw;
  }
}

// The copy keeps the AutoCreate setting and is always a plain TRpcRecord.
std::unique_ptr<TRpcValueObject> TRpcRecord::copyOf() const {
  auto copy = std::make_unique<TRpcRecord>();
  copy->SetAutoCreate(AutoCreate());
  copy->CopyFieldsFrom(*this);
  return copy;
}

// Space is reserved ahead at 16 bytes per field plus 16, so 10 fields reserve 176 bytes; each
// field is written as its name, ':' and then its value, after an "RE" header that gives the count.
void TRpcRecord::WriteFields(TRpcHugeString& out) const {
  code_internal::Grow(out.bytes(), values_.size() * 16 + 16);
  code_internal::CodeGatherer gather(out);
  gather.Header("RE", values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) {
    try {
      gather.NameAnd(names_.Name(static_cast<int>(i)), ':');
      gather.Value(values_[i].get());
    } catch (const RpcError& e) {
      // An error coming from field i is thrown again with "fld#i: " placed in front of it, which
      // shows where in the record it happened.
      code_internal::RethrowLocated(e, "fld#", static_cast<std::int64_t>(i), ": ");
    }
  }
  // Flush has to run after the last field has been gathered.
  gather.Flush();
}

void TRpcRecord::to_Code(TRpcHugeString& out) const { WriteFields(out); }

// The "RE" element holds the field count, and the fields come right after it in the code.
void TRpcRecord::ReadFields(std::string_view code, std::int64_t& position) {
  std::string_view content = ReadPlainElement(code, position, "RE");
  std::int64_t count = 0;
  if (!code_internal::ParseCount(content, &count)) ThrowInfo("TRpcRecord.from_Code: Field Count missing.");
  // Never trust the count for memory: a field takes at least 4 bytes.
  const std::size_t left = code.size() - static_cast<std::size_t>(position);
  // With a count of 1000000 and 400 bytes left, only 100 slots are reserved, so a wrong count
  // cannot force a large allocation.
  const std::size_t plausible = std::min<std::size_t>(static_cast<std::size_t>(count), left / 4);
  names_.Reserve(plausible);
  values_.reserve(plausible);
  try {
    for (std::int64_t i = 0; i < count; ++i) {
      const std::size_t start = static_cast<std::size_t>(position);
      // If position is already at or past the end, this counts as not finding a colon, so running
      // short of input gives "END-MARK missing." and not an out-of-range read.
      const std::size_t colon = start < code.size() ? code.find(':', start) : std::string_view::npos;
      if (colon == std::string_view::npos) ThrowInfo("END-MARK missing.");
      // The name is the UTF-8 bytes between position and the colon; ReadValueObject then moves
      // position past the value.
      std::u16string name = Utf8ToText(code.substr(start, colon - start));
      position = static_cast<std::int64_t>(colon + 1);
      std::unique_ptr<TRpcValueObject> value = ReadValueObject(code, position);
      AppendField(std::move(name), std::move(value));
    }
  } catch (...) {
    // Every field read so far is dropped, but position stays wherever the reading stopped.
    Clear();
    throw;
  }
}

// Data is read only into an empty record, and fields are never merged.
void TRpcRecord::from_Code(std::string_view code, std::int64_t& position) {
  if (HasFields()) ThrowInfo("Can not merge Record data. TRpcRecord object is already in use.");
  ReadFields(code, position);
}

// ---- TRpcFunctionInfo -----------------------------------------------------

void TRpcFunctionInfo::Clear() {
  // Also clears the function name, which the record part does not hold.
  TRpcRecord::Clear();
  function_name_.clear();
}

// The source may be a plain record; in that case the function name stays as it was, and it is
// taken over only from a function source.
void TRpcFunctionInfo::CopyFrom(const TRpcValueObject& source) {
  if (HasFields()) ThrowInfo("Can not merge objects. This Record already has data.");
  if (&source == this) return;
  if (!IsRecordShape(source)) FailCopyClass(source, *this);
  try {
    CopyFieldsFrom(static_cast<const TRpcRecord&>(source));
  } catch (...) {
    // Only the fields are cleared here, so a failed copy keeps the current function name.
    TRpcRecord::Clear();
    throw;
  }
  if (source.shape() == RpcShape::kFunction) {
    function_name_ = static_cast<const TRpcFunctionInfo&>(source).function_name_;
  }
}

std::unique_ptr<TRpcValueObject> TRpcFunctionInfo::copyOf() const {
  // The function name is passed to the constructor, and the fields are copied afterwards.
  auto copy = std::make_unique<TRpcFunctionInfo>(function_name_);
  copy->SetAutoCreate(AutoCreate());
  copy->CopyFieldsFrom(*this);
  return copy;
}

// Writes "FC=", the name and ';' ahead of the same "RE" field code that a record uses.
void TRpcFunctionInfo::to_Code(TRpcHugeString& out) const {
  std::string& b = out.bytes();
  b.append("FC=");
  code_internal::AppendUtf8Name(b, function_name_);
  b.push_back(';');
  WriteFields(out);
}

void TRpcFunctionInfo::from_Code(std::string_view code, std::int64_t& position) {
  if (HasFields()) ThrowInfo("Can not merge Function Calls. TRpcFunctionInfo is already in use.");
  // The name is set only once the fields have been read, so a read that fails leaves the previous
  // function name in place.
  std::u16string name = Utf8ToText(ReadPlainElement(code, position, "FC"));
  ReadFields(code, position);
  function_name_ = std::move(name);
}

// ---- TRpcInfo and TRpcSession ---------------------------------------------

TRpcInfo::~TRpcInfo() = default;

// Also empties the object table, which the fields do not cover.
void TRpcInfo::Clear() {
  TRpcRecord::Clear();
  objects_.clear();
}

// Copies the fields and AutoCreate only, so the copy starts with an empty object table.
std::unique_ptr<TRpcValueObject> TRpcInfo::copyOf() const {
  auto copy = std::make_unique<TRpcInfo>();
  copy->SetAutoCreate(AutoCreate());
  copy->CopyFieldsFrom(*this);
  return copy;
}

// The lookup ignores ASCII case, as AsciiUpper does.
TRpcObject* TRpcInfo::Get_Object(std::u16string_view name) const {
  auto it = objects_.find(AsciiUpper(name));
  return it == objects_.end() ? nullptr : it->second.get();
}

// A caller gets ownership back only when a null object removes an entry; replacing an entry
// destroys the old object, and a missing name with a null object does nothing.
std::unique_ptr<TRpcObject> TRpcInfo::Set_Object(std::u16string_view name, std::unique_ptr<TRpcObject> object) {
  std::u16string key = AsciiUpper(name);
  auto it = objects_.find(key);
  if (object == nullptr) {
    if (it == objects_.end()) return nullptr;
    std::unique_ptr<TRpcObject> old = std::move(it->second);
    objects_.erase(it);
    return old;
  }
  if (it != objects_.end()) {
    // If the same object is passed in again, release stops the map and the argument from both
    // owning it.
    if (it->second.get() != object.get()) it->second = std::move(object);
    else object.release();
    return nullptr;
  }
  objects_.emplace(std::move(key), std::move(object));
  return nullptr;
}

TRpcSession::~TRpcSession() = default;

// Besides the fields it copies LockType, ForwardedFor, ID, PeerAddr and Created, but not the
// object table.
std::unique_ptr<TRpcValueObject> TRpcSession::copyOf() const {
  auto copy = std::make_unique<TRpcSession>();
  copy->SetAutoCreate(AutoCreate());
  copy->CopyFieldsFrom(*this);
  copy->LockType = LockType;
  copy->ForwardedFor = ForwardedFor;
  copy->ID = ID;
  copy->PeerAddr = PeerAddr;
  copy->Created = Created;
  return copy;
}

// ---- TRpcAbsRecord accessors ----------------------------------------------

// Accessor one-liners; each names its member with a slot and defers to member_access.

bool TRpcAbsRecord::isNull(std::u16string_view name) const {
  // Each accessor below builds a RecordSlot for the name and leaves all checking and conversion to
  // the matching member_access call.
  RecordSlot s(this, name);
  return access::IsNull(s);
}
void TRpcAbsRecord::SetIsNull(std::u16string_view name, bool value) {
  RecordSlot s(this, name);
  // Passing false does nothing, so a value cannot be un-nulled through this call.
  if (value) access::SetNull(s);
}
TRpcValueTypes TRpcAbsRecord::GetValueType(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::ValueType(s);
}
bool TRpcAbsRecord::CheckType(std::u16string_view name, TRpcValueTypes type) const {
  RecordSlot s(this, name);
  return access::CheckType(s, type);
}
bool TRpcAbsRecord::asBoolean(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetBoolean(s);
}
void TRpcAbsRecord::SetAsBoolean(std::u16string_view name, bool value) {
  RecordSlot s(this, name);
  access::SetBoolean(s, value);
}
std::int32_t TRpcAbsRecord::asInteger(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetInteger(s);
}
void TRpcAbsRecord::SetAsInteger(std::u16string_view name, std::int32_t value) {
  RecordSlot s(this, name);
  access::SetInteger(s, value);
}
std::uint32_t TRpcAbsRecord::asCardinal(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetCardinal(s);
}
void TRpcAbsRecord::SetAsCardinal(std::u16string_view name, std::uint32_t value) {
  RecordSlot s(this, name);
  access::SetCardinal(s, value);
}
std::int64_t TRpcAbsRecord::asLargeInt(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetLargeInt(s);
}
void TRpcAbsRecord::SetAsLargeInt(std::u16string_view name, std::int64_t value) {
  RecordSlot s(this, name);
  access::SetLargeInt(s, value);
}
std::int64_t TRpcAbsRecord::asOID(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetOID(s);
}
void TRpcAbsRecord::SetAsOID(std::u16string_view name, std::int64_t value) {
  RecordSlot s(this, name);
  access::SetOID(s, value);
}
double TRpcAbsRecord::asFloat(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetFloat(s);
}
void TRpcAbsRecord::SetAsFloat(std::u16string_view name, double value) {
  RecordSlot s(this, name);
  access::SetFloat(s, value);
}
RpcCurrency TRpcAbsRecord::asCurrency(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetCurrency(s);
}
void TRpcAbsRecord::SetAsCurrency(std::u16string_view name, RpcCurrency value) {
  RecordSlot s(this, name);
  access::SetCurrency(s, value);
}
RpcDateTime TRpcAbsRecord::asDateTime(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetDateTime(s);
}
void TRpcAbsRecord::SetAsDateTime(std::u16string_view name, RpcDateTime value) {
  RecordSlot s(this, name);
  access::SetDateTime(s, value);
}
std::u16string TRpcAbsRecord::asString(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetStr(s, access::StrKind::kString);
}
void TRpcAbsRecord::SetAsString(std::u16string_view name, std::u16string_view value) {
  RecordSlot s(this, name);
  access::SetStr(s, access::StrKind::kString, value);
}
std::u16string TRpcAbsRecord::asText(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetStr(s, access::StrKind::kText);
}
void TRpcAbsRecord::SetAsText(std::u16string_view name, std::u16string_view value) {
  RecordSlot s(this, name);
  access::SetStr(s, access::StrKind::kText, value);
}
std::u16string TRpcAbsRecord::asWideString(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetStr(s, access::StrKind::kWide);
}
void TRpcAbsRecord::SetAsWideString(std::u16string_view name, std::u16string_view value) {
  RecordSlot s(this, name);
  access::SetStr(s, access::StrKind::kWide, value);
}
std::u16string TRpcAbsRecord::asException(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetException(s);
}
void TRpcAbsRecord::SetAsException(std::u16string_view name, std::u16string_view value) {
  RecordSlot s(this, name);
  access::SetException(s, value);
}
std::u16string TRpcAbsRecord::asVarName(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetVarName(s);
}
void TRpcAbsRecord::SetAsVarName(std::u16string_view name, std::u16string_view value) {
  RecordSlot s(this, name);
  access::SetVarName(s, value);
}
TRpcBytes TRpcAbsRecord::asByteArray(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetByteArray(s);
}
void TRpcAbsRecord::SetAsByteArray(std::u16string_view name, const TRpcBytes& value) {
  RecordSlot s(this, name);
  access::SetByteArray(s, value);
}
TRpcMemoryStream* TRpcAbsRecord::asByteStream(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::GetByteStream(s);
}
void TRpcAbsRecord::SetAsByteStream(std::u16string_view name, const TRpcMemoryStream& stream) {
  RecordSlot s(this, name);
  access::SetByteStream(s, stream);
}
Variant TRpcAbsRecord::asValue(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetVariant(s);
}
void TRpcAbsRecord::SetAsValue(std::u16string_view name, const Variant& value) {
  RecordSlot s(this, name);
  access::SetVariant(s, value);
}
TRpcArray* TRpcAbsRecord::asArray(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::GetArray(s);
}
TRpcRecord* TRpcAbsRecord::asRecord(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::GetRecord(s);
}
TRpcDataSet* TRpcAbsRecord::asDataSet(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::GetDataSet(s);
}
TRpcFunctionInfo* TRpcAbsRecord::asFunction(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::GetFunction(s);
}
void TRpcAbsRecord::SetAsArray(std::u16string_view name, const TRpcArray* value) {
  RecordSlot s(this, name);
  access::StoreCopy(s, value);
}
void TRpcAbsRecord::SetAsRecord(std::u16string_view name, const TRpcRecord* value) {
  RecordSlot s(this, name);
  access::StoreCopy(s, value);
}
void TRpcAbsRecord::SetAsDataSet(std::u16string_view name, const TRpcDataSet* value) {
  RecordSlot s(this, name);
  access::StoreCopy(s, value);
}
void TRpcAbsRecord::SetAsFunction(std::u16string_view name, const TRpcFunctionInfo* value) {
  RecordSlot s(this, name);
  access::StoreCopy(s, value);
}
TRpcValueObject* TRpcAbsRecord::asObject(std::u16string_view name) const {
  RecordSlot s(this, name);
  // Reads the slot directly, so nothing is converted or created.
  return s.Get();
}
std::unique_ptr<TRpcValueObject> TRpcAbsRecord::SetAsObject(std::u16string_view name, std::unique_ptr<TRpcValueObject> object) {
  RecordSlot s(this, name);
  return access::StoreTake(s, std::move(object));
}
std::string TRpcAbsRecord::asCode(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetCode(s);
}
TRpcBytes TRpcAbsRecord::asCodeEx(std::u16string_view name) const {
  RecordSlot s(this, name);
  return access::GetCodeEx(s);
}
void TRpcAbsRecord::SetAsCode(std::u16string_view name, std::string_view code) {
  RecordSlot s(this, name);
  access::SetCode(s, code);
}
void TRpcAbsRecord::SetAsCodeEx(std::u16string_view name, std::span<const std::uint8_t> code) {
  RecordSlot s(this, name);
  // Gives the bytes to SetCode as chars without copying them, so they have to stay alive for the
  // duration of the call.
  access::SetCode(s, std::string_view(reinterpret_cast<const char*>(code.data()), code.size()));
}
TRpcArray* TRpcAbsRecord::NewArray(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::NewArray(s);
}
TRpcRecord* TRpcAbsRecord::NewRecord(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::NewRecord(s);
}
TRpcDataSet* TRpcAbsRecord::NewDataSet(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::NewDataSet(s);
}
TRpcFunctionInfo* TRpcAbsRecord::NewFunction(std::u16string_view name, std::u16string_view function_name) {
  RecordSlot s(this, name);
  return access::NewFunction(s, function_name);
}
TRpcMemoryStream* TRpcAbsRecord::NewByteStream(std::u16string_view name) {
  RecordSlot s(this, name);
  return access::NewByteStream(s);
}

}  // namespace vorn

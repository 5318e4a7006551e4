/*
 * Reads and writes one member of a record, array or holder through the Slot interface, so the
 * three accessor families share one set of rules. Scalar reads follow holders to what they hold,
 * give a zero or empty value for null and throw EConvertError for containers, while string reads
 * render containers as text instead. Writes run the slot's CheckWritable first, follow holders,
 * change a scalar of the exact class in place, replace any other scalar and refuse to store over a
 * container. StoreTake and StoreCopy apply the same rule to whole objects, and the New functions
 * store fresh containers through StoreTake.
 */
#include "protocol/value/member_access.h"

#include <typeinfo>

#include "protocol/text/rpc_errors.h"
#include "protocol/value/code_internal.h"
#include "protocol/value/code_reader.h"
#include "protocol/value/dataset.h"
#include "protocol/value/scalar_values.h"

namespace vorn {

using code_internal::Ascii;

// A holder has no name or index, so its message names only the class of the container it already
// holds.
void HolderSlot::FailAssigned(const char* class_name) const {
  std::u16string m = u"Value of type ";
  m += Ascii(class_name);
  m += u" allready assigned.\r\nSet to NULL before assigning a different object.";
  throw ERpcInfo(std::move(m));
}

// The field name appears twice, once quoted and once in brackets, after the class name; thrown as
// ERpcInfo, not EConvertError.
void FailAssignedToField(const char* class_name, std::u16string_view name) {
  std::u16string m = u"Value of type ";
  m += Ascii(class_name);
  m += u" allready assigned to \"";
  m += name;
  m += u"\".\r\nSet [";
  m += name;
  m += u"] to NULL before assigning a different object.";
  throw ERpcInfo(std::move(m));
}

void RecordSlot::FailAssigned(const char* class_name) const { FailAssignedToField(class_name, name_); }

// The index is turned into decimal text once and used in both sentences; index 3 gives "at index
// 3" and "Set [3]".
void ArraySlot::FailAssigned(const char* class_name) const {
  std::u16string index = code_internal::Decimal(index_);
  std::u16string m = u"Value of type ";
  m += Ascii(class_name);
  m += u" allready assigned at index ";
  m += index;
  m += u".\r\nSet [";
  m += index;
  m += u"] to NULL before assigning a different object.";
  throw ERpcInfo(std::move(m));
}

namespace access {
namespace {

// Unchecked cast: every caller tests for RpcShape::kScalar before calling it.
const TRpcSimpleValue* AsScalar(const TRpcValueObject* o) {
  return static_cast<const TRpcSimpleValue*>(o);
}

// A holder slot's message starts with "Unable to convert", any other with "Can not convert"; e.g.
// a record field holding a TRpcArray read as Integer gives "Can not convert TRpcArray to Integer."
[[noreturn]] void FailConvert(const Slot& s, const TRpcValueObject* o, const char* ending) {
  std::u16string m = s.IsHolder() ? u"Unable to convert " : u"Can not convert ";
  m += Ascii(o->ClassName());
  m += Ascii(ending);
  throw EConvertError(std::move(m));
}

// Reads a scalar through `get`; null gives `empty`, a holder is read
// through, a container fails with `ending` (`holder_ending` from a holder).
template <class R, class Get>
R ReadScalar(const Slot& s, R empty, const char* ending, Get get, const char* holder_ending = nullptr) {
  const TRpcValueObject* o = s.Get();
  if (o == nullptr) return empty;
  if (o->shape() == RpcShape::kScalar) return get(AsScalar(o));
  // A holder is not a value of its own: its held object is read with the same empty result, so a
  // holder holding null also reads as `empty`.
  if (o->shape() == RpcShape::kHolder) {
    HolderSlot inner(static_cast<const TRpcAbsValue*>(o));
    return ReadScalar(inner, std::move(empty), ending, get, holder_ending);
  }
  // Any shape other than scalar or holder fails. The holder ending applies only when the failing
  // slot is itself a holder, which happens one step down the recursion: GetOID on a field holding
  // a holder that holds a record ends with " to a TRpcObjectID.", on a field holding the record
  // directly with " to LargeInt.".
  FailConvert(s, o, s.IsHolder() && holder_ending != nullptr ? holder_ending : ending);
}

// Writes scalar class C: in place when the member holds a C, else a new C.
template <class C, class Set>
void WriteScalar(Slot& s, Set set) {
  // Runs before anything is read or changed, so the writability check comes first even when the
  // stored value would be the same.
  s.CheckWritable();
  TRpcValueObject* o = s.Get();
  if (o != nullptr) {
    // The holder stays in place; the value is written into its held member by the same rules.
    if (o->shape() == RpcShape::kHolder) {
      HolderSlot inner(static_cast<TRpcAbsValue*>(o));
      WriteScalar<C>(inner, set);
      return;
    }
    // Exact dynamic class only: a different scalar class, even one that could take the value, is
    // replaced by a new C rather than converted.
    if (typeid(*o) == typeid(C)) {
      set(static_cast<C*>(o));
      return;
    }
    // FailAssigned never returns, so a container is never replaced here; any other scalar falls
    // through and is replaced.
    if (o->IsContainer()) s.FailAssigned(o->ClassName());
  }
  // The new object gets its value before Put, so the slot receives it already set.
  auto fresh = std::make_unique<C>();
  set(fresh.get());
  s.Put(std::move(fresh));
}

// Returns the member as a C when its shape passes `accepts`; a null member gives nullptr unless
// the slot auto-creates.
template <class C>
C* ReadContainer(Slot& s, bool (*accepts)(RpcShape), const char* ending) {
  TRpcValueObject* o = s.Get();
  if (o == nullptr) {
    if (!s.AutoCreate()) return nullptr;
    auto fresh = std::make_unique<C>();
    // The created container auto-creates too, so reading a member of it creates that member in
    // turn, level by level.
    fresh->SetAutoCreate(true);
    C* raw = fresh.get();
    // The slot owns the container after StoreTake; the returned raw pointer refers to that owned
    // object.
    StoreTake(s, std::move(fresh));
    return raw;
  }
  if (o->shape() == RpcShape::kHolder) {
    HolderSlot inner(static_cast<TRpcAbsValue*>(o));
    return ReadContainer<C>(inner, accepts, ending);
  }
  // The shape test decides what is admitted; GetRecord admits kFunction as well as kRecord.
  if (accepts(o->shape())) return static_cast<C*>(o);
  FailConvert(s, o, ending);
}

// Gives a parsed container the AutoCreate flag by casting to the base class of its shape; scalars
// and any shape not listed, such as a data row, are left unchanged.
void SetContainerAutoCreate(TRpcValueObject* o, bool value) {
  switch (o->shape()) {
    case RpcShape::kRecord:
    case RpcShape::kFunction:
    case RpcShape::kDataSet:
      static_cast<TRpcAbsRecord*>(o)->SetAutoCreate(value);
      break;
    case RpcShape::kArray:
      static_cast<TRpcAbsArray*>(o)->SetAutoCreate(value);
      break;
    case RpcShape::kHolder:
      static_cast<TRpcAbsValue*>(o)->SetAutoCreate(value);
      break;
    default:
      break;
  }
}

// Unlike ReadContainer, the new container copies the slot's AutoCreate instead of always turning
// it on; over an existing container StoreTake throws and the new object is destroyed during
// unwinding.
template <class C>
C* MakeContainer(Slot& s, std::unique_ptr<C> fresh) {
  fresh->SetAutoCreate(s.AutoCreate());
  C* raw = fresh.get();
  StoreTake(s, std::move(fresh));
  return raw;
}

}  // namespace

// Follows any chain of holders, so a holder whose held member is null, or another empty holder,
// counts as null.
bool IsNull(const Slot& s) {
  const TRpcValueObject* o = s.Get();
  while (o != nullptr && o->shape() == RpcShape::kHolder) o = HolderSlot(static_cast<const TRpcAbsValue*>(o)).Get();
  return o == nullptr;
}

// Does not look through holders: a holder member reports the holder's own type, and a missing
// member rpc_Null.
TRpcValueTypes ValueType(const Slot& s) {
  const TRpcValueObject* o = s.Get();
  return o == nullptr ? rpc_Null : o->GetType();
}

// Also stops at a holder; a missing member matches only rpc_Null.
bool CheckType(const Slot& s, TRpcValueTypes type) {
  const TRpcValueObject* o = s.Get();
  return o == nullptr ? type == rpc_Null : o->TypeCheck(type);
}

// Each getter passes its type's zero as the null result: a missing member reads as false, 0, 0.0,
// empty text or bytes, nullptr or Variant::Null().
bool GetBoolean(const Slot& s) {
  return ReadScalar(s, false, " to Boolean.", [](const TRpcSimpleValue* v) { return v->GetBoolean(); });
}
std::int32_t GetInteger(const Slot& s) {
  return ReadScalar(s, std::int32_t{0}, " to Integer.", [](const TRpcSimpleValue* v) { return v->GetInteger(); });
}
std::uint32_t GetCardinal(const Slot& s) {
  return ReadScalar(s, std::uint32_t{0}, " to Cardinal.", [](const TRpcSimpleValue* v) { return v->GetCardinal(); });
}
std::int64_t GetLargeInt(const Slot& s) {
  return ReadScalar(s, std::int64_t{0}, " to LargeInt.", [](const TRpcSimpleValue* v) { return v->GetLargeInt(); });
}
// A container held directly gets the same message as GetLargeInt; only a container inside a holder
// gets the object-ID ending.
std::int64_t GetOID(const Slot& s) {
  return ReadScalar(s, std::int64_t{0}, " to LargeInt.", [](const TRpcSimpleValue* v) { return v->GetOID(); },
                    " to a TRpcObjectID.");
}
double GetFloat(const Slot& s) {
  return ReadScalar(s, 0.0, " to Float.", [](const TRpcSimpleValue* v) { return v->GetFloat(); });
}
RpcCurrency GetCurrency(const Slot& s) {
  return ReadScalar(s, RpcCurrency{0}, " to Currency.", [](const TRpcSimpleValue* v) { return v->GetCurrency(); });
}
RpcDateTime GetDateTime(const Slot& s) {
  return ReadScalar(s, RpcDateTime{0.0}, " to TDateTime.", [](const TRpcSimpleValue* v) { return v->GetDateTime(); });
}

// Unlike the scalar getters, a container is no error here: it is rendered as text, e.g. a record
// with fields A and B gives (A=a; B=b), with a and b the text of each field.
std::u16string GetStr(const Slot& s, StrKind kind) {
  const TRpcValueObject* o = s.Get();
  while (o != nullptr && o->shape() == RpcShape::kHolder) o = HolderSlot(static_cast<const TRpcAbsValue*>(o)).Get();
  if (o == nullptr) return {};
  if (o->shape() == RpcShape::kScalar) {
    switch (kind) {
      case StrKind::kString: return AsScalar(o)->GetString();
      case StrKind::kText: return AsScalar(o)->GetText();
      case StrKind::kWide: return AsScalar(o)->GetWideString();
    }
  }
  std::u16string out;
  AppendRendering(out, *o, kind);
  return out;
}

std::u16string GetException(const Slot& s) {
  return ReadScalar(s, std::u16string(), " to TRpcExceptionValue.",
                    [](const TRpcSimpleValue* v) { return v->GetException(); });
}
std::u16string GetVarName(const Slot& s) {
  return ReadScalar(s, std::u16string(), " to TRpcVariableName.",
                    [](const TRpcSimpleValue* v) { return v->GetVarName(); });
}
TRpcBytes GetByteArray(const Slot& s) {
  return ReadScalar(s, TRpcBytes(), " to RpcByteArray.", [](const TRpcSimpleValue* v) { return v->GetByteArray(); });
}
// The scalar's method is non-const, so the const is cast away; a missing member gives nullptr.
TRpcMemoryStream* GetByteStream(const Slot& s) {
  return ReadScalar(s, static_cast<TRpcMemoryStream*>(nullptr), " to ByteStream.",
                    [](const TRpcSimpleValue* v) { return const_cast<TRpcSimpleValue*>(v)->GetByteStream(); });
}
Variant GetVariant(const Slot& s) {
  return ReadScalar(s, Variant::Null(), " to Variant.", [](const TRpcSimpleValue* v) { return v->GetVariant(); });
}

TRpcArray* GetArray(Slot& s) {
  return ReadContainer<TRpcArray>(s, [](RpcShape k) { return k == RpcShape::kArray; }, " to TRpcArray.");
}
// GetRecord also admits a function call (kFunction); GetFunction admits only kFunction.
TRpcRecord* GetRecord(Slot& s) {
  return ReadContainer<TRpcRecord>(
      s, [](RpcShape k) { return k == RpcShape::kRecord || k == RpcShape::kFunction; }, " to TRpcRecord.");
}
TRpcDataSet* GetDataSet(Slot& s) {
  return ReadContainer<TRpcDataSet>(s, [](RpcShape k) { return k == RpcShape::kDataSet; }, " to TRpcDataSet.");
}
TRpcFunctionInfo* GetFunction(Slot& s) {
  return ReadContainer<TRpcFunctionInfo>(s, [](RpcShape k) { return k == RpcShape::kFunction; },
                                         " to TRpcFunctionInfo.");
}

// Holders are not unwrapped here; the object's own toCode is used, and a missing member gives the
// fixed code "X=;".
std::string GetCode(const Slot& s) {
  const TRpcValueObject* o = s.Get();
  return o == nullptr ? std::string("X=;") : o->toCode();
}

// The same code as GetCode, one byte per char.
TRpcBytes GetCodeEx(const Slot& s) {
  std::string code = GetCode(s);
  return TRpcBytes(code.begin(), code.end());
}

// StoreCopy with nullptr detaches and drops the member, container or not, since its null test
// comes before the container check.
void SetNull(Slot& s) { StoreCopy(s, nullptr); }

void SetBoolean(Slot& s, bool v) {
  WriteScalar<TRpcBooleanValue>(s, [v](TRpcBooleanValue* o) { o->SetBoolean(v); });
}
void SetInteger(Slot& s, std::int32_t v) {
  WriteScalar<TRpcIntegerValue>(s, [v](TRpcIntegerValue* o) { o->SetInteger(v); });
}
void SetCardinal(Slot& s, std::uint32_t v) {
  WriteScalar<TRpcCardinalValue>(s, [v](TRpcCardinalValue* o) { o->SetCardinal(v); });
}
void SetLargeInt(Slot& s, std::int64_t v) {
  WriteScalar<TRpcLargeIntValue>(s, [v](TRpcLargeIntValue* o) { o->SetLargeInt(v); });
}
void SetOID(Slot& s, std::int64_t v) {
  WriteScalar<TRpcOIDValue>(s, [v](TRpcOIDValue* o) { o->SetOID(v); });
}
void SetFloat(Slot& s, double v) {
  WriteScalar<TRpcFloatValue>(s, [v](TRpcFloatValue* o) { o->SetFloat(v); });
}
void SetCurrency(Slot& s, RpcCurrency v) {
  WriteScalar<TRpcCurrencyValue>(s, [v](TRpcCurrencyValue* o) { o->SetCurrency(v); });
}
void SetDateTime(Slot& s, RpcDateTime v) {
  WriteScalar<TRpcDateTimeValue>(s, [v](TRpcDateTimeValue* o) { o->SetDateTime(v); });
}
// The kind picks the class, so writing kText over a TRpcStringValue replaces it with a
// TRpcTextValue instead of changing it in place.
void SetStr(Slot& s, StrKind kind, std::u16string_view v) {
  switch (kind) {
    case StrKind::kString:
      WriteScalar<TRpcStringValue>(s, [v](TRpcStringValue* o) { o->SetString(v); });
      return;
    case StrKind::kText:
      WriteScalar<TRpcTextValue>(s, [v](TRpcTextValue* o) { o->SetText(v); });
      return;
    case StrKind::kWide:
      WriteScalar<TRpcWideStringValue>(s, [v](TRpcWideStringValue* o) { o->SetWideString(v); });
      return;
  }
}
void SetException(Slot& s, std::u16string_view v) {
  WriteScalar<TRpcExceptionValue>(s, [v](TRpcExceptionValue* o) { o->SetException(v); });
}
void SetVarName(Slot& s, std::u16string_view v) {
  WriteScalar<TRpcVariableName>(s, [v](TRpcVariableName* o) { o->SetVarName(v); });
}
void SetByteArray(Slot& s, const TRpcBytes& v) {
  WriteScalar<TRpcByteArray>(s, [&v](TRpcByteArray* o) { o->SetByteArray(v); });
}
void SetByteStream(Slot& s, const TRpcMemoryStream& v) {
  WriteScalar<TRpcByteStream>(s, [&v](TRpcByteStream* o) { o->SetByteStream(v); });
}

void SetVariant(Slot& s, const Variant& v) {
  s.CheckWritable();
  TRpcValueObject* o = s.Get();
  if (o != nullptr) {
    if (o->shape() == RpcShape::kHolder) {
      HolderSlot inner(static_cast<TRpcAbsValue*>(o));
      SetVariant(inner, v);
      return;
    }
    // Here a container is refused through ThrowInfo with a message naming no class, not through
    // the slot's FailAssigned.
    if (o->IsContainer()) code_internal::ThrowInfo("Value already assigned. Set to NULL before assigning another value.");
    auto* scalar = static_cast<TRpcSimpleValue*>(o);
    // A scalar that accepts the variant's kind keeps its class and takes the value; otherwise it
    // is replaced by the class WithVariantCell picks.
    if (scalar->AcceptsVariant(v.kind())) {
      scalar->SetVariant(v);
      return;
    }
  }
  std::unique_ptr<TRpcValueObject> fresh = ObjectFromVariant(v);
  // An empty or null variant makes no object, so the member is removed instead.
  if (fresh == nullptr) {
    s.Detach();
    return;
  }
  s.Put(std::move(fresh));
}

void SetCode(Slot& s, std::string_view code) {
  s.CheckWritable();
  TRpcValueObject* o = s.Get();
  if (o != nullptr) {
    if (o->shape() == RpcShape::kHolder) {
      HolderSlot inner(static_cast<TRpcAbsValue*>(o));
      SetCode(inner, code);
      return;
    }
    // A container is refused before the code is parsed.
    if (o->IsContainer()) code_internal::ThrowInfo("Value already assigned. Set to NULL before assigning another value.");
  }
  std::unique_ptr<TRpcValueObject> read = ReadWholeValue(code);
  // A parsed container takes the slot's AutoCreate flag; a null result reaches StoreTake as
  // nullptr and detaches the member.
  if (read != nullptr && read->shape() != RpcShape::kScalar) SetContainerAutoCreate(read.get(), s.AutoCreate());
  StoreTake(s, std::move(read));
}

std::unique_ptr<TRpcValueObject> StoreTake(Slot& s, std::unique_ptr<TRpcValueObject> object) {
  s.CheckWritable();
  TRpcValueObject* o = s.Get();
  // The member already holds this very object and the slot owns it, so the unique_ptr gives up
  // ownership to avoid a second owner.
  if (object != nullptr && o == object.get()) {
    object.release();  // already ours
    return nullptr;
  }
  // Detaches before the holder step, so a holder member is itself removed and handed back, not its
  // content; a container is handed back too.
  if (object == nullptr) return s.Detach();
  if (o != nullptr) {
    if (o->shape() == RpcShape::kHolder) {
      HolderSlot inner(static_cast<TRpcAbsValue*>(o));
      return StoreTake(inner, std::move(object));
    }
    // Throws; `object` is destroyed as the exception leaves.
    if (o->IsContainer()) s.FailAssigned(o->ClassName());
  }
  s.Put(std::move(object));
  return nullptr;
}

void StoreCopy(Slot& s, const TRpcValueObject* object) {
  s.CheckWritable();
  TRpcValueObject* o = s.Get();
  // Copying a member onto itself does nothing.
  if (object != nullptr && o == object) return;
  if (object == nullptr) {
    s.Detach();
    return;
  }
  if (o != nullptr) {
    if (o->shape() == RpcShape::kHolder) {
      HolderSlot inner(static_cast<TRpcAbsValue*>(o));
      StoreCopy(inner, object);
      return;
    }
    if (o->IsContainer()) s.FailAssigned(o->ClassName());
  }
  // The caller keeps `object`; the slot stores a copy, and a null copy removes the member.
  std::unique_ptr<TRpcValueObject> copy = object->copyOf();
  if (copy == nullptr) {
    s.Detach();
    return;
  }
  s.Put(std::move(copy));
}

TRpcArray* NewArray(Slot& s) { return MakeContainer(s, std::make_unique<TRpcArray>()); }
TRpcRecord* NewRecord(Slot& s) { return MakeContainer(s, std::make_unique<TRpcRecord>()); }
TRpcDataSet* NewDataSet(Slot& s) { return MakeContainer(s, std::make_unique<TRpcDataSet>()); }
TRpcFunctionInfo* NewFunction(Slot& s, std::u16string_view function_name) {
  return MakeContainer(s, std::make_unique<TRpcFunctionInfo>(std::u16string(function_name)));
}

// An existing TRpcByteStream of exact class is reused through NewStream rather than replaced;
// other scalars are replaced and containers throw.
TRpcMemoryStream* NewByteStream(Slot& s) {
  s.CheckWritable();
  TRpcValueObject* o = s.Get();
  if (o != nullptr) {
    if (o->shape() == RpcShape::kHolder) {
      HolderSlot inner(static_cast<TRpcAbsValue*>(o));
      return NewByteStream(inner);
    }
    if (typeid(*o) == typeid(TRpcByteStream)) return static_cast<TRpcByteStream*>(o)->NewStream();
    if (o->IsContainer()) s.FailAssigned(o->ClassName());
  }
  auto fresh = std::make_unique<TRpcByteStream>();
  // The stream pointer is taken before Put moves `fresh` away.
  TRpcMemoryStream* stream = fresh->NewStream();
  s.Put(std::move(fresh));
  return stream;
}

namespace {

// Null appends nothing, holders are followed, scalars add their text for `kind` and containers
// recurse through AppendRendering.
void AppendMember(std::u16string& out, const TRpcValueObject* o, StrKind kind) {
  while (o != nullptr && o->shape() == RpcShape::kHolder) o = HolderSlot(static_cast<const TRpcAbsValue*>(o)).Get();
  if (o == nullptr) return;
  if (o->shape() == RpcShape::kScalar) {
    switch (kind) {
      case StrKind::kString: out += AsScalar(o)->GetString(); return;
      case StrKind::kText: out += AsScalar(o)->GetText(); return;
      case StrKind::kWide: out += AsScalar(o)->GetWideString(); return;
    }
  }
  AppendRendering(out, *o, kind);
}

// Cells match names by position; a null cell is skipped with its name, and "; " goes only between
// written cells, so names A, B, C over cells x, null, z give (A=x; C=z). A null row gives "()".
void AppendRowRendering(std::u16string& out, const TRpcFieldNames& names, const TRpcArray* row,
                        StrKind kind) {
  out += u'(';
  bool first = true;
  if (row != nullptr) {
    for (int i = 0; i < row->Count(); ++i) {
      const TRpcValueObject* cell = row->asObject(i);
      if (cell == nullptr) continue;
      if (!first) out += u"; ";
      first = false;
      out += names.Name(i);
      out += u'=';
      AppendMember(out, cell, kind);
    }
  }
  out += u')';
}

}  // namespace

// Records and calls render as (name=value; ...) without null fields; array items are appended with
// no separator; each dataset row is written on its own line ending in CR LF.
void AppendRendering(std::u16string& out, const TRpcValueObject& container, StrKind kind) {
  switch (container.shape()) {
    case RpcShape::kRecord:
    case RpcShape::kFunction: {
      const auto& rec = static_cast<const TRpcRecord&>(container);
      out += u'(';
      bool first = true;
      for (int i = 0; i < rec.FieldCount(); ++i) {
        const TRpcValueObject* field = rec.FieldObject(i);
        if (field == nullptr) continue;
        if (!first) out += u"; ";
        first = false;
        out += rec.FieldName(i);
        out += u'=';
        AppendMember(out, field, kind);
      }
      out += u')';
      return;
    }
    case RpcShape::kArray: {
      const auto& arr = static_cast<const TRpcArray&>(container);
      for (int i = 0; i < arr.Count(); ++i) AppendMember(out, arr.asObject(i), kind);
      return;
    }
    case RpcShape::kDataSet:
    case RpcShape::kDataRow: {
      // A dataset and a data row are both read through TRpcDataRow's Storage, which gives the
      // field names and the rows.
      const TRpcDataSetStore& store = static_cast<const TRpcDataRow&>(container).Storage();
      for (const auto& row : store.rows) {
        AppendRowRendering(out, store.names, row.get(), kind);
        out += u"\r\n";
      }
      return;
    }
    default:
      // Scalars and holders go through AppendMember, which reads scalars by kind and follows
      // holders.
      AppendMember(out, &container, kind);
      return;
  }
}

std::unique_ptr<TRpcValueObject> ObjectFromVariant(const Variant& v) {
  std::unique_ptr<TRpcValueObject> object;
  // The stack cell's FValue is moved into a new heap object of the same class; empty and null
  // leave `object` nullptr, and unsupported kinds throw from WithVariantCell.
  WithVariantCell(v, [&](auto&& cell) {
    using Cell = std::decay_t<decltype(cell)>;
    object = std::make_unique<Cell>(std::move(cell.FValue));
  });
  return object;
}

}  // namespace access
}  // namespace vorn

#ifndef VORN_PROTOCOL_VALUE_MEMBER_ACCESS_H_
#define VORN_PROTOCOL_VALUE_MEMBER_ACCESS_H_

// The accessor logic shared by the three families (holder, by name, by
// index). A Slot names one member; the functions below read and write it by
// the store rule and the conversion rules. Internal to this folder.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/text/rpc_errors.h"
#include "protocol/value/array.h"
#include "protocol/value/scalar_values.h"
#include "protocol/value/record.h"
#include "protocol/value/value_holder.h"

namespace vorn {

class TRpcDataSet;

namespace access {

// One member of a container. Lives for one accessor call.
class Slot {
 public:
  virtual ~Slot() = default;
  [[nodiscard]] virtual TRpcValueObject* Get() const = 0;
  virtual void CheckWritable() const = 0;
  // Replaces a missing, null or scalar member with `object` (not nullptr).
  virtual void Put(std::unique_ptr<TRpcValueObject> object) = 0;
  virtual std::unique_ptr<TRpcValueObject> Detach() = 0;
  // Store over a container (ERpcInfo "... allready assigned ...").
  [[noreturn]] virtual void FailAssigned(const char* class_name) const = 0;
  [[nodiscard]] virtual bool IsHolder() const { return false; }
  [[nodiscard]] virtual bool AutoCreate() const = 0;
};

enum class StrKind { kString, kText, kWide };

// Reading.
[[nodiscard]] bool IsNull(const Slot& s);
[[nodiscard]] TRpcValueTypes ValueType(const Slot& s);
[[nodiscard]] bool CheckType(const Slot& s, TRpcValueTypes type);
[[nodiscard]] bool GetBoolean(const Slot& s);
[[nodiscard]] std::int32_t GetInteger(const Slot& s);
[[nodiscard]] std::uint32_t GetCardinal(const Slot& s);
[[nodiscard]] std::int64_t GetLargeInt(const Slot& s);
[[nodiscard]] std::int64_t GetOID(const Slot& s);
[[nodiscard]] double GetFloat(const Slot& s);
[[nodiscard]] RpcCurrency GetCurrency(const Slot& s);
[[nodiscard]] RpcDateTime GetDateTime(const Slot& s);
[[nodiscard]] std::u16string GetStr(const Slot& s, StrKind kind);
[[nodiscard]] std::u16string GetException(const Slot& s);
[[nodiscard]] std::u16string GetVarName(const Slot& s);
[[nodiscard]] TRpcBytes GetByteArray(const Slot& s);
[[nodiscard]] TRpcMemoryStream* GetByteStream(const Slot& s);
[[nodiscard]] Variant GetVariant(const Slot& s);
[[nodiscard]] TRpcArray* GetArray(Slot& s);
[[nodiscard]] TRpcRecord* GetRecord(Slot& s);
[[nodiscard]] TRpcDataSet* GetDataSet(Slot& s);
[[nodiscard]] TRpcFunctionInfo* GetFunction(Slot& s);
[[nodiscard]] std::string GetCode(const Slot& s);
[[nodiscard]] TRpcBytes GetCodeEx(const Slot& s);

// Writing.
void SetNull(Slot& s);
void SetBoolean(Slot& s, bool v);
void SetInteger(Slot& s, std::int32_t v);
void SetCardinal(Slot& s, std::uint32_t v);
void SetLargeInt(Slot& s, std::int64_t v);
void SetOID(Slot& s, std::int64_t v);
void SetFloat(Slot& s, double v);
void SetCurrency(Slot& s, RpcCurrency v);
void SetDateTime(Slot& s, RpcDateTime v);
void SetStr(Slot& s, StrKind kind, std::u16string_view v);
void SetException(Slot& s, std::u16string_view v);
void SetVarName(Slot& s, std::u16string_view v);
void SetByteArray(Slot& s, const TRpcBytes& v);
void SetByteStream(Slot& s, const TRpcMemoryStream& v);
void SetVariant(Slot& s, const Variant& v);
void SetCode(Slot& s, std::string_view code);
// Take mode; returns the detached object when `object` is nullptr.
std::unique_ptr<TRpcValueObject> StoreTake(Slot& s, std::unique_ptr<TRpcValueObject> object);
// Copy mode.
void StoreCopy(Slot& s, const TRpcValueObject* object);

TRpcArray* NewArray(Slot& s);
TRpcRecord* NewRecord(Slot& s);
TRpcDataSet* NewDataSet(Slot& s);
TRpcFunctionInfo* NewFunction(Slot& s, std::u16string_view function_name);
TRpcMemoryStream* NewByteStream(Slot& s);

// Text rendering of a container read as a string (record, array, dataset).
void AppendRendering(std::u16string& out, const TRpcValueObject& container, StrKind kind);

// Hands `use` the scalar a variant makes, made on the stack (nothing for
// empty and null), so that a caller that only writes its code makes no
// object on the heap; EConvertError "Unsupported Variant type." for kinds no
// value takes. `use` is called with the concrete scalar as an rvalue.
template <class Use>
void WithVariantCell(const Variant& v, Use&& use) {
  switch (v.kind()) {
    case VarKind::kEmpty:
    case VarKind::kNull:
      return;
    case VarKind::kInt8:
    case VarKind::kInt16:
    case VarKind::kInt32:
    case VarKind::kUInt8:
    case VarKind::kUInt16:
      return use(TRpcIntegerValue(static_cast<std::int32_t>(v.int_value())));
    case VarKind::kUInt32:
    case VarKind::kInt64:
      return use(TRpcLargeIntValue(v.int_value()));
    case VarKind::kSingle:
    case VarKind::kDouble:
      return use(TRpcFloatValue(v.real_value()));
    case VarKind::kCurrency:
      return use(TRpcCurrencyValue(v.int_value()));
    case VarKind::kDate:
      return use(TRpcDateTimeValue(v.real_value()));
    case VarKind::kOleStr:
      return use(TRpcWideStringValue(v.text()));
    case VarKind::kString:
      return use(TRpcStringValue(v.text()));
    case VarKind::kUString:
      return use(TRpcTextValue(v.text()));
    case VarKind::kBoolean:
      return use(TRpcBooleanValue(v.bool_value()));
    default:
      throw EConvertError(u"Unsupported Variant type.");
  }
}

// A new scalar for a variant, as WithVariantCell makes it (nullptr for
// empty and null).
[[nodiscard]] std::unique_ptr<TRpcValueObject> ObjectFromVariant(const Variant& v);

}  // namespace access

// The member of a holder.
class HolderSlot final : public access::Slot {
 public:
  explicit HolderSlot(const TRpcAbsValue* holder) : h_(const_cast<TRpcAbsValue*>(holder)) {}
  TRpcValueObject* Get() const override { return h_->GetHeld(); }
  void CheckWritable() const override {}
  void Put(std::unique_ptr<TRpcValueObject> object) override { h_->PutHeld(std::move(object)); }
  std::unique_ptr<TRpcValueObject> Detach() override { return h_->DetachHeld(); }
  [[noreturn]] void FailAssigned(const char* class_name) const override;
  bool IsHolder() const override { return true; }
  bool AutoCreate() const override { return h_->AutoCreate(); }

 private:
  TRpcAbsValue* h_;
};

// A member of a record, call or dataset row, by name.
class RecordSlot final : public access::Slot {
 public:
  RecordSlot(const TRpcAbsRecord* record, std::u16string_view name)
      : r_(const_cast<TRpcAbsRecord*>(record)), name_(name) {}
  TRpcValueObject* Get() const override { return r_->GetMember(name_); }
  void CheckWritable() const override { r_->CheckWritable(name_); }
  void Put(std::unique_ptr<TRpcValueObject> object) override { r_->PutMember(name_, std::move(object)); }
  std::unique_ptr<TRpcValueObject> Detach() override { return r_->DetachMember(name_); }
  [[noreturn]] void FailAssigned(const char* class_name) const override;
  bool AutoCreate() const override { return r_->AutoCreate(); }

 private:
  TRpcAbsRecord* r_;
  std::u16string_view name_;
};

// A member of an array, by index.
class ArraySlot final : public access::Slot {
 public:
  ArraySlot(const TRpcAbsArray* array, int index)
      : a_(const_cast<TRpcAbsArray*>(array)), index_(index) {}
  TRpcValueObject* Get() const override { return a_->GetItem(index_); }
  void CheckWritable() const override { a_->CheckWritable(index_); }
  void Put(std::unique_ptr<TRpcValueObject> object) override { a_->PutItem(index_, std::move(object)); }
  std::unique_ptr<TRpcValueObject> Detach() override { return a_->DetachItem(index_); }
  [[noreturn]] void FailAssigned(const char* class_name) const override;
  bool AutoCreate() const override { return a_->AutoCreate(); }

 private:
  TRpcAbsArray* a_;
  int index_;
};

// The "allready assigned" failure of a store by field name.
[[noreturn]] void FailAssignedToField(const char* class_name, std::u16string_view name);

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_MEMBER_ACCESS_H_

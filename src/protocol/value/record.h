#ifndef VORN_PROTOCOL_VALUE_RECORD_H_
#define VORN_PROTOCOL_VALUE_RECORD_H_

// Values by field name: TRpcAbsRecord (the accessor family), TRpcRecord,
// TRpcFunctionInfo (a call), TRpcInfo (record + object map) and TRpcSession.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/field_names.h"
#include "protocol/value/value_object.h"

namespace vorn {

class TRpcArray;
class TRpcRecord;
class TRpcDataSet;
class TRpcFunctionInfo;

// Accessors by field name, shared by records, calls and dataset rows. A
// missing field reads as the type's empty value; writing refuses an empty
// name. Owned by one call; no locks.
class TRpcAbsRecord : public TRpcValueObject {
 public:
  [[nodiscard]] virtual int FieldCount() const = 0;
  // Empty text out of range.
  [[nodiscard]] virtual const std::u16string& FieldName(int index) const = 0;

  [[nodiscard]] bool isNull(std::u16string_view name) const;
  // true stores none, keeping the field entry; false does nothing.
  void SetIsNull(std::u16string_view name, bool value);
  [[nodiscard]] TRpcValueTypes isType(std::u16string_view name) const { return GetValueType(name); }
  [[nodiscard]] TRpcValueTypes GetValueType(std::u16string_view name) const;
  [[nodiscard]] bool CheckType(std::u16string_view name, TRpcValueTypes type) const;

  [[nodiscard]] bool asBoolean(std::u16string_view name) const;
  void SetAsBoolean(std::u16string_view name, bool value);
  [[nodiscard]] std::int32_t asInteger(std::u16string_view name) const;
  void SetAsInteger(std::u16string_view name, std::int32_t value);
  [[nodiscard]] std::uint32_t asCardinal(std::u16string_view name) const;
  void SetAsCardinal(std::u16string_view name, std::uint32_t value);
  [[nodiscard]] std::int64_t asLargeInt(std::u16string_view name) const;
  void SetAsLargeInt(std::u16string_view name, std::int64_t value);
  [[nodiscard]] std::int64_t asOID(std::u16string_view name) const;
  void SetAsOID(std::u16string_view name, std::int64_t value);
  [[nodiscard]] double asFloat(std::u16string_view name) const;
  void SetAsFloat(std::u16string_view name, double value);
  [[nodiscard]] RpcCurrency asCurrency(std::u16string_view name) const;
  void SetAsCurrency(std::u16string_view name, RpcCurrency ten_thousandths);
  [[nodiscard]] RpcDateTime asDateTime(std::u16string_view name) const;
  void SetAsDateTime(std::u16string_view name, RpcDateTime days);
  [[nodiscard]] std::u16string asString(std::u16string_view name) const;
  void SetAsString(std::u16string_view name, std::u16string_view value);
  [[nodiscard]] std::u16string asText(std::u16string_view name) const;
  void SetAsText(std::u16string_view name, std::u16string_view value);
  [[nodiscard]] std::u16string asWideString(std::u16string_view name) const;
  void SetAsWideString(std::u16string_view name, std::u16string_view value);
  [[nodiscard]] std::u16string asException(std::u16string_view name) const;
  void SetAsException(std::u16string_view name, std::u16string_view message);
  [[nodiscard]] std::u16string asVarName(std::u16string_view name) const;
  void SetAsVarName(std::u16string_view name, std::u16string_view var_name);
  [[nodiscard]] TRpcBytes asByteArray(std::u16string_view name) const;
  void SetAsByteArray(std::u16string_view name, const TRpcBytes& value);
  // The field's own stream (borrowed; made if the byte stream value has
  // none), or nullptr for a missing or null field.
  [[nodiscard]] TRpcMemoryStream* asByteStream(std::u16string_view name);
  void SetAsByteStream(std::u16string_view name, const TRpcMemoryStream& stream);
  [[nodiscard]] Variant asValue(std::u16string_view name) const;
  void SetAsValue(std::u16string_view name, const Variant& value);

  // The field's container itself (borrowed), nullptr when missing or null
  // (or, under AutoCreate, a new empty one stored in its place).
  [[nodiscard]] TRpcArray* asArray(std::u16string_view name);
  [[nodiscard]] TRpcRecord* asRecord(std::u16string_view name);
  [[nodiscard]] TRpcDataSet* asDataSet(std::u16string_view name);
  [[nodiscard]] TRpcFunctionInfo* asFunction(std::u16string_view name);
  // Store a deep copy (nullptr stores none); `value` stays with the caller.
  void SetAsArray(std::u16string_view name, const TRpcArray* value);
  void SetAsRecord(std::u16string_view name, const TRpcRecord* value);
  void SetAsDataSet(std::u16string_view name, const TRpcDataSet* value);
  void SetAsFunction(std::u16string_view name, const TRpcFunctionInfo* value);

  // The field's object (borrowed), or nullptr.
  [[nodiscard]] TRpcValueObject* asObject(std::u16string_view name) const;
  // Take mode: stores `object` itself. With nullptr, detaches the field's
  // object and returns it (the caller owns it); otherwise returns nullptr.
  std::unique_ptr<TRpcValueObject> SetAsObject(std::u16string_view name,
                                               std::unique_ptr<TRpcValueObject> object);

  // The code of the field's value, or "X=;".
  [[nodiscard]] std::string asCode(std::u16string_view name) const;
  [[nodiscard]] TRpcBytes asCodeEx(std::u16string_view name) const;
  // Reads exactly one value from the whole text and stores it (take mode).
  void SetAsCode(std::u16string_view name, std::string_view code);
  void SetAsCodeEx(std::u16string_view name, std::span<const std::uint8_t> code);

  // Constructor accessors: store a new empty object (take mode, with this
  // record's AutoCreate) and return it, borrowed. Never nullptr.
  TRpcArray* NewArray(std::u16string_view name);
  TRpcRecord* NewRecord(std::u16string_view name);
  TRpcDataSet* NewDataSet(std::u16string_view name);
  TRpcFunctionInfo* NewFunction(std::u16string_view name, std::u16string_view function_name);
  TRpcMemoryStream* NewByteStream(std::u16string_view name);

  [[nodiscard]] bool AutoCreate() const { return auto_create_; }
  void SetAutoCreate(bool value) { auto_create_ = value; }

 protected:
  explicit TRpcAbsRecord(RpcShape shape) : TRpcValueObject(shape) {}

  // The storage primitives the accessors are built on.
  [[nodiscard]] virtual TRpcValueObject* GetMember(std::u16string_view name) const = 0;
  // Throws when `name` cannot be written (empty name, no current row).
  virtual void CheckWritable(std::u16string_view name) const = 0;
  // Replaces a missing, null or scalar member with `object` (not nullptr).
  virtual void PutMember(std::u16string_view name, std::unique_ptr<TRpcValueObject> object) = 0;
  // Makes the member null (a record adds a null field for a new name) and
  // returns what it held.
  virtual std::unique_ptr<TRpcValueObject> DetachMember(std::u16string_view name) = 0;

  friend class RecordSlot;

 private:
  bool auto_create_ = false;
};

// Ordered named fields; a field holds a value object or none (null). Names
// keep their first case; a field once added stays. Owned by one call; no locks.
class TRpcRecord : public TRpcAbsRecord {
 public:
  TRpcRecord() : TRpcAbsRecord(RpcShape::kRecord) {}
  ~TRpcRecord() override;

  const char* ClassName() const override { return "TRpcRecord"; }
  void CopyFrom(const TRpcValueObject& source) override;
  TRpcValueTypes GetType() const override { return rpc_Record; }
  bool TypeCheck(TRpcValueTypes type) const override { return type == rpc_Record; }
  void from_Code(std::string_view code, std::int64_t& position) override;
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  void to_Code(TRpcHugeString& out) const override;

  int FieldCount() const override { return names_.Count(); }
  const std::u16string& FieldName(int index) const override { return names_.Name(index); }
  // The field number of `name`, or -1.
  [[nodiscard]] int FieldIndex(std::u16string_view name) const { return names_.Find(name); }
  // The object of field `index` (borrowed), nullptr when null or out of range.
  [[nodiscard]] TRpcValueObject* FieldObject(int index) const;
  // Take-mode store into an existing field by number, under the same rules as
  // SetAsObject. Throws ERpcInfo for an index out of range.
  std::unique_ptr<TRpcValueObject> SetFieldObject(int index, std::unique_ptr<TRpcValueObject> object);
  // Appends a field without looking for the name (as the code reader does).
  void AppendField(std::u16string name, std::unique_ptr<TRpcValueObject> object);

  // Destroys all fields.
  virtual void Clear();

 protected:
  explicit TRpcRecord(RpcShape shape) : TRpcAbsRecord(shape) {}

  TRpcValueObject* GetMember(std::u16string_view name) const override;
  void CheckWritable(std::u16string_view name) const override;
  void PutMember(std::u16string_view name, std::unique_ptr<TRpcValueObject> object) override;
  std::unique_ptr<TRpcValueObject> DetachMember(std::u16string_view name) override;

  // Reads the "RE" part of code into this empty record.
  void ReadFields(std::string_view code, std::int64_t& position);
  void WriteFields(TRpcHugeString& out) const;
  void CopyFieldsFrom(const TRpcRecord& source);
  [[nodiscard]] bool HasFields() const { return !values_.empty(); }

 private:
  TRpcFieldNames names_;
  std::vector<std::unique_ptr<TRpcValueObject>> values_;  // parallel to names_
};

// A remote-function call: a function name plus its parameters as record
// fields. Owned by one call; no locks.
class TRpcFunctionInfo : public TRpcRecord {
 public:
  TRpcFunctionInfo() : TRpcRecord(RpcShape::kFunction) {}
  explicit TRpcFunctionInfo(std::u16string function_name)
      : TRpcRecord(RpcShape::kFunction), function_name_(std::move(function_name)) {}

  const char* ClassName() const override { return "TRpcFunctionInfo"; }
  void CopyFrom(const TRpcValueObject& source) override;
  TRpcValueTypes GetType() const override { return rpc_Function; }
  bool TypeCheck(TRpcValueTypes type) const override { return type == rpc_Function; }
  void from_Code(std::string_view code, std::int64_t& position) override;
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  void to_Code(TRpcHugeString& out) const override;
  // Empties the parameters and the function name.
  void Clear() override;

  [[nodiscard]] const std::u16string& FunctionName() const { return function_name_; }
  void SetFunctionName(std::u16string_view name) { function_name_.assign(name); }

 private:
  std::u16string function_name_;
};

// A record of named values with a second, separate map of named objects
// (`Obj`) that are never encoded. Object names match without regard to the
// case of ASCII letters. Owned by one call or by the session store's lock
// holder; no locks.
class TRpcInfo : public TRpcRecord {
 public:
  TRpcInfo() = default;
  ~TRpcInfo() override;

  const char* ClassName() const override { return "TRpcInfo"; }
  // Copies the fields only; the object map is not copied.
  std::unique_ptr<TRpcValueObject> copyOf() const override;
  // Destroys all fields and all kept objects.
  void Clear() override;

  // The object kept under `name` (borrowed), or nullptr.
  [[nodiscard]] TRpcObject* Get_Object(std::u16string_view name) const;
  // Keeps `object` under `name`, destroying any object kept there before.
  // With nullptr, removes the entry and hands its object back to the caller.
  std::unique_ptr<TRpcObject> Set_Object(std::u16string_view name, std::unique_ptr<TRpcObject> object);
  // Record fields plus kept objects.
  [[nodiscard]] int Count() const { return FieldCount() + static_cast<int>(objects_.size()); }

 private:
  std::map<std::u16string, std::unique_ptr<TRpcObject>> objects_;  // key: ASCII upper case
};

// How a session is tied to its client.
enum TRpcSessionLockType : int {
  sesNoLock = 0,
  sesIPLock = 1,
  sesFwdLock = 2,
  sesIPFwdLock = 3,
};

// A client session: named values kept between requests plus how it is tied
// to its client. The server's session class derives from it. Used by one
// request at a time (the session store's lock decides which); no locks.
class TRpcSession : public TRpcInfo {
 public:
  TRpcSession() = default;
  ~TRpcSession() override;

  const char* ClassName() const override { return "TRpcSession"; }
  std::unique_ptr<TRpcValueObject> copyOf() const override;

  TRpcSessionLockType LockType = sesNoLock;
  // The connection-level texts are kept as the listener gives them (bytes).
  std::string ForwardedFor;  // "X-FORWARDED-FOR" of the opening request, or empty
  std::string ID;            // 32 characters
  std::string PeerAddr;      // address of the client that opened it
  RpcDateTime Created = 0.0;
};

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_RECORD_H_

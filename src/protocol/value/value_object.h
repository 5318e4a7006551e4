#ifndef VORN_PROTOCOL_VALUE_VALUE_OBJECT_H_
#define VORN_PROTOCOL_VALUE_VALUE_OBJECT_H_

// Roots of the value class tree.
//
// Naming used throughout src/protocol/value:
//   reading a member:   v.asInteger()            rec.asInteger(u"name")      arr.asInteger(3)
//   writing a member:   v.SetAsInteger(5)        rec.SetAsInteger(u"name", 5) arr.SetAsInteger(3, 5)
//   null test / store:  isNull(...) / SetIsNull(..., true)
// Unicode text is std::u16string (UTF-16 units); an 8-bit string (rpc_String)
// is a std::u16string whose characters stand for bytes. Code is std::string,
// one char per byte. A container owns its members: objects move in and out as
// std::unique_ptr; raw pointers returned by accessors are borrowed views that
// live as long as the member is not replaced.
//
// Every failure throws ERpcInfo or EConvertError (protocol/text/rpc_errors.h)
// with the message clients expect.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "protocol/value/code_buffer.h"
#include "protocol/value/memory_stream.h"
#include "protocol/value/object_pool.h"
#include "protocol/value/value_types.h"
#include "protocol/value/variant.h"

namespace vorn {

// Root of everything the value model can own. Owned by its container or its
// maker; no locks.
class TRpcObject {
 public:
  TRpcObject() = default;
  TRpcObject(const TRpcObject&) = delete;
  TRpcObject& operator=(const TRpcObject&) = delete;
  virtual ~TRpcObject() = default;

  // Destroys this object. Plain `delete` / std::unique_ptr does the same.
  virtual void Kill() { delete this; }

  // Objects are made and destroyed one per cell when code is read: their
  // memory comes from blocks shared by the objects made together
  // (object_pool.h), not from the heap one by one.
  static void* operator new(std::size_t size) { return object_pool::Allocate(size); }
  static void operator delete(void* memory, std::size_t size) noexcept {
    object_pool::Free(memory, size);
  }
};

// What an object is, for the accessors' dispatch without dynamic_cast.
enum class RpcShape : std::uint8_t {
  kScalar,    // a TRpcSimpleValue
  kHolder,    // a TRpcValue
  kRecord,    // a TRpcRecord, TRpcInfo or TRpcSession
  kFunction,  // a TRpcFunctionInfo
  kArray,     // a TRpcArray
  kDataSet,   // a TRpcDataSet
  kDataRow,   // a TRpcDataRow view (never stored in a container)
};

// The room WriteShortCode may fill.
inline constexpr std::size_t kShortCodeBytes = 256;

// A value of any type: scalar, holder or container. Owned by one call (or a
// session); no locks.
class TRpcValueObject : public TRpcObject {
 public:
  [[nodiscard]] RpcShape shape() const { return shape_; }
  // Record, function, array or dataset: the kinds a store may not replace.
  [[nodiscard]] bool IsContainer() const {
    return shape_ == RpcShape::kRecord || shape_ == RpcShape::kFunction ||
           shape_ == RpcShape::kArray || shape_ == RpcShape::kDataSet ||
           shape_ == RpcShape::kDataRow;
  }

  // The class name clients see in messages ("TRpcIntegerValue", ...).
  [[nodiscard]] virtual const char* ClassName() const = 0;

  // Fills this empty object with a deep copy of `source` (same class).
  // Throws ERpcInfo when this object already has data.
  virtual void CopyFrom(const TRpcValueObject& source) = 0;
  [[nodiscard]] virtual TRpcValueTypes GetType() const = 0;
  // Whether this object accepts being read as `type`.
  [[nodiscard]] virtual bool TypeCheck(TRpcValueTypes type) const = 0;
  // Reads this empty object from `code` at byte offset `position` and moves
  // `position` past it. On failure the object stays empty.
  virtual void from_Code(std::string_view code, std::int64_t& position) = 0;
  // A new deep copy (for a holder: a copy of the held object, or nullptr).
  [[nodiscard]] virtual std::unique_ptr<TRpcValueObject> copyOf() const = 0;
  // Appends this object's code.
  virtual void to_Code(TRpcHugeString& out) const = 0;
  // Appends the same code as to_Code, for a value that is dropped right
  // after: storage already written out may be given up on the way, so a big
  // result is not held twice. Afterwards the object is valid but its content
  // is unspecified.
  virtual void WriteCodeAndRelease(TRpcHugeString& out) { to_Code(out); }
  // Writes this object's code at `at`, which has room for kShortCodeBytes,
  // and returns its end, when the code surely fits there; otherwise writes
  // nothing and returns nullptr. Containers gather their small members'
  // code this way and append it in one piece (code_gatherer.h).
  [[nodiscard]] virtual char* WriteShortCode(char* at) const;

  // The whole code, one char per byte.
  [[nodiscard]] std::string toCode() const;
  // The same code as bytes.
  [[nodiscard]] TRpcBytes toCodeEx() const;

 protected:
  explicit TRpcValueObject(RpcShape shape) : shape_(shape) {}

 private:
  const RpcShape shape_;
};

// Abstract scalar: one payload (`FValue` in each subclass) and one getter and
// setter per readable type. The base versions fail with EConvertError
// "Can not convert <class> to <type>." except the documented defaults.
// Owned by its container; no locks.
class TRpcSimpleValue : public TRpcValueObject {
 public:
  void CopyFrom(const TRpcValueObject& source) override;

  [[nodiscard]] virtual bool GetBoolean() const;
  [[nodiscard]] virtual RpcCurrency GetCurrency() const;
  [[nodiscard]] virtual RpcDateTime GetDateTime() const;
  [[nodiscard]] virtual std::u16string GetException() const;
  [[nodiscard]] virtual std::u16string GetVarName() const;
  [[nodiscard]] virtual std::int32_t GetInteger() const;
  // Default: the low 32 bits of GetLargeInt.
  [[nodiscard]] virtual std::uint32_t GetCardinal() const;
  // Default: GetInteger widened with its sign.
  [[nodiscard]] virtual std::int64_t GetLargeInt() const;
  [[nodiscard]] virtual double GetFloat() const;
  [[nodiscard]] virtual std::u16string GetString() const;
  [[nodiscard]] virtual std::u16string GetWideString() const;
  [[nodiscard]] virtual std::u16string GetText() const;
  [[nodiscard]] virtual TRpcBytes GetByteArray() const;
  // The value's own stream (created empty if missing); it stays owned by the value.
  [[nodiscard]] virtual TRpcMemoryStream* GetByteStream();
  // Default: GetLargeInt.
  [[nodiscard]] virtual std::int64_t GetOID() const;
  [[nodiscard]] virtual Variant GetVariant() const;

  // With true, sets the payload to its empty value.
  virtual void SetNull(bool value) = 0;
  virtual void SetBoolean(bool value);
  virtual void SetCurrency(RpcCurrency value);
  virtual void SetDateTime(RpcDateTime value);
  virtual void SetException(std::u16string_view value);
  virtual void SetVarName(std::u16string_view value);
  virtual void SetInteger(std::int32_t value);
  // Default: SetLargeInt.
  virtual void SetCardinal(std::uint32_t value);
  // Default: SetInteger with the low 32 bits.
  virtual void SetLargeInt(std::int64_t value);
  virtual void SetFloat(double value);
  virtual void SetString(std::u16string_view value);
  virtual void SetWideString(std::u16string_view value);
  virtual void SetText(std::u16string_view value);
  virtual void SetByteArray(const TRpcBytes& value);
  // Copies the whole content of `stream` and its position; `stream` stays with the caller.
  virtual void SetByteStream(const TRpcMemoryStream& stream);
  // Default: SetLargeInt.
  virtual void SetOID(std::int64_t value);
  // Updates the payload in place when this class accepts the variant's kind;
  // otherwise throws EConvertError "Can not convert <class> to Variant.".
  virtual void SetVariant(const Variant& value);
  // Whether SetVariant accepts this kind without changing the value's type.
  [[nodiscard]] virtual bool AcceptsVariant(VarKind kind) const;

 protected:
  TRpcSimpleValue() : TRpcValueObject(RpcShape::kScalar) {}
  [[noreturn]] void FailConvert(const char* ending) const;
};

// An empty object of the given value type: nullptr for rpc_Null, an empty
// TRpcValue for rpc_Variant. Throws ERpcInfo "Unsupported object type in
// function ObjectFromType." outside 0 to 20.
[[nodiscard]] std::unique_ptr<TRpcValueObject> ObjectFromType(int type);

}  // namespace vorn

#endif  // VORN_PROTOCOL_VALUE_VALUE_OBJECT_H_

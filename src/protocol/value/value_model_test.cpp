/*
 * Tests the value model through its public accessors: records, arrays, holders, sessions and the
 * scalar classes. Each test builds its own objects on the stack, stores and reads members, and
 * checks counts, value types, thrown messages and the code string that toCode produces. Probe
 * counts live instances through an int the test owns, so a test can prove whether a store
 * destroyed, kept or handed back an object. The table-driven tests run each case under
 * SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/value/rpc_info.h"
#include "protocol/value/value_test_util.h"

namespace vorn {
namespace {

using testing::ErrorOf;
using testing::Utf8;

// Counts live instances, to show what a store destroys.
class Probe final : public TRpcIntegerValue {
 public:
  // Increments the caller's counter; the int must outlive every Probe made with it.
  explicit Probe(int* live) : live_(live) { ++*live_; }
  // Decrements the same counter, so a count of 0 means every Probe made with it has been
  // destroyed.
  ~Probe() override { --*live_; }

 private:
  int* live_;
};

// Names match ignoring ASCII case only: "name" and "NaMe" are one field that keeps its first
// spelling, while U+0111 and U+0110 differ outside ASCII and stay two fields, so the count reaches
// 3.
TEST(RecordTest, NamesIgnoreAsciiCaseOnly) {
  TRpcRecord rec;
  rec.SetAsInteger(u"name", 1);
  EXPECT_EQ(rec.asInteger(u"NAME"), 1);
  rec.SetAsInteger(u"NaMe", 2);
  EXPECT_EQ(rec.FieldCount(), 1);
  EXPECT_EQ(rec.FieldName(0), u"name");  // keeps the first case
  rec.SetAsInteger(u"\u0111", 3);          // đ and Đ are different names
  rec.SetAsInteger(u"\u0110", 4);
  EXPECT_EQ(rec.FieldCount(), 3);
  EXPECT_EQ(rec.asInteger(u"\u0111"), 3);
  // With 3 fields, index 7 and index -1 are both out of range; they read as an empty name rather
  // than throwing.
  EXPECT_EQ(rec.FieldName(7), u"");
  EXPECT_EQ(rec.FieldName(-1), u"");
}

TEST(RecordTest, ManyFieldsStayFindable) {
  // Beyond a few fields lookups go through an index; it must agree with order.
  TRpcRecord rec;
  // Every name is unique because the number differs; the letter cycles a to z. For example, i = 27
  // gives "pb27".
  for (int i = 0; i < 1000; ++i) rec.SetAsInteger(u"p" + std::u16string(1, u'a' + i % 26) + Utf16FromUtf8(std::to_string(i)), i);
  EXPECT_EQ(rec.FieldCount(), 1000);
  for (int i = 0; i < 1000; i += 37) {
    // The same names in upper case: for i = 37, 37 % 26 = 11 gives "PL37". FieldIndex must return
    // i, because fields keep insertion order.
    std::u16string name = u"P" + std::u16string(1, u'A' + i % 26) + Utf16FromUtf8(std::to_string(i));
    EXPECT_EQ(rec.asInteger(name), i);
    EXPECT_EQ(rec.FieldIndex(name), i);
  }
  // A name that was never stored reads as null rather than throwing.
  EXPECT_TRUE(rec.isNull(u"p-none"));
}

// SetIsNull(true) adds a null field for a new name and keeps an existing field as null instead of
// removing it; each null field is written as "X=".
TEST(RecordTest, NullFieldsStay) {
  TRpcRecord rec;
  rec.SetIsNull(u"a", true);
  EXPECT_EQ(rec.FieldCount(), 1);
  rec.SetAsInteger(u"b", 1);
  rec.SetIsNull(u"b", true);
  rec.SetIsNull(u"b", false);  // false does nothing
  EXPECT_EQ(rec.FieldCount(), 2);
  EXPECT_TRUE(rec.isNull(u"b"));
  EXPECT_EQ(rec.toCode(), "RE=2;a:X=;b:X=;");
}

// Every write path refuses an empty name with the same message and adds nothing, while a read of
// an empty name simply reports null.
TEST(RecordTest, EmptyNamesAreRefusedOnWriting) {
  TRpcRecord rec;
  const std::string error = "ERpcInfo: TRpcRecord.SetObject: Fields without a name not allowed.";
  EXPECT_EQ(ErrorOf([&] { rec.SetAsInteger(u"", 1); }), error);
  EXPECT_EQ(ErrorOf([&] { rec.SetIsNull(u"", true); }), error);
  EXPECT_EQ(ErrorOf([&] { rec.NewArray(u""); }), error);
  EXPECT_EQ(rec.FieldCount(), 0);
  EXPECT_TRUE(rec.isNull(u""));  // reading is fine
}

// Storing at index 5 of an empty array pads indices 0 to 4 with nulls, giving a count of 6. Only
// nulling the last element shortens the array. A negative index throws on write but reads as 0.
TEST(ArrayTest, StoresExtendAndNullAtTheEndShortens) {
  TRpcArray arr;
  arr.SetAsInteger(5, 1);
  EXPECT_EQ(arr.Count(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(arr.isNull(i));
  arr.SetIsNull(5, true);
  EXPECT_EQ(arr.Count(), 5);  // the nulls before it stay
  arr.SetIsNull(9, true);     // beyond the end: nothing
  EXPECT_EQ(arr.Count(), 5);
  arr.SetIsNull(2, true);
  EXPECT_EQ(arr.Count(), 5);
  TRpcArray empty;
  empty.SetIsNull(0, true);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(ErrorOf([&] { arr.SetAsInteger(-1, 1); }),
            "ERpcInfo: TRpcArray.SetObject: index lower than 0 (zero) not allowed.");
  EXPECT_EQ(arr.asInteger(-1), 0);
}

// The store rule, in each family, over each kind of member.
TEST(StoreRuleTest, ContainersMustBeSetToNullFirst) {
  // name labels the trace, run returns the message its action threw, and error is the expected
  // text.
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string error;
  };
  // Setup gives each family a container member: the record field "r" holds a record, array index 1
  // holds a dataset (index 0 stays null), and the holder holds an array.
  TRpcRecord rec;
  rec.NewRecord(u"r")->SetAsInteger(u"x", 1);
  TRpcArray arr;
  arr.NewDataSet(1);
  TRpcValue holder;
  holder.NewArray();
  // Each case tries a different route over an existing container: a scalar setter, taking an
  // object, copying, or a New constructor. Each must be refused with a message that names the held
  // type and echoes the key as the caller wrote it ("R" versus "r").
  const Case cases[] = {
      {"record field", [&] { return ErrorOf([&] { rec.SetAsInteger(u"R", 5); }); },
       "ERpcInfo: Value of type TRpcRecord allready assigned to \"R\".\r\nSet [R] to NULL before assigning a different object."},
      {"record field object", [&] { return ErrorOf([&] { rec.SetAsObject(u"r", std::make_unique<TRpcArray>()); }); },
       "ERpcInfo: Value of type TRpcRecord allready assigned to \"r\".\r\nSet [r] to NULL before assigning a different object."},
      {"record field copy", [&] { TRpcArray a; return ErrorOf([&] { rec.SetAsArray(u"r", &a); }); },
       "ERpcInfo: Value of type TRpcRecord allready assigned to \"r\".\r\nSet [r] to NULL before assigning a different object."},
      {"array member", [&] { return ErrorOf([&] { arr.SetAsText(1, u"x"); }); },
       "ERpcInfo: Value of type TRpcDataSet allready assigned at index 1.\r\nSet [1] to NULL before assigning a different object."},
      {"array constructor", [&] { return ErrorOf([&] { arr.NewRecord(1); }); },
       "ERpcInfo: Value of type TRpcDataSet allready assigned at index 1.\r\nSet [1] to NULL before assigning a different object."},
      {"holder", [&] { return ErrorOf([&] { holder.SetAsBoolean(true); }); },
       "ERpcInfo: Value of type TRpcArray allready assigned.\r\nSet to NULL before assigning a different object."},
      {"holder byte stream", [&] { return ErrorOf([&] { holder.NewByteStream(); }); },
       "ERpcInfo: Value of type TRpcArray allready assigned.\r\nSet to NULL before assigning a different object."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.error);
  }
  // Everything is left in place.
  EXPECT_EQ(rec.toCode(), "RE=1;r:RE=1;x:I=1;");
  EXPECT_EQ(arr.GetValueType(1), rpc_DataSet);
  EXPECT_EQ(holder.GetValueType(), rpc_Array);
  // Set to null, then replace.
  rec.SetIsNull(u"r", true);
  rec.SetAsInteger(u"r", 5);
  EXPECT_EQ(rec.toCode(), "RE=1;r:I=5;");
}

// A scalar of a different type is replaced and the old object destroyed (live goes from 1 to 0).
// Each string setter fixes the resulting type: Text, String and WideString stay distinct.
TEST(StoreRuleTest, ScalarsAreReplacedAndDestroyed) {
  int live = 0;
  TRpcRecord rec;
  rec.SetAsObject(u"v", std::make_unique<Probe>(&live));
  EXPECT_EQ(live, 1);
  rec.SetAsText(u"v", u"now text");  // a different type replaces it
  EXPECT_EQ(live, 0);
  EXPECT_EQ(rec.GetValueType(u"v"), rpc_Text);
  rec.SetAsString(u"v", u"8-bit");  // asString always makes an rpc_String
  EXPECT_EQ(rec.GetValueType(u"v"), rpc_String);
  rec.SetAsWideString(u"v", u"wide");
  EXPECT_EQ(rec.GetValueType(u"v"), rpc_WideString);
}

// A store of the same scalar type updates the existing object, so the pointer read before stays
// valid.
TEST(StoreRuleTest, SameTypeIsSetInPlace) {
  TRpcRecord rec;
  rec.SetAsInteger(u"v", 1);
  TRpcValueObject* before = rec.asObject(u"v");
  rec.SetAsInteger(u"v", 2);
  EXPECT_EQ(rec.asObject(u"v"), before);
  EXPECT_EQ(rec.asInteger(u"v"), 2);
}

// SetAsObject with nullptr detaches the member and returns it alive, leaving null. SetIsNull
// destroys the member instead.
TEST(StoreRuleTest, TakeModeDetachesAndCopyModeDestroys) {
  int live = 0;
  TRpcArray arr;
  arr.SetAsObject(0, std::make_unique<Probe>(&live));
  arr.SetAsInteger(1, 0);
  std::unique_ptr<TRpcValueObject> detached = arr.SetAsObject(0, nullptr);
  ASSERT_NE(detached, nullptr);
  EXPECT_EQ(live, 1);  // handed back, not destroyed
  EXPECT_TRUE(arr.isNull(0));
  arr.SetAsObject(0, std::move(detached));
  arr.SetIsNull(0, true);  // copy mode destroys
  EXPECT_EQ(live, 0);

  // Storing the object a member already holds changes nothing.
  auto own = std::make_unique<TRpcTextValue>(u"x");
  TRpcValueObject* raw = own.get();
  arr.SetAsObject(2, std::move(own));
  EXPECT_EQ(arr.SetAsObject(2, std::unique_ptr<TRpcValueObject>(raw)), nullptr);
  EXPECT_EQ(arr.asObject(2), raw);
}

// SetAsRecord with a pointer stores a deep copy, so later changes to the source do not show.
// Passing nullptr makes the holder null.
TEST(StoreRuleTest, CopyModeLeavesTheSourceWithTheCaller) {
  TRpcRecord source;
  source.SetAsInteger(u"a", 1);
  TRpcValue holder;
  holder.SetAsRecord(&source);
  source.SetAsInteger(u"a", 2);
  EXPECT_EQ(holder.asRecord()->asInteger(u"a"), 1);
  EXPECT_NE(holder.asRecord(), &source);
  holder.SetAsRecord(nullptr);
  EXPECT_TRUE(holder.isNull());
}

// A scalar stored into a field that holds a TRpcValue goes into that holder: the shape stays
// kHolder, but the type and the code report the held integer and never show the holder itself.
TEST(StoreRuleTest, StoresGoIntoAHeldHolder) {
  TRpcRecord rec;
  rec.SetAsObject(u"h", std::make_unique<TRpcValue>());
  rec.SetAsInteger(u"h", 4);
  ASSERT_EQ(rec.asObject(u"h")->shape(), RpcShape::kHolder);
  EXPECT_EQ(rec.asInteger(u"h"), 4);
  EXPECT_EQ(rec.GetValueType(u"h"), rpc_Integer);
  EXPECT_EQ(rec.toCode(), "RE=1;h:I=4;");
}

// New* children inherit the parent's AutoCreate. Under AutoCreate, reading a missing container
// creates and stores an empty one; without it, the read returns nullptr and adds nothing.
TEST(ConstructorAccessorTest, NewObjectsTakeTheParentsAutoCreate) {
  TRpcRecord rec;
  rec.SetAutoCreate(true);
  TRpcRecord* inner = rec.NewRecord(u"inner");
  EXPECT_TRUE(inner->AutoCreate());
  EXPECT_EQ(rec.asRecord(u"inner"), inner);
  TRpcFunctionInfo* fn = rec.NewFunction(u"call", u"getid");
  EXPECT_EQ(fn->FunctionName(), u"getid");
  EXPECT_TRUE(fn->AutoCreate());
  // Reading a missing container under AutoCreate makes one.
  TRpcArray* made = inner->asArray(u"list");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(inner->GetValueType(u"list"), rpc_Array);
  EXPECT_NE(inner->asDataSet(u"ds"), nullptr);
  EXPECT_EQ(inner->asFunction(u"fn")->FunctionName(), u"");
  // Without it, nothing is made.
  TRpcRecord plain;
  EXPECT_EQ(plain.asArray(u"list"), nullptr);
  EXPECT_EQ(plain.FieldCount(), 0);
}

// A second NewByteStream keeps the same byte stream value object and swaps only its stream, which
// starts empty.
TEST(ConstructorAccessorTest, NewByteStreamReplacesOnlyTheStream) {
  TRpcValue v;
  TRpcMemoryStream* first = v.NewByteStream();
  first->Write("abc");
  TRpcValueObject* value = v.asObject();
  TRpcMemoryStream* second = v.NewByteStream();
  EXPECT_EQ(v.asObject(), value);  // same byte stream value
  EXPECT_EQ(second->Size(), 0u);
  EXPECT_EQ(v.asByteStream(), second);
}

// SetAsByteStream copies both bytes and position into a stream the array owns. Reading the member
// as text does not move that position, and copyOf keeps it, while reading from code always starts
// at position 0.
TEST(ByteStreamTest, WritesCopyContentAndPosition) {
  TRpcMemoryStream source("hello");
  source.SetPosition(2);
  TRpcArray arr;
  arr.SetAsByteStream(0, source);
  TRpcMemoryStream* own = arr.asByteStream(0);
  ASSERT_NE(own, &source);
  EXPECT_EQ(own->bytes(), "hello");
  EXPECT_EQ(own->Position(), 2u);
  EXPECT_EQ(source.Position(), 2u);
  // Reading as text leaves the position alone.
  EXPECT_EQ(arr.asText(0), u"hello");
  EXPECT_EQ(own->Position(), 2u);
  // A copy keeps the position too.
  auto copy = arr.copyOf();
  EXPECT_EQ(static_cast<TRpcArray*>(copy.get())->asByteStream(0)->Position(), 2u);
  // Code read gives position 0.
  TRpcValue read;
  read.SetAsCode("BS=2\"hi\";");
  EXPECT_EQ(read.asByteStream()->Position(), 0u);
}

// copyOf and CopyFrom must both reproduce the original's code, including the null field, the
// padded nulls in list and the function name. A holder's copy is the held object, and an empty
// holder copies to nullptr.
TEST(CopyTest, DeepCopiesKeepNullsOrderAndNames) {
  TRpcFunctionInfo call(u"multi_select");
  call.SetAsText(u"Table", u"x");
  call.SetIsNull(u"nothing", true);
  TRpcArray* list = call.NewArray(u"list");
  list->SetAsInteger(2, 1);
  list->NewRecord(0)->SetAsBoolean(u"b", true);
  auto copy = call.copyOf();
  EXPECT_EQ(copy->toCode(), call.toCode());
  EXPECT_NE(static_cast<TRpcFunctionInfo*>(copy.get())->asArray(u"list"), list);

  TRpcFunctionInfo target;
  target.CopyFrom(call);
  EXPECT_EQ(target.FunctionName(), u"multi_select");
  EXPECT_EQ(target.toCode(), call.toCode());

  TRpcValue holder;
  holder.SetAsFunction(&call);
  auto held_copy = holder.copyOf();  // a copy of the held object, not a holder
  EXPECT_STREQ(held_copy->ClassName(), "TRpcFunctionInfo");
  EXPECT_EQ(TRpcValue().copyOf(), nullptr);
}

// Each family refuses CopyFrom into an object that already has data and leaves that object
// unchanged. A record whose only field is null already counts as having data.
TEST(CopyTest, CopyFromRefusesToMerge) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TRpcValueObject>()> make_full;
    std::string error;
  };
  const Case cases[] = {
      {"holder", [] { auto v = std::make_unique<TRpcValue>(); v->SetAsInteger(1); return v; },
       "ERpcInfo: Can not merge objects. This Value Object already has data."},
      {"record", [] { auto r = std::make_unique<TRpcRecord>(); r->SetIsNull(u"a", true); return r; },
       "ERpcInfo: Can not merge objects. This Record already has data."},
      {"function", [] { auto f = std::make_unique<TRpcFunctionInfo>(); f->SetAsInteger(u"a", 1); return f; },
       "ERpcInfo: Can not merge objects. This Record already has data."},
      {"array", [] { auto a = std::make_unique<TRpcArray>(); a->SetAsInteger(0, 1); return a; },
       "ERpcInfo: Can not merge Arrays. Data already assigned to this Array."},
      {"dataset", [] { auto d = std::make_unique<TRpcDataSet>(); d->Append(); return d; },
       "ERpcInfo: Can not merge DataSets. This DataSet already has data assigned."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = c.make_full();
    auto source = c.make_full();
    const std::string before = target->toCode();
    EXPECT_EQ(ErrorOf([&] { target->CopyFrom(*source); }), c.error);
    EXPECT_EQ(target->toCode(), before);
  }
}

// Checks every type number from 0 to kRpcValueTypeCount - 1 against each class; only the listed
// types may pass. An empty holder accepts only rpc_Null, while a holder with text accepts the text
// group.
TEST(TypeCheckTest, ClassesAcceptTheirGroups) {
  struct Case {
    std::unique_ptr<TRpcValueObject> object;
    std::vector<TRpcValueTypes> accepts;
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<TRpcBooleanValue>(), {rpc_Boolean, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcStringValue>(), {rpc_Text, rpc_String, rpc_WideString, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcWideStringValue>(), {rpc_Text, rpc_String, rpc_WideString, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcOIDValue>(), {rpc_Integer, rpc_Cardinal, rpc_LargeInt, rpc_OID, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcCurrencyValue>(), {rpc_Float, rpc_Currency, rpc_DateTime, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcExceptionValue>(), {rpc_Exception, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcVariableName>(), {rpc_Variable, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcByteArray>(), {rpc_String, rpc_ByteStream, rpc_ByteArray, rpc_Variant}});
  cases.push_back({std::make_unique<TRpcRecord>(), {rpc_Record}});
  cases.push_back({std::make_unique<TRpcSession>(), {rpc_Record}});
  cases.push_back({std::make_unique<TRpcFunctionInfo>(), {rpc_Function}});
  cases.push_back({std::make_unique<TRpcArray>(), {rpc_Array}});
  cases.push_back({std::make_unique<TRpcDataSet>(), {rpc_DataSet}});
  cases.push_back({std::make_unique<TRpcValue>(), {rpc_Null}});
  cases.push_back({std::make_unique<TRpcValue>(std::make_unique<TRpcTextValue>()),
                   {rpc_Text, rpc_String, rpc_WideString, rpc_Variant}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object->ClassName());
    for (int t = 0; t < kRpcValueTypeCount; ++t) {
      const bool expected =
          std::find(c.accepts.begin(), c.accepts.end(), static_cast<TRpcValueTypes>(t)) != c.accepts.end();
      EXPECT_EQ(c.object->TypeCheck(static_cast<TRpcValueTypes>(t)), expected) << "type " << t;
    }
  }
}

// The two tables are not inverses: for example, rpc_ByteArray maps to ft_Blob, but ft_Blob maps
// back to rpc_String.
TEST(TypeTablesTest, LinkValueAndFieldTypes) {
  EXPECT_EQ(ValueTypeToFieldType(rpc_Exception), ft_String);
  EXPECT_EQ(ValueTypeToFieldType(rpc_WideString), ft_WideString);
  EXPECT_EQ(ValueTypeToFieldType(rpc_Record), ft_ADT);
  EXPECT_EQ(ValueTypeToFieldType(rpc_OID), ft_Largeint);
  EXPECT_EQ(ValueTypeToFieldType(rpc_ByteArray), ft_Blob);
  EXPECT_EQ(ValueTypeToFieldType(rpc_Function), ft_Unknown);
  EXPECT_EQ(FieldTypeToValueType(ft_Single), rpc_Integer);
  EXPECT_EQ(FieldTypeToValueType(ft_FMTBcd), rpc_Currency);
  EXPECT_EQ(FieldTypeToValueType(ft_Guid), rpc_String);
  EXPECT_EQ(FieldTypeToValueType(ft_LongWord), rpc_Cardinal);
  EXPECT_EQ(FieldTypeToValueType(ft_Params), rpc_Record);
  EXPECT_EQ(FieldTypeToValueType(ft_Stream), rpc_ByteStream);
  EXPECT_EQ(FieldTypeToValueType(ft_Cursor), rpc_Null);
  EXPECT_EQ(FieldTypeToValueType(ft_Blob), rpc_String);
}

// A session keeps named objects in a map separate from its fields. Count covers both (2),
// FieldCount covers only fields (1), and toCode writes only the fields. Object names also ignore
// ASCII case.
TEST(InfoTest, ObjectMapIsSeparateFromTheFields) {
  int live = 0;
  TRpcSession session;
  session.SetAsText(u"Who", u"admin");
  session.Set_Object(u"/biolife.$CRYPT$", std::make_unique<Probe>(&live));
  EXPECT_EQ(session.Count(), 2);
  EXPECT_EQ(session.FieldCount(), 1);
  EXPECT_NE(session.Get_Object(u"/BIOLIFE.$crypt$"), nullptr);
  EXPECT_EQ(session.toCode(), "RE=1;Who:T=5\"admin\";");
  // Replacing destroys the old object; storing none hands it back.
  session.Set_Object(u"/biolife.$crypt$", std::make_unique<Probe>(&live));
  // The replaced Probe was destroyed as the new one was made, so the count stays at 1.
  EXPECT_EQ(live, 1);
  std::unique_ptr<TRpcObject> back = session.Set_Object(u"/biolife.$CRYPT$", nullptr);
  EXPECT_EQ(live, 1);
  EXPECT_EQ(session.Get_Object(u"/biolife.$CRYPT$"), nullptr);
  back.reset();
  session.Set_Object(u"k", std::make_unique<Probe>(&live));
  session.Clear();
  // back.reset() already destroyed the detached Probe; the one stored under "k" is the last, and
  // Clear destroys it.
  EXPECT_EQ(live, 0);
  EXPECT_EQ(session.Count(), 0);
}

}  // namespace
}  // namespace vorn

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "protocol/value/rpc_info.h"
#include "protocol/value/value_test_util.h"

namespace vorn {
namespace {

using testing::ErrorOf;
using testing::Utf8;

enum class Acc {
  kBoolean, kInteger, kCardinal, kLargeInt, kOID, kFloat, kDateTime, kCurrency,
  kString, kText, kWideString, kByteArray, kValue, kException, kVarName, kByteStream,
  kArray, kRecord, kDataSet, kFunction,
};

std::string Num(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::string HexBytes(const TRpcBytes& b) {
  std::string out;
  char buf[4];
  for (auto c : b) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

std::string DescribeVariant(const Variant& v) {
  switch (v.kind()) {
    case VarKind::kNull: return "Null";
    case VarKind::kBoolean: return v.bool_value() ? "Boolean:true" : "Boolean:false";
    case VarKind::kInt32: return "Int32:" + std::to_string(v.int_value());
    case VarKind::kUInt32: return "UInt32:" + std::to_string(v.uint_value());
    case VarKind::kInt64: return "Int64:" + std::to_string(v.int_value());
    case VarKind::kDouble: return "Double:" + Num(v.real_value());
    case VarKind::kCurrency: return "Currency:" + std::to_string(v.int_value());
    case VarKind::kDate: return "Date:" + Num(v.real_value());
    case VarKind::kString: return "String:" + Utf8(v.text());
    case VarKind::kUString: return "UString:" + Utf8(v.text());
    case VarKind::kOleStr: return "OleStr:" + Utf8(v.text());
    default: return "other";
  }
}

// Reads member "v" of `rec` through accessor `a`, as text, or the error.
std::string Read(TRpcRecord& rec, Acc a) {
  std::string out;
  std::string err = ErrorOf([&] {
    const std::u16string_view n = u"v";
    switch (a) {
      case Acc::kBoolean: out = rec.asBoolean(n) ? "true" : "false"; break;
      case Acc::kInteger: out = std::to_string(rec.asInteger(n)); break;
      case Acc::kCardinal: out = std::to_string(rec.asCardinal(n)); break;
      case Acc::kLargeInt: out = std::to_string(rec.asLargeInt(n)); break;
      case Acc::kOID: out = std::to_string(rec.asOID(n)); break;
      case Acc::kFloat: out = Num(rec.asFloat(n)); break;
      case Acc::kDateTime: out = Num(rec.asDateTime(n)); break;
      case Acc::kCurrency: out = std::to_string(rec.asCurrency(n)); break;
      case Acc::kString: out = Utf8(rec.asString(n)); break;
      case Acc::kText: out = Utf8(rec.asText(n)); break;
      case Acc::kWideString: out = Utf8(rec.asWideString(n)); break;
      case Acc::kByteArray: out = HexBytes(rec.asByteArray(n)); break;
      case Acc::kValue: out = DescribeVariant(rec.asValue(n)); break;
      case Acc::kException: out = Utf8(rec.asException(n)); break;
      case Acc::kVarName: out = Utf8(rec.asVarName(n)); break;
      case Acc::kByteStream: {
        TRpcMemoryStream* s = rec.asByteStream(n);
        out = s == nullptr ? "no stream" : "stream:" + s->bytes();
        break;
      }
      case Acc::kArray: out = rec.asArray(n) == nullptr ? "none" : "array"; break;
      case Acc::kRecord: out = rec.asRecord(n) == nullptr ? "none" : "record"; break;
      case Acc::kDataSet: out = rec.asDataSet(n) == nullptr ? "none" : "dataset"; break;
      case Acc::kFunction: out = rec.asFunction(n) == nullptr ? "none" : "function"; break;
    }
  });
  return err == "no error" ? out : err;
}

struct Row {
  const char* name;
  std::function<std::unique_ptr<TRpcValueObject>()> make;
  std::vector<std::pair<Acc, std::string>> expect;
};

std::string Fail(const char* cls, const char* ending) {
  return std::string("EConvertError: Can not convert ") + cls + ending;
}

std::unique_ptr<TRpcValueObject> Stream(std::string bytes) {
  auto v = std::make_unique<TRpcByteStream>();
  v->NewStream()->Write(bytes);
  return v;
}

TEST(ConversionTest, EveryStoredScalarThroughEveryAccessor) {
  const Row rows[] = {
      {"boolean", [] { return std::make_unique<TRpcBooleanValue>(true); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "1"}, {Acc::kCardinal, "1"}, {Acc::kLargeInt, "1"},
        {Acc::kFloat, "1"}, {Acc::kDateTime, Fail("TRpcBooleanValue", " to TDateTime.")},
        {Acc::kCurrency, "10000"}, {Acc::kText, "T"}, {Acc::kString, "T"}, {Acc::kByteArray, "01"},
        {Acc::kValue, "Boolean:true"}, {Acc::kException, Fail("TRpcBooleanValue", " to TRpcExceptionValue.")},
        {Acc::kVarName, Fail("TRpcBooleanValue", " to TRpcVariableName.")},
        {Acc::kByteStream, Fail("TRpcBooleanValue", " to TStream.")},
        {Acc::kArray, Fail("TRpcBooleanValue", " to TRpcArray.")}}},
      {"false", [] { return std::make_unique<TRpcBooleanValue>(false); },
       {{Acc::kText, "F"}, {Acc::kInteger, "0"}, {Acc::kByteArray, "00"}}},
      {"integer", [] { return std::make_unique<TRpcIntegerValue>(-5); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "-5"}, {Acc::kCardinal, "4294967291"}, {Acc::kLargeInt, "-5"},
        {Acc::kOID, "-5"}, {Acc::kFloat, "-5"}, {Acc::kDateTime, "-5"}, {Acc::kCurrency, "-50000"},
        {Acc::kText, "-5"}, {Acc::kWideString, "-5"}, {Acc::kByteArray, Fail("TRpcIntegerValue", " to RpcByteArray.")},
        {Acc::kValue, "Int32:-5"}, {Acc::kException, Fail("TRpcIntegerValue", " to TRpcExceptionValue.")}}},
      {"cardinal", [] { return std::make_unique<TRpcCardinalValue>(4294967295u); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "-1"}, {Acc::kCardinal, "4294967295"},
        {Acc::kLargeInt, "4294967295"}, {Acc::kFloat, "4294967295"}, {Acc::kCurrency, "42949672950000"},
        {Acc::kText, "4294967295"}, {Acc::kValue, "UInt32:4294967295"},
        {Acc::kByteArray, Fail("TRpcCardinalValue", " to RpcByteArray.")}}},
      {"largeint", [] { return std::make_unique<TRpcLargeIntValue>(4294967301LL); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "5"}, {Acc::kCardinal, "5"}, {Acc::kLargeInt, "4294967301"},
        {Acc::kOID, "4294967301"}, {Acc::kFloat, "4294967301"}, {Acc::kCurrency, "42949673010000"},
        {Acc::kText, "4294967301"}, {Acc::kValue, "Int64:4294967301"}}},
      {"largeint beyond currency", [] { return std::make_unique<TRpcLargeIntValue>(INT64_MAX); },
       {{Acc::kCurrency, Fail("TRpcLargeIntValue", " to Currency.")}}},
      {"oid", [] { return std::make_unique<TRpcOIDValue>(0); },
       {{Acc::kBoolean, "false"}, {Acc::kLargeInt, "0"}, {Acc::kText, "0"}, {Acc::kValue, "Int64:0"}}},
      {"float 2.5", [] { return std::make_unique<TRpcFloatValue>(2.5); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "2"}, {Acc::kLargeInt, "2"}, {Acc::kFloat, "2.5"},
        {Acc::kDateTime, "2.5"}, {Acc::kCurrency, "25000"}, {Acc::kText, "2.5"}, {Acc::kValue, "Double:2.5"},
        {Acc::kByteArray, Fail("TRpcFloatValue", " to RpcByteArray.")}}},
      {"float 3.5", [] { return std::make_unique<TRpcFloatValue>(3.5); }, {{Acc::kInteger, "4"}}},
      {"float -2.5", [] { return std::make_unique<TRpcFloatValue>(-2.5); }, {{Acc::kInteger, "-2"}}},
      {"float 45296.99", [] { return std::make_unique<TRpcFloatValue>(45296.99); },
       {{Acc::kInteger, "45297"}, {Acc::kCurrency, "452969900"}}},
      {"float NaN", [] { return std::make_unique<TRpcFloatValue>(std::nan("")); },
       {{Acc::kInteger, Fail("TRpcFloatValue", " to Integer.")}}},
      {"currency 12.5", [] { return std::make_unique<TRpcCurrencyValue>(125000); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "12"}, {Acc::kLargeInt, "12"}, {Acc::kFloat, "12.5"},
        {Acc::kDateTime, "12.5"}, {Acc::kCurrency, "125000"}, {Acc::kText, "12.5"},
        {Acc::kValue, "Currency:125000"}}},
      {"currency 13.5", [] { return std::make_unique<TRpcCurrencyValue>(135000); }, {{Acc::kInteger, "14"}}},
      {"currency -13.5001", [] { return std::make_unique<TRpcCurrencyValue>(-135001); }, {{Acc::kInteger, "-14"}}},
      {"datetime", [] { return std::make_unique<TRpcDateTimeValue>(45296.5); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "45296"}, {Acc::kFloat, "45296.5"}, {Acc::kDateTime, "45296.5"},
        {Acc::kCurrency, "452965000"}, {Acc::kText, "2024-1-5 12:0:0.0"}, {Acc::kValue, "Date:45296.5"}}},
      {"datetime 45296.99", [] { return std::make_unique<TRpcDateTimeValue>(45296.99); },
       {{Acc::kInteger, "45296"}}},
      {"text 12", [] { return std::make_unique<TRpcTextValue>(u"12"); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "12"}, {Acc::kCardinal, "12"}, {Acc::kLargeInt, "12"},
        {Acc::kFloat, "12"}, {Acc::kCurrency, "120000"}, {Acc::kString, "12"}, {Acc::kText, "12"},
        {Acc::kWideString, "12"}, {Acc::kByteArray, "31 32"}, {Acc::kValue, "UString:12"},
        {Acc::kException, Fail("TRpcTextValue", " to TRpcExceptionValue.")}}},
      {"empty text", [] { return std::make_unique<TRpcTextValue>(); },
       {{Acc::kBoolean, "false"}, {Acc::kInteger, "0"}, {Acc::kFloat, "0"}, {Acc::kDateTime, "0"},
        {Acc::kCurrency, "0"}, {Acc::kLargeInt, "0"}}},
      {"text abc", [] { return std::make_unique<TRpcTextValue>(u"abc"); },
       {{Acc::kBoolean, "true"}, {Acc::kInteger, "EConvertError: 'abc' is not a valid integer value"},
        {Acc::kFloat, "EConvertError: 'abc' is not a valid floating point value"}}},
      {"text no", [] { return std::make_unique<TRpcTextValue>(u"no"); }, {{Acc::kBoolean, "false"}}},
      {"text -1 as cardinal", [] { return std::make_unique<TRpcTextValue>(u"-1"); },
       {{Acc::kCardinal, "4294967295"}}},
      {"text date", [] { return std::make_unique<TRpcTextValue>(u"2024-1-5"); }, {{Acc::kDateTime, "45296"}}},
      {"text \u0110", [] { return std::make_unique<TRpcTextValue>(u"\u0110"); }, {{Acc::kByteArray, "C4 90"}}},
      {"string", [] { return std::make_unique<TRpcStringValue>(u"\u20ac\u1eaf"); },
       {{Acc::kByteArray, "80 3F"}, {Acc::kString, "\u20ac\u1eaf"}, {Acc::kText, "\u20ac\u1eaf"},
        {Acc::kValue, "String:\u20ac\u1eaf"}}},
      {"widestring", [] { return std::make_unique<TRpcWideStringValue>(u"7"); },
       {{Acc::kInteger, "7"}, {Acc::kByteArray, "37"}, {Acc::kValue, "OleStr:7"}}},
      {"exception", [] { return std::make_unique<TRpcExceptionValue>(u"boom"); },
       {{Acc::kBoolean, Fail("TRpcExceptionValue", " to Boolean.")},
        {Acc::kInteger, Fail("TRpcExceptionValue", " to Integer.")},
        {Acc::kLargeInt, Fail("TRpcExceptionValue", " to Integer.")},
        {Acc::kFloat, Fail("TRpcExceptionValue", " to Float.")},
        {Acc::kDateTime, Fail("TRpcExceptionValue", " to TDateTime.")},
        {Acc::kCurrency, Fail("TRpcExceptionValue", " to Currency.")}, {Acc::kText, "boom"},
        {Acc::kString, "boom"}, {Acc::kByteArray, "62 6F 6F 6D"}, {Acc::kValue, "UString:boom"},
        {Acc::kException, "boom"}, {Acc::kVarName, Fail("TRpcExceptionValue", " to TRpcVariableName.")}}},
      {"variable", [] { return std::make_unique<TRpcVariableName>(u"x"); },
       {{Acc::kVarName, "x"}, {Acc::kText, "x"}, {Acc::kInteger, Fail("TRpcVariableName", " to Integer.")},
        {Acc::kException, Fail("TRpcVariableName", " to TRpcExceptionValue.")}}},
      {"bytestream", [] { return Stream("ab"); },
       {{Acc::kText, "ab"}, {Acc::kByteArray, "61 62"}, {Acc::kValue, "String:ab"}, {Acc::kByteStream, "stream:ab"},
        {Acc::kBoolean, Fail("TRpcByteStream", " to Boolean.")},
        {Acc::kInteger, Fail("TRpcByteStream", " to Integer.")},
        {Acc::kFloat, Fail("TRpcByteStream", " to Float.")},
        {Acc::kCurrency, Fail("TRpcByteStream", " to Currency.")}}},
      {"bytestream without stream", [] { return std::make_unique<TRpcByteStream>(); },
       {{Acc::kText, ""}, {Acc::kByteStream, "stream:"}}},
      {"bytearray", [] { return std::make_unique<TRpcByteArray>(TRpcBytes{0x41, 0xE9}); },
       {{Acc::kText, "A\u00e9"}, {Acc::kByteArray, "41 E9"}, {Acc::kValue, "String:A\u00e9"},
        {Acc::kBoolean, Fail("TRpcByteArray", " to Boolean.")},
        {Acc::kByteStream, Fail("TRpcByteArray", " to TStream.")}}},
  };
  for (const Row& row : rows) {
    for (const auto& [acc, expected] : row.expect) {
      SCOPED_TRACE(std::string(row.name) + " accessor #" + std::to_string(static_cast<int>(acc)));
      TRpcRecord rec;
      rec.SetAsObject(u"v", row.make());
      const std::string before = rec.toCode();
      EXPECT_EQ(Read(rec, acc), expected);
      EXPECT_EQ(rec.toCode(), before);  // reading never changes the member
    }
  }
}

TEST(ConversionTest, MissingMembersReadAsEmptyValues) {
  TRpcRecord rec;
  const std::pair<Acc, std::string> cases[] = {
      {Acc::kBoolean, "false"}, {Acc::kInteger, "0"},      {Acc::kFloat, "0"},    {Acc::kText, ""},
      {Acc::kByteArray, ""},    {Acc::kValue, "Null"},     {Acc::kException, ""}, {Acc::kVarName, ""},
      {Acc::kByteStream, "no stream"}, {Acc::kArray, "none"}, {Acc::kRecord, "none"}, {Acc::kDataSet, "none"},
      {Acc::kFunction, "none"},
  };
  for (const auto& [acc, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(acc));
    EXPECT_EQ(Read(rec, acc), expected);
  }
  EXPECT_TRUE(rec.isNull(u"v"));
  EXPECT_TRUE(rec.CheckType(u"v", rpc_Null));
  EXPECT_FALSE(rec.CheckType(u"v", rpc_Text));
  EXPECT_EQ(rec.FieldCount(), 0);  // reading adds nothing
}

TEST(ConversionTest, ContainersReadAsScalarsFail) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TRpcValueObject>()> make;
    Acc acc;
    std::string expected;
  };
  auto record = [] { return std::make_unique<TRpcRecord>(); };
  auto array = [] { return std::make_unique<TRpcArray>(); };
  auto dataset = [] { return std::make_unique<TRpcDataSet>(); };
  auto call = [] { return std::make_unique<TRpcFunctionInfo>(u"f"); };
  const Case cases[] = {
      {"record as integer", record, Acc::kInteger, Fail("TRpcRecord", " to Integer.")},
      {"record as cardinal", record, Acc::kCardinal, Fail("TRpcRecord", " to Cardinal.")},
      {"record as largeint", record, Acc::kLargeInt, Fail("TRpcRecord", " to LargeInt.")},
      {"record as boolean", record, Acc::kBoolean, Fail("TRpcRecord", " to Boolean.")},
      {"array as float", array, Acc::kFloat, Fail("TRpcArray", " to Float.")},
      {"array as currency", array, Acc::kCurrency, Fail("TRpcArray", " to Currency.")},
      {"array as date", array, Acc::kDateTime, Fail("TRpcArray", " to TDateTime.")},
      {"dataset as bytes", dataset, Acc::kByteArray, Fail("TRpcDataSet", " to RpcByteArray.")},
      {"dataset as value", dataset, Acc::kValue, Fail("TRpcDataSet", " to Variant.")},
      {"record as stream", record, Acc::kByteStream, Fail("TRpcRecord", " to ByteStream.")},
      {"record as exception", record, Acc::kException, Fail("TRpcRecord", " to TRpcExceptionValue.")},
      {"record as array", record, Acc::kArray, Fail("TRpcRecord", " to TRpcArray.")},
      {"array as record", array, Acc::kRecord, Fail("TRpcArray", " to TRpcRecord.")},
      {"record as dataset", record, Acc::kDataSet, Fail("TRpcRecord", " to TRpcDataSet.")},
      {"record as function", record, Acc::kFunction, Fail("TRpcRecord", " to TRpcFunctionInfo.")},
      {"dataset as record", dataset, Acc::kRecord, Fail("TRpcDataSet", " to TRpcRecord.")},
      {"function as record", call, Acc::kRecord, "record"},
      {"function as function", call, Acc::kFunction, "function"},
      {"scalar as dataset", [] { return std::make_unique<TRpcIntegerValue>(1); }, Acc::kDataSet,
       Fail("TRpcIntegerValue", " to TRpcDataSet.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcRecord rec;
    rec.SetAsObject(u"v", c.make());
    EXPECT_EQ(Read(rec, c.acc), c.expected);
  }
}

TEST(ConversionTest, HolderWordsItsFailuresDifferently) {
  TRpcValue v;
  v.NewRecord();
  EXPECT_EQ(ErrorOf([&] { (void)v.asInteger(); }), "EConvertError: Unable to convert TRpcRecord to Integer.");
  EXPECT_EQ(ErrorOf([&] { (void)v.asOID(); }), "EConvertError: Unable to convert TRpcRecord to a TRpcObjectID.");
  EXPECT_EQ(ErrorOf([&] { (void)v.asArray(); }), "EConvertError: Unable to convert TRpcRecord to TRpcArray.");
  // A scalar's own failure keeps its wording.
  TRpcValue t;
  t.SetAsException(u"e");
  EXPECT_EQ(ErrorOf([&] { (void)t.asInteger(); }), "EConvertError: Can not convert TRpcExceptionValue to Integer.");
  // Array members fail like record fields.
  TRpcArray a;
  a.NewArray(0);
  EXPECT_EQ(ErrorOf([&] { (void)a.asOID(0); }), "EConvertError: Can not convert TRpcArray to LargeInt.");
}

TEST(ConversionTest, ContainersRenderAsText) {
  TRpcRecord rec;
  rec.SetAsInteger(u"a", 1);
  rec.SetIsNull(u"skip", true);
  rec.SetAsBoolean(u"b", true);
  TRpcArray* list = rec.NewArray(u"list");
  list->SetAsText(0, u"x");
  list->SetAsInteger(2, 7);
  rec.NewRecord(u"inner")->SetAsFloat(u"f", 0.5);
  EXPECT_EQ(Utf8(rec.asText(u"missing")), "");
  TRpcValue holder;
  holder.SetAsRecord(&rec);
  EXPECT_EQ(Utf8(holder.asText()), "(a=1; b=T; list=x7; inner=(f=0.5))");
  EXPECT_EQ(Utf8(holder.asString()), "(a=1; b=T; list=x7; inner=(f=0.5))");

  TRpcDataSet ds;
  ds.Append();
  ds.SetAsInteger(u"ID", 1);
  ds.SetAsText(u"NAME", u"An");
  ds.Append();
  ds.SetAsInteger(u"ID", 2);
  ds.Append();  // a null row
  ds.SetRow(1);
  TRpcValue dsv;
  dsv.SetAsDataSet(&ds);
  EXPECT_EQ(Utf8(dsv.asWideString()), "(ID=1; NAME=An)\r\n(ID=2)\r\n()\r\n");
  EXPECT_EQ(dsv.asDataSet()->Row(), 1);  // rendering does not move the row
}

TEST(VariantWriteTest, NewObjectsByKind) {
  struct Case {
    Variant v;
    TRpcValueTypes type;
  };
  const Case cases[] = {
      {Variant::Int8(1), rpc_Integer},        {Variant::Int16(1), rpc_Integer},
      {Variant::Int32(1), rpc_Integer},       {Variant::UInt8(1), rpc_Integer},
      {Variant::UInt16(1), rpc_Integer},      {Variant::UInt32(1), rpc_LargeInt},
      {Variant::Int64(1), rpc_LargeInt},      {Variant::Single(1), rpc_Float},
      {Variant::Double(1), rpc_Float},        {Variant::Currency(1), rpc_Currency},
      {Variant::Date(1), rpc_DateTime},       {Variant::OleStr(u"a"), rpc_WideString},
      {Variant::String(u"a"), rpc_String},    {Variant::UString(u"a"), rpc_Text},
      {Variant::Boolean(true), rpc_Boolean},  {Variant(), rpc_Null},
      {Variant::Null(), rpc_Null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.v.kind()));
    TRpcRecord rec;
    rec.SetAsValue(u"v", c.v);
    EXPECT_EQ(rec.GetValueType(u"v"), c.type);
    EXPECT_EQ(rec.FieldCount(), 1);
    if (c.type != rpc_Null) {
      EXPECT_EQ(rec.asValue(u"v").kind() == VarKind::kNull, false);
    }
  }
  for (const Variant& bad : {Variant::UInt64(1), Variant::Other()}) {
    TRpcRecord rec;
    rec.SetAsInteger(u"v", 3);
    EXPECT_EQ(ErrorOf([&] { rec.SetAsValue(u"v", bad); }), "EConvertError: Unsupported Variant type.");
    EXPECT_EQ(rec.asInteger(u"v"), 3);
  }
}

TEST(VariantWriteTest, ScalarsThatAcceptTheKindKeepTheirType) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TRpcValueObject>()> make;
    Variant v;
    TRpcValueTypes type_after;
    std::string text_after;
  };
  const Case cases[] = {
      {"integer takes int64", [] { return std::make_unique<TRpcIntegerValue>(); }, Variant::Int64(4294967301LL),
       rpc_Integer, "5"},
      {"integer takes uint32", [] { return std::make_unique<TRpcIntegerValue>(); }, Variant::UInt32(7), rpc_Integer, "7"},
      {"largeint takes int8", [] { return std::make_unique<TRpcLargeIntValue>(); }, Variant::Int8(-3), rpc_LargeInt, "-3"},
      {"cardinal takes int32", [] { return std::make_unique<TRpcCardinalValue>(); }, Variant::Int32(-1), rpc_Cardinal,
       "4294967295"},
      {"integer refuses double", [] { return std::make_unique<TRpcIntegerValue>(); }, Variant::Double(1.5), rpc_Float,
       "1.5"},
      {"float takes single", [] { return std::make_unique<TRpcFloatValue>(); }, Variant::Single(0.5f), rpc_Float, "0.5"},
      {"float refuses date", [] { return std::make_unique<TRpcFloatValue>(); }, Variant::Date(45296), rpc_DateTime,
       "2024-1-5"},
      {"datetime takes double", [] { return std::make_unique<TRpcDateTimeValue>(); }, Variant::Double(45296),
       rpc_DateTime, "2024-1-5"},
      {"currency takes currency", [] { return std::make_unique<TRpcCurrencyValue>(); }, Variant::Currency(25000),
       rpc_Currency, "2.5"},
      {"currency refuses double", [] { return std::make_unique<TRpcCurrencyValue>(); }, Variant::Double(2.5), rpc_Float,
       "2.5"},
      {"string takes olestr", [] { return std::make_unique<TRpcStringValue>(); }, Variant::OleStr(u"a"), rpc_String, "a"},
      {"string refuses ustring", [] { return std::make_unique<TRpcStringValue>(); }, Variant::UString(u"a"), rpc_Text,
       "a"},
      {"text takes string", [] { return std::make_unique<TRpcTextValue>(); }, Variant::String(u"a"), rpc_Text, "a"},
      {"widestring takes ustring", [] { return std::make_unique<TRpcWideStringValue>(); }, Variant::UString(u"a"),
       rpc_WideString, "a"},
      {"boolean takes boolean", [] { return std::make_unique<TRpcBooleanValue>(); }, Variant::Boolean(true),
       rpc_Boolean, "T"},
      {"boolean refuses int", [] { return std::make_unique<TRpcBooleanValue>(); }, Variant::Int32(1), rpc_Integer, "1"},
      {"null replaces", [] { return std::make_unique<TRpcIntegerValue>(9); }, Variant::Null(), rpc_Null, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRpcArray arr;
    arr.SetAsInteger(1, 0);  // index 0 is the member under test, 1 keeps it from being the last
    arr.SetAsObject(0, c.make());
    arr.SetAsValue(0, c.v);
    EXPECT_EQ(arr.GetValueType(0), c.type_after);
    EXPECT_EQ(Utf8(arr.asText(0)), c.text_after);
  }
}

TEST(VariantWriteTest, ContainersRefuseVariantsAndCode) {
  TRpcRecord rec;
  rec.NewArray(u"a");
  EXPECT_EQ(ErrorOf([&] { rec.SetAsValue(u"a", Variant::Int32(1)); }),
            "ERpcInfo: Value already assigned. Set to NULL before assigning another value.");
  EXPECT_EQ(ErrorOf([&] { rec.SetAsCode(u"a", "I=1;"); }),
            "ERpcInfo: Value already assigned. Set to NULL before assigning another value.");
  EXPECT_EQ(rec.GetValueType(u"a"), rpc_Array);
}

TEST(VariantWriteTest, ReadingGivesTheStoredKind) {
  TRpcRecord rec;
  rec.SetAsValue(u"i", Variant::Int16(-2));
  rec.SetAsValue(u"s", Variant::UString(u"x"));
  EXPECT_EQ(rec.asValue(u"i"), Variant::Int32(-2));
  EXPECT_EQ(rec.asValue(u"s"), Variant::UString(u"x"));
}

}  // namespace
}  // namespace vorn

/*
 * Tests the parts of vorn-call that need no server: typed-value parsing, command-line parsing,
 * reply decoding and printing, and HTTP reply parsing. Most tests are tables of inputs with the
 * expected value code, compared through toCode, with SCOPED_TRACE naming the failing input. Value
 * and command-line mistakes must throw UsageError, bad value code RpcError, and bad HTTP
 * TransportError.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "protocol/deflate/rpc_compression.h"
#include "protocol/text/rpc_errors.h"
#include "tools/call_builder.h"
#include "tools/http_post.h"
#include "tools/reply_printer.h"

namespace vorn::cli {
namespace {

// A null result prints as the null value code X=;, so a missing value and an explicit null compare
// equal here.
std::string Code(const std::unique_ptr<TRpcValueObject>& v) { return v ? v->toCode() : "X=;"; }

TEST(TypedValueTest, Forms) {
  struct Case {
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {"5", "I=5;"},
      {" -12 ", "I=-12;"},
      {"2147483648", "L=2147483648;"},
      {"1.5", "F=1.5;"},
      {"2e3", "F=2000;"},
      {"true", "B=T;"},
      {"FALSE", "B=;"},
      {"null", "X=;"},
      {"\"a, \\\"b\\\"\"", "T=6\"a, \"b\"\";"},
      {"I:7", "I=7;"},
      {"K:4294967295", "K=4294967295;"},
      {"L:-1", "L=-1;"},
      {"O:12", "O=12;"},
      {"C:12.3456", "C=12.3456;"},
      {"B:no", "B=;"},
      {"B:yes", "B=T;"},
      {"S:abc", "S=3\"abc\";"},
      {"W:ab", "W=4\"a\0b\0\";"},
      {"T:Đ", "T=2\"Đ\";"},
      {"D:2024-03-05", "D=2024-3-5;"},
      {"[]", "AR=0;"},
      {"[1, \"x\", null, [true]]", "AR=4;I=1;T=1\"x\";X=;AR=1;B=T;"},
      {"{}", "RE=0;"},
      {"[{pname=X,pvalue:=1}]", "AR=1;RE=2;pname:T=1\"X\";pvalue:I=1;"},
      {"{a = two words , b:=null, c=\"x,y\"}", "RE=3;a:T=9\"two words\";b:X=;c:T=3\"x,y\";"},
      {"{n:={m:=[S:q]}}", "RE=1;n:RE=1;m:AR=1;S=1\"q\";"},
      {"@FC=f;RE=0;", "FC=f;RE=0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string expected(c.code, std::char_traits<char>::length(c.code));
    // The W case's expected code contains zero bytes, where a C string would end, so it is rebuilt
    // with an explicit length of 10.
    if (std::string(c.text) == "W:ab") expected = std::string("W=4\"a\0b\0\";", 10);
    EXPECT_EQ(Code(ParseTypedValue(c.text)), expected);
  }
}

TEST(TypedValueTest, Errors) {
  for (const char* text : {"", "abc", "[1,", "[1 2]", "{a}", "{=1}", "\"open", "I:x", "K:-1",
                           "99999999999999999999", "D:25:00:00", "@Q=1;", "@I=1;I=2;", "5 6",
                           "{a:=}"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW((void)ParseTypedValue(text), UsageError);
  }
  // A hundred unclosed opening brackets must give UsageError rather than any other kind of
  // failure.
  std::string deep(100, '[');
  EXPECT_THROW((void)ParseTypedValue(deep), UsageError);
}

TEST(CommandLineTest, CallsAndOptions) {
  // Options come first. The first other word names a call, name=value gives text, name:=value
  // gives a typed value, and + starts the next call. The table value keeps its own = and quotes as
  // text.
  CallOptions o = ParseCommandLine({"-H", "db1", "--port=9000", "-s", "NEW", "-z", "select",
                                    "table=select * from dmdv where a='x=1'", "n:=5", "+",
                                    "getid", "name=GEN"});
  EXPECT_EQ(o.host, "db1");
  EXPECT_EQ(o.port, 9000);
  EXPECT_TRUE(o.compress);
  ASSERT_EQ(o.calls.size(), 2u);
  EXPECT_EQ(o.calls[0]->toCode(),
            "FC=select;RE=2;table:T=32\"select * from dmdv where a='x=1'\";n:I=5;");
  EXPECT_EQ(o.calls[1]->toCode(), "FC=getid;RE=1;name:T=3\"GEN\";");
  // -s sets the ID query parameter and -a sets ACTION, with ID first when both are given. /biolife
  // is the path when --path is absent.
  EXPECT_EQ(RequestTarget(o), "/biolife?ID=NEW");

  o = ParseCommandLine({"--path", "x", "-a", "HELLO", "noop"});
  EXPECT_EQ(RequestTarget(o), "/x?ACTION=HELLO");
  o = ParseCommandLine({"-s", "ABC", "--action=START", "f", "v:=null", "e="});
  EXPECT_EQ(RequestTarget(o), "/biolife?ID=ABC&ACTION=START");
  EXPECT_EQ(o.calls[0]->toCode(), "FC=f;RE=2;v:X=;e:T=;");
  // Session options with no call parse without error, whereas an empty argument list is a mistake.
  EXPECT_FALSE(ParseCommandLine({"-s", "NEW"}).calls.size());
  EXPECT_TRUE(ParseCommandLine({"--help"}).help);
  EXPECT_TRUE(ParseCommandLine({"--raw", "-"}).raw);
}

TEST(CommandLineTest, Mistakes) {
  // Among the mistakes: a port of 0 or above 65535, a value with no = or no name, a call starting
  // with +, raw mode mixed with calls, and & inside a session id.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--port", "0", "f"},
      {"--port", "70000", "f"},
      {"--port"},
      {"--bogus", "f"},
      {"f", "novalue"},
      {"f", "=x"},
      {"f", ":=5"},
      {"f", "a:b=1"},
      {"+", "f"},
      {"--raw", "x", "f"},
      {"-s", "A&B", "f"},
      {"bad;name"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_THROW((void)ParseCommandLine(args), UsageError);
  }
}

TEST(ReplyTest, DecodeUndoesCompressionAndSplitsValues) {
  const std::string plain = "I=1;T=3\"abc\";X=;";
  // The same reply is decoded both plain and zlib-compressed with a trailing zero byte.
  for (const std::string& body : {plain, ZlibCompress(plain, 6) + std::string(1, '\0')}) {
    auto values = DecodeReply(body);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0]->asInteger(), 1);
    EXPECT_EQ(values[1]->asText(), u"abc");
    EXPECT_TRUE(values[2]->isNull());
  }
  // An empty body gives no values. Junk after a value, or a short non-zlib body ending in a zero
  // byte, throws RpcError.
  EXPECT_TRUE(DecodeReply("").empty());
  EXPECT_THROW((void)DecodeReply("I=1;junk"), RpcError);
  EXPECT_THROW((void)DecodeReply(std::string("xx\0", 3)), RpcError);
}

std::string Printed(std::string_view code) {
  std::ostringstream out;
  auto value = ReadWholeValue(code);
  PrintValue(out, value.get());
  return out.str();
}

TEST(ReplyTest, ReadableForms) {
  EXPECT_EQ(Printed("I=5;"), "5\n");
  EXPECT_EQ(Printed("X=;"), "NULL\n");
  EXPECT_EQ(Printed("B=T;"), "true\n");
  EXPECT_EQ(Printed("D=2024-3-5 10:3:7.0;"), "2024-03-05 10:03:07\n");
  // Date parts are padded to two digits and the fraction is dropped. Byte arrays print as a byte
  // count followed by hex.
  EXPECT_EQ(Printed("BA=3\"\x01\x02\xff\";"), "<3 bytes: 0102ff>\n");
  // Records print one name: value per line. Nested arrays and records indent by two spaces, and
  // array items are labelled by index.
  EXPECT_EQ(Printed("RE=2;a:I=1;b:AR=2;T=1\"x\";RE=1;c:X=;"),
            "a: 1\n"
            "b:\n"
            "  [0] x\n"
            "  [1]\n"
            "    c: NULL\n");
  TRpcDataSet ds;
  ds.SetFieldType(u"ID", ft_Integer);
  ds.SetFieldType(u"TEN", ft_WideString);
  ds.Append();
  ds.SetAsInteger(u"ID", 7);
  ds.SetAsText(u"TEN", u"Hà Nội");
  ds.Append();
  ds.SetAsInteger(u"ID", 1234);
  std::ostringstream out;
  PrintValue(out, &ds);
  // Data sets print as a table: numbers right-aligned, text left-aligned, an unset field as NULL,
  // then a row count. Column width counts characters, not bytes, so Hà Nội takes 6 columns.
  EXPECT_EQ(out.str(),
            "  ID | TEN\n"
            "-----+-------\n"
            "   7 | Hà Nội\n"
            "1234 | NULL\n"
            "(2 rows)\n");
}

TEST(HttpReplyTest, Parsing) {
  HttpReply r = ParseHttpReply(
      "HTTP/1.1 410 Session locked\r\nContent-Length: 0\r\nSet-Cookie: ID=ABC\r\n\r\n");
  EXPECT_EQ(r.status, 410);
  EXPECT_EQ(r.status_text, "Session locked");
  EXPECT_EQ(r.Cookie("ID"), "ABC");
  EXPECT_EQ(r.Cookie("X"), "");
  // Header names match regardless of case, and the body is cut at Content-Length. A shorter body,
  // an unreadable status line, or headers with no ending blank line all throw TransportError.
  r = ParseHttpReply("HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nI=1;extra");
  EXPECT_EQ(r.body, "I=1;");
  EXPECT_THROW((void)ParseHttpReply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nI=1;"),
               TransportError);
  EXPECT_THROW((void)ParseHttpReply("garbage\r\n\r\n"), TransportError);
  EXPECT_THROW((void)ParseHttpReply("HTTP/1.1 200 OK\r\n"), TransportError);
}

}  // namespace
}  // namespace vorn::cli

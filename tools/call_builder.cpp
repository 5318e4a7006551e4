/*
 * Turns the arguments of a command-line caller into remote calls and request settings.
 * ParseCommandLine reads options until the first function name, then gathers that function's
 * parameters until a "+" or the end, and hands each group to BuildCall. BuildCall makes a
 * TRpcFunctionInfo, storing name=text as plain text and name:=value as a value read by
 * TypedParser. TypedParser reads one argument top-down, building nested arrays, records and
 * scalars, with nesting capped by kMaxDepth. RequestTarget adds the session and action to the path
 * as query values, and every input error surfaces as a UsageError.
 */
#include "tools/call_builder.h"

#include <cstdlib>

#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn::cli {

namespace {

// The top value has depth 0 and each '[' or '{' adds one, so a value inside 65 enclosing brackets
// is refused, which bounds the recursion of ParseValue.
constexpr int kMaxDepth = 64;

// Only ASCII space, tab, LF and CR count; other whitespace stays part of a token.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// An optional sign followed by at least one digit: "+" alone and "" are refused, and "1e3" is left
// for the float branch.
bool IsInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads the typed-value grammar of --help from one argument.
class TypedParser {
 public:
  explicit TypedParser(std::string_view text) : s_(text) {}

  // After '@' the rest of the argument is read as value code, bypassing the grammar, and its
  // RpcError is reported as a UsageError; otherwise exactly one value must fill the whole text.
  std::unique_ptr<TRpcValueObject> ParseWhole() {
    SkipSpaces();
    if (Peek() == '@') {
      try {
        return ReadWholeValue(s_.substr(pos_ + 1));
      } catch (const RpcError& e) {
        throw UsageError(std::string("bad value code after '@': ") + e.what());
      }
    }
    auto value = ParseValue(/*nested=*/false, 0);
    SkipSpaces();
    // Text left after a complete value is refused; for example "[1] x" fails here at character 5.
    if (pos_ != s_.size()) Fail("unexpected text");
    return value;
  }

 private:
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void SkipSpaces() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  // Positions are reported counting from 1, together with the whole argument.
  [[noreturn]] void Fail(const std::string& what) const {
    throw UsageError(what + " at character " + std::to_string(pos_ + 1) + " of '" +
                     std::string(s_) + "'");
  }
  void Expect(char c) {
    SkipSpaces();
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  // A double-quoted text; \" and \\ are the only escapes.
  std::string Quoted() {
    ++pos_;  // opening quote
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      if (s_[pos_] == '\\' && pos_ + 1 < s_.size()) ++pos_;
      out.push_back(s_[pos_++]);
    }
    // Reaching the end without a closing quote fails, even when the text before it was complete.
    if (pos_ >= s_.size()) Fail("missing closing quote");
    ++pos_;
    return out;
  }

  // Text up to the next delimiter of a nested value (or the end).
  std::string_view Token(bool nested) {
    const std::size_t start = pos_;
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (nested && (c == ',' || c == ']' || c == '}')) break;
      ++pos_;
    }
    return Trim(s_.substr(start, pos_ - start));
  }

  std::string TextOrQuoted(bool nested) {
    SkipSpaces();
    if (Peek() == '"') return Quoted();
    return std::string(Token(nested));
  }

  std::unique_ptr<TRpcValueObject> ParseValue(bool nested, int depth) {
    if (depth > kMaxDepth) Fail("values nested too deep");
    SkipSpaces();
    const char c = Peek();
    if (c == '[') return ParseArray(depth);
    if (c == '{') return ParseRecord(depth);
    if (c == '"') return std::make_unique<TRpcTextValue>(Utf8ToText(Quoted()));
    // The type letter counts only when ':' follows it directly: "I:5" gives an integer 5, while
    // "X:5" falls through to the plain token checks and is refused. 'T' reaches the default case
    // and makes text.
    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == ':' &&
        std::string_view("IKLOFCDBSWT").find(c) != std::string_view::npos) {
      pos_ += 2;
      return Prefixed(c, TextOrQuoted(nested));
    }
    const std::string_view token = Token(nested);
    if (token.empty()) Fail("missing value");
    std::string lower(token);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Null is returned as nullptr; callers turn it into a null field instead of storing a value.
    if (lower == "null") return nullptr;
    if (lower == "true") return std::make_unique<TRpcBooleanValue>(true);
    if (lower == "false") return std::make_unique<TRpcBooleanValue>(false);
    try {
      const std::u16string text = Utf8ToText(token);
      if (IsInteger(token)) {
        const std::int64_t v = TextToInt64(text);
        // Values within 32 bits stay integers; 2147483648 and larger magnitudes become 64-bit
        // values.
        if (v >= INT32_MIN && v <= INT32_MAX) {
          return std::make_unique<TRpcIntegerValue>(static_cast<std::int32_t>(v));
        }
        return std::make_unique<TRpcLargeIntValue>(v);
      }
      // Any '.', 'e' or 'E' sends the token to TextToFloat; a word such as "yes" gets here too,
      // and the RpcError it raises is reported with the argument.
      if (token.find_first_of(".eE") != std::string_view::npos) {
        return std::make_unique<TRpcFloatValue>(TextToFloat(text));
      }
    } catch (const RpcError& e) {
      throw UsageError(std::string(e.what()) + " in '" + std::string(s_) + "'");
    }
    // Bare words that are neither keywords nor numbers end here, since typed parameters need
    // quotes for text.
    throw UsageError("'" + std::string(token) +
                     "' is not a typed value; write texts as name=text or name:=\"text\"");
  }

  std::unique_ptr<TRpcValueObject> Prefixed(char type, const std::string& content) {
    const std::u16string text = Utf8ToText(content);
    try {
      switch (type) {
        case 'I':
          return std::make_unique<TRpcIntegerValue>(TextToInt32(text));
        case 'K': {
          const std::int64_t v = TextToInt64(text);
          // Cardinals go through a 64-bit read and must lie in 0 to 4294967295; "-1" is refused
          // here.
          if (v < 0 || v > UINT32_MAX) throw UsageError("'" + content + "' is no cardinal");
          return std::make_unique<TRpcCardinalValue>(static_cast<std::uint32_t>(v));
        }
        case 'L':
          return std::make_unique<TRpcLargeIntValue>(TextToInt64(text));
        case 'O':
          return std::make_unique<TRpcOIDValue>(TextToInt64(text));
        case 'F':
          return std::make_unique<TRpcFloatValue>(TextToFloat(text));
        case 'C':
          return std::make_unique<TRpcCurrencyValue>(TextToCurrency(text));
        case 'D':
          return std::make_unique<TRpcDateTimeValue>(TextToDateTime(text));
        case 'B':
          return std::make_unique<TRpcBooleanValue>(TextToBoolean(text));
        case 'S':
          return std::make_unique<TRpcStringValue>(text);
        case 'W':
          return std::make_unique<TRpcWideStringValue>(text);
        default:
          return std::make_unique<TRpcTextValue>(text);
      }
    } catch (const RpcError& e) {
      throw UsageError(std::string(e.what()) + " in '" + std::string(s_) + "'");
    }
  }

  std::unique_ptr<TRpcValueObject> ParseArray(int depth) {
    ++pos_;  // '['
    auto array = std::make_unique<TRpcArray>();
    SkipSpaces();
    // An empty "[]" gives an empty array; after a comma a value is required, so "[1,]" fails with
    // "missing value".
    if (Peek() == ']') {
      ++pos_;
      return array;
    }
    for (;;) {
      array->Append(ParseValue(/*nested=*/true, depth + 1));
      SkipSpaces();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect(']');
      return array;
    }
  }

  std::unique_ptr<TRpcValueObject> ParseRecord(int depth) {
    ++pos_;  // '{'
    auto record = std::make_unique<TRpcRecord>();
    SkipSpaces();
    if (Peek() == '}') {
      ++pos_;
      return record;
    }
    for (;;) {
      SkipSpaces();
      const std::size_t start = pos_;
      // The field name runs up to '=', ':', ',' or '}' and is trimmed; an empty name fails.
      while (pos_ < s_.size() && s_[pos_] != '=' && s_[pos_] != ':' && s_[pos_] != ',' &&
             s_[pos_] != '}') {
        ++pos_;
      }
      const std::u16string name = Utf8ToText(Trim(s_.substr(start, pos_ - start)));
      if (name.empty()) Fail("missing field name");
      // ":=" reads a typed value and "=" reads text; "n:5" stops the name at ':' with no '='
      // following and fails.
      if (s_.substr(pos_, 2) == ":=") {
        pos_ += 2;
        auto value = ParseValue(/*nested=*/true, depth + 1);
        if (value) {
          (void)record->SetAsObject(name, std::move(value));
        } else {
          // A typed null leaves the field marked null rather than absent.
          record->SetIsNull(name, true);
        }
      } else if (Peek() == '=') {
        ++pos_;
        record->SetAsText(name, Utf8ToText(TextOrQuoted(/*nested=*/true)));
      } else {
        Fail("expected '=' or ':=' after a field name");
      }
      SkipSpaces();
      if (Peek() == ',') {
        ++pos_;
        continue;
      }
      Expect('}');
      return record;
    }
  }

  // Only a view: the parsed text must outlive the parser, as it does in ParseTypedValue's single
  // expression.
  std::string_view s_;
  std::size_t pos_ = 0;
};

// "--name=value" or "--name value": the option's value.
std::string OptionValue(const std::vector<std::string>& args, std::size_t& i,
                        const std::string& inline_value, bool has_inline) {
  // Only "--name=value" brings its value inline; otherwise the next argument is consumed by
  // advancing i, and a missing one is an error.
  if (has_inline) return inline_value;
  if (i + 1 >= args.size()) throw UsageError("option " + args[i] + " needs a value");
  return args[++i];
}

}  // namespace

std::unique_ptr<TRpcValueObject> ParseTypedValue(std::string_view text) {
  return TypedParser(text).ParseWhole();
}

std::unique_ptr<TRpcFunctionInfo> BuildCall(std::string_view function_name,
                                            const std::vector<std::string>& params) {
  // An empty name or one containing ';' is refused before any parameter is read.
  if (function_name.empty() || function_name.find(';') != std::string_view::npos) {
    throw UsageError("bad function name '" + std::string(function_name) + "'");
  }
  auto call = std::make_unique<TRpcFunctionInfo>(Utf8ToText(function_name));
  for (const std::string& param : params) {
    const std::size_t eq = param.find('=');
    // The first '=' splits name from value; "=x" and ":=x" have no name and are refused.
    if (eq == std::string::npos || eq == 0 || (eq == 1 && param[0] == ':')) {
      throw UsageError("parameter '" + param + "' must be name=text or name:=value");
    }
    // ":=" marks a typed value only when ':' sits just before the first '=': "a:=5" is typed with
    // name "a", while "a=b:=c" is the text "b:=c" for "a".
    const bool typed = param[eq - 1] == ':';
    const std::string name = param.substr(0, typed ? eq - 1 : eq);
    // A ':' left in the name, as in "a:b=1", is refused.
    if (name.find(':') != std::string::npos) {
      throw UsageError("parameter name '" + name + "' may not contain ':'");
    }
    const std::u16string key = Utf8ToText(name);
    const std::string_view rest = std::string_view(param).substr(eq + 1);
    if (!typed) {
      // Text parameters keep everything after '=' exactly, with no trimming or unquoting.
      call->SetAsText(key, Utf8ToText(rest));
      continue;
    }
    auto value = ParseTypedValue(rest);
    if (value) {
      (void)call->SetAsObject(key, std::move(value));
    } else {
      call->SetIsNull(key, true);
    }
  }
  return call;
}

// Options count only before the first function name; after it every argument, even one starting
// with '-', is a parameter, and a repeated option keeps its last value.
CallOptions ParseCommandLine(const std::vector<std::string>& args) {
  CallOptions options;
  std::string function;
  std::vector<std::string> params;
  auto flush = [&] {
    if (function.empty()) return;
    options.calls.push_back(BuildCall(function, params));
    function.clear();
    params.clear();
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "+") {
      if (function.empty()) throw UsageError("'+' must follow a call");
      flush();
      continue;
    }
    // A lone "-" is not an option, so before any function it becomes the function name.
    if (arg.size() > 1 && arg[0] == '-' && function.empty()) {
      std::string name = arg;
      std::string inline_value;
      const std::size_t eq = arg.find('=');
      // Short options take no inline value: "-p=80" keeps its '=' in the name and is reported as
      // unknown.
      const bool has_inline = arg.rfind("--", 0) == 0 && eq != std::string::npos;
      if (has_inline) {
        name = arg.substr(0, eq);
        inline_value = arg.substr(eq + 1);
      }
      if (name == "-h" || name == "--help") {
        options.help = true;
      } else if (name == "-H" || name == "--host") {
        options.host = OptionValue(args, i, inline_value, has_inline);
      } else if (name == "-p" || name == "--port") {
        const std::string v = OptionValue(args, i, inline_value, has_inline);
        char* end = nullptr;
        const long port = std::strtol(v.c_str(), &end, 10);
        // strtol with an end check refuses "" and "80x"; the port must lie between 1 and 65535.
        if (v.empty() || *end != '\0' || port <= 0 || port > 65535) {
          throw UsageError("bad port '" + v + "'");
        }
        options.port = static_cast<std::uint16_t>(port);
      } else if (name == "--path") {
        options.path = OptionValue(args, i, inline_value, has_inline);
        // Not insert(0, "/"): GCC 12 at -O3 (the run command's build) warns
        // of an overlapping copy there.
        if (options.path.empty() || options.path[0] != '/') options.path = "/" + options.path;
      } else if (name == "-s" || name == "--session") {
        options.session = OptionValue(args, i, inline_value, has_inline);
      } else if (name == "-a" || name == "--action") {
        options.action = OptionValue(args, i, inline_value, has_inline);
      } else if (name == "-z" || name == "--compress") {
        options.compress = true;
      } else if (name == "-c" || name == "--code") {
        options.show_code = true;
      } else if (name == "--raw") {
        options.raw = true;
        options.raw_file = OptionValue(args, i, inline_value, has_inline);
      } else if (name == "-t" || name == "--timeout") {
        const std::string v = OptionValue(args, i, inline_value, has_inline);
        // atoi reads a leading number, so "10s" gives 10, while "abc" gives 0 and is refused.
        options.timeout_seconds = std::atoi(v.c_str());
        if (options.timeout_seconds <= 0) throw UsageError("bad timeout '" + v + "'");
      } else {
        throw UsageError("unknown option " + arg);
      }
      continue;
    }
    if (function.empty()) {
      function = arg;
    } else {
      params.push_back(arg);
    }
  }
  flush();
  // Session and action go into the query unescaped, so characters that would end or split a query
  // value are refused.
  for (const std::string* v : {&options.session, &options.action}) {
    if (v->find_first_of("&?# \t\r\n") != std::string::npos) {
      throw UsageError("'" + *v + "' can not be sent as a query value");
    }
  }
  // Help returns before the call checks, so "-h" alone is accepted.
  if (options.help) return options;
  if (options.raw && !options.calls.empty()) throw UsageError("--raw sends a file: give no calls");
  // A session or action alone, with no calls, is still a valid request.
  if (!options.raw && options.calls.empty() && options.session.empty() && options.action.empty()) {
    throw UsageError("no function given");
  }
  return options;
}

// For path "/biolife", session "NEW" and action "X" this gives "/biolife?ID=NEW&ACTION=X"; with
// only an action it gives "/biolife?ACTION=X".
std::string RequestTarget(const CallOptions& options) {
  std::string target = options.path;
  char sep = '?';
  if (!options.session.empty()) {
    target += sep;
    target += "ID=" + options.session;
    sep = '&';
  }
  if (!options.action.empty()) {
    target += sep;
    target += "ACTION=" + options.action;
  }
  return target;
}

std::string UsageText() {
  return R"(Usage: vorn-call [options] FUNCTION [PARAM...] [+ FUNCTION [PARAM...]]...
       vorn-call [options] --raw FILE|-

Calls remote functions of a VORN server in one HTTP request and prints the
results: datasets as tables, records and arrays indented, scalars plainly.

Options (before the first function):
  -H, --host HOST       server address (default 127.0.0.1)
  -p, --port PORT       server port (default 8181)
      --path PATH       module path (default /biolife)
  -s, --session ID      use a session: NEW opens one (its ID is printed on
                        standard error as "session: ID"), or give an ID
  -a, --action VALUE    send the query parameter ACTION=VALUE
  -z, --compress        send the body zlib-compressed (marked by a 0x00 byte)
  -c, --code            print the reply as value code instead of readably
      --raw FILE        send FILE (or - for standard input) as the body as
                        it is; write the reply's code bytes (uncompressed)
                        to standard output
  -t, --timeout SEC     give up when the server is silent for SEC seconds
                        (default 60)
  -h, --help            this text

Parameters:
  name=TEXT             a text parameter; everything after "=" as is
  name:=VALUE           a typed parameter:
      5, -12            integer (64-bit when it does not fit 32 bits)
      1.5, 2e3          float
      true, false       boolean
      null              null
      "a, b"            text (\" and \\ inside quotes)
      I:5 K:5 L:5 O:5   integer, cardinal, 64-bit integer, object ID
      F:1.5 C:12.3456   float, currency
      D:2024-03-05 10:30:00   date-time
      B:yes             boolean by the text rule (""/0/F/N/FALSE/NO false)
      T:x S:x W:x       text, 8-bit string, wide string
      [v, v, ...]       array of values
      {n=text, n:=v}    record; texts may be quoted: {n="a,b"}
      @CODE             a value given in the code format, e.g. @I=5;
  + between calls       sends several calls in one request

Exit status: 0 success; 1 a call answered with an exception value (its
message on standard error); 2 an HTTP status other than 200; 3 no
connection or no valid reply; 64 a command-line error.

Examples:
  vorn-call select table='select * from dmdv'
  vorn-call select table='select * from USERS where USERID=:id' \
      qpara:='[{pname=id, pvalue:=1}]'
  vorn-call -s NEW Logon Who=admin Action=ON + getid seqname=GEN_ID_TS
)";
}

}  // namespace vorn::cli

/*
 * Turns reply bodies into values and prints them for people. DecodeReply inflates the body with
 * UncompressedReply and then reads values one after another. PrintValue walks containers
 * recursively through PrintFields and PrintDataSet, and ScalarText renders every leaf. Holder
 * values are always unwrapped first, so the printed kind is the kind of the held object.
 */
#include "tools/reply_printer.h"

#include <algorithm>
#include <cstdio>

#include "protocol/deflate/rpc_compression.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/text/text_forms.h"

namespace vorn::cli {

namespace {

// The upper bound, 2 GiB, passed to UncompressBody for the inflated size.
constexpr std::size_t kMaxReply = std::size_t{1} << 31;

std::string Utf8(std::u16string_view text) { return TextToUtf8(text); }

// Display width: one column per code point (good enough for Latin and
// Vietnamese text).
std::size_t Width(std::string_view utf8) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For example, "é" (C3 A9)
  // counts as 1.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string DateText(RpcDateTime days) {
  try {
    const DateTimeParts p = DecodeDateTime(days);
    char buf[64];
    // A whole day number prints as a date only. Milliseconds are shown only when they are
    // non-zero.
    if (days == static_cast<double>(static_cast<long long>(days))) {
      std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", p.year, p.month, p.day);
    } else if (p.millisecond != 0) {
      std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month,
                    p.day, p.hour, p.minute, p.second, p.millisecond);
    } else {
      std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                    p.hour, p.minute, p.second);
    }
    return buf;
  } catch (const RpcError&) {
    return Utf8(FloatToText(days));
  }
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // At most the first 32 bytes are shown as 64 hex digits, with "..." after them. For example,
  // "abc" gives "<3 bytes: 616263>" and an empty value gives "<0 bytes>".
  const std::size_t shown = std::min<std::size_t>(bytes.size(), 32);
  for (std::size_t i = 0; i < shown; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  if (shown < bytes.size()) out += "...";
  return "<" + std::to_string(bytes.size()) + " bytes" + (bytes.empty() ? "" : ": " + out) + ">";
}

bool IsNumber(const TRpcValueObject* v) {
  if (v == nullptr) return false;
  switch (v->GetType()) {
    case rpc_Integer:
    case rpc_Cardinal:
    case rpc_LargeInt:
    case rpc_Float:
    case rpc_Currency:
    case rpc_OID:
      return true;
    default:
      return false;
  }
}

// Looks through any number of holder layers before asking whether the value is a container.
bool IsContainer(const TRpcValueObject* v) {
  if (v == nullptr) return false;
  if (v->shape() == RpcShape::kHolder) {
    return IsContainer(static_cast<const TRpcValue*>(v)->asObject());
  }
  return v->IsContainer();
}

const TRpcValueObject* Unwrap(const TRpcValueObject* v) {
  while (v != nullptr && v->shape() == RpcShape::kHolder) {
    v = static_cast<const TRpcValue*>(v)->asObject();
  }
  return v;
}

void PrintDataSet(std::ostream& out, const TRpcDataSet& ds, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  const int fields = ds.FieldCount();
  std::vector<std::vector<std::string>> cells;
  std::vector<std::size_t> widths(static_cast<std::size_t>(fields), 0);
  // A column of numbers (nulls aside) is right-aligned, header included.
  std::vector<int> numbers(static_cast<std::size_t>(fields), 0);
  std::vector<int> others(static_cast<std::size_t>(fields), 0);
  for (int f = 0; f < fields; ++f) widths[f] = Width(Utf8(ds.FieldName(f)));
  // Rows are read by moving the dataset's current row. The saved row is put back after the loop,
  // so callers see the same current row as before.
  auto& rows = const_cast<TRpcDataSet&>(ds);  // navigation only; restored below
  const int saved = rows.Row();
  for (int r = 0; r < rows.RowCount(); ++r) {
    rows.SetRow(r);
    std::vector<std::string> line;
    for (int f = 0; f < fields; ++f) {
      const TRpcValueObject* cell = Unwrap(rows.FieldObject(f));
      line.push_back(ScalarText(cell));
      // Null cells count as neither numbers nor others, so a column of numbers and nulls is still
      // right-aligned. A column that is all null is left-aligned.
      if (cell != nullptr) ++(IsNumber(cell) ? numbers : others)[f];
      widths[f] = std::max(widths[f], Width(line.back()));
    }
    cells.push_back(std::move(line));
  }
  rows.SetRow(saved);
  auto right = [&](int f) { return numbers[f] > 0 && others[f] == 0; };
  auto cell_text = [&](const std::string& text, std::size_t width, bool align_right) {
    // Never underflows, because widths[f] is the maximum of the header and every cell in that
    // column.
    const std::string fill(width - Width(text), ' ');
    return align_right ? fill + text : text + fill;
  };
  std::string header = pad;
  std::string rule = pad;
  for (int f = 0; f < fields; ++f) {
    if (f > 0) {
      header += " | ";
      rule += "-+-";
    }
    header += cell_text(Utf8(ds.FieldName(f)), widths[f], right(f));
    rule += std::string(widths[f], '-');
  }
  while (!header.empty() && header.back() == ' ') header.pop_back();
  out << header << "\n" << rule << "\n";
  for (std::size_t r = 0; r < cells.size(); ++r) {
    std::string line = pad;
    for (int f = 0; f < fields; ++f) {
      if (f > 0) line += " | ";
      line += cell_text(cells[r][f], widths[f], right(f));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  // Ends with "(1 row)" for exactly one row and "(N rows)" otherwise, including "(0 rows)".
  out << pad << "(" << cells.size() << (cells.size() == 1 ? " row" : " rows") << ")\n";
}

void PrintFields(std::ostream& out, const TRpcRecord& record, int indent) {
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  for (int i = 0; i < record.FieldCount(); ++i) {
    const TRpcValueObject* field = Unwrap(record.FieldObject(i));
    out << pad << Utf8(record.FieldName(i)) << ":";
    // A container field puts its name alone on one line and its contents two blanks deeper below
    // it.
    if (IsContainer(field)) {
      out << "\n";
      PrintValue(out, field, indent + 2);
    } else {
      out << " " << ScalarText(field) << "\n";
    }
  }
}

}  // namespace

std::string UncompressedReply(std::string_view body) {
  std::string plain;
  if (!UncompressBody(body, kMaxReply, plain)) {
    throw RpcError("The reply is marked as compressed but does not decompress.");
  }
  return plain;
}

std::vector<std::unique_ptr<TRpcValue>> DecodeReply(std::string_view body) {
  const std::string plain = UncompressedReply(body);
  std::vector<std::unique_ptr<TRpcValue>> values;
  std::int64_t position = 0;
  // Each FromCode call reads one value starting at `position` and advances it, so the loop ends
  // once the whole plain body is consumed.
  while (position < static_cast<std::int64_t>(plain.size())) {
    values.push_back(TRpcValue::FromCode(plain, position));
  }
  return values;
}

std::string ScalarText(const TRpcValueObject* value) {
  value = Unwrap(value);
  if (value == nullptr) return "NULL";
  switch (value->GetType()) {
    case rpc_Array:
      return "<array of " + std::to_string(static_cast<const TRpcArray*>(value)->Count()) + ">";
    case rpc_Record:
      return "<record>";
    case rpc_Function:
      return "<call " + Utf8(static_cast<const TRpcFunctionInfo*>(value)->FunctionName()) + ">";
    case rpc_DataSet:
      return "<dataset of " + std::to_string(static_cast<const TRpcDataSet*>(value)->RowCount()) +
             " rows>";
    case rpc_Boolean:
      return static_cast<const TRpcSimpleValue*>(value)->GetBoolean() ? "true" : "false";
    case rpc_DateTime:
      return DateText(static_cast<const TRpcSimpleValue*>(value)->GetDateTime());
    case rpc_ByteArray:
    case rpc_ByteStream:
      return Hex(RpcStringToBytes(static_cast<const TRpcSimpleValue*>(value)->GetString()));
    case rpc_Exception:
      return "ERROR: " + Utf8(static_cast<const TRpcSimpleValue*>(value)->GetException());
    case rpc_Variable:
      return "$" + Utf8(static_cast<const TRpcSimpleValue*>(value)->GetVarName());
    default:
      return Utf8(static_cast<const TRpcSimpleValue*>(value)->GetText());
  }
}

void PrintValue(std::ostream& out, const TRpcValueObject* value, int indent) {
  value = Unwrap(value);
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  // Nulls and scalars print as one padded line through ScalarText.
  if (value == nullptr || !value->IsContainer()) {
    out << pad << ScalarText(value) << "\n";
    return;
  }
  switch (value->GetType()) {
    case rpc_Function: {
      const auto& call = static_cast<const TRpcFunctionInfo&>(*value);
      out << pad << "call " << Utf8(call.FunctionName()) << "\n";
      // The arguments of a call are indented one level under its "call name" line. A record's
      // fields stay at the current indent.
      PrintFields(out, call, indent + 2);
      return;
    }
    case rpc_Record: {
      const auto& record = static_cast<const TRpcRecord&>(*value);
      if (record.FieldCount() == 0) out << pad << "<empty record>\n";
      PrintFields(out, record, indent);
      return;
    }
    case rpc_Array: {
      const auto& array = static_cast<const TRpcArray&>(*value);
      if (array.Count() == 0) out << pad << "<empty array>\n";
      for (int i = 0; i < array.Count(); ++i) {
        const TRpcValueObject* item = Unwrap(array.asObject(i));
        out << pad << "[" << i << "]";
        if (IsContainer(item)) {
          out << "\n";
          PrintValue(out, item, indent + 2);
        } else {
          out << " " << ScalarText(item) << "\n";
        }
      }
      return;
    }
    case rpc_DataSet:
      PrintDataSet(out, static_cast<const TRpcDataSet&>(*value), indent);
      return;
    default:
      out << pad << ScalarText(value) << "\n";
  }
}

}  // namespace vorn::cli

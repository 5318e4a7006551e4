#ifndef VORN_PROTOCOL_VALUE_VALUE_TEST_UTIL_H_
#define VORN_PROTOCOL_VALUE_VALUE_TEST_UTIL_H_

// Helpers for the value model's tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/text/rpc_errors.h"
#include "protocol/value/dataset.h"

namespace vorn::testing {

// Runs `f` and returns "<class>: <message>" of the RpcError it throws, or
// "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const RpcError& e) {
    return std::string(e.ClassName()) + ": " + e.what();
  }
  return "no error";
}

inline std::string Utf8(std::u16string_view s) { return Utf8FromUtf16(s); }

// Every cell of every row as its value type and code, walking with SetRow:
// what a reader of the dataset sees, whatever form its rows are held in.
inline std::string Cells(TRpcDataSet& ds) {
  std::string out;
  for (int r = 0; r < ds.RowCount(); ++r) {
    ds.SetRow(r);
    out += "|";
    for (int f = 0; f < ds.FieldCount(); ++f) {
      const std::u16string& name = ds.FieldName(f);
      out += std::to_string(ds.GetValueType(name)) + ":" + ds.asCode(name) + " ";
    }
  }
  return out;
}

}  // namespace vorn::testing

#endif  // VORN_PROTOCOL_VALUE_VALUE_TEST_UTIL_H_

#ifndef VORN_SERVER_BIND_QUERY_PARAMS_H_
#define VORN_SERVER_BIND_QUERY_PARAMS_H_

#include <string>
#include <string_view>

#include "db/db_statement.h"
#include "protocol/value/record.h"

namespace vorn {

// How BindQueryParams hands the values on: as the variants they read as, or
// each first read as the type its parameter expects.
enum class TParamValues { kAsSent, kToParamType };

// Binds the parameter list named `ListName` of a call to `Statement`, whose
// SQL text (or procedure name) is set. The list is an array of records, each
// naming one statement parameter ("pname", without the colon) and its value
// ("pvalue", bound as the variant it reads as, so its type picks the type
// sent; absent binds NULL).
//
// - No value under `ListName` (absent or null): nothing is prepared or bound.
// - Otherwise the statement is prepared, so that its parameters are known.
// - Array items that are not records are skipped, and so are records whose
//   "pname" names no parameter (letter case ignored); a later item for the
//   same parameter overrides an earlier one.
// - A value that is not an array leaves the statement prepared, unbound.
//
// When `Trace` is given it is set, for each record item before its name is
// looked up, to "pname:" + pname + "Pvalue: " + pvalue (both read as text),
// so that a failure can say which item it met.
//
// With `Values` kToParamType each value is first read as the type the
// prepared statement expects for its parameter (an integer, a number, a
// date-time or a boolean; text and blobs as sent), so that a value the
// parameter cannot take fails here, with the value model's conversion
// message, instead of when the statement runs. An integer out of the
// parameter's range fails like a text that is no integer. Numbers keep
// their own type for NUMERIC/DECIMAL parameters, which the database scales
// exactly; a text sent to one must read as a number.
//
// Throws the database layer's error (prepare) or the value model's
// conversion error (an item that cannot be read as asked). Statement and
// call belong to the calling thread.
void BindQueryParams(TRpcAbsRecord& Param, std::u16string_view ListName,
                     db::TDbStatement& Statement, std::u16string* Trace = nullptr,
                     TParamValues Values = TParamValues::kAsSent);

}  // namespace vorn

#endif  // VORN_SERVER_BIND_QUERY_PARAMS_H_

/*
 * Runs a stored procedure by name: before the first prepare, BeforePrepare asks the catalogue,
 * through a separate TDbQuery on the same connection, for the procedure's parameters of type 0 in
 * declared order. It then builds an EXECUTE PROCEDURE text with one `?` per parameter and names
 * each marker after its parameter, so the base class can find it by name. SetStoredProcName clears
 * that text, so the next prepare builds it again.
 */
#include "db/db_stored_proc.h"

#include "db/db_query.h"
#include "db/db_text.h"

namespace vorn::db {
namespace {

bool IsPlainName(std::u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                    (c >= u'0' && c <= u'9') || c == u'_' || c == u'$';
    if (!ok) return false;
  }
  return true;
}

// Doubles each embedded quote: a"b becomes "a""b".
std::u16string Quoted(std::u16string_view name) {
  std::u16string out = u"\"";
  for (char16_t c : name) {
    if (c == u'"') out.push_back(u'"');
    out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

}  // namespace

void TDbStoredProc::SetStoredProcName(std::u16string_view name) {
  Unprepare();
  name_.assign(name);
  text_built_ = false;
  // An empty text has no markers, so no parameters of the old name remain until the next prepare
  // rebuilds them.
  SetStatementText(u"");
}

void TDbStoredProc::BeforePrepare() {
  if (text_built_) return;
  const bool plain = IsPlainName(name_);
  // E.g. myProc is plain, so it is sought as MYPROC and written unquoted; my proc is sought as
  // written and quoted.
  const std::u16string catalogue_name = plain ? AsciiUpper(name_) : name_;
  const std::u16string written = plain ? catalogue_name : Quoted(name_);

  TDbQuery catalogue;
  catalogue.SetConnection(Connection());
  catalogue.SetUniDirectional(true);
  catalogue.SetSQL(
      u"select trim(rdb$parameter_name) from rdb$procedure_parameters "
      u"where rdb$procedure_name = :name and rdb$parameter_type = 0 "
      u"and rdb$package_name is null order by rdb$parameter_number");
  catalogue.ParamByName(u"name").SetAsString(catalogue_name);
  catalogue.Open();
  ParsedSql parsed;
  std::u16string display = u"EXECUTE PROCEDURE " + written;
  std::u16string markers;
  for (; !catalogue.Eof(); catalogue.Next()) {
    parsed.names.push_back(catalogue.Fields(0).AsString());
    if (!markers.empty()) markers += u", ";
    markers += u"?";
  }
  catalogue.Close();
  if (!markers.empty()) display += u"(" + markers + u")";
  parsed.text = Utf16ToDbText(display);
  SetParsedText(display, std::move(parsed));
  text_built_ = true;
}

void TDbStoredProc::Execute() { ExecutePrepared(); }

}  // namespace vorn::db

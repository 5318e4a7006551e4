#include "server/bind_query_params.h"

#include "db/db_param.h"
#include "protocol/value/array.h"

namespace vorn {

void BindQueryParams(TRpcAbsRecord& Param, std::u16string_view ListName,
                     db::TDbStatement& Statement, std::u16string* Trace) {
  if (Param.isNull(ListName)) return;
  Statement.Prepare();
  if (!Param.CheckType(ListName, rpc_Array)) return;
  TRpcArray* list = Param.asArray(ListName);
  if (list == nullptr) return;
  for (int i = 0; i < list->Count(); ++i) {
    if (list->GetValueType(i) != rpc_Record) continue;
    TRpcRecord* item = list->asRecord(i);
    if (item == nullptr) continue;
    if (Trace != nullptr) {
      *Trace = u"pname:" + item->asText(u"pname") + u"Pvalue: " + item->asText(u"pvalue");
    }
    const std::u16string name = item->asString(u"pname");
    if (name.empty()) continue;
    if (db::TDbParam* target = Statement.FindParam(name)) target->SetValue(item->asValue(u"pvalue"));
  }
}

}  // namespace vorn

/*
 * Runs RPC values against a group of named functions. ExecuteData walks a value by its shape: a
 * call goes to CallFunction, records, arrays, dataset cells and holder contents have each
 * non-simple member taken out, run and put back in place. CallFunction first runs the calls nested
 * in its parameters through ExecuteFields, then has RunMember pick the first matching member, and
 * reports start and end to the call observer when one is set. When the handler takes a late
 * answer, the observer's end of the call is put off until that answer is delivered.
 */
#include "protocol/server/function_group.h"

#include <chrono>

#include "protocol/server/rpc_connection.h"
#include "protocol/server/server_module.h"

namespace vorn {

// Null counts as simple, so empty slots are skipped. A holder is simple unless what it holds is a
// call, array, record or dataset; every other shape is not simple.
bool IsSimpleValue(const TRpcValueObject* value) {
  if (value == nullptr) return true;
  switch (value->shape()) {
    case RpcShape::kScalar:
      return true;
    case RpcShape::kHolder: {
      const TRpcValueTypes type = value->GetType();
      return type != rpc_Function && type != rpc_Array && type != rpc_Record &&
             type != rpc_DataSet;
    }
    default:
      return false;
  }
}

// Clears the back pointer of every member still listed, owned or not, so a function that outlives
// its group sees no group afterwards.
TRpcFunctionGroup::~TRpcFunctionGroup() {
  for (int i = 0; i < list_.Count(); ++i) list_.Get(i)->group_ = nullptr;
}

TRpcFunction& TRpcFunctionGroup::AddFunction(std::u16string function_name,
                                             TRpcFunctionCallEvent on_execute) {
  // owned_ keeps the function alive, while SetGroup is what appends it to list_, after any members
  // already there.
  owned_.push_back(std::make_unique<TRpcFunction>(std::move(function_name), std::move(on_execute)));
  owned_.back()->SetGroup(this);
  return *owned_.back();
}

std::unique_ptr<TRpcValueObject> TRpcFunctionGroup::ExecuteData(
    TRpcConnection& Sender, std::unique_ptr<TRpcValueObject> Data, bool recursive) {
  TRpcCommandInfo info;
  info.Sender = &Sender;
  info.Group = this;
  return ExecuteData(info, std::move(Data), recursive);
}

// Consumes Data. Containers come back as the same object with members replaced in place; a call
// comes back as a new TRpcValue holding its result.
std::unique_ptr<TRpcValueObject> TRpcFunctionGroup::ExecuteData(
    TRpcCommandInfo& CmdInfo, std::unique_ptr<TRpcValueObject> Data, bool recursive) {
  if (Data == nullptr) throw RpcError("Unsupported Data Type.");
  switch (Data->shape()) {
    case RpcShape::kFunction: {
      auto result = std::make_unique<TRpcValue>();
      CallFunction(CmdInfo, static_cast<TRpcFunctionInfo&>(*Data), *result, recursive);
      Data.reset();  // the call is replaced by its result
      std::unique_ptr<TRpcValueObject> out = std::move(result);
      // Only with recursive set is a non-simple result run again; with it off, a handler that
      // returns a call sends that call back unrun.
      if (recursive && !IsSimpleValue(out.get())) {
        out = ExecuteData(CmdInfo, std::move(out), recursive);
      }
      return out;
    }
    case RpcShape::kRecord:
      ExecuteFields(CmdInfo, static_cast<TRpcRecord&>(*Data), recursive);
      return Data;
    case RpcShape::kArray: {
      auto& array = static_cast<TRpcArray&>(*Data);
      for (int i = 0; i < array.Count(); ++i) {
        if (IsSimpleValue(array.asObject(i))) continue;
        // The item is taken out, leaving null, so ExecuteData can own it; its result goes back at
        // the same index. Items run first to last.
        auto member = array.SetAsObject(i, nullptr);
        array.SetAsObject(i, ExecuteData(CmdInfo, std::move(member), recursive));
      }
      return Data;
    }
    case RpcShape::kDataSet: {
      auto& dataset = static_cast<TRpcDataSet&>(*Data);
      // RowData only exposes the current row, so each row is made current in turn, and the
      // caller's row is restored afterwards. Within a row, fields run from last to first.
      const int saved_row = dataset.Row();
      for (int r = 0; r < dataset.RowCount(); ++r) {
        dataset.SetRow(r);
        TRpcArray* cells = dataset.RowData();
        if (cells == nullptr) continue;
        for (int f = cells->Count() - 1; f >= 0; --f) {
          if (IsSimpleValue(cells->asObject(f))) continue;
          auto member = cells->SetAsObject(f, nullptr);
          cells->SetAsObject(f, ExecuteData(CmdInfo, std::move(member), recursive));
        }
      }
      dataset.SetRow(saved_row);
      return Data;
    }
    case RpcShape::kHolder: {
      auto& holder = static_cast<TRpcValue&>(*Data);
      if (!IsSimpleValue(holder.asObject())) {
        // Same take-out, run and put-back as for array items, on the holder's single content.
        auto content = holder.SetAsObject(nullptr);
        holder.SetAsObject(ExecuteData(CmdInfo, std::move(content), recursive));
      }
      return Data;
    }
    default:
      break;
  }
  // Reached by scalars and any other shape, for example an integer handed in on its own.
  throw RpcError("Unsupported Data Type.");
}

void TRpcFunctionGroup::CallFunction(TRpcCommandInfo& CmdInfo, TRpcFunctionInfo& Call,
                                     TRpcValue& Res, bool recursive) {
  TRpcConnection* const sender = CmdInfo.Sender;
  const bool offered = sender != nullptr && sender->LateAnswerOffered();
  // With the offer switched off, a nested call in a parameter must answer in time: "later" with n
  // 5 inside "later" gives 1005 at once, then the outer one answers late with 1105.
  if (offered) {
    // A nested call's result is this call's parameter: it must be there
    // before this call runs.
    sender->OfferLateAnswer(false);
    ExecuteFields(CmdInfo, Call, recursive);
    sender->OfferLateAnswer(true);
  } else {
    ExecuteFields(CmdInfo, Call, recursive);
  }
  TRpcCallObserver* observer = observer_;
  if (observer == nullptr) {
    RunMember(CmdInfo, Call, Res);
    return;
  }
  // Timing starts before CallStarted, so it covers the observer's own start as well as the
  // handler.
  const auto start = std::chrono::steady_clock::now();
  const std::size_t token = observer->CallStarted();
  try {
    RunMember(CmdInfo, Call, Res);
  } catch (...) {
    const std::u16string message = CurrentExceptionMessage();
    observer->CallEnded(token, CmdInfo, Call.FunctionName(), std::chrono::steady_clock::now() - start, &message);
    throw;
  }
  // If the handler took a late answer, CallEnded is left to the answer's Ended callback. The
  // lambda copies observer, token, start, group and name because this frame is gone by then.
  if (TRpcLateAnswer* late = offered ? sender->LateAnswer() : nullptr) {
    // The call ends when its answer is delivered, on the connection as it
    // is then.
    late->SetEnded([observer, token, start, group = CmdInfo.Group, name = Call.FunctionName()](
                       TRpcConnection& conn, const std::u16string* error) {
      TRpcCommandInfo info;
      info.Sender = &conn;
      info.Group = group;
      observer->CallEnded(token, info, name, std::chrono::steady_clock::now() - start, error);
    });
    return;
  }
  observer->CallEnded(token, CmdInfo, Call.FunctionName(), std::chrono::steady_clock::now() - start, nullptr);
}

void TRpcFunctionGroup::RunMember(TRpcCommandInfo& CmdInfo, TRpcFunctionInfo& Call, TRpcValue& Res) {
  // Members are scanned in the order they joined, and the first whose name matches runs, so a
  // later member with the same name is never reached.
  for (int i = 0; i < list_.Count(); ++i) {
    const TRpcFunction* fn = list_.Get(i);
    if (fn->Function_Exists(Call.FunctionName())) {
      fn->Call_Execute(CmdInfo, Call, Res);
      return;
    }
  }
  throw RpcError(u"Function \"" + Call.FunctionName() + u"\" not found.");
}

void TRpcFunctionGroup::ExecuteFields(TRpcCommandInfo& CmdInfo, TRpcRecord& record,
                                      bool recursive) {
  // Fields run from last to first, each non-simple one taken out, run and put back; for a call's
  // parameters, "w" runs before "v".
  for (int i = record.FieldCount() - 1; i >= 0; --i) {
    if (IsSimpleValue(record.FieldObject(i))) continue;
    auto member = record.SetFieldObject(i, nullptr);
    record.SetFieldObject(i, ExecuteData(CmdInfo, std::move(member), recursive));
  }
}

}  // namespace vorn

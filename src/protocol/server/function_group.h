#ifndef VORN_PROTOCOL_SERVER_FUNCTION_GROUP_H_
#define VORN_PROTOCOL_SERVER_FUNCTION_GROUP_H_

#include <memory>
#include <string>
#include <vector>

#include "protocol/server/call_observer.h"
#include "protocol/server/rpc_function.h"
#include "protocol/value/rpc_info.h"

namespace vorn {

// Dispatches values to its member functions by name. A call is run by the
// first member whose name matches; calls nested in parameters, record
// fields, array items and dataset cells run first and are replaced by their
// results. Set up before serving, then only read: ExecuteData is safe to
// call from many request threads at once.
class TRpcFunctionGroup {
 public:
  TRpcFunctionGroup() = default;
  // Members it does not own leave the group.
  ~TRpcFunctionGroup();
  TRpcFunctionGroup(const TRpcFunctionGroup&) = delete;
  TRpcFunctionGroup& operator=(const TRpcFunctionGroup&) = delete;

  // The members in the order they joined.
  [[nodiscard]] const TRpcFunctionList& Functions() const { return list_; }
  // Makes a function owned by this group and appends it.
  TRpcFunction& AddFunction(std::u16string function_name, TRpcFunctionCallEvent on_execute);

  // Runs `data` and returns what to send back: the same object (a record,
  // array or dataset whose nested calls were replaced) or a new one (a
  // call's result). Throws the handler's exception, "Function "x" not
  // found.", "OnExecute event missing for function "x"." or "Unsupported
  // Data Type.". `data` is consumed either way.
  [[nodiscard]] std::unique_ptr<TRpcValueObject> ExecuteData(
      TRpcConnection& Sender, std::unique_ptr<TRpcValueObject> Data, bool recursive);
  [[nodiscard]] std::unique_ptr<TRpcValueObject> ExecuteData(
      TRpcCommandInfo& CmdInfo, std::unique_ptr<TRpcValueObject> Data, bool recursive);
  // Runs `Call` by the member of its name into `Res`.
  void CallFunction(TRpcCommandInfo& CmdInfo, TRpcFunctionInfo& Call, TRpcValue& Res,
                    bool recursive);

  // Who is told about every call (nested ones included), or nullptr. Set
  // before serving; not owned, must outlive serving.
  void SetCallObserver(TRpcCallObserver* observer) { observer_ = observer; }

 private:
  friend class TRpcFunction;

  // Runs the nested members of a record (last field first).
  void ExecuteFields(TRpcCommandInfo& CmdInfo, TRpcRecord& record, bool recursive);
  // Runs `Call` by the member of its name, without telling the observer.
  void RunMember(TRpcCommandInfo& CmdInfo, TRpcFunctionInfo& Call, TRpcValue& Res);

  TRpcFunctionList list_;
  std::vector<std::unique_ptr<TRpcFunction>> owned_;
  TRpcCallObserver* observer_ = nullptr;
};

// Whether a value is "simple": null or a scalar (anything but a call, array,
// record or dataset, looking through holders). Simple values are sent back
// as they came.
[[nodiscard]] bool IsSimpleValue(const TRpcValueObject* value);

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_FUNCTION_GROUP_H_

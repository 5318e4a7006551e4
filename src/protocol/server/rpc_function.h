#ifndef VORN_PROTOCOL_SERVER_RPC_FUNCTION_H_
#define VORN_PROTOCOL_SERVER_RPC_FUNCTION_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/value/rpc_info.h"

namespace vorn {

class TRpcConnection;
class TRpcFunctionGroup;

// A remote function's handler: `Sender` is the calling connection (request,
// reply, bound Session), `Param` the call with its parameters, `Result` an
// empty value the handler fills. A handler reports failure by throwing; the
// client then gets the exception's message.
using TRpcFunctionCallEvent =
    std::function<void(TRpcConnection& Sender, TRpcFunctionInfo& Param, TRpcValue& Result)>;

// The context of one dispatch of a top-level value. Owned by the dispatch.
struct TRpcCommandInfo {
  TRpcConnection* Sender = nullptr;
  const void* Command = nullptr;     // no command objects in this system
  TRpcFunctionGroup* Group = nullptr;  // the group that received the value
};

// One remote function: a name and its handler. Joins a group through
// SetGroup. Set up before serving, then only read: safe to call from many
// request threads at once.
class TRpcFunction {
 public:
  TRpcFunction() = default;
  TRpcFunction(std::u16string function_name, TRpcFunctionCallEvent on_execute)
      : function_name_(std::move(function_name)), on_execute_(std::move(on_execute)) {}
  // Leaves its group.
  ~TRpcFunction();
  TRpcFunction(const TRpcFunction&) = delete;
  TRpcFunction& operator=(const TRpcFunction&) = delete;

  [[nodiscard]] const std::u16string& FunctionName() const { return function_name_; }
  void SetFunctionName(std::u16string name) { function_name_ = std::move(name); }
  [[nodiscard]] const TRpcFunctionCallEvent& OnExecute() const { return on_execute_; }
  void SetOnExecute(TRpcFunctionCallEvent handler) { on_execute_ = std::move(handler); }

  [[nodiscard]] TRpcFunctionGroup* Group() const { return group_; }
  // Leaves the current group (if any) and joins the end of `group`'s list
  // (nullptr: no group). `group` must outlive this function or be left first.
  void SetGroup(TRpcFunctionGroup* group);

  // Whether `name` names this function (ASCII letters compared without case).
  [[nodiscard]] bool Function_Exists(std::u16string_view name) const;
  // Runs the handler; throws "OnExecute event missing for function "name"."
  // when there is none.
  void Call_Execute(TRpcCommandInfo& CmdInfo, TRpcFunctionInfo& Param, TRpcValue& Res) const;

 private:
  friend class TRpcFunctionGroup;

  std::u16string function_name_;
  TRpcFunctionCallEvent on_execute_;
  TRpcFunctionGroup* group_ = nullptr;
};

// The ordered members of a group (not owned). Owned by its group; no locks.
class TRpcFunctionList {
 public:
  // Removes `fn` if present and appends it at the end.
  void Add(TRpcFunction* fn);
  void Remove(TRpcFunction* fn);
  [[nodiscard]] int Count() const { return static_cast<int>(items_.size()); }
  // nullptr for an index out of range.
  [[nodiscard]] TRpcFunction* Get(int index) const;

 private:
  std::vector<TRpcFunction*> items_;
};

// Compares two function names ignoring the case of ASCII A to Z only.
[[nodiscard]] bool SameFunctionName(std::u16string_view a, std::u16string_view b);

}  // namespace vorn

#endif  // VORN_PROTOCOL_SERVER_RPC_FUNCTION_H_

/*
 * Matches function names without ASCII case, keeps each function in at most one group's list, and
 * runs its handler. SetGroup updates both sides of the link, and the destructor calls it, so a
 * group never keeps a pointer to a destroyed function.
 */
#include "protocol/server/rpc_function.h"

#include <algorithm>

#include "protocol/server/function_group.h"

namespace vorn {

namespace {

// Only a to z are folded; every other code unit, including non-ASCII letters, must match exactly.
char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

bool SameFunctionName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

TRpcFunction::~TRpcFunction() { SetGroup(nullptr); }

void TRpcFunction::SetGroup(TRpcFunctionGroup* group) {
  if (group_ == group) return;
  // Leaving the old list before joining the new one keeps the function in one list at a time.
  if (group_ != nullptr) group_->list_.Remove(this);
  group_ = group;
  if (group_ != nullptr) group_->list_.Add(this);
}

bool TRpcFunction::Function_Exists(std::u16string_view name) const {
  return SameFunctionName(function_name_, name);
}

void TRpcFunction::Call_Execute(TRpcCommandInfo& CmdInfo, TRpcFunctionInfo& Param,
                                TRpcValue& Res) const {
  if (!on_execute_) {
    throw RpcError(u"OnExecute event missing for function \"" + function_name_ + u"\".");
  }
  on_execute_(*CmdInfo.Sender, Param, Res);
}

void TRpcFunctionList::Add(TRpcFunction* fn) {
  // Removing first means adding an existing member moves it to the end instead of listing it
  // twice.
  Remove(fn);
  items_.push_back(fn);
}

void TRpcFunctionList::Remove(TRpcFunction* fn) {
  items_.erase(std::remove(items_.begin(), items_.end(), fn), items_.end());
}

TRpcFunction* TRpcFunctionList::Get(int index) const {
  // Count is an int, so a negative index and one past the end both give nullptr.
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

}  // namespace vorn

/*
 * Implements the Logon remote function: it trims and upper-cases the Who and Action parameters,
 * checks an ON request against a list of valid names, stores the logged-on name (or an empty one)
 * in the caller's session and answers 1 or 0. AddLogonFunction registers it through a lambda that
 * holds a pointer to the list, so each call reads the list as it is at that moment.
 */
#include "server/fn_logon.h"

#include <algorithm>

#include "protocol/server/server_session.h"
#include "protocol/text/rpc_errors.h"
#include "protocol/value/lasting_scope.h"

namespace vorn {

namespace {

// Trimmed of characters up to 32, then a-z upper-cased; other letters stay.
std::u16string Normalize(std::u16string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  // Example: " admin\t" gives begin 1 and end 6, so "admin" is kept and then becomes "ADMIN".
  std::u16string out(text.substr(begin, end - begin));
  for (char16_t& c : out) {
    // Only ASCII letters move, so "đức" stays as it is and does not match a stored "ĐỨC".
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return out;
}

}  // namespace

void fnLogonExecute(const std::vector<std::u16string>& ValidUsers, TRpcConnection& Sender,
                    TRpcFunctionInfo& Param, TRpcValue& Result) {
  TRpcServerSession* session = Sender.Session();
  if (session == nullptr) {
    throw RpcError(
        "Logon needs a session: send the request with ID=NEW or with the ID of your session.");
  }
  const std::u16string who = Normalize(Param.asText(u"Who"));
  const std::u16string action = Normalize(Param.asText(u"Action"));
  // Starts true so that any action other than ON answers 1.
  bool accepted = true;
  if (action == u"ON") {
    accepted = std::find(ValidUsers.begin(), ValidUsers.end(), who) != ValidUsers.end();
  }
  // A refused ON is not logged on, so it clears Who just as OFF does.
  const bool logged_on = action == u"ON" && accepted;
  {
    object_pool::LastingScope lasting;  // the session outlives this call by a minute
    // The empty string is still written, so Who stays a text value after a logoff.
    session->SetAsText(u"Who", logged_on ? who : std::u16string());
  }
  Result.SetAsInteger(accepted ? 1 : 0);
}

TRpcFunction& AddLogonFunction(TRpcFunctionGroup& group,
                               const std::vector<std::u16string>& valid_users) {
  // Keeps a pointer rather than a copy, so later changes to the vector are seen at the next call.
  const std::vector<std::u16string>* users = &valid_users;
  return group.AddFunction(u"Logon", [users](TRpcConnection& Sender, TRpcFunctionInfo& Param,
                                             TRpcValue& Result) {
    fnLogonExecute(*users, Sender, Param, Result);
  });
}

}  // namespace vorn

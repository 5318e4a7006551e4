/*
 * Feeds the figures registry from remote calls. CallStarted enters the in-flight tally and returns
 * a token that CallEnded must hand back. CallEnded then records the call's time against its
 * function, as an error when a message is given, and may offer it to the slow-call list. A source
 * registered at construction fills session and compression figures from the protocol's global
 * counters.
 */
#include "server/call_figures_observer.h"

#include <string>

#include "protocol/deflate/rpc_compression.h"
#include "protocol/server/rpc_connection.h"
#include "protocol/server/server_session.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {

namespace {

// Sessions and compression, which the protocol counts itself.
void FillFromProtocol(figures::Snapshot& s) {
  const TRpcSessionStore& store = TRpcSessionStore::Global();
  const SessionTime now = store.Now();
  // The session list is rebuilt on each fill, so sessions_alive is exactly the number of summaries
  // just taken.
  s.sessions.clear();
  for (TRpcSessionStore::Summary& summary : store.Summaries()) {
    figures::SessionView view;
    view.id_prefix = std::move(summary.id_prefix);
    view.client = std::move(summary.peer_addr);
    view.in_use = summary.in_use;
    // Idle time is measured only for sessions not in use; a busy session keeps the view's default.
    if (!summary.in_use) view.idle_seconds = std::chrono::duration<double>(now - summary.last_used).count();
    s.sessions.push_back(std::move(view));
  }
  s.sessions_alive = static_cast<std::int64_t>(s.sessions.size());
  s.sessions_created = store.OpenedCount();
  s.sessions_ended_expiry = store.ExpiredCount();
  const DeflateTally& tally = DeflateTally::Global();
  s.deflate_input_bytes = tally.input_bytes.load(std::memory_order_relaxed);
  s.deflate_output_bytes = tally.output_bytes.load(std::memory_order_relaxed);
  s.replies_stored = tally.stored_replies.load(std::memory_order_relaxed);
}

}  // namespace

TCallFiguresObserver::TCallFiguresObserver(figures::Registry& registry)
    : registry_(registry), source_(registry.AddSource(&FillFromProtocol)) {}

std::size_t TCallFiguresObserver::CallStarted() { return registry_.in_flight.Enter(); }

void TCallFiguresObserver::CallEnded(std::size_t token, const TRpcCommandInfo& info, std::u16string_view function_name,
                                     std::chrono::nanoseconds duration, const std::u16string* error) {
  registry_.in_flight.Leave(token);
  const std::size_t index = figures::FunctionIndex(function_name);
  figures::FunctionFigures& f = registry_.functions[index];
  if (error != nullptr) {
    f.RecordError(duration, Utf8FromUtf16(*error));
  } else {
    f.Record(duration, false);
  }
  const auto now = std::chrono::system_clock::now();
  // Calls without a sender, or whose duration the slow list does not admit, stop here. The session
  // ID is empty when the sender has no session.
  if (info.Sender == nullptr || !registry_.slow_calls.Admits(duration, now)) return;
  const TRpcServerSession* session = info.Sender->Session();
  registry_.slow_calls.Offer(index, duration, session != nullptr ? std::string_view(session->ID) : std::string_view(),
                             info.Sender->PeerAddr(), now);
}

}  // namespace vorn

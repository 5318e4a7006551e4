/*
 * Checks late answers through the server module, using a connection that parks put-off replies.
 * ReplyLater hands out a Token whose Resume stores the step, and the step is later run through
 * RunResumed, as the connection's loop would. Handlers keep the late answers in waiting_,
 * AnswerOldest answers one of them from another thread, and the Ends observer logs each call's
 * end. That log and the reply text are then compared case by case.
 */
#include "protocol/server/late_answer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/server/fake_connection_for_test.h"
#include "protocol/server/server_module.h"
#include "protocol/text/rpc_errors.h"

namespace vorn {
namespace {

// A connection whose transport puts replies off as the listener does: the
// step handed back waits until the test runs it, as the connection's loop
// would.
class ParkingConnection : public testing::FakeConnection {
 public:
  using FakeConnection::FakeConnection;

  // Runs the step a resumed reply handed back; false when there is none.
  bool RunResumed() {
    // The slot is taken; if no step is there yet, it is put back, so a parked reply stays visible
    // to Parked.
    std::shared_ptr<Slot> parked = std::move(parked_);
    if (!parked || !parked->step) {
      parked_ = std::move(parked);
      return false;
    }
    parked->step(*this);
    return true;
  }
  [[nodiscard]] bool Parked() const { return parked_ && !parked_->step && !parked_->dropped; }
  [[nodiscard]] bool Dropped() const { return parked_ && parked_->dropped; }

 protected:
  // Each put-off reply gets a fresh slot shared with its token, so the connection can see whether
  // the token was resumed or destroyed.
  std::unique_ptr<TRpcReplyLater> ReplyLater() override {
    parked_ = std::make_shared<Slot>();
    return std::make_unique<Token>(parked_);
  }

 private:
  struct Slot {
    std::function<void(TRpcConnection&)> step;
    bool dropped = false;
  };
  class Token : public TRpcReplyLater {
   public:
    explicit Token(std::shared_ptr<Slot> parked) : parked_(std::move(parked)) {}
    ~Token() override {
      // A token destroyed without a step marks its slot as dropped, which is how a withdrawn reply
      // shows.
      if (!parked_->step) parked_->dropped = true;
    }
    void Resume(std::function<void(TRpcConnection&)> step) override { parked_->step = std::move(step); }

   private:
    std::shared_ptr<Slot> parked_;
  };
  std::shared_ptr<Slot> parked_;
};

// Every call's end as the observer is told it.
class Ends : public TRpcCallObserver {
 public:
  // Every call gets token 0; only the ends are checked.
  std::size_t CallStarted() override { return 0; }
  void CallEnded(std::size_t, const TRpcCommandInfo& info, std::u16string_view name, std::chrono::nanoseconds,
                 const std::u16string* error) override {
    std::string line(name.begin(), name.end());
    if (error != nullptr) line += " failed";
    if (info.Sender == nullptr) line += " without sender";
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// "later" answers late when it may, n + 100 (or fails when n is 0), and
// in time otherwise, with n + 1000; "inc" answers n + 1 at once; "grab"
// takes a late answer and then fails.
class LateAnswerTest : public ::testing::Test {
 protected:
  // The session store reads the manual clock; conn_ parks replies, while plain_ is the bare fake
  // connection.
  LateAnswerTest() : store_({[this] { return clock_.Now(); }, {}}), conn_(store_), plain_(store_) {
    module_.SetModuleFileName("/biolife");
    module_.SetCompression(TRpcCompressLevel::cNone);
    module_.SetFunctionGroup(&group_);
    group_.SetCallObserver(&ends_);
    group_.AddFunction(u"later", [this](TRpcConnection& s, TRpcFunctionInfo& p, TRpcValue& r) {
      const int n = p.asInteger(u"n");
      // A null late answer means none was offered, for example for calls nested in a parameter or
      // a record, or on plain_. In that case n + 1000 is answered at once; otherwise r is left
      // unset.
      std::shared_ptr<TRpcLateAnswer> late = s.AnswerLater();
      if (!late) {
        r.SetAsInteger(n + 1000);
        return;
      }
      waiting_.push_back({late, n});
    });
    group_.AddFunction(u"inc", [this](TRpcConnection&, TRpcFunctionInfo& p, TRpcValue& r) {
      ++incs_;
      r.SetAsInteger(p.asInteger(u"n") + 1);
    });
    group_.AddFunction(u"grab", [](TRpcConnection& s, TRpcFunctionInfo&, TRpcValue&) {
      std::shared_ptr<TRpcLateAnswer> late = s.AnswerLater();
      // Taking the answer and then throwing exercises the withdraw path.
      throw RpcError(late ? "failed after taking it" : "no late answer offered");
    });
  }

  void Send(testing::FakeConnection& c, std::string body) {
    c.NewRequest("/biolife", {}, std::move(body));
    // Started, then completed as a transport would; with a late call, the reply stays parked after
    // this.
    module_.RequestStarted(c);
    module_.RequestComplete(c);
  }
  // Answers the oldest waiting call from a thread of its own.
  void AnswerOldest() {
    ASSERT_FALSE(waiting_.empty());
    Waiting w = waiting_.front();
    waiting_.erase(waiting_.begin());
    // Joined at once, so the answer is in before the test runs the resumed step.
    std::thread([w] {
      w.late->Answer([n = w.n](TRpcValue& r) {
        // With n 0 the fill throws, and the error comes out in Deliver on the connection's thread.
        if (n == 0) throw RpcError("Lỗi: không rút được số");
        r.SetAsInteger(n + 100);
      });
    }).join();
  }

  struct Waiting {
    std::shared_ptr<TRpcLateAnswer> late;
    int n;
  };
  testing::ManualClock clock_;
  TRpcSessionStore store_;
  ParkingConnection conn_;
  testing::FakeConnection plain_;  // its transport cannot put replies off
  Ends ends_;
  TRpcFunctionGroup group_;
  TRpcServerModule module_;
  std::vector<Waiting> waiting_;
  int incs_ = 0;
};

TEST_F(LateAnswerTest, TheReplyWaitsForEachLateAnswerAndTheRestRunsAfterIt) {
  struct Case {
    const char* name;
    std::string body;
    int late_calls;      // answered one after another
    int incs_before;     // "inc" calls run before the first answer
    std::string reply;   // once every answer is in
    std::vector<std::string> ends;
  };
  // For "calls before and after it": inc 1 gives 2 and later 2 parks, so one inc has run. After
  // the answer of 102, inc 3 gives 4, and the reply is I=2;I=102;I=4;. In the failing case, the
  // third inc never runs and never ends.
  const Case cases[] = {
      {"one late call", "FC=later;RE=1;n:I=1;", 1, 0, "I=101;", {"later"}},
      {"calls before and after it", "FC=inc;RE=1;n:I=1;FC=later;RE=1;n:I=2;FC=inc;RE=1;n:I=3;", 1, 1,
       "I=2;I=102;I=4;", {"inc", "later", "inc"}},
      {"two late calls", "FC=later;RE=1;n:I=1;I=7;FC=later;RE=1;n:I=2;", 2, 0, "I=101;I=7;I=102;",
       {"later", "later"}},
      {"a late call that fails ends the request", "FC=inc;RE=1;n:I=1;FC=later;RE=1;n:I=0;FC=inc;RE=1;n:I=3;", 1, 1,
       "I=2;" + ExceptionValueCode(u"Lỗi: không rút được số"), {"inc", "later failed"}},
      {"a call in a parameter answers in time", "FC=later;RE=1;n:FC=later;RE=1;n:I=5;", 1, 0, "I=1105;",
       {"later", "later"}},
      {"a call in a record answers in time", "RE=1;a:FC=later;RE=1;n:I=4;", 0, 0, "RE=1;a:I=1004;", {"later"}},
      {"a call that fails after taking it", "FC=grab;RE=0;I=1;",  0, 0,
       ExceptionValueCode(u"failed after taking it"), {"grab failed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    incs_ = 0;
    ends_.lines.clear();
    Send(conn_, c.body);
    EXPECT_EQ(incs_, c.incs_before);
    // Each round expects exactly one parked reply and one waiting call; the next late call only
    // starts once the step has run.
    for (int i = 0; i < c.late_calls; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(conn_.Parked());
      ASSERT_EQ(waiting_.size(), 1u);
      AnswerOldest();
      ASSERT_TRUE(conn_.RunResumed());
    }
    EXPECT_FALSE(conn_.Parked());
    EXPECT_TRUE(waiting_.empty());
    EXPECT_EQ(conn_.reply, c.reply);
    EXPECT_EQ(ends_.lines, c.ends);
  }
}

TEST_F(LateAnswerTest, ATakenAnswerIsGivenBackWhenTheCallFails) {
  Send(conn_, "FC=grab;RE=0;");
  // The grab handler withdrew the answer, so the token was dropped unresumed and the error reply
  // was written at once.
  EXPECT_TRUE(conn_.Dropped());  // dropped while the call ran: the reply goes out now
  EXPECT_EQ(conn_.reply, ExceptionValueCode(u"failed after taking it"));
}

TEST_F(LateAnswerTest, GatheredResultsAreCompressedOnceAfterTheLastAnswer) {
  module_.SetCompression(TRpcCompressLevel::cDefault);
  Send(conn_, "FC=later;RE=1;n:I=1;FC=inc;RE=1;n:I=1;");
  // Nothing is written before the answer; the whole gathered body is compressed once at the end.
  EXPECT_EQ(conn_.reply, "");
  AnswerOldest();
  ASSERT_TRUE(conn_.RunResumed());
  std::string plain;
  ASSERT_TRUE(UncompressBody(conn_.reply, 1 << 20, plain));
  EXPECT_EQ(plain, "I=101;I=2;");
}

TEST_F(LateAnswerTest, ATransportThatCannotWaitGetsEveryAnswerInTime) {
  // On a transport that cannot wait, "later" answers 1001 in time and "grab" finds no late answer.
  Send(plain_, "FC=later;RE=1;n:I=1;FC=grab;RE=0;");
  EXPECT_TRUE(waiting_.empty());
  EXPECT_EQ(plain_.reply, "I=1001;" + ExceptionValueCode(u"no late answer offered"));
}

TEST(LateAnswerOrderTest, TheAnswerMayComeBeforeTheRequestIsReadyToGoOn) {
  struct Token : TRpcReplyLater {
    explicit Token(std::function<void(TRpcConnection&)>* out) : out_(out) {}
    void Resume(std::function<void(TRpcConnection&)> step) override { *out_ = std::move(step); }
    std::function<void(TRpcConnection&)>* out_;
  };
  std::function<void(TRpcConnection&)> resumed;
  TRpcLateAnswer late(std::make_unique<Token>(&resumed));
  // Answering before Continue must not resume; Resume happens inside Continue, and Deliver fills
  // the first answer, 1.
  late.Answer([](TRpcValue& r) { r.SetAsInteger(1); });
  late.Answer([](TRpcValue& r) { r.SetAsInteger(2); });  // only the first counts
  EXPECT_FALSE(resumed);
  bool ran = false;
  late.Continue([&](TRpcConnection&) { ran = true; });
  ASSERT_TRUE(resumed);
  TRpcSessionStore store;
  testing::FakeConnection conn(store);
  resumed(conn);
  EXPECT_TRUE(ran);
  TRpcValue value;
  late.Deliver(conn, value);
  EXPECT_EQ(value.asInteger(), 1);
}

}  // namespace
}  // namespace vorn

/*
 * Tests TdmdmSrvr: how it reads server.txt, where it points FIREBIRD_LOCK for the embedded engine,
 * and what it logs and raises as events while a real listener serves raw TCP clients. Each test
 * gets a fresh temporary ProgramFolder and builds its Options through OptionsFor. OptionsFor binds
 * port 0 and records configuration warnings instead of showing them. The log tests fix the clock
 * so every line lands in one dated file, and they strip time stamps before comparing. Watcher
 * collects events under a mutex because the listener raises them on its own threads.
 */
#include "server/data_module.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/http_test_client.h"
#include "log/log.h"
#include "log/log_testing.h"
#include "protocol/deflate/rpc_compression.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using http::testing::RawClient;
using http::testing::WaitUntil;
using ::testing::ElementsAre;

// A program folder of its own: the data module's AppPath and the log's home.
class ProgramFolder {
 public:
  ProgramFolder() {
    // mkdtemp rewrites the six X's in place, so the template must be a writable array rather than
    // a string literal.
    char tmpl[] = "/tmp/vorn_dm_test.XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~ProgramFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(root_, ec);
  }
  // The trailing slash matches AppPath, which ServerTxtRules compares with Dir() directly.
  [[nodiscard]] std::string Dir() const { return root_.string() + "/"; }
  [[nodiscard]] std::string Exe() const { return Dir() + "VORNSERVER"; }
  void WriteServerTxt(const std::string& content) const {
    // Binary mode writes each case's CRLF pairs and raw bytes unchanged.
    std::ofstream(root_ / "server.txt", std::ios::binary) << content;
  }
  [[nodiscard]] const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// Counts calls to Options::warn and keeps the last caption and text, so a test can check that
// exactly one warning appeared.
struct Warning {
  int shown = 0;
  std::u16string caption, text;
};

// Port 0 lets several modules listen in one process without clashing. The returned warn function
// holds the raw `warning` pointer, so the Warning must outlive the data module built from these
// options.
TdmdmSrvr::Options OptionsFor(const ProgramFolder& folder, Warning* warning) {
  TdmdmSrvr::Options options;
  options.exe_path = folder.Exe();
  options.port = 0;
  options.warn = [warning](std::u16string_view caption, std::u16string_view text) {
    ++warning->shown;
    warning->caption = caption;
    warning->text = text;
  };
  return options;
}

TEST(DataModuleConfigTest, ServerTxtRules) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no server.txt
    std::string want_ip;
    std::string want_path;            // "@" stands for AppPath
    bool want_local;
    bool want_warning;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "localhost", "@DATA/", true, false},
      {"both lines", "SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\db\r\n", "10.0.0.5", "D:\\db\\", false, false},
      {"path with its delimiter", "SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\db\\\r\n", "10.0.0.5", "D:\\db\\", false,
       false},
      {"linux server path, LF only, no last newline", "SERVERPATH:/srv/vorn\nSERVERIP:db.local", "db.local",
       "/srv/vorn/", false, false},
      {"only the address", "SERVERIP:10.0.0.5\r\n", "10.0.0.5", "", false, true},
      {"only the path", "SERVERPATH:D:\\db\r\n", "", "D:\\db\\", false, true},
      {"blank path", "SERVERIP:10.0.0.5\r\nSERVERPATH:   \r\n", "10.0.0.5", "", false, true},
      {"empty file", "", "", "", false, true},
      // The value always starts at the tenth character.
      {"two blanks before the key", "  SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\db\r\n", "P:10.0.0.5", "D:\\db\\", false,
       false},
      {"later lines override", "SERVERIP:1.1.1.1\r\nSERVERPATH:C:\\a\r\nSERVERIP:2.2.2.2\r\nSERVERPATH:C:\\b\r\n",
       "2.2.2.2", "C:\\b\\", false, false},
      {"key case counts", "serverip:1.1.1.1\r\nSERVERIP:2.2.2.2\r\nSERVERPATH:C:\\b\r\n", "2.2.2.2", "C:\\b\\",
       false, false},
      {"address kept as read, path trimmed", "SERVERIP:10.0.0.5  \r\nSERVERPATH:  D:\\db  \r\n", "10.0.0.5  ",
       "D:\\db\\", false, false},
      {"other lines ignored", "# database\r\nSERVERIP:10.0.0.5\r\n\r\nSERVERPATH:D:\\db\r\n", "10.0.0.5",
       "D:\\db\\", false, false},
      {"vietnamese folder", "SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\Dữ liệu\r\n", "10.0.0.5", "D:\\Dữ liệu\\", false,
       false},
      {"byte-order mark", "\xEF\xBB\xBFSERVERIP:10.0.0.5\r\nSERVERPATH:D:\\db\r\n", "10.0.0.5", "D:\\db\\", false,
       false},
      {"windows code page byte kept", "SERVERIP:10.0.0.5\r\nSERVERPATH:D:\\Caf\xE9\r\n", "10.0.0.5",
       "D:\\Caf\xC3\xA9\\", false, false},
  };
  // Each case gets its own folder, so a server.txt from an earlier case cannot leak into the next
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    if (c.file) folder.WriteServerTxt(*c.file);
    Warning warning;
    TdmdmSrvr dm(OptionsFor(folder, &warning));
    std::string want_path = c.want_path;
    // For example, "@DATA/" becomes "/tmp/vorn_dm_test.XXXXXX/DATA/" with the folder's real name
    // in place of the X's.
    if (!want_path.empty() && want_path[0] == '@') want_path = folder.Dir() + want_path.substr(1);
    EXPECT_EQ(dm.AppPath(), folder.Dir());
    EXPECT_EQ(dm.serverip(), c.want_ip);
    EXPECT_EQ(dm.serverpath(), want_path);
    EXPECT_EQ(dm.LocalHostDB(), c.want_local);
    EXPECT_EQ(dm.TerminateRequested(), c.want_warning);
    // A warning appears exactly when the case also expects TerminateRequested, that is, when the
    // address or the path came out empty.
    EXPECT_EQ(warning.shown, c.want_warning ? 1 : 0);
    if (c.want_warning) {
      // Caption and text are compared as UTF-16 strings, as the warn callback receives them.
      EXPECT_EQ(warning.caption, u"Chú ý");
      EXPECT_EQ(warning.text, u"Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER");
    }
  }
}

TEST(DataModuleConfigTest, UnreadableServerTxtLeavesTheConfigurationEmpty) {
  ProgramFolder folder;
  // A directory named server.txt makes the read fail. The expectations below show that this is
  // reported on standard error, not through warn. Unlike the "no file" case, it leaves both values
  // empty and LocalHostDB false, and it does not ask the application to end.
  fs::create_directory(folder.root() / "server.txt");  // exists, cannot be read as a file
  Warning warning;
  ::testing::internal::CaptureStderr();
  TdmdmSrvr dm(OptionsFor(folder, &warning));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::HasSubstr("server.txt"));
  EXPECT_EQ(dm.serverip(), "");
  EXPECT_EQ(dm.serverpath(), "");
  EXPECT_FALSE(dm.LocalHostDB());
  EXPECT_FALSE(dm.TerminateRequested());
  EXPECT_EQ(warning.shown, 0);
}

// FIREBIRD_LOCK as it was, put back when the test ends: the engine reads it
// at its first attachment, which later tests in this process may make.
class SavedLockSetting {
 public:
  // Keeps the variable's value at creation; the destructor puts it back or unsets it, so later
  // tests in this process see it as it was.
  SavedLockSetting() {
    const char* v = std::getenv("FIREBIRD_LOCK");
    if (v != nullptr) saved_ = v;
  }
  ~SavedLockSetting() {
    if (saved_) {
      setenv("FIREBIRD_LOCK", saved_->c_str(), 1);
    } else {
      unsetenv("FIREBIRD_LOCK");
    }
  }
  // "(unset)" is the marker the test cases compare against when the variable is absent.
  static std::string Now() {
    const char* v = std::getenv("FIREBIRD_LOCK");
    return v != nullptr ? v : "(unset)";
  }

 private:
  std::optional<std::string> saved_;
};

// The cases below expect this. With a DATA folder and no server.txt, the module sets FIREBIRD_LOCK
// to <program folder>/DATA/lock. A preset value is kept. Without a DATA folder, or with a
// server.txt naming a server, the variable stays unset.
TEST(DataModuleConfigTest, TheEmbeddedEngineLocksInAFolderOfTheProgramsOwn) {
  struct Case {
    const char* name;
    const char* server_txt;  // null: none
    const char* preset;      // FIREBIRD_LOCK before creation; null: unset
    bool data_folder;
    std::string expected;    // relative to the program folder unless absolute
  };
  const Case cases[] = {
      {"embedded", nullptr, nullptr, true, "DATA/lock"},
      {"an administrator's folder is kept", nullptr, "/run/elsewhere", true, "/run/elsewhere"},
      {"no DATA folder: the engine's default", nullptr, nullptr, false, "(unset)"},
      {"a Firebird server: untouched", "SERVERIP:10.0.0.5\nSERVERPATH:/db\n", nullptr, true, "(unset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFolder folder;
    if (c.data_folder) fs::create_directory(folder.root() / "DATA");
    if (c.server_txt != nullptr) folder.WriteServerTxt(c.server_txt);
    // Declared after the folder, so at the end of each iteration it restores the variable before
    // the folder is removed.
    SavedLockSetting saved;
    if (c.preset != nullptr) {
      setenv("FIREBIRD_LOCK", c.preset, 1);
    } else {
      unsetenv("FIREBIRD_LOCK");
    }
    Warning warning;
    TdmdmSrvr dm(OptionsFor(folder, &warning));
    // Absolute paths and the "(unset)" marker are compared as they are; any other value is taken
    // relative to the program folder.
    const std::string expected = c.expected.starts_with("/") || c.expected == "(unset)"
                                     ? c.expected
                                     : folder.Dir() + c.expected;
    EXPECT_EQ(SavedLockSetting::Now(), expected);
    if (c.expected == "DATA/lock") {
      const fs::file_status st = fs::status(expected);
      EXPECT_TRUE(fs::is_directory(st));
      // Masking with perms::all drops the special bits, leaving the expected 0700 owner-only mode.
      EXPECT_EQ(st.permissions() & fs::perms::all, fs::perms::owner_all) << "other accounts keep out";
    }
  }
}

// Claims "/biolife" and answers "I=1;".
class AnswerModule : public http::HttpModule {
 public:
  // Claims only the exact file name "/biolife", so any other path is left to other modules.
  bool Accepts(const http::HttpRequest& request) override { return request.file_name == "/biolife"; }
  void RequestStarted(http::HttpConnection&, const http::HttpRequest&, http::HttpResponse&) override {}
  void RequestComplete(http::HttpConnection&, http::HttpRequest&, http::HttpResponse& response) override {
    response.body = "I=1;";
  }
  void ReplySent(http::HttpConnection&) override {}
  void ConnectionClosed(http::HttpConnection&) override {}
};

// Everything a watcher of the data module sees, in order.
class Watcher {
 public:
  // Each event records its name plus the local port (OnStart) or the sender's open-connection
  // count at the moment it fires.
  void Attach(TdmdmSrvr& dm) {
    dm.OnStart = [this](http::EventSender& s) { Add("OnStart " + s.LocalPort()); };
    dm.OnStop = [this](http::EventSender&) { Add("OnStop"); };
    dm.OnError = [this](http::EventSender&, std::string_view kind, std::string_view message) {
      Add("OnError " + std::string(kind) + ">" + std::string(message));
    };
    dm.OnConnect = [this](http::EventSender& s) { Add("OnConnect " + std::to_string(s.OpenCount())); };
    dm.OnDisconnect = [this](http::EventSender& s) { Add("OnDisconnect " + std::to_string(s.OpenCount())); };
    dm.OnClientConnect = [this](http::EventSender& s) { Add("OnClientConnect " + std::to_string(s.OpenCount())); };
    dm.OnClientDisconnect = [this](http::EventSender& s) {
      Add("OnClientDisconnect " + std::to_string(s.OpenCount()));
    };
  }
  // Events arrive on listener threads while the test thread reads Lines(), hence the lock.
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A data module whose log goes to its own program folder, with a fixed clock
// so that every line lands in one file.
class DataModuleLogTest : public ::testing::Test {
 protected:
  // SetProgramPath puts the log under this folder's LOG directory. The fixed moment 1700000000
  // makes the file name date predictable, and localtime_r formats it the way the log names its
  // file, as "%Y_%m_%d".
  void SetUp() override {
    log_testing::SetProgramPath(folder_.Exe());
    const auto moment = std::chrono::system_clock::from_time_t(1700000000);
    log_testing::SetClock([moment] { return moment; });
    std::time_t t = 1700000000;
    std::tm tm{};
    localtime_r(&t, &tm);
    char day[16];
    std::strftime(day, sizeof(day), "%Y_%m_%d", &tm);
    log_file_ = folder_.root() / "LOG" / ("VORNSERVER." + std::string(day) + ".log");
    // Logging is switched on here; the test that calls Stop checks that Stop switches it off
    // again.
    StartLogging();
  }
  void TearDown() override {
    // Clearing the clock hands later tests the real time again.
    StopLogging();
    log_testing::SetClock({});
  }

  // The log's lines without their time stamps; continuation lines (no stamp)
  // come as they are.
  std::vector<std::string> LogTexts() const {
    std::ifstream in(log_file_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::vector<std::string> out;
    std::string all = content.str();
    std::size_t pos = 0;
    while (pos < all.size()) {
      std::size_t end = all.find("\r\n", pos);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(pos, end - pos);
      // A stamped line has '-' after the four-digit year and "; " at offsets 23–24; those first 25
      // characters are removed. Lines of any other shape are kept whole.
      if (line.size() >= 25 && line[4] == '-' && line.substr(23, 2) == "; ") line.erase(0, 25);
      out.push_back(line);
      // Skips the CRLF. A last line without CRLF makes pos pass the end, which ends the loop, and
      // a final CRLF produces no empty trailing line.
      pos = end + 2;
    }
    return out;
  }
  bool LogHas(const std::string& text) const {
    const auto lines = LogTexts();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  ProgramFolder folder_;
  fs::path log_file_;
};

TEST_F(DataModuleLogTest, ConnectionsAndALostRequestAreLogged) {
  Warning warning;
  AnswerModule module;
  Watcher watcher;
  TdmdmSrvr dm(OptionsFor(folder_, &warning));
  dm.AddModule(&module);
  watcher.Attach(dm);
  dm.Start();
  ASSERT_TRUE(dm.httpSERVER().Listening());
  const std::uint16_t port = dm.httpSERVER().BoundPort();
  const std::string port_text = std::to_string(port);

  auto first = std::make_unique<RawClient>(port);
  // Two lines means the start line plus the first client's "++++" line, so the connection is
  // registered before the second client opens.
  ASSERT_TRUE(WaitUntil([&] { return LogTexts().size() == 2; }));
  auto second = std::make_unique<RawClient>(port);
  ASSERT_TRUE(WaitUntil([&] { return LogTexts().size() == 3; }));
  // Each client is named by the local port it connected from, as the log prints it.
  const std::string a = "127.0.0.1:" + first->LocalPort();
  const std::string b = "127.0.0.1:" + second->LocalPort();
  first.reset();
  ASSERT_TRUE(WaitUntil([&] { return LogTexts().size() == 4; }));
  second.reset();
  ASSERT_TRUE(WaitUntil([&] { return LogTexts().size() == 5; }));

  // A client that announces 4096 body bytes and leaves after 1000. TCP
  // delivers all 1000 before the end of the stream, so the count is exact.
  std::string c;
  {
    RawClient lost(port);
    c = "127.0.0.1:" + lost.LocalPort();
    ASSERT_TRUE(lost.Send("POST /biolife?ID=NEW HTTP/1.1\r\nHost: vorn:8181\r\nReferer: http://ref/\r\n"
                          "User-Agent: Client/2.0\r\nContent-Length: 4096\r\n\r\n" +
                          std::string(1000, 'v')));
  }
  // The lost client adds three lines: its "++++", its "----" and the ERR! line, for eight in all.
  ASSERT_TRUE(WaitUntil([&] { return LogTexts().size() == 8; }));
  dm.Stop();

  // The count in brackets is the count after the change. The ERR! line carries the client address,
  // Host, request line, referer, agent, and received versus announced bytes.
  EXPECT_THAT(LogTexts(),
              ElementsAre("SERVER STARTED on Port " + port_text + " ...",  //
                          "++++ " + a + " [1 open]", "++++ " + b + " [2 open]",
                          "---- " + a + " [1 open]", "---- " + b + " [0 open]",  //
                          "++++ " + c + " [1 open]", "---- " + c + " [0 open]",
                          "ERR! 127.0.0.1 > vorn:8181 \"POST /biolife?ID=NEW\" 0 REF \"http://ref/\" AGENT "
                          "\"Client/2.0\" > DISCONNECTED while receiving a Request (1000 of 4096 bytes received).",
                          "SERVER STOPPED."));
  // Connect events come client-first and disconnect events come client-last. OnDisconnect still
  // sees the old count, for example 2, and OnClientDisconnect sees the new one, 1.
  EXPECT_THAT(watcher.Lines(),
              ElementsAre("OnStart " + port_text,                                   //
                          "OnClientConnect 1", "OnConnect 1",                       //
                          "OnClientConnect 2", "OnConnect 2",                       //
                          "OnDisconnect 2", "OnClientDisconnect 1",                 //
                          "OnDisconnect 1", "OnClientDisconnect 0",                 //
                          "OnClientConnect 1", "OnConnect 1",                       //
                          "OnDisconnect 1", "OnClientDisconnect 0", "OnStop"));
}

TEST_F(DataModuleLogTest, ABodyInflatingPastTheLimitIsRefusedAndLoggedOnce) {
  Warning warning;
  TdmdmSrvr::Options options = OptionsFor(folder_, &warning);
  options.max_inflated_bytes = 4096;
  TdmdmSrvr dm(std::move(options));
  dm.Start();
  ASSERT_TRUE(dm.httpSERVER().Listening());
  const std::uint16_t port = dm.httpSERVER().BoundPort();

  auto post = [&](const std::string& plain) {
    // The body is zlib-compressed at level 9 with one zero byte appended after the compressed
    // stream.
    const std::string body = ZlibCompress(plain, 9) + std::string(1, '\0');
    RawClient client(port);
    EXPECT_TRUE(client.Send("POST /biolife HTTP/1.1\r\nHost: vorn\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
    return client.ReadReply();
  };
  // The limit itself still passes; one byte more does not.
  const std::string at_limit = "T=4087\"" + std::string(4087, 'x') + "\";";
  ASSERT_EQ(at_limit.size(), 4096u);
  const auto fits = post(at_limit);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  const auto refused = post("T=4088\"" + std::string(4088, 'x') + "\";");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(refused->status_text, "Decompression error.");
  // A refused request gets an empty body, so no partial result is returned.
  EXPECT_EQ(refused->body, "");
  dm.Stop();

  const auto lines = LogTexts();
  const std::string expected =
      "ERR! 127.0.0.1 > compressed body inflates past 4096 bytes (VORN_MAX_INFLATED): refused, 409 "
      "Decompression error.";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << ::testing::PrintToString(lines);
  // Only the expected line may contain "ERR!", and only at its start, so the refusal is not logged
  // a second time in another form.
  for (const std::string& line : lines) EXPECT_EQ(line.find("ERR!"), line == expected ? 0u : std::string::npos);
}

TEST_F(DataModuleLogTest, StartTwiceAndStop) {
  Warning warning;
  Watcher watcher;
  TdmdmSrvr dm(OptionsFor(folder_, &warning));
  watcher.Attach(dm);
  dm.Start();
  // The second Start leaves no trace, as the expectations below confirm: no second start line and
  // no second OnStart.
  dm.Start();  // already listening: nothing happens
  ASSERT_TRUE(dm.httpSERVER().Listening());
  const std::string port_text = std::to_string(dm.httpSERVER().BoundPort());
  dm.Stop();
  EXPECT_FALSE(dm.httpSERVER().Listening());
  EXPECT_THAT(LogTexts(), ElementsAre("SERVER STARTED on Port " + port_text + " ...", "SERVER STOPPED."));
  EXPECT_THAT(watcher.Lines(), ElementsAre("OnStart " + port_text, "OnStop"));
  // Stop switched logging off: nothing more is written.
  WriteLog(u"late line");
  EXPECT_EQ(LogTexts().size(), 2u);
}

// OnStop runs before the module writes "SERVER STOPPED.", so the handler sees only the start line.
TEST_F(DataModuleLogTest, OnStopComesBeforeTheStoppedLine) {
  Warning warning;
  TdmdmSrvr dm(OptionsFor(folder_, &warning));
  std::vector<std::string> log_at_stop;
  dm.OnStop = [&](http::EventSender&) { log_at_stop = LogTexts(); };
  dm.Start();
  dm.Stop();
  EXPECT_EQ(log_at_stop.size(), 1u);
  EXPECT_EQ(LogTexts().back(), "SERVER STOPPED.");
}

TEST_F(DataModuleLogTest, ListenErrorIsLoggedOnTwoLinesAndPassedOn) {
  Warning warning;
  // The holder keeps the port bound, so the second module's bind on the same port fails.
  TdmdmSrvr holder(OptionsFor(folder_, &warning));
  holder.Start();
  TdmdmSrvr::Options options = OptionsFor(folder_, &warning);
  options.port = holder.httpSERVER().BoundPort();
  TdmdmSrvr dm(std::move(options));
  Watcher watcher;
  watcher.Attach(dm);
  dm.Start();
  EXPECT_FALSE(dm.httpSERVER().Listening());
  // The error kind and message reach OnError in the same form they take in the log's second line.
  EXPECT_THAT(watcher.Lines(), ElementsAre("OnError EBindError>Address already in use"));
  const auto lines = LogTexts();
  // Both modules log to the same folder, so lines[0] is the holder's start line, followed by the
  // two error lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Error starting Web Server!");
  EXPECT_EQ(lines[2], "EBindError>Address already in use");  // no time stamp of its own
}

}  // namespace
}  // namespace vorn

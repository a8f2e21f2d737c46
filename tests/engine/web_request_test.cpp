// Web requests against a real HTTP server on 127.0.0.1, and the packaged file reader.

#include "engine/web_request.h"

#include <arpa/inet.h>   // Required for: a port that refuses connections
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/frame_task.h"
#include "engine/file_read_request.h"

namespace {

using namespace std::chrono_literals;

// Holds a server handler until the test lets it go (or a safety timeout ends).
class Gate {
 public:
  // True when opened, false when the timeout ran out first.
  bool Wait(std::chrono::milliseconds timeout = 10s) {
    // A unique_lock rather than a lock_guard, because wait_for has to release the mutex while it
    // sleeps; otherwise Open could never get in.
    std::unique_lock lock(m_Mutex);
    // Set under the lock before the wait begins and never cleared, so SomeoneWaits stays true once
    // a handler has arrived, even after the gate has opened.
    m_Waiting = true;
    // The predicate is tested before sleeping, so an Open that came first is not lost and spurious
    // wake-ups are ignored. The result is the predicate's last value, hence false only when the
    // time ran out with the gate still shut.
    return m_Cv.wait_for(lock, timeout, [&] { return m_Open; });
  }
  void Open() {
    std::lock_guard lock(m_Mutex);
    m_Open = true;
    // One gate can hold several handlers at once, so all of them are woken. The gate never shuts
    // again.
    m_Cv.notify_all();
  }
  bool SomeoneWaits() {
    std::lock_guard lock(m_Mutex);
    return m_Waiting;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Cv;
  bool m_Open = false;
  bool m_Waiting = false;
};

// Runs a fresh server, port and request system for each test. Handlers run on the server's own
// threads, while the transfers are driven by Poll on the test thread, so whatever both sides touch
// goes through the gate or an atomic.
class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Echoes what arrived, so a test can check the headers from the server's side. The count shows
    // whether a header came more than once, and a header that was not sent prints as nothing after
    // its equals sign.
    m_Server.Get("/text", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("referer=" + req.get_header_value("referer") + " count=" +
                          std::to_string(req.get_header_value_count("referer")) + " x=" + req.get_header_value("X-Shell"),
                      "text/plain");
    });
    m_Server.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
      // The length is given because the body has a zero byte inside: 3 bytes of mark, 7 of digits
      // and dots, the zero and 0xff make 12. The literal is split after \xBF because the following
      // 1 would otherwise be read as part of the hex escape.
      res.set_content(std::string("\xEF\xBB\xBF" "1.3.0.2\0\xff", 12), "application/octet-stream");
    });
    m_Server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
    });
    // The client has to follow this to reach the same body as /bytes.
    m_Server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/bytes"); });
    m_Server.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      // Wait returns false on timeout, so the flag records that nobody opened the gate within its
      // 10 s. PollNeverWaitsForTheServer relies on it.
      m_HeldTimedOut = !m_Gate.Wait();
      res.set_content("released", "text/plain");
    });
    m_Server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(100, 'x'), "text/plain"); });
    // Same 100 bytes as /big, but without a Content-Length, so the size shows only as the data
    // comes in.
    m_Server.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        // The temporary string lives until the end of the full expression, which is long enough
        // for write to use its data.
        sink.write(std::string(100, 'x').data(), 100);
        sink.done();
        return true;
      });
    });
    // Six chunks 100 ms apart: slow, but never silent for long.
    m_Server.Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
      // The counter belongs to the lambda made for this response, so each request starts again
      // from 0 and ends after its sixth chunk, 12 bytes in all.
      res.set_chunked_content_provider("text/plain", [n = 0](size_t, httplib::DataSink& sink) mutable {
        std::this_thread::sleep_for(100ms);
        sink.write("ab", 2);
        if (++n == 6) sink.done();
        return true;
      });
    });
    // Headers and one chunk, then nothing until the test ends.
    m_Server.Get("/stalls-midway", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        // The offset is the number of body bytes already written: the first call sees 0 and sends
        // 5 bytes, the second sees 5 and blocks at the gate.
        if (offset == 0) {
          sink.write("start", 5);
          return true;
        }
        m_Gate.Wait();
        sink.done();
        return true;
      });
    });
    // A body whose connection breaks half way, and the same body whole (the
    // server grants ranges of it) or without ranges (chunked).
    m_Server.Get("/cut", [this](const httplib::Request&, httplib::Response& res) {
      // Announces all 200000 bytes but delivers 100000. The first call, at offset 0, writes the
      // first half; the next, at offset 100000, returns false, which aborts the response.
      res.set_content_provider(m_Payload.size(), "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= m_Payload.size() / 2) return false;  // drops the connection
        sink.write(m_Payload.data(), m_Payload.size() / 2);
        return true;
      });
    });
    m_Server.Get("/whole", [this](const httplib::Request&, httplib::Response& res) { res.set_content(m_Payload, "application/octet-stream"); });
    m_Server.Get("/no-ranges", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 200;  // as set, never 206: a chunked body is not cut to the range asked for
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        sink.write(m_Payload.data(), m_Payload.size());
        sink.done();
        return true;
      });
    });
    m_Server.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // Binding is separate from listening so that the port number is known here, before the server
    // thread starts, and Url can be used as soon as SetUp returns.
    m_Port = m_Server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(m_Port, 0);
    m_Thread = std::thread([this] { m_Server.listen_after_bind(); });
    // stop() before the accept loop runs would be lost, and TearDown would hang.
    while (!m_Server.is_running()) std::this_thread::sleep_for(1ms);
  }

  void TearDown() override {
    // The gate opens first: a handler still held at it would keep the server's threads busy, and
    // the join below would wait for its timeout.
    m_Gate.Open();
    m_Server.stop();
    m_Thread.join();
  }

  // The path must bring its own leading slash.
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_Port) + path; }

  // Polls like the frame loop would, until the request is done (real time, bounded).
  void PollUntilDone(const WebRequest& request, std::chrono::seconds limit = 10s) {
    // A steady clock, so that a change of the system time can neither cut the wait short nor
    // stretch it.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!request.IsDone() && std::chrono::steady_clock::now() < until) {
      m_System.Poll();
      std::this_thread::sleep_for(2ms);
    }
    // A fatal assertion returns only from the function it stands in. The calling test goes on, so
    // its later checks may then report an unfinished request as well.
    ASSERT_TRUE(request.IsDone()) << request.Url() << " still in progress after " << limit.count() << " s";
  }

  // Shortcut for requests with default settings. Tests that need headers, limits or a body file
  // build the request themselves, because these are set before Send.
  std::shared_ptr<WebRequest> Fetch(const std::string& path) {
    auto request = WebRequest::Get(Url(path));
    request->Send(m_System);
    PollUntilDone(*request);
    return request;
  }

  httplib::Server m_Server;
  std::thread m_Thread;
  int m_Port = 0;
  Gate m_Gate;
  // Atomic because a server thread writes it while the test thread reads it.
  std::atomic<bool> m_HeldTimedOut{false};
  WebRequestSystem m_System;
  // The i / 251 term keeps the pattern from repeating every 256 bytes, so data put at a wrong
  // offset shows up. Byte 0 is 0, while byte 100000, where a resumed half begins, is 700000 + 398
  // modulo 256, which is 238.
  const std::string m_Payload = [] {
    std::string p(200000, '\0');
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(i * 7 + i / 251);
    return p;
  }();
};

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// not as an error.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A port on 127.0.0.1 with nothing listening.
int RefusingPort() {
  // The port in addr stays zero, so bind picks a free one and getsockname reads it back. The
  // socket never listens and is closed again, so connecting to that number is refused for as long
  // as no other socket takes it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Passed in as the room available and overwritten with the size used, so it must be set before
  // the call.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(WebRequestResultNames, PrintedByName) {
  EXPECT_EQ(ToString(WebRequestResult::InProgress), "InProgress");
  EXPECT_EQ(ToString(WebRequestResult::Success), "Success");
  EXPECT_EQ(ToString(WebRequestResult::ConnectionError), "ConnectionError");
  EXPECT_EQ(ToString(WebRequestResult::ProtocolError), "ProtocolError");
  EXPECT_EQ(ToString(WebRequestResult::DataProcessingError), "DataProcessingError");
}

// Header names are matched without regard to case: "Referer" replaces the value stored under
// "referer", and the server sees one header with the last value. X-Shell, set in between, is left
// as it was.
TEST_F(WebRequestTest, SendsItsHeadersOnceEachLastValueWins) {
  auto request = WebRequest::Get(Url("/text"));
  request->SetRequestHeader("referer", "first");
  request->SetRequestHeader("X-Shell", "1");
  request->SetRequestHeader("Referer", "abcdefghijklm");
  // InProgress also covers a request that has not been sent yet, so it does not tell whether Send
  // was called.
  EXPECT_EQ(request->Result(), WebRequestResult::InProgress);
  EXPECT_FALSE(request->IsDone());
  request->Send(m_System);
  PollUntilDone(*request);
  EXPECT_EQ(request->Result(), WebRequestResult::Success);
  EXPECT_EQ(request->ResponseCode(), 200);
  EXPECT_EQ(request->Error(), "");
  EXPECT_EQ(request->Text(), "referer=abcdefghijklm count=1 x=1");
}

// Bytes gives the body untouched, while Text leaves out a leading byte order mark. /moved checks
// that a redirect ends with the same body.
TEST_F(WebRequestTest, BodyAsBytesKeepsEverythingTextDropsTheByteOrderMark) {
  for (const char* path : {"/bytes", "/moved"}) {
    auto request = Fetch(path);
    ASSERT_EQ(request->Result(), WebRequestResult::Success) << path << ": " << request->Error();
    // The same 12 bytes as the server sends. Text must equal the 9 after the mark, the zero byte
    // and 0xff included, so it neither stops at a zero nor rejects bytes that are not UTF-8.
    const std::string raw("\xEF\xBB\xBF" "1.3.0.2\0\xff", 12);
    EXPECT_EQ(request->Bytes(), std::vector<std::uint8_t>(raw.begin(), raw.end())) << path;
    EXPECT_EQ(request->Text(), raw.substr(3)) << path;
  }
}

// An answer with an error status is a protocol error, not a connection error: the code and body
// remain readable, and the error text is the status line.
TEST_F(WebRequestTest, ErrorStatusIsProtocolErrorWithCodeAndBody) {
  auto request = Fetch("/missing");
  EXPECT_EQ(request->Result(), WebRequestResult::ProtocolError);
  EXPECT_EQ(request->ResponseCode(), 404);
  EXPECT_EQ(request->Error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(request->Text(), "no such file");
}

TEST_F(WebRequestTest, UnreachableOrUnsupportedIsConnectionErrorNamingTheUrl) {
  // The first URL has no listener. The second names the live test server, so only its scheme can
  // be the cause, and the third points to a local file, which this kind of request does not read.
  const std::string urls[] = {
      "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/version.txt",
      "ftp://127.0.0.1:" + std::to_string(m_Port) + "/text",
      "file:///etc/hostname",
  };
  for (const auto& url : urls) {
    auto request = WebRequest::Get(url);
    request->Send(m_System);
    PollUntilDone(*request);
    EXPECT_EQ(request->Result(), WebRequestResult::ConnectionError) << url;
    EXPECT_NE(request->Error().find(url), std::string::npos) << request->Error();
    // No HTTP answer came, so there is no status to report and the code stays 0.
    EXPECT_EQ(request->ResponseCode(), 0) << url;
    EXPECT_TRUE(request->Bytes().empty()) << url;
  }
}

TEST_F(WebRequestTest, StallTimeoutCountsSilenceNotTotalTime) {
  struct Case {
    const char* Path;
    WebRequestResult Expected;
    std::string Text;
  };
  const Case cases[] = {
      {"/held", WebRequestResult::ConnectionError, ""},            // accepts, never answers
      {"/stalls-midway", WebRequestResult::ConnectionError, ""},   // answers, then goes quiet
      {"/trickle", WebRequestResult::Success, "abababababab"},     // 0.6 s in all, never 0.35 s quiet
  };
  // The gate stays shut during the loop, so the handlers of the first two cases may still be
  // waiting on their server threads while /trickle is served. TearDown lets them go.
  for (const auto& c : cases) {
    auto request = WebRequest::Get(Url(c.Path));
    // The limit lies between the 0.1 s gaps of /trickle and its 0.6 s in all, so a timer that did
    // not restart with each chunk would fail the last case.
    request->SetStallTimeout(0.35);
    request->Send(m_System);
    PollUntilDone(*request);
    EXPECT_EQ(request->Result(), c.Expected) << c.Path << ": " << request->Error();
    // /stalls-midway had already sent "start", yet the text must be empty: a transfer that failed
    // does not hand out its partial body.
    EXPECT_EQ(request->Text(), c.Text) << c.Path;
    if (c.Expected == WebRequestResult::ConnectionError) {
      EXPECT_NE(request->Error().find("stall timeout"), std::string::npos) << request->Error();
    }
  }
}

// A listener that never accepts, its queue already full: the handshake of a
// further connection never completes, as with a host that drops packets.
TEST_F(WebRequestTest, ConnectTimeoutEndsAHandshakeThatNeverCompletes) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The smallest queue that can be asked for. The kernel may still admit a connection or so, which
  // is why more than one filler follows.
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {  // fill the accept queue; later handshakes hang
    // Non-blocking, because a connect to a full queue would otherwise hang the test itself. The
    // results of the connects are ignored, as an unfinished handshake is expected here.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  // Gives the kernel time to put the fillers in the queue; otherwise the request could take a
  // place that is still free and connect.
  std::this_thread::sleep_for(50ms);
  auto request = WebRequest::Get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/version.txt");
  request->SetConnectTimeout(0.3);
  request->Send(m_System);
  PollUntilDone(*request);
  EXPECT_EQ(request->Result(), WebRequestResult::ConnectionError);
  // The message quotes the limit that was set, which tells this end apart from a stall timeout or
  // a refusal.
  EXPECT_NE(request->Error().find("connect timeout 0.3 s"), std::string::npos) << request->Error();
  // The sockets stay open until the request has ended. Closing the listener earlier would get the
  // handshake refused instead of leaving it to hang.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

TEST_F(WebRequestTest, SystemDefaultTimeoutsApplyToRequestsSentAfterwards) {
  // The two values differ, so the "0.3 s" in the message below shows that the stall limit ended
  // the request and not the connect limit.
  m_System.SetDefaultTimeouts({.ConnectSeconds = 5, .StallSeconds = 0.3});
  auto request = WebRequest::Get(Url("/held"));
  request->Send(m_System);
  PollUntilDone(*request);
  EXPECT_EQ(request->Result(), WebRequestResult::ConnectionError);
  EXPECT_NE(request->Error().find("0.3 s"), std::string::npos) << request->Error();
  // Zero does not mean "no timeout": it is rejected, as in the setters of a single request.
  EXPECT_THROW(m_System.SetDefaultTimeouts({.ConnectSeconds = 0, .StallSeconds = 1}), std::invalid_argument);
}

TEST_F(WebRequestTest, PollNeverWaitsForTheServer) {
  auto request = WebRequest::Get(Url("/held"));
  request->Send(m_System);
  const auto until = std::chrono::steady_clock::now() + 10s;
  // Polls until the handler stands at the gate. Only from then on is it certain that the polls
  // below run while an answer is outstanding.
  while (!m_Gate.SomeoneWaits() && std::chrono::steady_clock::now() < until) {
    m_System.Poll();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(m_Gate.SomeoneWaits()) << "the request never reached the server";
  for (int frame = 0; frame < 20; ++frame) m_System.Poll();
  // Had a Poll waited for the answer, the handler's safety timeout would have run out.
  EXPECT_FALSE(request->IsDone());
  EXPECT_FALSE(m_HeldTimedOut);
  // A request counts as pending until it has finished, and the count is back to zero once the gate
  // is open and the answer was polled.
  EXPECT_EQ(m_System.PendingCount(), 1u);
  m_Gate.Open();
  PollUntilDone(*request);
  EXPECT_EQ(request->Result(), WebRequestResult::Success);
  EXPECT_EQ(request->Text(), "released");
  EXPECT_EQ(m_System.PendingCount(), 0u);
}

TEST_F(WebRequestTest, BodyOverTheLimitIsDataProcessingError) {
  for (const char* path : {"/big", "/big-chunked"}) {
    auto request = WebRequest::Get(Url(path));
    // Both bodies are 100 bytes against a limit of 10. The limit must hold whether the size is
    // announced, as by /big, or not, as by /big-chunked.
    request->SetMaxBodyBytes(10);
    request->Send(m_System);
    PollUntilDone(*request);
    EXPECT_EQ(request->Result(), WebRequestResult::DataProcessingError) << path << ": " << request->Error();
    EXPECT_NE(request->Error().find("limit of 10 bytes"), std::string::npos) << request->Error();
  }
}

// Both ways of ending a transfer early must leave the request done with a connection error, so
// that nobody waits on it for ever.
TEST_F(WebRequestTest, DisposeOrShutdownFinishesARequestInFlight) {
  auto disposed = WebRequest::Get(Url("/held"));
  disposed->Send(m_System);
  m_System.Poll();
  disposed->Dispose();
  EXPECT_TRUE(disposed->IsDone());
  EXPECT_EQ(disposed->Result(), WebRequestResult::ConnectionError);
  // The request leaves the system within Dispose itself, without another Poll.
  EXPECT_EQ(m_System.PendingCount(), 0u);
  EXPECT_THROW(disposed->Send(m_System), std::logic_error);
  disposed->Dispose();  // twice is harmless

  // Declared outside the block, so the handle outlives the system it was sent to.
  std::shared_ptr<WebRequest> orphan;
  {
    WebRequestSystem shortLived;
    orphan = WebRequest::Get(Url("/held"));
    orphan->Send(shortLived);
    shortLived.Poll();
  }
  // The end of the block destroyed the system with the transfer still open. Its destructor has to
  // finish the request, since no Poll can do so any more.
  EXPECT_EQ(orphan->Result(), WebRequestResult::ConnectionError);
  EXPECT_NE(orphan->Error().find("shut down"), std::string::npos) << orphan->Error();
  // The system is gone by now, so Dispose must manage without it.
  orphan->Dispose();
}

TEST_F(WebRequestTest, DroppedHandleStillCompletesThenIsReleased) {
  // The task may drop its handle; the system keeps the transfer alive to the end.
  std::weak_ptr<WebRequest> weak;
  {
    auto request = WebRequest::Get(Url("/text"));
    request->Send(m_System);
    // Watches the request without owning it: after the block, only the system can keep it alive.
    weak = request;
  }
  ASSERT_FALSE(weak.expired());
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (m_System.PendingCount() > 0 && std::chrono::steady_clock::now() < until) m_System.Poll();
  EXPECT_EQ(m_System.PendingCount(), 0u);
  // Once the transfer is over the system must give up its reference too, or every dropped request
  // would stay in memory.
  EXPECT_TRUE(weak.expired());
}

TEST_F(WebRequestTest, MisuseThrows) {
  auto request = WebRequest::Get(Url("/text"));
  // An empty name, a space, a colon or a line break would each make a malformed header line, so
  // the setter throws at once instead of leaving it to Send.
  for (const char* name : {"", "bad name", "colon:", "new\nline"})
    EXPECT_THROW(request->SetRequestHeader(name, "v"), std::invalid_argument) << name;
  // A line break in a value would begin a second header of its own.
  EXPECT_THROW(request->SetRequestHeader("referer", "a\r\nInjected: yes"), std::invalid_argument);
  EXPECT_THROW(request->SetStallTimeout(0), std::invalid_argument);
  EXPECT_THROW(request->SetConnectTimeout(-1), std::invalid_argument);
  // From here on the request is fixed: a second Send or a late header is a logic error, not an
  // invalid argument.
  request->Send(m_System);
  EXPECT_THROW(request->Send(m_System), std::logic_error);
  EXPECT_THROW(request->SetRequestHeader("late", "v"), std::logic_error);
  PollUntilDone(*request);
}

TEST_F(WebRequestTest, BodyFileKeepsABrokenTransferAndResumesItWithARange) {
  // The process id keeps test runs that share the temporary folder apart.
  const auto dir = std::filesystem::temp_directory_path() / ("shell-body-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "body.part";

  auto cut = WebRequest::Get(Url("/cut"));
  cut->SetBodyFile(file.string());
  cut->Send(m_System);
  PollUntilDone(*cut);
  EXPECT_EQ(cut->Result(), WebRequestResult::ConnectionError) << "a body shorter than its Content-Length";
  // The total is the size the server announced, not what arrived: 200000, although the file holds
  // only 100000.
  EXPECT_EQ(cut->TotalBytes(), static_cast<std::int64_t>(m_Payload.size()));
  EXPECT_EQ(FileText(file), m_Payload.substr(0, m_Payload.size() / 2)) << "what arrived stays";

  struct Case {
    const char* Path;
    std::uint64_t ResumedFrom;
    std::int64_t Total;  // -1: a chunked body states no size
  };
  const auto size = static_cast<std::int64_t>(m_Payload.size());
  // /whole grants the range, so the transfer goes on at 100000. /no-ranges ignores it and sends
  // everything with status 200, so ResumedFrom is 0 and the file must be written again from its
  // start; appending would leave 300000 bytes.
  for (const Case& c : {Case{"/whole", m_Payload.size() / 2, size}, Case{"/no-ranges", 0, -1}}) {
    SCOPED_TRACE(c.Path);
    // Brings the file back to the broken state, as the case before has filled it to 200000 bytes.
    std::filesystem::resize_file(file, m_Payload.size() / 2);
    auto resumed = WebRequest::Get(Url(c.Path));
    resumed->SetBodyFile(file.string());
    resumed->SetResumeFrom(m_Payload.size() / 2, "\"v1\"");
    resumed->Send(m_System);
    PollUntilDone(*resumed);
    EXPECT_EQ(resumed->Result(), WebRequestResult::Success) << resumed->Error();
    EXPECT_EQ(resumed->ResumedFrom(), c.ResumedFrom);
    // Counts the whole body including the part kept from before, so it is 200000 in both cases
    // although /whole sends only the second half.
    EXPECT_EQ(resumed->ReceivedBytes(), m_Payload.size());
    EXPECT_EQ(resumed->TotalBytes(), c.Total);
    // With a body file set, a successful body goes to the file and not to memory.
    EXPECT_TRUE(resumed->Bytes().empty());
    // Compared inside EXPECT_TRUE, so a failure does not print two strings of 200000 bytes.
    EXPECT_TRUE(FileText(file) == m_Payload) << "the file is the whole body";
  }

  // Error statuses keep their small body in memory and leave the file alone.
  auto missing = WebRequest::Get(Url("/missing"));
  missing->SetBodyFile(file.string());
  missing->Send(m_System);
  PollUntilDone(*missing);
  EXPECT_EQ(missing->Result(), WebRequestResult::ProtocolError);
  EXPECT_EQ(missing->Text(), "no such file");
  EXPECT_EQ(FileText(file).size(), m_Payload.size());

  auto unwritable = WebRequest::Get(Url("/whole"));
  // The parent folder does not exist and is not created. Failing to store the body is a data
  // processing error, since the connection itself worked.
  unwritable->SetBodyFile((dir / "no-such-folder/body").string());
  unwritable->Send(m_System);
  PollUntilDone(*unwritable);
  EXPECT_EQ(unwritable->Result(), WebRequestResult::DataProcessingError);
  EXPECT_NE(unwritable->Error().find("no-such-folder/body"), std::string::npos) << unwritable->Error();
  std::filesystem::remove_all(dir);
}

TEST_F(WebRequestTest, LowSpeedLimitEndsATrickleThatIsNeverSilent) {
  auto slow = WebRequest::Get(Url("/trickle"));  // 2 bytes every 100 ms
  // The trickle brings at most 20 bytes a second, about 6 in 0.3 s, far below 1000. Its gaps of
  // 0.1 s are too short to look like silence, so only a check of the speed can end it.
  slow->SetLowSpeedLimit(1000, 0.3);
  slow->Send(m_System);
  PollUntilDone(*slow);
  EXPECT_EQ(slow->Result(), WebRequestResult::ConnectionError);
  EXPECT_NE(slow->Error().find("low-speed limit"), std::string::npos) << slow->Error();
  EXPECT_NE(slow->Error().find("/trickle"), std::string::npos) << "names the request";

  auto enough = WebRequest::Get(Url("/trickle"));
  // The same trickle stays above 5, so it may run to its end.
  enough->SetLowSpeedLimit(5, 0.3);
  enough->Send(m_System);
  PollUntilDone(*enough);
  EXPECT_EQ(enough->Result(), WebRequestResult::Success) << enough->Error();
}

// A FrameTask awaits the request; the request goes to the current system.
TEST_F(WebRequestTest, TaskAwaitsCompletionOnTheCurrentSystem) {
  // Send without an argument, as used in the task below, goes to this current system, so it has to
  // be the one the loop polls.
  ASSERT_EQ(WebRequestSystem::TryCurrent(), &m_System);
  TaskScheduler scheduler;
  std::string seen;
  // The coroutine reaches its captures through this lambda object, so the lambda is kept in a
  // named variable that outlives the scheduler's run.
  auto task = [&]() -> FrameTask {
    auto request = WebRequest::Get(Url("/text"));
    request->SetRequestHeader("referer", "task");
    co_await request->Send();
    seen = std::string(ToString(request->Result())) + " " + request->Text();
    request->Dispose();
  };
  scheduler.Start(task());
  const auto until = std::chrono::steady_clock::now() + 10s;
  // A frame loop written out by hand. Poll comes before ResumeUpdate, so a request finished in
  // this frame is already done when waiting tasks get their turn.
  while (scheduler.RunningCount() > 0 && std::chrono::steady_clock::now() < until) {
    scheduler.BeginFrame(1.0 / 30);
    m_System.Poll();
    scheduler.ResumeUpdate();
    scheduler.ResumeEndOfFrame();
    std::this_thread::sleep_for(1ms);
  }
  // No X-Shell header was set, so nothing follows "x=".
  EXPECT_EQ(seen, "Success referer=task count=1 x=");
}

// ---------------------------------------------------------------- FileReadRequest

class FileReadRequestTest : public ::testing::Test {
 protected:
  // The process id and the test name together give each test its own folder, so tests running in
  // parallel do not remove each other's files.
  void SetUp() override {
    m_Dir = std::filesystem::temp_directory_path() /
            ("shell-file-read-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_Dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_Dir); }

  // Nothing is polled here, unlike for web requests: the read gets done without help from this
  // thread, which only sleeps and looks again.
  static void WaitDone(const FileReadRequest& read) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!read.IsDone() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(read.IsDone());
  }

  std::filesystem::path m_Dir;
};

TEST_F(FileReadRequestTest, ReadsAWholeFileByPathOrFileUrl) {
  // The length keeps the zero byte and what follows it: 4 bytes up to \x01 and 13 of text make 17.
  // Without it the string would end after "MZ".
  const std::string content("MZ\0\x01 module bytes", 17);
  const auto file = m_Dir / "Hotfix.dll";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the read starts.
  std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
  const std::vector<std::uint8_t> expected(content.begin(), content.end());
  for (const std::string& source : {file.string(), "file://" + file.string()}) {
    auto read = FileReadRequest::Read(source);
    WaitDone(*read);
    EXPECT_EQ(read->Error(), "") << source;
    EXPECT_EQ(read->Bytes(), expected) << source;
    read->Dispose();
    // Dispose releases the content, so a caller has to copy or use the bytes first.
    EXPECT_TRUE(read->Bytes().empty());
  }
}

TEST_F(FileReadRequestTest, FailedReadHasErrorNamingThePathAndNoBytes) {
  std::ofstream(m_Dir / "empty.dll").close();
  struct Case {
    std::string Path;
    bool Fails;
  };
  // A missing parent folder and a path that is itself a folder both fail. The empty file shows
  // that no bytes alone does not mean failure: callers have to look at Error.
  const Case cases[] = {
      {(m_Dir / "absent" / "Hotfix.dll").string(), true},
      {m_Dir.string(), true},
      {(m_Dir / "empty.dll").string(), false},  // an empty file reads fine, as zero bytes
  };
  for (const auto& c : cases) {
    auto read = FileReadRequest::Read(c.Path);
    WaitDone(*read);
    EXPECT_EQ(!read->Error().empty(), c.Fails) << c.Path << ": " << read->Error();
    if (c.Fails) {
      EXPECT_NE(read->Error().find(c.Path), std::string::npos) << read->Error();
    }
    EXPECT_TRUE(read->Bytes().empty()) << c.Path;
  }
}

}  // namespace

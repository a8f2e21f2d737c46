#pragma once
// Web requests: HTTP GET over libcurl's multi interface, driven by the frame loop.
//
//   auto req = WebRequest::Get(url);
//   req->SetRequestHeader("referer", referer);
//   co_await req->Send();                       // inside a FrameTask
//   if (req->Result() == WebRequestResult::Success) Use(req->Bytes());
//   req->Dispose();
//
// Cost and guarantees
//   Send() only hands the request to the current WebRequestSystem; the transfer
//   itself advances inside WebRequestSystem::Poll(), which the frame loop calls
//   once per frame, and inside Wait(), which a host calls for the idle rest
//   of the frame instead of sleeping. Poll() never waits on a socket: a slow
//   or hung server costs the frame nothing. Name resolution runs on libcurl's resolver thread.
//   The body is kept whole in memory (see SetMaxBodyBytes), or written to a
//   file as it arrives (SetBodyFile), which a later request can resume.
//
// Result kinds (ToString gives the names in quotes)
//   InProgress          "InProgress"  not sent yet, or sent and not finished.
//   Success             "Success"     a response arrived with a status below 400.
//   ConnectionError     "ConnectionError"  no usable response: the host could not
//                       be resolved or reached, the connection was refused or
//                       broke, the connect timeout ran out, no data arrived for the
//                       stall timeout, the URL is not http/https, or the request
//                       was disposed or its system shut down before it finished.
//                       Error() says which, with the URL; Bytes() is empty.
//   ProtocolError       "ProtocolError"  the server answered with status 400 or
//                       above. ResponseCode() holds it, Error() the status line
//                       (e.g. "HTTP/1.1 404 Not Found"), the body is kept.
//   DataProcessingError "DataProcessingError"  a response arrived but its body
//                       could not be taken: larger than the body limit, or a
//                       content encoding that does not decode. Error() says which.
//
// Timeouts
//   Connect timeout (default 10 s): time allowed to establish the connection.
//   Stall timeout (default 30 s): the longest stretch without a single byte
//   from the server, counted from Send() and reset by every header or body
//   byte. A server that accepts and then says nothing becomes a
//   ConnectionError instead of a wait without end.
//   Low-speed limit (default off): a transfer that receives fewer than
//   LowSpeedBytesPerSecond on average over a stretch of LowSpeedSeconds becomes a
//   ConnectionError "less than N bytes/s for S s", so a trickle cannot hold a
//   download for ever. All are taken from the system's defaults at Send()
//   unless set on the request; tests set short ones.
//
// Body files and resuming
//   SetBodyFile(path): a 200 or 206 body goes to `path` as it arrives (other
//   statuses keep their small body in memory); Bytes() stays empty. Whatever
//   arrived stays in the file when the transfer breaks, so a later request
//   can continue it: SetResumeFrom(offset, validator) sends "Range:
//   bytes=offset-" and "If-Range: validator" (an ETag or Last-Modified value
//   of the earlier response). A 206 whose Content-Range starts at `offset`
//   appends; a 200 (the file changed, or the server has no ranges) starts the
//   file over. A 206 for another offset is a DataProcessingError. A file that
//   cannot be written (full disk, read-only folder) is a DataProcessingError
//   naming the file and the reason.
//   Progress: ReceivedBytes() and TotalBytes() are live while in flight.
//
// What is sent
//   GET, the request headers set here, libcurl's "Host" and "Accept: */*", and
//   nothing else: no user agent, no compression offer, no proxy from the
//   environment. Redirects are followed (at most 8, http/https only).
//
// Ownership and threads
//   Main thread only. A sent request is kept alive by its system until it
//   finishes, so a task may drop its handle early. Dispose() releases the
//   transfer and the body; a request disposed while in flight finishes at once
//   as ConnectionError. Requests may outlive their system: they then finish as
//   ConnectionError and do nothing more.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/frame_task.h"  // Required for: AsyncOperation (co_await of a request)

enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

[[nodiscard]] std::string_view ToString(WebRequestResult result) noexcept;

struct WebRequestTimeouts {
  double ConnectSeconds = 10;
  double StallSeconds = 30;
  double LowSpeedBytesPerSecond = 0;  // 0: no low-speed limit
  double LowSpeedSeconds = 30;
};

class WebRequestSystem;

class WebRequest final : public AsyncOperation, public std::enable_shared_from_this<WebRequest> {
 public:
  // A GET request for `url`; nothing happens until Send().
  [[nodiscard]] static std::shared_ptr<WebRequest> Get(std::string url);

  ~WebRequest() override;
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Adds (or replaces, by case-insensitive name) a request header. A name that
  // is empty or holds a separator, a colon or a control character, or a value
  // holding CR, LF or NUL, throws std::invalid_argument. Throws
  // std::logic_error after Send().
  void SetRequestHeader(std::string_view name, std::string_view value);

  // Per-request timeouts in seconds (> 0); they override the system defaults.
  void SetConnectTimeout(double seconds);
  void SetStallTimeout(double seconds);
  // Ends the transfer when it averages fewer than `bytesPerSecond` over
  // `seconds` (both > 0).
  void SetLowSpeedLimit(double bytesPerSecond, double seconds);
  // Largest body accepted (default 512 MiB); more is a DataProcessingError.
  void SetMaxBodyBytes(std::size_t bytes);
  // Writes a 200 or 206 body to `path` (created or replaced; see the top).
  void SetBodyFile(std::string path);
  // Asks for the rest of a body file that already holds `offset` bytes;
  // `validator` is the earlier response's ETag or Last-Modified value.
  void SetResumeFrom(std::uint64_t offset, std::string validator);

  // Starts the transfer on WebRequestSystem::Current() (or on `system`) and
  // returns this request, so that `co_await req->Send();` waits for it.
  // Throws std::logic_error when sent twice, after Dispose(), or when no
  // system is alive.
  std::shared_ptr<WebRequest> Send();
  std::shared_ptr<WebRequest> Send(WebRequestSystem& system);

  [[nodiscard]] bool IsDone() const override { return m_Result != WebRequestResult::InProgress; }
  [[nodiscard]] WebRequestResult Result() const noexcept { return m_Result; }
  // Empty on success; otherwise what went wrong and, for connection errors, the URL.
  [[nodiscard]] const std::string& Error() const noexcept { return m_Error; }
  // The HTTP status of the last response, 0 when none arrived. Known as soon
  // as the status line has arrived.
  [[nodiscard]] int ResponseCode() const noexcept { return m_ResponseCode; }
  // A header of the last response (case-insensitive name), empty when absent.
  [[nodiscard]] std::string ResponseHeader(std::string_view name) const;
  // Bytes of the resource held so far: the resumed offset plus what arrived.
  [[nodiscard]] std::uint64_t ReceivedBytes() const noexcept { return m_ResumedFrom + m_Received; }
  // The whole resource's size when the response states it, otherwise -1.
  [[nodiscard]] std::int64_t TotalBytes() const noexcept { return m_Total; }
  // Where this response's body began in the body file (0 unless a range was granted).
  [[nodiscard]] std::uint64_t ResumedFrom() const noexcept { return m_ResumedFrom; }
  // The body as UTF-8 text; a leading UTF-8 byte-order mark is dropped.
  [[nodiscard]] std::string Text() const;
  // The body exactly as received.
  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const noexcept { return m_Body; }
  [[nodiscard]] const std::string& Url() const noexcept { return m_Url; }
  [[nodiscard]] bool Disposed() const noexcept { return m_Disposed; }

  // Releases the transfer and the body. Safe to call more than once.
  void Dispose();

 private:
  friend class WebRequestSystem;
  explicit WebRequest(std::string url);

  void Finish(WebRequestResult result, std::string error);
  // Frees the easy handle and the header list; the easy handle is off any
  // multi handle by then.
  void ReleaseHandles() noexcept;
  // libcurl callbacks; `user` is the WebRequest.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept;
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept;
  // Opens the body file for the response whose headers have arrived; false
  // (with m_BodyError set) when it cannot.
  bool OpenBodyFile() noexcept;
  void CloseBodyFile() noexcept;

  std::string m_Url;
  std::vector<std::pair<std::string, std::string>> m_Headers;
  double m_ConnectSeconds = 0;  // 0: the system default
  double m_StallSeconds = 0;
  double m_LowSpeedBytes = -1;  // < 0: the system default
  double m_LowSpeedSeconds = 0;
  std::size_t m_MaxBodyBytes = std::size_t{512} << 20;
  std::string m_BodyPath;
  std::uint64_t m_ResumeOffset = 0;
  std::string m_ResumeValidator;

  void* m_Easy = nullptr;          // CURL*, owned while in flight
  void* m_HeaderList = nullptr;    // curl_slist*
  WebRequestSystem* m_System = nullptr;
  std::chrono::steady_clock::time_point m_LastActivity{};
  std::chrono::steady_clock::duration m_Stall{};
  double m_ConnectUsed = 0;        // the connect timeout in force, for messages
  bool m_BodyTooLarge = false;
  std::string m_BodyError;         // why the body file could not be written
  std::FILE* m_BodyFile = nullptr;
  bool m_BodyFileChosen = false;   // decided for the current response
  std::chrono::steady_clock::time_point m_WindowStart{};
  std::uint64_t m_WindowBytes = 0;  // ReceivedBytes() at m_WindowStart
  double m_LowSpeedUsed = 0, m_LowSpeedSecondsUsed = 0;
  std::vector<std::pair<std::string, std::string>> m_ResponseHeaders;
  std::uint64_t m_Received = 0;
  std::uint64_t m_ResumedFrom = 0;
  std::int64_t m_Total = -1;
  std::string m_StatusLine;
  std::vector<char> m_CurlError;   // libcurl's error buffer

  bool m_Sent = false;
  bool m_Disposed = false;
  WebRequestResult m_Result = WebRequestResult::InProgress;
  std::string m_Error;
  int m_ResponseCode = 0;
  std::vector<std::uint8_t> m_Body;
};

// One libcurl multi handle and the requests in flight on it. The Engine owns
// one and its frame loop calls Poll() once per frame; a test may own one and
// poll it itself.
class WebRequestSystem {
 public:
  // The newest system still alive becomes Current().
  WebRequestSystem();
  // Finishes every request still in flight as ConnectionError.
  ~WebRequestSystem();
  WebRequestSystem(const WebRequestSystem&) = delete;
  WebRequestSystem& operator=(const WebRequestSystem&) = delete;

  // Throws std::logic_error when no system is alive.
  [[nodiscard]] static WebRequestSystem& Current();
  [[nodiscard]] static WebRequestSystem* TryCurrent() noexcept;

  // Advances every transfer as far as it can go without waiting and finishes
  // those that are complete, failed or stalled. Never blocks.
  void Poll();
  // The frame's idle time: sleeps until `until`, waking on the transfers'
  // sockets to move their data meanwhile, so a download runs at the link's
  // speed rather than one read per frame. Returns early when a transfer has
  // finished; finishing it stays with the next Poll().
  void Wait(std::chrono::steady_clock::time_point until);

  // Defaults for requests sent from now on (seconds, > 0).
  void SetDefaultTimeouts(WebRequestTimeouts timeouts);
  [[nodiscard]] WebRequestTimeouts DefaultTimeouts() const noexcept { return m_Defaults; }

  [[nodiscard]] std::size_t PendingCount() const noexcept { return m_Pending.size(); }

 private:
  friend class WebRequest;
  void Add(const std::shared_ptr<WebRequest>& request);
  // Takes the request off the multi handle, frees its transfer and hands
  // back the system's reference (so the caller decides when it may go).
  std::shared_ptr<WebRequest> Detach(WebRequest& request);
  void Complete(WebRequest& request, int curlCode);

  void* m_Multi = nullptr;  // CURLM*
  WebRequestTimeouts m_Defaults;
  std::vector<std::shared_ptr<WebRequest>> m_Pending;
};

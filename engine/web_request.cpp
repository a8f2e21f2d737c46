/*
 * Runs HTTP GET requests on a libcurl multi handle, which advances when Poll or Wait is called.
 * Send passes a request to a system, whose Add sets up the easy handle and stores the request in
 * m_Pending, which keeps it alive. libcurl then calls OnHeader and OnBody to fill in the response,
 * in memory or in a body file. Poll gives finished transfers to Complete and ends stalled or slow
 * ones itself. A request in flight ends through Detach, which frees its handles and closes its
 * file, and then Finish, which records the result.
 */
#include "engine/web_request.h"

#include <curl/curl.h>
#include <unistd.h>  // Required for: ftruncate of a resumed body file

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace {

// Alive systems, oldest first; the newest one is current.
std::vector<WebRequestSystem*>& AliveSystems() {
  // Built on first use, before the first system's constructor ends, so a system with static
  // storage is destroyed while the list still exists.
  static std::vector<WebRequestSystem*> systems;
  return systems;
}

void EnsureCurlGlobal() {
  static std::once_flag once;
  // If the initialisation throws, call_once leaves the flag unset and the next system tries again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("WebRequestSystem: curl_global_init failed");
  });
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The size check comes first because this form of std::equal reads as many characters from b as
  // a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// RFC 9110 token characters.
bool IsTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::chrono::steady_clock::duration Seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

void CheckSeconds(double seconds, const char* what) {
  // The negated comparison also rejects NaN, for which seconds > 0 is false.
  if (!(seconds > 0) || !std::isfinite(seconds)) throw std::invalid_argument(fmt::format("WebRequest::{}: seconds must be > 0, got {}", what, seconds));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> ParseUnsigned(std::string_view s) {
  s = Trim(s);
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole trimmed text must be the number: "12x", "-5", an empty text and a value beyond 64
  // bits all give nullopt.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// "bytes START-END/TOTAL": START, and TOTAL when it is not "*".
bool ParseContentRange(std::string_view value, std::uint64_t& start, std::int64_t& total) {
  value = Trim(value);
  if (!value.starts_with("bytes ")) return false;
  value.remove_prefix(6);
  const auto dash = value.find('-'), slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  auto first = ParseUnsigned(value.substr(0, dash));
  if (!first) return false;
  start = *first;
  auto whole = ParseUnsigned(value.substr(slash + 1));
  // -1 stands for an unknown total, as with "*" or a number too large for the signed type.
  total = whole && *whole <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(*whole) : -1;
  return true;
}

}  // namespace

std::string_view ToString(WebRequestResult result) noexcept {
  switch (result) {
    case WebRequestResult::InProgress: return "InProgress";
    case WebRequestResult::Success: return "Success";
    case WebRequestResult::ConnectionError: return "ConnectionError";
    case WebRequestResult::ProtocolError: return "ProtocolError";
    case WebRequestResult::DataProcessingError: return "DataProcessingError";
  }
  return "Unknown";
}

// ---------------------------------------------------------------- WebRequest

WebRequest::WebRequest(std::string url) : m_Url(std::move(url)) {}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  // Shared ownership from the start, as Send and Dispose call shared_from_this.
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

WebRequest::~WebRequest() {
  // The system holds a strong reference while in flight, so a live transfer
  // cannot reach here; only the easy handle of a finished one may be left.
  ReleaseHandles();
  CloseBodyFile();
}

// The easy handle goes first because it still refers to the header list. Clearing both pointers
// lets Detach, Dispose and the destructor each call this in turn.
void WebRequest::ReleaseHandles() noexcept {
  if (m_Easy) {
    curl_easy_cleanup(static_cast<CURL*>(m_Easy));
    m_Easy = nullptr;
  }
  if (m_HeaderList) {
    curl_slist_free_all(static_cast<curl_slist*>(m_HeaderList));
    m_HeaderList = nullptr;
  }
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
  // Add copies the headers into libcurl's list, so a later change would not reach the server.
  if (m_Sent) throw std::logic_error(fmt::format("WebRequest::SetRequestHeader: {} was already sent", m_Url));
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
    throw std::invalid_argument(fmt::format("WebRequest::SetRequestHeader: invalid header name \"{}\"", name));
  // A CR or LF would start a new header line. The explicit length 3 keeps the NUL in the set,
  // where the literal would otherwise end.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw std::invalid_argument(fmt::format("WebRequest::SetRequestHeader: value of \"{}\" holds CR, LF or NUL", name));
  // A name is held once whatever its case: setting "accept" after "Accept" replaces the value and
  // keeps the first spelling.
  for (auto& [n, v] : m_Headers) {
    if (EqualsIgnoreCase(n, name)) {
      v = std::string(value);
      return;
    }
  }
  m_Headers.emplace_back(std::string(name), std::string(value));
}

void WebRequest::SetConnectTimeout(double seconds) {
  CheckSeconds(seconds, "SetConnectTimeout");
  m_ConnectSeconds = seconds;
}

void WebRequest::SetStallTimeout(double seconds) {
  CheckSeconds(seconds, "SetStallTimeout");
  m_StallSeconds = seconds;
}

void WebRequest::SetLowSpeedLimit(double bytesPerSecond, double seconds) {
  CheckSeconds(seconds, "SetLowSpeedLimit");
  if (!(bytesPerSecond > 0) || !std::isfinite(bytesPerSecond))
    throw std::invalid_argument(fmt::format("WebRequest::SetLowSpeedLimit: bytes per second must be > 0, got {}", bytesPerSecond));
  // The two values belong together: Add takes both from the request or both from the system's
  // defaults.
  m_LowSpeedBytes = bytesPerSecond;
  m_LowSpeedSeconds = seconds;
}

void WebRequest::SetMaxBodyBytes(std::size_t bytes) { m_MaxBodyBytes = bytes; }

void WebRequest::SetBodyFile(std::string path) {
  if (m_Sent) throw std::logic_error(fmt::format("WebRequest::SetBodyFile: {} was already sent", m_Url));
  if (path.empty()) throw std::invalid_argument("WebRequest::SetBodyFile: empty path");
  m_BodyPath = std::move(path);
}

void WebRequest::SetResumeFrom(std::uint64_t offset, std::string validator) {
  if (m_Sent) throw std::logic_error(fmt::format("WebRequest::SetResumeFrom: {} was already sent", m_Url));
  // SetBodyFile has to be called first, as a resumed body continues what the file already holds.
  if (m_BodyPath.empty()) throw std::logic_error("WebRequest::SetResumeFrom: resuming needs a body file (SetBodyFile)");
  if (validator.empty() || validator.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw std::invalid_argument("WebRequest::SetResumeFrom: the validator must be a non-empty header value");
  // Offset 0 makes Add send no range headers, so the whole resource is requested.
  m_ResumeOffset = offset;
  m_ResumeValidator = std::move(validator);
}

std::string WebRequest::ResponseHeader(std::string_view name) const {
  // The first of several headers with the same name wins. An absent header and an empty one both
  // give an empty string.
  for (const auto& [n, v] : m_ResponseHeaders)
    if (EqualsIgnoreCase(n, name)) return v;
  return {};
}

bool WebRequest::OpenBodyFile() noexcept {
  try {
    if (m_ResponseCode == 206) {
      std::uint64_t start = 0;
      std::int64_t total = -1;
      // The part must begin exactly at the byte asked for, or the file would get a gap or repeated
      // bytes. After a request from 500, "bytes 400-999/1000" is refused, and so is a 206 to a
      // request that asked for no range.
      if (!ParseContentRange(ResponseHeader("Content-Range"), start, total) || m_ResumeOffset == 0 || start != m_ResumeOffset) {
        m_BodyError = fmt::format("GET {}: the server answered the range request from byte {} with \"{}\"", m_Url, m_ResumeOffset,
                                  ResponseHeader("Content-Range").substr(0, 80));
        return false;
      }
      // "r+" keeps the content and fails when the file does not exist. The file is cut at start
      // and writing goes on from its end: with 700 bytes on disk and a resume from 500, the last
      // 200 are dropped and fetched again.
      m_BodyFile = std::fopen(m_BodyPath.c_str(), "r+be");
      if (m_BodyFile && ::ftruncate(fileno(m_BodyFile), static_cast<off_t>(start)) == 0 && std::fseek(m_BodyFile, 0, SEEK_END) == 0) {
        m_ResumedFrom = start;
      } else if (m_BodyFile) {
        std::fclose(m_BodyFile);
        m_BodyFile = nullptr;
      }
    } else {
      // "w" empties the file. A 200 answer to a range request also comes here, since the server
      // then sends the whole resource and the old bytes must not stay in front of it.
      m_BodyFile = std::fopen(m_BodyPath.c_str(), "wbe");
      m_ResumedFrom = 0;
    }
    if (!m_BodyFile) {
      m_BodyError = fmt::format("GET {}: cannot write the body to {}: {}", m_Url, m_BodyPath, std::strerror(errno));
      return false;
    }
    // The 1 MiB buffer joins small network chunks into fewer writes. A full disk may therefore
    // show up only at the flush in CloseBodyFile.
    std::setvbuf(m_BodyFile, nullptr, _IOFBF, std::size_t{1} << 20);
    return true;
  } catch (...) {
    m_BodyError = "GET " + m_Url + ": out of memory opening the body file";
    return false;
  }
}

void WebRequest::CloseBodyFile() noexcept {
  if (!m_BodyFile) return;
  // Flushed, not synced: a killed process loses nothing the kernel has, and
  // whoever moves the file into place syncs it first (ReplaceLocalFile).
  bool ok = std::fflush(m_BodyFile) == 0;
  // Saved at once, as fclose may overwrite errno.
  const int error = errno;
  // fclose stands on the left of && so that it runs even after a failed flush.
  ok = std::fclose(m_BodyFile) == 0 && ok;
  m_BodyFile = nullptr;
  // An earlier error is kept, as it is nearer to the cause.
  if (!ok && m_BodyError.empty()) {
    try {
      m_BodyError = fmt::format("GET {}: cannot write the body to {}: {}", m_Url, m_BodyPath, std::strerror(error));
    } catch (...) {
    }
  }
}

std::shared_ptr<WebRequest> WebRequest::Send() {
  WebRequestSystem* system = WebRequestSystem::TryCurrent();
  if (!system) throw std::logic_error(fmt::format("WebRequest::Send: no WebRequestSystem is alive to send {}", m_Url));
  return Send(*system);
}

std::shared_ptr<WebRequest> WebRequest::Send(WebRequestSystem& system) {
  if (m_Disposed) throw std::logic_error(fmt::format("WebRequest::Send: {} was disposed", m_Url));
  if (m_Sent) throw std::logic_error(fmt::format("WebRequest::Send: {} was already sent", m_Url));
  // Set before Add, so a request that fails to start is used up as well; that failure shows in its
  // result, not as an exception from here.
  m_Sent = true;
  auto self = shared_from_this();
  system.Add(self);
  return self;
}

std::string WebRequest::Text() const {
  std::string_view body(reinterpret_cast<const char*>(m_Body.data()), m_Body.size());
  // Skips a UTF-8 byte order mark in the returned copy: the bytes EF BB BF 41 give "A", while
  // m_Body keeps all four.
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  return std::string(body);
}

void WebRequest::Dispose() {
  if (m_Disposed) return;
  m_Disposed = true;
  // m_System is set only between a successful Add and Detach, so this branch runs for a request in
  // flight; a finished one keeps its result.
  if (m_System) {
    // Copied because Detach clears m_System.
    WebRequestSystem* system = m_System;
    auto keep = shared_from_this();  // the system's reference may be the last one
    system->Detach(*this);
    Finish(WebRequestResult::ConnectionError, fmt::format("request for {} was disposed before it finished", m_Url));
  }
  ReleaseHandles();
  m_Body.clear();
  m_Body.shrink_to_fit();
}

void WebRequest::Finish(WebRequestResult result, std::string error) {
  m_Result = result;
  m_Error = std::move(error);
  // A broken transfer leaves no partial body in memory. After a ProtocolError the body stays, so
  // the server's error page can be read.
  if (result == WebRequestResult::ConnectionError) m_Body.clear();
}

// ---------------------------------------------------------------- callbacks

std::size_t WebRequest::OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  // user is the request pointer that Add set as CURLOPT_WRITEDATA. The function is noexcept
  // because an exception must not pass through libcurl's C code.
  auto& request = *static_cast<WebRequest*>(user);
  const std::size_t n = size * count;
  request.m_LastActivity = std::chrono::steady_clock::now();
  // The destination is chosen once, at the first chunk, when the status is known. Only a 200 or
  // 206 goes to the file; the page of a 404 goes to memory and leaves the file as it was.
  if (!request.m_BodyFileChosen) {
    request.m_BodyFileChosen = true;
    const bool toFile = !request.m_BodyPath.empty() && (request.m_ResponseCode == 200 || request.m_ResponseCode == 206);
    if (toFile && !request.OpenBodyFile()) return 0;
  }
  if (request.m_BodyFile) {
    if (std::fwrite(data, 1, n, request.m_BodyFile) != n) {
      try {
        request.m_BodyError = fmt::format("GET {}: cannot write the body to {}: {}", request.m_Url, request.m_BodyPath, std::strerror(errno));
      } catch (...) {
      }
      return 0;
    }
    request.m_Received += n;
    return n;
  }
  // A body of exactly the limit passes. With 900 bytes held and a limit of 1000, a chunk of 200 is
  // refused whole and the transfer aborted. This count covers bodies in memory only.
  if (request.m_Body.size() + n > request.m_MaxBodyBytes) {
    request.m_BodyTooLarge = true;
    return 0;  // anything but n aborts the transfer with CURLE_WRITE_ERROR
  }
  try {
    request.m_Body.insert(request.m_Body.end(), data, data + n);
  } catch (...) {
    request.m_BodyTooLarge = true;
    return 0;
  }
  request.m_Received += n;
  return n;
}

std::size_t WebRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  // libcurl calls this once per complete header line, the status line and the blank line at the
  // end included.
  auto& request = *static_cast<WebRequest*>(user);
  const std::size_t n = size * count;
  request.m_LastActivity = std::chrono::steady_clock::now();
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  try {
    if (line.starts_with("HTTP/")) {
      // A new response (after a redirect or an interim one): its headers replace the last.
      request.m_StatusLine.assign(line);
      request.m_ResponseHeaders.clear();
      request.m_Total = -1;
      // Reads the three digits after the first space: "HTTP/1.1 206 Partial Content" and "HTTP/2
      // 206" both give 206. OnBody and OpenBodyFile need the code long before Complete asks
      // libcurl for it.
      if (auto space = line.find(' '); space != std::string_view::npos) {
        if (auto code = ParseUnsigned(line.substr(space + 1, 3)); code && *code < 1000) request.m_ResponseCode = static_cast<int>(*code);
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      // Only the first colon splits, so a value such as a time of day keeps its own colons.
      request.m_ResponseHeaders.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    } else if (line.empty()) {
      // The end of the headers: the size of the whole resource, when stated.
      std::uint64_t start = 0;
      std::int64_t total = -1;
      // The Content-Length of a 206 counts only the part sent, so Content-Range is tried first:
      // for "bytes 500-999/1000" the length is 500 but the total 1000.
      if (request.m_ResponseCode == 206 && ParseContentRange(request.ResponseHeader("Content-Range"), start, total)) {
        request.m_Total = total;
      } else if (auto length = ParseUnsigned(request.ResponseHeader("Content-Length")); length && *length <= INT64_MAX) {
        request.m_Total = static_cast<std::int64_t>(*length);
      }
    }
  } catch (...) {
    return 0;  // out of memory: abort rather than take headers half
  }
  return n;
}

// ---------------------------------------------------------------- WebRequestSystem

WebRequestSystem::WebRequestSystem() {
  // libcurl's global state has to exist before any handle is created.
  EnsureCurlGlobal();
  m_Multi = curl_multi_init();
  if (!m_Multi) throw std::runtime_error("WebRequestSystem: curl_multi_init failed");
  // Comes last, so a constructor that throws leaves no dangling pointer in the list.
  AliveSystems().push_back(this);
}

WebRequestSystem::~WebRequestSystem() {
  // Each Detach takes the request out of m_Pending, which ends the loop, and its handle out of the
  // multi handle, which must happen before curl_multi_cleanup. The returned reference keeps the
  // request alive through Finish.
  while (!m_Pending.empty()) {
    auto request = Detach(*m_Pending.back());
    request->Finish(WebRequestResult::ConnectionError,
                    fmt::format("GET {}: the web request system shut down before the request finished", request->m_Url));
  }
  curl_multi_cleanup(static_cast<CURLM*>(m_Multi));
  auto& alive = AliveSystems();
  // Removed by value, as systems need not be destroyed in the reverse order of their creation.
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

WebRequestSystem& WebRequestSystem::Current() {
  WebRequestSystem* system = TryCurrent();
  if (!system) throw std::logic_error("WebRequestSystem::Current: no web request system is alive");
  return *system;
}

WebRequestSystem* WebRequestSystem::TryCurrent() noexcept {
  auto& alive = AliveSystems();
  return alive.empty() ? nullptr : alive.back();
}

void WebRequestSystem::SetDefaultTimeouts(WebRequestTimeouts timeouts) {
  CheckSeconds(timeouts.ConnectSeconds, "SetDefaultTimeouts");
  CheckSeconds(timeouts.StallSeconds, "SetDefaultTimeouts");
  CheckSeconds(timeouts.LowSpeedSeconds, "SetDefaultTimeouts");
  // 0 is allowed and turns the low-speed check off in Poll; NaN fails the comparison and is
  // refused.
  if (!(timeouts.LowSpeedBytesPerSecond >= 0)) throw std::invalid_argument("WebRequestSystem::SetDefaultTimeouts: low-speed bytes per second must be >= 0");
  m_Defaults = timeouts;
}

// A failure here finishes the request at once: it never enters m_Pending and m_System stays unset.
void WebRequestSystem::Add(const std::shared_ptr<WebRequest>& request) {
  WebRequest& r = *request;
  CURL* easy = curl_easy_init();
  if (!easy) {
    r.Finish(WebRequestResult::ConnectionError, fmt::format("GET {}: curl_easy_init failed", r.m_Url));
    return;
  }
  r.m_Easy = easy;
  // libcurl writes its message into this buffer during the transfer, so it must hold
  // CURL_ERROR_SIZE bytes and not be resized while the handle lives.
  r.m_CurlError.assign(CURL_ERROR_SIZE, '\0');

  curl_slist* headers = nullptr;
  // A copy, so that the range headers do not end up among the caller's own.
  auto sent = r.m_Headers;
  // An offset of 500 sends "bytes=500-". If-Range makes the server send that part only while the
  // resource still matches the validator, and the whole of it with a 200 otherwise.
  if (r.m_ResumeOffset > 0) {
    sent.emplace_back("Range", fmt::format("bytes={}-", r.m_ResumeOffset));
    sent.emplace_back("If-Range", r.m_ResumeValidator);
  }
  for (const auto& [name, value] : sent) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    // libcurl copies the line, so the local string may go. On failure it returns null and leaves
    // the old list alone, which is why the result goes into next first.
    curl_slist* next = curl_slist_append(headers, line.c_str());
    if (!next) {
      // m_HeaderList is not set yet, so ReleaseHandles would not free this list.
      curl_slist_free_all(headers);
      r.ReleaseHandles();
      r.Finish(WebRequestResult::ConnectionError, fmt::format("GET {}: out of memory building headers", r.m_Url));
      return;
    }
    headers = next;
  }
  r.m_HeaderList = headers;

  const double connect = r.m_ConnectSeconds > 0 ? r.m_ConnectSeconds : m_Defaults.ConnectSeconds;
  const double stall = r.m_StallSeconds > 0 ? r.m_StallSeconds : m_Defaults.StallSeconds;
  r.m_Stall = Seconds(stall);
  r.m_ConnectUsed = connect;
  r.m_LastActivity = std::chrono::steady_clock::now();
  r.m_LowSpeedUsed = r.m_LowSpeedBytes >= 0 ? r.m_LowSpeedBytes : m_Defaults.LowSpeedBytesPerSecond;
  r.m_LowSpeedSecondsUsed = r.m_LowSpeedBytes >= 0 ? r.m_LowSpeedSeconds : m_Defaults.LowSpeedSeconds;
  // The first low-speed window opens now, so the time spent connecting counts towards it.
  r.m_WindowStart = r.m_LastActivity;
  r.m_WindowBytes = 0;

  curl_easy_setopt(easy, CURLOPT_URL, r.m_Url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Leads Poll from a finished handle back to its request. The raw pointer stays valid because
  // m_Pending owns the request while the handle is in the multi handle.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.m_CurlError.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  // Keeps libcurl from using signals for timeouts, which are unsuitable in a program with threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Rounded up because 0 would select libcurl's own default: 0.0004 s becomes 1 ms.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(connect * 1000)));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
  // Other schemes libcurl may support are refused, for the first address and for redirects alike.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy taken from the environment
  // Large reads for bodies that go to a file: fewer callbacks on a fast link.
  if (!r.m_BodyPath.empty()) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
  // Lets libcurl refuse a body whose stated size is over the limit. The cap keeps a huge size_t
  // from turning negative in the signed option.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::size_t>(r.m_MaxBodyBytes, INT64_MAX)));

  if (CURLMcode mc = curl_multi_add_handle(static_cast<CURLM*>(m_Multi), easy); mc != CURLM_OK) {
    r.ReleaseHandles();
    r.Finish(WebRequestResult::ConnectionError, fmt::format("GET {}: {}", r.m_Url, curl_multi_strerror(mc)));
    return;
  }
  // Set only once the handle has joined the multi handle, as Dispose takes it to mean the request
  // is in flight.
  r.m_System = this;
  m_Pending.push_back(request);
}

// Ends the system's hold on a request and returns the reference it had. A caller without another
// reference must keep the result until it is done with the request, as it may be the last one.
std::shared_ptr<WebRequest> WebRequestSystem::Detach(WebRequest& request) {
  std::shared_ptr<WebRequest> keep;
  auto it = std::find_if(m_Pending.begin(), m_Pending.end(), [&](const auto& p) { return p.get() == &request; });
  if (it != m_Pending.end()) {
    keep = std::move(*it);
    m_Pending.erase(it);
  }
  // The handle must leave the multi handle before it is freed. The file closes after that, when
  // OnBody can no longer be called for it.
  if (request.m_Easy) curl_multi_remove_handle(static_cast<CURLM*>(m_Multi), static_cast<CURL*>(request.m_Easy));
  request.ReleaseHandles();
  request.CloseBodyFile();
  request.m_System = nullptr;
  return keep;
}

void WebRequestSystem::Complete(WebRequest& request, int curlCode) {
  CURL* easy = static_cast<CURL*>(request.m_Easy);
  // The status and the error text are read first, as Detach frees the easy handle.
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  request.m_ResponseCode = static_cast<int>(code);
  const auto result = static_cast<CURLcode>(curlCode);
  std::string detail = request.m_CurlError.empty() ? std::string() : std::string(request.m_CurlError.data());
  auto keep = Detach(request);

  // libcurl does not call OnBody for an empty body, so the file has not been opened yet.
  if (result == CURLE_OK && code == 200 && !request.m_BodyPath.empty() && !request.m_BodyFileChosen) {
    // An empty 200 body still replaces the file's content.
    request.m_BodyFileChosen = true;
    if (request.OpenBodyFile()) request.CloseBodyFile();
  }
  // Tested before the transfer's own result: a failed write reaches here as a plain write error,
  // and a failed close even with CURLE_OK. Detach has already closed the file, so both kinds are
  // in m_BodyError by now.
  if (!request.m_BodyError.empty()) {
    request.Finish(WebRequestResult::DataProcessingError, request.m_BodyError);
    return;
  }
  if (result == CURLE_OK) {
    // The transfer itself worked, so only the status decides: 404 is a ProtocolError, while 304
    // counts as Success.
    if (code >= 400) {
      request.Finish(WebRequestResult::ProtocolError,
                     request.m_StatusLine.empty() ? fmt::format("HTTP {}", code) : request.m_StatusLine);
    } else {
      request.Finish(WebRequestResult::Success, {});
    }
    return;
  }
  // Either libcurl saw the limit passed or OnBody did. A write error without the flag, as when
  // OnHeader runs out of memory, goes on to the ConnectionError below.
  if (result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && request.m_BodyTooLarge)) {
    request.Finish(WebRequestResult::DataProcessingError,
                   fmt::format("GET {}: the body is larger than the limit of {} bytes", request.m_Url, request.m_MaxBodyBytes));
    return;
  }
  if (result == CURLE_BAD_CONTENT_ENCODING) {
    request.Finish(WebRequestResult::DataProcessingError, fmt::format("GET {}: {}", request.m_Url, detail.empty() ? curl_easy_strerror(result) : detail));
    return;
  }
  std::string text = curl_easy_strerror(result);
  if (!detail.empty() && detail != text) text += " (" + detail + ")";
  // The stall timeout is ours, so a libcurl timeout is always the connect one.
  if (result == CURLE_OPERATION_TIMEDOUT) text += fmt::format(" [connect timeout {} s]", request.m_ConnectUsed);
  request.Finish(WebRequestResult::ConnectionError, fmt::format("GET {}: {}", request.m_Url, text));
}

// Sleeps until the given time while transfers go on. It finishes no request: results are recorded
// by the next Poll.
void WebRequestSystem::Wait(std::chrono::steady_clock::time_point until) {
  auto* multi = static_cast<CURLM*>(m_Multi);
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    if (m_Pending.empty()) {
      std::this_thread::sleep_until(until);
      return;
    }
    // The cast drops fractions, so with 0.4 ms left the timeout would be 0 and the loop would
    // spin; adding 1 waits 1 ms. The cap of one second also keeps the value within int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::min<long long>(left, 1000)), nullptr);
    int running = 0;
    // running counts the transfers still active, so a number below m_Pending.size() means that one
    // has ended and awaits Poll.
    curl_multi_perform(multi, &running);
    // A finished transfer ends the wait, so its task goes on in the next frame.
    if (static_cast<std::size_t>(running) < m_Pending.size()) return;
  }
}

void WebRequestSystem::Poll() {
  if (m_Pending.empty()) return;
  auto* multi = static_cast<CURLM*>(m_Multi);
  int running = 0;
  // Data moves first, then finished transfers are completed, and only then are time limits
  // checked, so a transfer that has just ended or just received data is not taken for a stalled
  // one.
  curl_multi_perform(multi, &running);

  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    WebRequest* request = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));
    // The message points into the handle; take what we need before Complete frees it.
    const int code = msg->data.result;
    if (request) Complete(*request, code);
  }

  const auto now = std::chrono::steady_clock::now();
  // Collected first, as Detach erases from m_Pending and would upset the loop over it. These
  // references also keep the requests alive through Finish.
  std::vector<std::shared_ptr<WebRequest>> stalled;
  std::vector<std::shared_ptr<WebRequest>> slow;
  for (const auto& request : m_Pending) {
    // The clock starts in Add and restarts with each header line or body chunk, so the wait for
    // the first answer counts too.
    if (now - request->m_LastActivity > request->m_Stall) {
      stalled.push_back(request);
      continue;
    }
    if (request->m_LowSpeedUsed <= 0) continue;
    // A window is judged once its full time has passed, so a short pause within it does no harm.
    if (now - request->m_WindowStart < Seconds(request->m_LowSpeedSecondsUsed)) continue;
    const double got = static_cast<double>(request->ReceivedBytes() - request->m_WindowBytes);
    // With 1000 bytes/s over 10 s, a window that brought 9,000 bytes ends the request, while one
    // with 12,000 passes and a new window starts from the present count.
    if (got < request->m_LowSpeedUsed * request->m_LowSpeedSecondsUsed) {
      slow.push_back(request);
    } else {
      request->m_WindowStart = now;
      request->m_WindowBytes = request->ReceivedBytes();
    }
  }
  for (const auto& request : stalled) {
    // The returned reference can be dropped here, as the list being walked holds another.
    Detach(*request);
    const double seconds = std::chrono::duration<double>(request->m_Stall).count();
    request->Finish(WebRequestResult::ConnectionError,
                    fmt::format("GET {}: no data received for {} s (stall timeout)", request->m_Url, seconds));
  }
  for (const auto& request : slow) {
    Detach(*request);
    request->Finish(WebRequestResult::ConnectionError,
                    fmt::format("GET {}: less than {} bytes/s for {} s (low-speed limit), {} bytes received", request->m_Url,
                                request->m_LowSpeedUsed, request->m_LowSpeedSecondsUsed, request->ReceivedBytes()));
  }
}

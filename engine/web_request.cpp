#include "engine/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>

namespace {

// Alive systems, oldest first; the newest one is current.
std::vector<WebRequestSystem*>& AliveSystems() {
  static std::vector<WebRequestSystem*> systems;
  return systems;
}

void EnsureCurlGlobal() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("WebRequestSystem: curl_global_init failed");
  });
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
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
  if (!(seconds > 0) || !std::isfinite(seconds)) throw std::invalid_argument(fmt::format("WebRequest::{}: seconds must be > 0, got {}", what, seconds));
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
  return std::shared_ptr<WebRequest>(new WebRequest(std::move(url)));
}

WebRequest::~WebRequest() {
  // The system holds a strong reference while in flight, so a live transfer
  // cannot reach here; only the easy handle of a finished one may be left.
  ReleaseHandles();
}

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
  if (m_Sent) throw std::logic_error(fmt::format("WebRequest::SetRequestHeader: {} was already sent", m_Url));
  if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar))
    throw std::invalid_argument(fmt::format("WebRequest::SetRequestHeader: invalid header name \"{}\"", name));
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    throw std::invalid_argument(fmt::format("WebRequest::SetRequestHeader: value of \"{}\" holds CR, LF or NUL", name));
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

void WebRequest::SetMaxBodyBytes(std::size_t bytes) { m_MaxBodyBytes = bytes; }

std::shared_ptr<WebRequest> WebRequest::Send() {
  WebRequestSystem* system = WebRequestSystem::TryCurrent();
  if (!system) throw std::logic_error(fmt::format("WebRequest::Send: no WebRequestSystem is alive to send {}", m_Url));
  return Send(*system);
}

std::shared_ptr<WebRequest> WebRequest::Send(WebRequestSystem& system) {
  if (m_Disposed) throw std::logic_error(fmt::format("WebRequest::Send: {} was disposed", m_Url));
  if (m_Sent) throw std::logic_error(fmt::format("WebRequest::Send: {} was already sent", m_Url));
  m_Sent = true;
  auto self = shared_from_this();
  system.Add(self);
  return self;
}

std::string WebRequest::Text() const {
  std::string_view body(reinterpret_cast<const char*>(m_Body.data()), m_Body.size());
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  return std::string(body);
}

void WebRequest::Dispose() {
  if (m_Disposed) return;
  m_Disposed = true;
  if (m_System) {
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
  if (result == WebRequestResult::ConnectionError) m_Body.clear();
}

// ---------------------------------------------------------------- callbacks

std::size_t WebRequest::OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& request = *static_cast<WebRequest*>(user);
  const std::size_t n = size * count;
  request.m_LastActivity = std::chrono::steady_clock::now();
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
  return n;
}

std::size_t WebRequest::OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& request = *static_cast<WebRequest*>(user);
  const std::size_t n = size * count;
  request.m_LastActivity = std::chrono::steady_clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    try {
      request.m_StatusLine.assign(line);
    } catch (...) {
    }
  }
  return n;
}

// ---------------------------------------------------------------- WebRequestSystem

WebRequestSystem::WebRequestSystem() {
  EnsureCurlGlobal();
  m_Multi = curl_multi_init();
  if (!m_Multi) throw std::runtime_error("WebRequestSystem: curl_multi_init failed");
  AliveSystems().push_back(this);
}

WebRequestSystem::~WebRequestSystem() {
  while (!m_Pending.empty()) {
    auto request = Detach(*m_Pending.back());
    request->Finish(WebRequestResult::ConnectionError,
                    fmt::format("GET {}: the web request system shut down before the request finished", request->m_Url));
  }
  curl_multi_cleanup(static_cast<CURLM*>(m_Multi));
  auto& alive = AliveSystems();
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
  m_Defaults = timeouts;
}

void WebRequestSystem::Add(const std::shared_ptr<WebRequest>& request) {
  WebRequest& r = *request;
  CURL* easy = curl_easy_init();
  if (!easy) {
    r.Finish(WebRequestResult::ConnectionError, fmt::format("GET {}: curl_easy_init failed", r.m_Url));
    return;
  }
  r.m_Easy = easy;
  r.m_CurlError.assign(CURL_ERROR_SIZE, '\0');

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : r.m_Headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* next = curl_slist_append(headers, line.c_str());
    if (!next) {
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

  curl_easy_setopt(easy, CURLOPT_URL, r.m_Url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.m_CurlError.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(connect * 1000)));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 8L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy taken from the environment
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(std::min<std::size_t>(r.m_MaxBodyBytes, INT64_MAX)));

  if (CURLMcode mc = curl_multi_add_handle(static_cast<CURLM*>(m_Multi), easy); mc != CURLM_OK) {
    r.ReleaseHandles();
    r.Finish(WebRequestResult::ConnectionError, fmt::format("GET {}: {}", r.m_Url, curl_multi_strerror(mc)));
    return;
  }
  r.m_System = this;
  m_Pending.push_back(request);
}

std::shared_ptr<WebRequest> WebRequestSystem::Detach(WebRequest& request) {
  std::shared_ptr<WebRequest> keep;
  auto it = std::find_if(m_Pending.begin(), m_Pending.end(), [&](const auto& p) { return p.get() == &request; });
  if (it != m_Pending.end()) {
    keep = std::move(*it);
    m_Pending.erase(it);
  }
  if (request.m_Easy) curl_multi_remove_handle(static_cast<CURLM*>(m_Multi), static_cast<CURL*>(request.m_Easy));
  request.ReleaseHandles();
  request.m_System = nullptr;
  return keep;
}

void WebRequestSystem::Complete(WebRequest& request, int curlCode) {
  CURL* easy = static_cast<CURL*>(request.m_Easy);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  request.m_ResponseCode = static_cast<int>(code);
  const auto result = static_cast<CURLcode>(curlCode);
  std::string detail = request.m_CurlError.empty() ? std::string() : std::string(request.m_CurlError.data());
  auto keep = Detach(request);

  if (result == CURLE_OK) {
    if (code >= 400) {
      request.Finish(WebRequestResult::ProtocolError,
                     request.m_StatusLine.empty() ? fmt::format("HTTP {}", code) : request.m_StatusLine);
    } else {
      request.Finish(WebRequestResult::Success, {});
    }
    return;
  }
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

void WebRequestSystem::Poll() {
  if (m_Pending.empty()) return;
  auto* multi = static_cast<CURLM*>(m_Multi);
  int running = 0;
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
  std::vector<std::shared_ptr<WebRequest>> stalled;
  for (const auto& request : m_Pending)
    if (now - request->m_LastActivity > request->m_Stall) stalled.push_back(request);
  for (const auto& request : stalled) {
    Detach(*request);
    const double seconds = std::chrono::duration<double>(request->m_Stall).count();
    request->Finish(WebRequestResult::ConnectionError,
                    fmt::format("GET {}: no data received for {} s (stall timeout)", request->m_Url, seconds));
  }
}

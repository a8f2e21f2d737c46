#include "engine/file_read_request.h"

#include <fmt/format.h>

#include "engine/packaged_file.h"

namespace {

const std::string kEmptyText;
const std::vector<std::uint8_t> kEmptyBytes;

// "file:///a/b" -> "/a/b"; a plain path stays as it is.
std::string ToLocalPath(const std::string& pathOrUrl) {
  constexpr std::string_view kScheme = "file://";
  if (std::string_view(pathOrUrl).starts_with(kScheme)) return pathOrUrl.substr(kScheme.size());
  return pathOrUrl;
}

}  // namespace

std::shared_ptr<FileReadRequest> FileReadRequest::Read(std::string pathOrUrl) {
  std::shared_ptr<FileReadRequest> request(new FileReadRequest(std::move(pathOrUrl)));
  // The worker touches only the request's own fields and publishes them with
  // the release store of m_Done; the destructor joins it, so `this` outlives it.
  request->m_Worker = std::thread([raw = request.get()] { raw->Run(); });
  return request;
}

FileReadRequest::FileReadRequest(std::string path) : m_Path(std::move(path)) {}

FileReadRequest::~FileReadRequest() {
  if (m_Worker.joinable()) m_Worker.join();
}

const std::string& FileReadRequest::Error() const noexcept { return IsDone() ? m_Error : kEmptyText; }

const std::vector<std::uint8_t>& FileReadRequest::Bytes() const noexcept { return IsDone() ? m_Bytes : kEmptyBytes; }

void FileReadRequest::Dispose() {
  if (m_Worker.joinable()) m_Worker.join();
  m_Bytes.clear();
  m_Bytes.shrink_to_fit();
}

void FileReadRequest::Run() noexcept {
  try {
    PackagedFileRead read = ReadPackagedFile(ToLocalPath(m_Path));
    if (read.Status == PackagedFileStatus::Read)
      m_Bytes = std::move(read.Bytes);
    else
      m_Error = fmt::format("cannot read {}: {}", m_Path, read.Error);
  } catch (const std::exception& e) {
    m_Error = fmt::format("cannot read {}: {}", m_Path, e.what());
    m_Bytes.clear();
  }
  m_Done.store(true, std::memory_order_release);
}

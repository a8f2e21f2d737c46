#pragma once
// The engine's reader of packaged files: a file read that reports through the
// same done / error / bytes interface as a web request, so a FrameTask can poll
// it once per frame or `co_await` it.
//
//   auto read = FileReadRequest::Read(streamingAssets + "/Hotfix.dll");
//   while (!read->IsDone()) co_await NextFrame{};
//   if (!read->Error().empty()) Log::Error(read->Error());
//   auto bytes = read->Bytes();                 // empty when the read failed
//   read->Dispose();
//
// Accepts a plain path or a "file://" URL. The read runs on a worker thread of
// its own, so a large packaged file never stalls the frame. Until IsDone() is
// true, Error() and Bytes() read as empty; after it they no longer change.
//
// Ownership and threads: the request is created and read on the main thread.
// Dispose() (or the destructor) waits for the worker when it is still reading.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/frame_task.h"  // Required for: AsyncOperation

class FileReadRequest final : public AsyncOperation {
 public:
  // Starts reading at once.
  [[nodiscard]] static std::shared_ptr<FileReadRequest> Read(std::string pathOrUrl);

  ~FileReadRequest() override;
  FileReadRequest(const FileReadRequest&) = delete;
  FileReadRequest& operator=(const FileReadRequest&) = delete;

  [[nodiscard]] bool IsDone() const noexcept override { return m_Done.load(std::memory_order_acquire); }
  // Empty on success; otherwise what failed, naming the path.
  [[nodiscard]] const std::string& Error() const noexcept;
  // The whole file; empty when the read failed.
  [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const noexcept;
  [[nodiscard]] const std::string& Path() const noexcept { return m_Path; }

  // Waits for the worker and frees the bytes. Safe to call more than once.
  void Dispose();

 private:
  explicit FileReadRequest(std::string path);
  void Run() noexcept;

  std::string m_Path;
  std::string m_Error;
  std::vector<std::uint8_t> m_Bytes;
  std::atomic<bool> m_Done{false};
  std::thread m_Worker;
};

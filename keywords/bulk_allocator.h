#pragma once
// BulkAllocator: the allocator of the automaton's big byte buffers (a
// stream's whole file, or rows a load must copy: tens to hundreds of
// megabytes). Large blocks are 2 MiB aligned and asked to be backed by huge
// pages, and resize() leaves new elements uninitialised (every caller writes
// them all), so that a load costs about what its copying costs rather than a
// page fault per 4 KiB and a zero fill.

#include <sys/mman.h>  // mmap, madvise

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

template <typename T>
struct BulkAllocator {
  using value_type = T;

  BulkAllocator() noexcept = default;
  template <typename U>
  BulkAllocator(const BulkAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are

  T* allocate(std::size_t n) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    const std::size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= kHuge) {
      const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
      p = std::aligned_alloc(kHuge, rounded);
#ifdef MADV_HUGEPAGE
      if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    } else {
      p = std::malloc(bytes ? bytes : 1);
    }
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;  // default-initialised: no zero fill
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const BulkAllocator&, const BulkAllocator&) noexcept { return true; }
};

#pragma once

// A growable array of trivially copyable values for the check's large tables
// (a million distinct keys fill tens of megabytes). Unlike std::vector it
// grows a large block by remapping its pages instead of copying them, and
// asks the kernel for transparent huge pages, which spares most of the page
// faults of first use.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace citemesh {

template <class T>
class TPodBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  TPodBuffer() = default;
  ~TPodBuffer() { Release(); }

  TPodBuffer(TPodBuffer&& other) noexcept { Take(other); }
  TPodBuffer& operator=(TPodBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  TPodBuffer(const TPodBuffer& other) { CopyFrom(other); }
  TPodBuffer& operator=(const TPodBuffer& other) {
    if (this != &other) {
      clear();
      CopyFrom(other);
    }
    return *this;
  }

  // n values, all zero. They are written, not left to the kernel's zero
  // page: a hash table reads a fresh page before it writes it, and the
  // write then costs a second fault, which in a process of two threads
  // stops the other core to flush the old mapping (a million distinct keys
  // spent 2% of the check's time there, growing their hash tables).
  static TPodBuffer Zeroed(std::size_t n) {
    TPodBuffer b;
    b.Allocate(n);
    if (n != 0) std::memset(static_cast<void*>(b.Data_), 0, n * sizeof(T));
    b.Size_ = n;
    return b;
  }

  T* data() noexcept { return Data_; }
  const T* data() const noexcept { return Data_; }
  std::size_t size() const noexcept { return Size_; }
  std::size_t capacity() const noexcept { return Capacity_; }
  bool empty() const noexcept { return Size_ == 0; }
  T& operator[](std::size_t i) noexcept { return Data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return Data_[i]; }
  T* begin() noexcept { return Data_; }
  T* end() noexcept { return Data_ + Size_; }
  const T* begin() const noexcept { return Data_; }
  const T* end() const noexcept { return Data_ + Size_; }

  // Keeps the memory for the next use.
  void clear() noexcept { Size_ = 0; }
  // Gives the memory back.
  void Reset() noexcept {
    Release();
    Data_ = nullptr;
    Size_ = Capacity_ = 0;
    Mapped_ = false;
  }

  // Makes room for n more values and returns where they go; their contents
  // are undefined until written.
  T* Extend(std::size_t n) {
    T* const at = Room(n);
    Size_ += n;
    return at;
  }
  // Room for n more values past the end, grown as Extend grows it, without
  // counting them in: where values written ahead go, to be kept by a
  // resize or left.
  T* Room(std::size_t n) {
    if (n > Capacity_ - Size_) [[unlikely]] GrowFor(n);
    return Data_ + Size_;
  }
  void resize(std::size_t n) {
    if (n > Size_) Extend(n - Size_);
    else Size_ = n;
  }
  void push_back(const T& value) { *Extend(1) = value; }
  // Room for n values in all without moving them, so pointers into the
  // buffer stay good while it fills up to n.
  void reserve(std::size_t n) {
    if (n > Capacity_) Grow(n);
  }
  void append(const T* values, std::size_t n) {
    if (n != 0) std::memcpy(Extend(n), values, n * sizeof(T));
  }
  // The same memory as a buffer of U, its bytes as they stand, this one left
  // empty: a table rewritten in place as values of another size (texts
  // widened from bytes to UTF-16 units) is never held twice.
  template <class U>
  TPodBuffer<U> Reinterpret() && noexcept {
    static_assert(alignof(U) <= alignof(std::max_align_t));
    TPodBuffer<U> b;
    b.Data_ = reinterpret_cast<U*>(std::exchange(Data_, nullptr));
    b.Size_ = std::exchange(Size_, 0) * sizeof(T) / sizeof(U);
    b.Capacity_ = std::exchange(Capacity_, 0) * sizeof(T) / sizeof(U);
    b.Mapped_ = std::exchange(Mapped_, false);
    return b;
  }
  // Gives back the whole pages within values [from, to), which the caller
  // has done with (they read as zero afterwards): a large buffer read
  // through once lets go of what it has read as it goes. Smaller buffers
  // keep their memory. Returns the value up to which all is given back, or
  // from: a caller going on need not give back the same pages again.
  std::size_t Discard(std::size_t from, std::size_t to) noexcept {
#if defined(__linux__)
    if (!Mapped_ || to <= from) return from;
    constexpr auto mask = ~(std::uintptr_t{Page} - 1);
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(Data_ + from) + Page - 1) & mask;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(Data_ + to) & mask;
    if (end <= begin) return from;
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    return (end - reinterpret_cast<std::uintptr_t>(Data_)) / sizeof(T);
#else
    return from;
#endif
  }
  // Gives back the memory past the values that growing left room for, to
  // the page they end in: a buffer kept long after it is filled need not
  // hold the rest of a huge page, or half as much again as it needed.
  void ShrinkToFit() noexcept {
#if defined(__linux__)
    if (!Mapped_) return;
    // An empty buffer (a list whose every text was dropped) keeps nothing.
    if (Size_ == 0) {
      Reset();
      return;
    }
    const std::size_t length = (Size_ * sizeof(T) + Page - 1) & ~(Page - 1);
    const std::size_t old = Capacity_ * sizeof(T);
    if (length >= old) return;
    if (mremap(Data_, old, length, 0) == MAP_FAILED) return;
    Capacity_ = length / sizeof(T);
#endif
  }

 private:
  // Blocks from this size on are mapped directly; smaller ones come from
  // malloc. A block that grows through malloc's sizes leaves each size it
  // outgrew behind, free but still resident: reading a million keys left 3
  // MB so in each reading thread's heap.
  static constexpr std::size_t MapFrom = std::size_t{64} << 10;

  static std::size_t Bytes(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return n * sizeof(T);
  }

  void Allocate(std::size_t n) {
    const std::size_t bytes = Bytes(n);
#if defined(__linux__)
    if (bytes >= MapFrom) {
      // A size asked for at once is mostly the size kept: whole huge pages
      // as far as they fit, and small ones after, resident only as far as
      // they are used. Rounded up to a huge page, the last one would be
      // resident whole once touched (up to 2 MB of a million keys' groups).
      const std::size_t length = RoundToPage(bytes);
      Data_ = static_cast<T*>(MapAligned(length));
      Capacity_ = length / sizeof(T);
      Mapped_ = true;
      return;
    }
#endif
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    Data_ = static_cast<T*>(p);
    Capacity_ = n;
    Mapped_ = false;
  }

  // Kept out of line: the room is mostly there, and a key a time asks.
  [[gnu::noinline]] void GrowFor(std::size_t n) { Grow(std::max(Size_ + n, Capacity_ + Capacity_ / 2)); }

  void Grow(std::size_t n) {
    if (Data_ == nullptr) {
      Allocate(n);
      return;
    }
    const std::size_t bytes = Bytes(n);
#if defined(__linux__)
    if (Mapped_) {
      const std::size_t old = Capacity_ * sizeof(T);
      const std::size_t length = MapLength(bytes);
      // In place when the addresses after the block are free; otherwise the
      // pages move to a fresh aligned range, still without being copied. A
      // block that reaches a huge page's size moves to one aligned for them.
      const bool aligned = (reinterpret_cast<std::uintptr_t>(Data_) & (HugePage - 1)) == 0;
      void* p = length < HugePage || aligned ? mremap(Data_, old, length, 0) : MAP_FAILED;
      if (p == MAP_FAILED) {
        void* target = MapAligned(length);
        p = mremap(Data_, old, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
        if (p == MAP_FAILED) {
          munmap(target, length);
          throw std::bad_alloc();
        }
      }
      if (length >= HugePage) (void)madvise(p, length, MADV_HUGEPAGE);
      Data_ = static_cast<T*>(p);
      Capacity_ = length / sizeof(T);
      return;
    }
    if (bytes >= MapFrom) {
      TPodBuffer bigger;
      bigger.Allocate(n);
      std::memcpy(bigger.Data_, Data_, Size_ * sizeof(T));
      bigger.Size_ = Size_;
      *this = std::move(bigger);
      return;
    }
#endif
    void* p = std::realloc(Data_, bytes);
    if (p == nullptr) throw std::bad_alloc();
    Data_ = static_cast<T*>(p);
    Capacity_ = n;
  }

#if defined(__linux__)
  static constexpr std::size_t HugePage = std::size_t{2} << 20;
  static constexpr std::size_t Page = 4096;

  // Below a huge page, whole small pages: a huge one would be resident
  // whole as soon as it is touched.
  static std::size_t MapLength(std::size_t bytes) {
    if (bytes < HugePage) return RoundToPage(bytes);
    return RoundToHugePage(bytes);
  }

  static std::size_t RoundToPage(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - Page) throw std::bad_alloc();
    return (bytes + Page - 1) & ~(Page - 1);
  }

  static std::size_t RoundToHugePage(std::size_t bytes) {
    if (bytes > static_cast<std::size_t>(-1) - HugePage) throw std::bad_alloc();
    return (bytes + HugePage - 1) & ~(HugePage - 1);
  }

  // A zero-filled mapping of length bytes (whole pages) that starts on a
  // huge-page boundary: the kernel backs only aligned 2 MB
  // ranges with huge pages.
  static void* MapAligned(std::size_t length) {
    void* raw = mmap(nullptr, length + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (begin + HugePage - 1) & ~(std::uintptr_t{HugePage} - 1);
    if (aligned > begin) munmap(raw, aligned - begin);
    const std::uintptr_t end = begin + length + HugePage;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    // Only a hint: without it every 4 KB page of first use is a fault.
    (void)madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
  }
#endif

  void Release() noexcept {
    if (Data_ == nullptr) return;
#if defined(__linux__)
    if (Mapped_) {
      munmap(Data_, Capacity_ * sizeof(T));
      return;
    }
#endif
    std::free(Data_);
  }

  void Take(TPodBuffer& other) noexcept {
    Data_ = std::exchange(other.Data_, nullptr);
    Size_ = std::exchange(other.Size_, 0);
    Capacity_ = std::exchange(other.Capacity_, 0);
    Mapped_ = std::exchange(other.Mapped_, false);
  }

  void CopyFrom(const TPodBuffer& other) { append(other.Data_, other.Size_); }

  template <class>
  friend class TPodBuffer;

  T* Data_ = nullptr;
  std::size_t Size_ = 0;
  std::size_t Capacity_ = 0;
  bool Mapped_ = false;
};

}  // namespace citemesh

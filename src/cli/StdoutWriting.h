#pragma once

// Writing citemesh-check's output as it is produced: a report or a list of
// places of a million findings is never held whole.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "U_Citemesh.h"

namespace citemesh::cli {

// Writes all of data to standard output: 0, or the errno of the write that
// failed, kept before anything else can change errno.
int WriteAll(std::string_view data);

// Buffers UTF-8 and writes it in large blocks to standard output, or to the
// end of a string when given one (a file's output waiting for its turn). A
// failed write is remembered and reported once, by Flush.
class TStdout {
 public:
  explicit TStdout(std::string* into = nullptr) : Into_(into) {}
  // Keeps all that is written, for its owner to take with Held, and
  // writes none of it, in a buffer of Capacity bytes to begin with.
  struct THold {
    std::size_t Capacity;
  };
  explicit TStdout(THold hold);
  TStdout(const TStdout&) = delete;
  TStdout& operator=(const TStdout&) = delete;
  bool Flush();
  // Why the first failed write failed (an errno value), or 0.
  int WriteError() const noexcept { return WriteError_; }

 protected:
  // Room for that many more UTF-16 units (three bytes each at most), a few
  // ASCII bytes and a line break.
  char* Room(std::size_t units, std::size_t bytes = 0);
  void Put(char* end);  // what was written up to end, and a line break
  void Advance(char* end);  // what was written up to end
  void Raw(std::string_view bytes);  // after what is buffered, as they are
  bool ToStandardOutput() const noexcept { return Into_ == nullptr; }
  // Encodes text at the end of the buffer and returns where the line goes on,
  // with room for that many ASCII bytes and a line break. A long text goes in
  // in pieces, so a huge key never needs room for three bytes per unit.
  char* Text(std::u16string_view text, std::size_t bytes = 0);
  // What a holding writer holds, and forgetting it.
  std::string_view Held() const noexcept { return {Buffer_.get(), Used_}; }
  void Forget() noexcept { Used_ = 0; }

 private:
  static constexpr std::size_t FlushAt = std::size_t{1} << 16;
  std::unique_ptr<char[]> Buffer_;
  std::size_t Used_ = 0;
  std::size_t Capacity_ = 0;
  int WriteError_ = 0;  // the first failed write's errno; nothing is written after it
  std::string* Into_;
  bool Hold_ = false;
};

// The report, line by line. Writing straight to standard output, its file
// is checked alone and may have both cores: a long run of findings is then
// written on two threads.
class TReportWriter final : public TStdout, public TReportSink {
 public:
  explicit TReportWriter(std::string* into = nullptr) : TStdout(into) { EncodeTails(); }
  void Line(std::u16string_view text) override;
  void Finding(std::u16string_view key, std::u16string_view message) override;
  bool AllFindings(const TCheckResult& result) override;

 private:
  explicit TReportWriter(THold hold) : TStdout(hold) { EncodeTails(); }
  void EncodeTails();
  // The lines of findings [from, to).
  void Findings(const TCheckResult& result, std::size_t from, std::size_t to);
  // Each kind of finding's FindingSeparator and message, encoded once, as
  // a report repeats them a million times: copied whole, in TailRoom bytes.
  static constexpr std::size_t TailRoom = 64;
  struct TTail {
    char Bytes[TailRoom] = {};
    std::size_t Size = 0;
  };
  TTail Tails_[3];
};

// One line per place, FILE:LINE:COLUMN: KEY - MESSAGE, as compilers write
// their diagnostics, so editors' quickfix and compilation modes jump to it.
class TPlaceWriter final : public TStdout, public TPlaceSink {
 public:
  TPlaceWriter(const TCheckResult& result, std::string file, std::string* into = nullptr);
  void Place(std::size_t finding, const TPlace& place) override;

 private:
  const TCheckResult* Result_;
  std::string File_;
  std::size_t Finding_ = static_cast<std::size_t>(-1);
  std::string Tail_;  // ": KEY - MESSAGE" of Finding_, encoded once
};

}  // namespace citemesh::cli

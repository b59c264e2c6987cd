#include "StdoutWriting.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>

#include <unistd.h>

#include "QorBytes.h"
#include "QorTwoCores.h"
#include "TextDecoding.h"

namespace citemesh::cli {

using qor::AppendUtf8;
using qor::EncodeUtf8;

int WriteAll(std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

TStdout::TStdout(THold hold)
    : Buffer_(std::make_unique_for_overwrite<char[]>(hold.Capacity)), Capacity_(hold.Capacity), Into_(nullptr),
      Hold_(true) {}

bool TStdout::Flush() {
  Raw({});
  return WriteError_ == 0;
}

char* TStdout::Room(std::size_t units, std::size_t bytes) {
  const std::size_t need = Used_ + 3 * units + bytes + 16;
  if (need > Capacity_) {
    // Grown by half at least: a holding writer's buffer grows line by line.
    const std::size_t capacity = std::max({need, 2 * FlushAt, Capacity_ + Capacity_ / 2});
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (Used_ > 0) std::memcpy(bigger.get(), Buffer_.get(), Used_);
    Buffer_ = std::move(bigger);
    Capacity_ = capacity;
  }
  return Buffer_.get() + Used_;
}

void TStdout::Put(char* end) {
  *end++ = '\n';
  Advance(end);
}

void TStdout::Advance(char* end) {
  Used_ = static_cast<std::size_t>(end - Buffer_.get());
  if (Used_ >= FlushAt && !Hold_) Flush();
}

void TStdout::Raw(std::string_view bytes) {
  const std::string_view buffered(Buffer_.get(), Used_);
  Used_ = 0;
  for (const std::string_view data : {buffered, bytes}) {
    if (Into_ != nullptr) {
      Into_->append(data);
    } else if (WriteError_ == 0) {
      WriteError_ = WriteAll(data);
    }
  }
}

char* TStdout::Text(std::u16string_view text, std::size_t bytes) {
  constexpr std::size_t Piece = FlushAt / 4;
  while (text.size() > Piece) {
    std::size_t n = Piece;
    if (text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // a pair stays in one piece
    Used_ = static_cast<std::size_t>(EncodeUtf8(text.substr(0, n), Room(n)) - Buffer_.get());
    if (Used_ >= FlushAt && !Hold_) Flush();
    text.remove_prefix(n);
  }
  return EncodeUtf8(text, Room(text.size(), bytes));
}

void TReportWriter::EncodeTails() {
  for (const TFindingKind kind :
       {TFindingKind::Duplicated, TFindingKind::MissingInReferencesList, TFindingKind::MissingInMainDocument}) {
    std::string tail;
    AppendUtf8(tail, FindingSeparator);
    AppendUtf8(tail, FindingMessage(kind));
    TTail& t = Tails_[static_cast<std::size_t>(kind)];
    if (tail.size() > TailRoom) throw std::logic_error("TReportWriter: a finding's message is too long");
    std::copy(tail.begin(), tail.end(), t.Bytes);
    t.Size = tail.size();
  }
}

void TReportWriter::Line(std::u16string_view text) { Put(Text(text)); }

void TReportWriter::Finding(std::u16string_view key, std::u16string_view message) {
  // Findings come through AllFindings; this serves a caller that hands
  // them one by one.
  std::string tail;
  AppendUtf8(tail, FindingSeparator);
  AppendUtf8(tail, message);
  char* d = Text(key, tail.size());
  std::memcpy(d, tail.data(), tail.size());
  Put(d + tail.size());
}

void TReportWriter::Findings(const TCheckResult& result, std::size_t from, std::size_t to) {
  TCheckResult::TKeyCursor keys(result);
  for (std::size_t f = from; f < to; ++f) {
    keys.Visit(f, [&](TFindingKind kind, const auto& key) {
      const TTail& tail = Tails_[static_cast<std::size_t>(kind)];
      char* d;
      if constexpr (std::is_same_v<std::decay_t<decltype(key)>, std::string_view>) {
        // ASCII, whose bytes are its UTF-8, of at most sixteen.
        d = Room(0, key.size() + TailRoom);
        qor::CopyBytes(key, d);
        d += key.size();
      } else {
        d = Text(key, TailRoom);
      }
      std::memcpy(d, tail.Bytes, TailRoom);
      Put(d + tail.Size);
    });
  }
}

bool TReportWriter::AllFindings(const TCheckResult& result) {
  // A million findings take longer to write than to find: each line's key
  // is fetched from its own place in memory. The findings go in blocks, the
  // even ones written by this thread as usual and the odd ones by a second
  // thread into buffers of their own, written in turn after the block
  // before. One thread for the whole report, a buffer ahead of this one:
  // a thread started for each pair of blocks instead left a core idle at
  // each start and join, a third of a typical million findings' report.
  constexpr std::size_t Block = std::size_t{1} << 14;
  const std::size_t n = result.FindingCount();
  if (!ToStandardOutput() || n < 4 * Block || !qor::HasTwoCores()) {
    Findings(result, 0, n);
    return true;
  }
  // Room for a block of lines of the usual length in each buffer at once:
  // grown as they fill, they would leave each size they outgrew free but
  // resident in the heap, at the peak of a million short keys' report.
  TReportWriter ahead[2] = {TReportWriter{THold{Block * 64}}, TReportWriter{THold{Block * 64}}};
  std::mutex lock;
  std::condition_variable changed;
  std::size_t made = 0;     // odd blocks in the buffers so far
  std::size_t written = 0;  // of those, how many this thread has written
  bool stop = false;        // this thread takes no more blocks
  std::exception_ptr failed;
  auto second = [&] {
    try {
      for (std::size_t k = 0;; ++k) {
        const std::size_t from = (2 * k + 1) * Block;
        if (from >= n) return;
        {
          std::unique_lock hold(lock);
          changed.wait(hold, [&] { return stop || k < written + 2; });
          if (stop) return;
        }
        TReportWriter& buffer = ahead[k % 2];
        buffer.Forget();
        buffer.Findings(result, from, std::min(n, from + Block));
        {
          const std::lock_guard hold(lock);
          made = k + 1;
        }
        changed.notify_all();
      }
    } catch (...) {
      const std::lock_guard hold(lock);
      failed = std::current_exception();
      changed.notify_all();
    }
  };
  std::thread helper;
  try {
    helper = std::thread(second);
  } catch (const std::system_error&) {
    // No thread to be had: the blocks are written here, in turn.
    Findings(result, 0, n);
    return true;
  }
  // The second thread is stopped and waited for however this one leaves.
  auto finish = [&] {
    {
      const std::lock_guard hold(lock);
      stop = true;
    }
    changed.notify_all();
    helper.join();
  };
  struct TAtExit {
    decltype(finish)& Run;
    ~TAtExit() { Run(); }
  } atExit{finish};
  // Once writing has failed, the rest would be encoded for nothing.
  for (std::size_t k = 0; 2 * k * Block < n && WriteError() == 0; ++k) {
    const std::size_t from = 2 * k * Block;
    Findings(result, from, std::min(n, from + Block));
    if (from + Block >= n) break;
    {
      std::unique_lock hold(lock);
      changed.wait(hold, [&] { return failed != nullptr || made > k; });
      if (failed != nullptr) std::rethrow_exception(failed);
    }
    Raw(ahead[k % 2].Held());
    {
      const std::lock_guard hold(lock);
      written = k + 1;
    }
    changed.notify_all();
  }
  return true;
}

TPlaceWriter::TPlaceWriter(const TCheckResult& result, std::string file, std::string* into)
    : TStdout(into), Result_(&result), File_(std::move(file)) {}

void TPlaceWriter::Place(std::size_t finding, const TPlace& place) {
  if (finding != Finding_) {
    Finding_ = finding;
    Tail_ = ": ";
    AppendUtf8(Tail_, Result_->Key(finding));
    AppendUtf8(Tail_, FindingSeparator);
    AppendUtf8(Tail_, FindingMessage(Result_->Kind(finding)));
  }
  char* d = Room(0, File_.size() + 2 * 21 + 2 + Tail_.size());
  d = std::copy(File_.begin(), File_.end(), d);
  *d++ = ':';
  d = std::to_chars(d, d + 21, place.Line).ptr;
  *d++ = ':';
  d = std::to_chars(d, d + 21, place.Column).ptr;
  d = std::copy(Tail_.begin(), Tail_.end(), d);
  Put(d);
}

}  // namespace citemesh::cli

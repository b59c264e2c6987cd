#include "StdoutWriting.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

#include <unistd.h>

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

bool TStdout::Flush() {
  Raw({});
  return WriteError_ == 0;
}

char* TStdout::Room(std::size_t units, std::size_t bytes) {
  const std::size_t need = Used_ + 3 * units + bytes + 16;
  if (need > Capacity_) {
    const std::size_t capacity = std::max(need, 2 * FlushAt);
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
  if (Used_ >= FlushAt) Flush();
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
    if (Used_ >= FlushAt) Flush();
    text.remove_prefix(n);
  }
  return EncodeUtf8(text, Room(text.size(), bytes));
}

void TReportWriter::Line(std::u16string_view text) { Put(Text(text)); }

void TReportWriter::Finding(std::u16string_view key, std::u16string_view message) {
  // The report has three messages, each repeated once per finding, and
  // findings of different kinds come interleaved: each is encoded once.
  TMessage* m = std::find_if(std::begin(Messages_), std::end(Messages_), [&](const TMessage& known) {
    return known.Text.data() == message.data() && known.Text.size() == message.size();
  });
  if (m == std::end(Messages_)) {
    m = &Messages_[NextMessage_++ % std::size(Messages_)];
    m->Text = message;
    m->Utf8.clear();
    AppendUtf8(m->Utf8, FindingSeparator);
    AppendUtf8(m->Utf8, message);
  }
  char* d = Text(key, m->Utf8.size());
  std::memcpy(d, m->Utf8.data(), m->Utf8.size());
  Put(d + m->Utf8.size());
}

bool TReportWriter::AllFindings(const TCheckResult& result) {
  // A million findings take longer to write than to find: each line's key
  // is fetched from its own place in memory and encoded. Two blocks at a
  // time, this thread writes the first as usual while a second one encodes
  // the next into a string of its own, written after it.
  constexpr std::size_t Block = std::size_t{1} << 15;
  const std::size_t n = result.FindingCount();
  if (!ToStandardOutput() || n < 2 * Block) return false;
  std::string next;
  // Room for a block of lines of the usual length at once: grown as it
  // fills, a string leaves each size it outgrew free but resident, 2 MB for
  // a block of a million short keys' report.
  next.reserve(Block * 64);
  // Once writing has failed, the rest would be encoded for nothing.
  for (std::size_t from = 0; from < n && WriteError() == 0; from += 2 * Block) {
    const std::size_t middle = std::min(n, from + Block);
    const std::size_t to = std::min(n, middle + Block);
    qor::OnTwoCores(true, [&](int k) {
      if (k == 1) {
        EmitFindings(result, from, middle, *this);
        return;
      }
      next.clear();
      TReportWriter part(&next);
      EmitFindings(result, middle, to, part);
      part.Flush();
    });
    Raw(next);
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

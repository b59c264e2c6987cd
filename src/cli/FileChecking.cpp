/*
 * Checks one input into the form its output kind asks for, and runs many such checks on worker
 * threads while the calling thread takes their outcomes in order. Each kind has its own helper,
 * which runs the check and, where places are wanted, reads the input again to find them. Failures
 * thrown on the way become the outcome's error text, so one bad input does not stop the others.
 * The workers and the calling thread share a counter of started jobs, a counter of outcomes taken
 * and a slot per job, all under one mutex.
 */
#include "FileChecking.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "DocumentError.h"
#include "InputReading.h"
#include "StdoutWriting.h"
#include "TextDecoding.h"

namespace citemesh::cli {

namespace {

// Places are found by reading the input again for each run of findings
// whose places fit in memory beside it: about as many bytes as the input
// has, and never fewer than this many places.
constexpr std::size_t LeastPlaceBudget = std::size_t{1} << 16;

// A pipe has a size hint of 0 and so gets the least budget, 65536 places.
std::size_t PlaceBudget(const TInput& input) { return std::max(LeastPlaceBudget, input.SizeHint() / sizeof(TPlace)); }

void WriteReport(TInput& input, const TKeyCollation& collation, const TCheckOptions& options, std::string* into,
                 TFileOutcome& outcome) {
  // The report shows no places, so the check is not asked to make them findable and the input is
  // read once.
  const TCheckResult result = input.Check(collation, options, false);
  TReportWriter out(into);
  EmitReport(result, out);
  if (!out.Flush()) outcome.Error = std::string("cannot write the report: ") + std::strerror(out.WriteError());
  outcome.HasFindings = result.HasFindings();
}

void WriteLocations(TInput& input, const TKeyCollation& collation, const TCheckOptions& options,
                    const std::string& path, std::string* into, TFileOutcome& outcome) {
  // Has to come before Check: a pipe's bytes are kept only while they are read, and Reread would
  // have nothing to decode otherwise.
  input.KeepForRereading();
  const TCheckResult result = input.Check(collation, options, true);
  TPlaceWriter out(result, path, into);
  // May call the reading function several times, once for each run of findings; every call decodes
  // the input from its start.
  StreamPlaces(result, PlaceBudget(input), [&](const auto& feed) { input.Reread(feed); }, out);
  if (!out.Flush()) outcome.Error = std::string("cannot write the locations: ") + std::strerror(out.WriteError());
  outcome.HasFindings = result.HasFindings();
}

void KeepFindings(TInput& input, const TKeyCollation& collation, const TCheckOptions& options,
                  TFileOutcome& outcome) {
  input.KeepForRereading();
  TCheckResult result = input.Check(collation, options, true);
  outcome.HasFindings = result.HasFindings();
  // Every place is kept, so one reading finds them all; the offsets where
  // lines start are noted on the way, for the columns in UTF-16 units.
  std::vector<std::size_t> lineStarts{0};
  if (result.HasFindings()) {
    // Counts the units in the pieces before this one, since at is relative to its piece. With the
    // pieces "ab\nc" and "d\n", the second line starts at 0 + 2 + 1 = 3 and the third at 4 + 1 + 1
    // = 6.
    std::size_t offset = 0;
    LocateAll(
        [&](const std::function<void(std::u16string_view)>& feed) {
          input.Reread([&](std::u16string_view piece) {
            for (std::size_t at = piece.find(u'\n'); at != piece.npos; at = piece.find(u'\n', at + 1))
              lineStarts.push_back(offset + at + 1);
            offset += piece.size();
            feed(piece);
          });
        },
        result);
  }
  // Without findings nothing was read again and lineStarts holds just the 0, which is enough as
  // there is no place to look up.
  outcome.Findings = TFileFindings(std::move(result), std::move(lineStarts));
}

}  // namespace

TFileOutcome CheckFile(const std::string& path, const std::string& name, TOutputKind kind,
                       const TKeyCollation& collation, const TCheckOptions& options, bool alone) {
  TFileOutcome outcome;
  outcome.Path = path;
  // Null sends the text to standard output; otherwise it gathers in the outcome.
  std::string* const into = alone ? nullptr : &outcome.Text;
  try {
    // Built inside the try because opening the input and telling its kind can already throw.
    TInput input(path, name, alone);
    switch (kind) {
      case TOutputKind::Report:
        WriteReport(input, collation, options, into, outcome);
        break;
      case TOutputKind::Locations:
        WriteLocations(input, collation, options, path, into, outcome);
        break;
      case TOutputKind::Findings:
        KeepFindings(input, collation, options, outcome);
        break;
    }
  } catch (const qor::EDecodeError& e) {
    outcome.Error = name + ": " + e.what();
  } catch (const utf8::EInvalidUtf8& e) {
    outcome.Error = name + ": " + e.what();
  } catch (const qor::EDocumentError& e) {
    outcome.Error = name + ": " + e.what();
  } catch (const ESurrogateError& e) {
    outcome.Error = name + ": " + e.what();
  } catch (const EPatternError& e) {
    outcome.Error = e.what();
  } catch (const std::bad_alloc&) {
    outcome.Error = "out of memory";
  } catch (const std::exception& e) {
    // Takes EReadError too, whose message already names the input, so no name is put before it. It
    // has to stay last, as the handlers above catch more specific types.
    outcome.Error = e.what();
  }
  if (!outcome.Error.empty()) {
    // What was written before the error is no output of the file.
    outcome.Text.clear();
    outcome.Findings = TFileFindings();
  }
  return outcome;
}

void ForEachInOrder(std::size_t count, unsigned threads, const std::function<TFileOutcome(std::size_t)>& job,
                    const std::function<void(TFileOutcome&&)>& take) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<TFileOutcome>> ready(count);
  std::size_t next = 0;   // the next job to start
  std::size_t handed = 0;  // outcomes handed to take so far
  // Bounds the jobs started but not yet taken. With 4 threads it is 16, so job 16 waits until take
  // has returned for outcome 0, however fast the others finish.
  const std::size_t window = 4 * std::max(threads, 1u);
  auto work = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The first condition lets idle workers wake and leave once every job has been started.
        changed.wait(lock, [&] { return next >= count || next < handed + window; });
        if (next >= count) return;
        i = next++;
      }
      // Runs without the lock, so jobs overlap. A job reports failure in its outcome, as CheckFile
      // does; an exception leaving it on a worker thread would end the program.
      TFileOutcome outcome = job(i);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ready[i] = std::move(outcome);
      }
      // Workers and the calling thread wait on the same condition variable for different things,
      // so waking just one could wake the wrong one.
      changed.notify_all();
    }
  };

  std::vector<std::thread> workers;
  try {
    // No more workers than jobs, and none for 0 or 1 threads: the jobs then run on the calling
    // thread below.
    for (unsigned t = 0; t < std::min<std::size_t>(threads, count) && threads > 1; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones there do the work.
  }
  if (workers.empty()) {
    for (std::size_t i = 0; i < count; ++i) take(job(i));
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    TFileOutcome outcome;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return ready[i].has_value(); });
      outcome = std::move(*ready[i]);
      // Frees the slot's outcome at once instead of holding it until all are done.
      ready[i].reset();
    }
    take(std::move(outcome));
    {
      const std::lock_guard<std::mutex> lock(mutex);
      // Counted only after take returns, so an outcome still being taken keeps its room in the
      // window.
      ++handed;
    }
    changed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace citemesh::cli

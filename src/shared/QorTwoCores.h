#pragma once

// Sharing work between two threads, where a second core is there to take
// half of it.

#include <exception>
#include <system_error>
#include <thread>

namespace qor {

// Whether there is a second core to share work with.
inline bool HasTwoCores() noexcept {
  static const bool twoCores = std::thread::hardware_concurrency() >= 2;
  return twoCores;
}

// Runs work(0) on a second thread and work(1) on this one when there is
// enough to share and a second core to share it with; otherwise both here,
// in turn. An exception from either is passed on once both are done, work
// 1's first.
template <class F>
void OnTwoCores(bool worthIt, F&& work) {
  const bool twoCores = HasTwoCores();
  std::exception_ptr errors[2];
  auto run = [&](int k) {
    try {
      work(k);
    } catch (...) {
      errors[k] = std::current_exception();
    }
  };
  std::thread helper;
  if (worthIt && twoCores) {
    try {
      helper = std::thread(run, 0);
    } catch (const std::system_error&) {
      // No thread to be had: the work is the same done in turn.
    }
  }
  if (!helper.joinable()) run(0);
  run(1);
  if (helper.joinable()) helper.join();
  if (errors[1]) std::rethrow_exception(errors[1]);
  if (errors[0]) std::rethrow_exception(errors[0]);
}

}  // namespace qor

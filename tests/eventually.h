// Waiting in a test for what another process (an emulator, a host side) brings about.
#pragma once

#include <chrono>
#include <thread>

namespace zelmor::testing {

// True as soon as the condition holds; false when it still does not after the given time.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds within = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zelmor::testing

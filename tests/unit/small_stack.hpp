// Running a call on a thread with a stack of a chosen size: a small one, so
// that a recursion as deep as a deep input would overflow it there rather
// than pass unnoticed; or a large one, painted, to measure how much of it
// the call used.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vornic::testing {

inline void on_small_stack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Whether stack_used_by can measure: a Windows thread runs on a stack of
// its own making, never on one that it is given.
#ifdef _WIN32
inline constexpr bool kStackMeasured = false;
#else
inline constexpr bool kStackMeasured = true;
#endif

// Runs `body` on a thread whose stack of `size` bytes is first filled with a
// pattern, and returns how many bytes of it, from the top, were written: the
// thread's deepest use of its stack, its start included. Where
// kStackMeasured is false, runs it on a thread of a stack that size and
// returns 0.
inline std::size_t stack_used_by(const std::function<void()>& body, std::size_t size = 16u << 20) {
  constexpr unsigned char kPaint = 0xA5;
  constexpr std::size_t kPage = 4096;
  std::vector<unsigned char> memory(kStackMeasured ? size + kPage : 0, kPaint);
  unsigned char* stack = memory.data();
  if (kStackMeasured) stack += (kPage - reinterpret_cast<std::uintptr_t>(stack) % kPage) % kPage;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (kStackMeasured) {
    pthread_attr_setstack(&attr, stack, size);
  } else {
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)) == 0;
  EXPECT_TRUE(started);
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!kStackMeasured) return 0;
  // The stack grows down: the untouched bytes are those at its low end.
  std::size_t untouched = 0;
  while (untouched < size && stack[untouched] == kPaint) ++untouched;
  return size - untouched;
}

}  // namespace vornic::testing

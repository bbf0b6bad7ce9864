// Running a call on a thread with a stack of a chosen size: a small one, so
// that a recursion as deep as a deep input would overflow it there rather
// than pass unnoticed; or a large one, painted, to measure how much of it
// the call used.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <functional>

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

// Runs `body` on a thread whose stack of `size` bytes is first filled with a
// pattern, and returns how many bytes of it, from the top, were written: the
// thread's deepest use of its stack, its start included.
inline std::size_t stack_used_by(const std::function<void()>& body, std::size_t size = 16u << 20) {
  constexpr unsigned char kPaint = 0xA5;
  void* stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) {
    ADD_FAILURE() << "no memory for a stack of " << size << " bytes";
    return 0;
  }
  std::memset(stack, kPaint, size);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, stack, size);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)) == 0;
  EXPECT_TRUE(started);
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // The stack grows down: the untouched bytes are those at its low end.
  const auto* bytes = static_cast<const unsigned char*>(stack);
  std::size_t untouched = 0;
  while (untouched < size && bytes[untouched] == kPaint) ++untouched;
  munmap(stack, size);
  return size - untouched;
}

}  // namespace vornic::testing

// Running a call on a thread with a small stack, so that a recursion as deep
// as a deep input would overflow it there rather than pass unnoticed.
#pragma once
#include <gtest/gtest.h>
#include <pthread.h>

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

}  // namespace vornic::testing

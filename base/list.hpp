// A growable array, in place of std::vector. Every element type shares one
// out-of-line growth routine, and a push costs its caller one call: the
// plug-in's compile, which its users pay, would otherwise instantiate the
// standard container's whole machinery again for each of its element types.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <new>

#include "base/move.hpp"

namespace vornic {

// The element-type-blind part: the block, its size and capacity in elements.
class ListStorage {
 protected:
  // Moves `n` elements from `from` to the uninitialized `to`, ending the
  // lives of the originals; none for an element type that is copied as bytes.
  using Relocate = void (*)(void* to, void* from, std::size_t n);

  ListStorage() noexcept = default;
  ListStorage(ListStorage&& other) noexcept;
  ~ListStorage();
  // Takes over `other`'s block; this one holds none.
  void take(ListStorage& other) noexcept;
  // Room for at least `capacity` elements of `size` bytes.
  void grow(std::size_t capacity, std::size_t size, Relocate relocate);
  // The uninitialized slot after the last element, growing first if full.
  void* slot_at_end(std::size_t size, Relocate relocate);
  // Here, not in List: one function for every element type.
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

template <class T>
class List : ListStorage {
 public:
  using value_type = T;

  List() noexcept = default;
  List(std::initializer_list<T> values) {
    reserve(values.size());
    for (const T& v : values) push_back(v);
  }
  List(std::size_t n, const T& value) {
    reserve(n);
    for (std::size_t i = 0; i < n; ++i) push_back(value);
  }
  List(List&& other) noexcept = default;
  List(const List& other) : ListStorage() {
    reserve(other.size_);
    for (const T& v : other) push_back(v);
  }
  List& operator=(List&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }
  List& operator=(const List& other) {
    if (this != &other) {
      clear();
      reserve(other.size_);
      for (const T& v : other) push_back(v);
    }
    return *this;
  }
  ~List() {
    if constexpr (!vornic::is_trivially_destructible_v<T>) destroy_elements();
  }

  using ListStorage::empty;
  using ListStorage::size;
  // Each reads data_ itself, not through data(): a function fewer for each
  // element type to inline.
  T* data() noexcept { return static_cast<T*>(data_); }
  const T* data() const noexcept { return static_cast<const T*>(data_); }
  T* begin() noexcept { return static_cast<T*>(data_); }
  T* end() noexcept { return static_cast<T*>(data_) + size_; }
  const T* begin() const noexcept { return static_cast<const T*>(data_); }
  const T* end() const noexcept { return static_cast<const T*>(data_) + size_; }
  T& operator[](std::size_t i) noexcept { return static_cast<T*>(data_)[i]; }
  const T& operator[](std::size_t i) const noexcept { return static_cast<const T*>(data_)[i]; }
  T& front() noexcept { return static_cast<T*>(data_)[0]; }
  const T& front() const noexcept { return static_cast<const T*>(data_)[0]; }
  T& back() noexcept { return static_cast<T*>(data_)[size_ - 1]; }
  const T& back() const noexcept { return static_cast<const T*>(data_)[size_ - 1]; }

  void reserve(std::size_t capacity) {
    if (capacity > capacity_) grow(capacity, sizeof(T), relocate());
  }
  // Not through emplace_back: one function, not two, for each.
  void push_back(const T& value) {
    ::new (slot_at_end(sizeof(T), relocate())) T(value);
    ++size_;
  }
  void push_back(T&& value) {
    ::new (slot_at_end(sizeof(T), relocate())) T(vornic::move(value));
    ++size_;
  }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    T* made = ::new (slot_at_end(sizeof(T), relocate())) T(vornic::forward<Args>(args)...);
    ++size_;
    return *made;
  }
  // Moves the elements after `at` along by one.
  T* insert(const T* at, T value) {
    const std::size_t i = static_cast<std::size_t>(at - data());
    emplace_back(vornic::move(value));
    for (std::size_t k = size_ - 1; k > i; --k) vornic::swap_values(data()[k], data()[k - 1]);
    return data() + i;
  }
  T* erase(const T* at) noexcept {
    const std::size_t i = static_cast<std::size_t>(at - data());
    for (std::size_t k = i; k + 1 < size_; ++k) vornic::swap_values(data()[k], data()[k + 1]);
    pop_back();
    return data() + i;
  }
  void pop_back() noexcept {
    --size_;
    data()[size_].~T();
  }
  void clear() noexcept {
    if constexpr (!vornic::is_trivially_destructible_v<T>) destroy_elements();
    size_ = 0;
  }

 private:
  static Relocate relocate() noexcept {
    if constexpr (vornic::is_trivially_copyable_v<T>) {
      return nullptr;
    } else {
      return [](void* to, void* from, std::size_t n) {
        T* source = static_cast<T*>(from);
        T* target = static_cast<T*>(to);
        for (std::size_t i = 0; i < n; ++i) {
          ::new (static_cast<void*>(target + i)) T(vornic::move(source[i]));
          source[i].~T();
        }
      };
    }
  }
  // One copy per element type, called from every place a list of it dies.
  [[gnu::noinline]] void destroy_elements() noexcept {
    for (std::size_t i = 0; i < size_; ++i) data()[i].~T();
    size_ = 0;
  }
};

}  // namespace vornic

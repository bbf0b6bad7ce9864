// A value or none, in place of std::optional, whose layers of conditional
// triviality and converting constructors cost the compile of each of its
// types several times what this does. Copied as bytes when its value is.
#pragma once
#include <new>

#include "base/move.hpp"

namespace vornic {

namespace optional_detail {

// Holds the value and says whether there is one. A trivially copyable value
// makes trivial special members; any other gets them written out below.
template <class T, bool = vornic::is_trivially_copyable_v<T>>
struct Storage {
  constexpr Storage() noexcept : none() {}
  template <class U>
  constexpr explicit Storage(U&& v) : value(vornic::forward<U>(v)), has(true) {}
  void destroy() noexcept { has = false; }

  union {
    char none;
    T value;
  };
  bool has = false;
};

template <class T>
struct Storage<T, false> {
  Storage() noexcept : none() {}
  template <class U>
  explicit Storage(U&& v) : value(vornic::forward<U>(v)), has(true) {}
  Storage(const Storage& other) : none() {
    if (other.has) construct(other.value);
  }
  Storage(Storage&& other) noexcept : none() {
    if (other.has) construct(vornic::move(other.value));
  }
  Storage& operator=(const Storage& other) {
    if (this != &other) {
      destroy();
      if (other.has) construct(other.value);
    }
    return *this;
  }
  Storage& operator=(Storage&& other) noexcept {
    if (this != &other) {
      destroy();
      if (other.has) construct(vornic::move(other.value));
    }
    return *this;
  }
  ~Storage() { destroy(); }

  template <class... Args>
  void construct(Args&&... args) {
    ::new (static_cast<void*>(&value)) T(vornic::forward<Args>(args)...);
    has = true;
  }
  void destroy() noexcept {
    if (has) value.~T();
    has = false;
  }

  union {
    char none;
    T value;
  };
  bool has = false;
};

}  // namespace optional_detail

template <class T>
class Optional {
 public:
  using value_type = T;

  constexpr Optional() noexcept = default;
  template <class U = T>
  requires(vornic::is_constructible_v<T, U&&> &&
           !vornic::is_same_v<vornic::remove_cvref_t<U>, Optional>) constexpr Optional(U&& value)
      : s_(vornic::forward<U>(value)) {}

  constexpr bool has_value() const noexcept { return s_.has; }
  constexpr explicit operator bool() const noexcept { return s_.has; }
  constexpr T& operator*() & noexcept { return s_.value; }
  constexpr const T& operator*() const& noexcept { return s_.value; }
  constexpr T&& operator*() && noexcept { return vornic::move(s_.value); }
  constexpr T* operator->() noexcept { return &s_.value; }
  constexpr const T* operator->() const noexcept { return &s_.value; }
  template <class U>
  constexpr T value_or(U&& fallback) const& {
    return s_.has ? s_.value : static_cast<T>(vornic::forward<U>(fallback));
  }
  template <class U>
  constexpr T value_or(U&& fallback) && {
    return s_.has ? vornic::move(s_.value) : static_cast<T>(vornic::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    ::new (static_cast<void*>(&s_.value)) T(vornic::forward<Args>(args)...);
    s_.has = true;
    return s_.value;
  }
  void reset() noexcept { s_.destroy(); }

  friend constexpr bool operator==(const Optional& a, const Optional& b) {
    return a.s_.has == b.s_.has && (!a.s_.has || a.s_.value == b.s_.value);
  }

 private:
  optional_detail::Storage<T> s_;
};

}  // namespace vornic

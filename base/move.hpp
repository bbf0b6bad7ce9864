// move and forward, and the few type traits the plug-in asks, in place of
// <utility> and <type_traits>: those two cost each unit of the plug-in up to
// 130 M cc1plus instructions to parse (a tenth of a split unit), these little.
// The traits are the compiler's builtins, which g++ and clang++ both have.
#pragma once

namespace vornic {

template <class T>
struct NoRef {
  using type = T;
};
template <class T>
struct NoRef<T&> {
  using type = T;
};
template <class T>
struct NoRef<T&&> {
  using type = T;
};
template <class T>
using remove_reference_t = typename NoRef<T>::type;

template <class T>
struct NoCv {
  using type = T;
};
template <class T>
struct NoCv<const T> {
  using type = T;
};
template <class T>
struct NoCv<volatile T> {
  using type = T;
};
template <class T>
struct NoCv<const volatile T> {
  using type = T;
};
template <class T>
using remove_cvref_t = typename NoCv<remove_reference_t<T>>::type;

template <class T>
constexpr remove_reference_t<T>&& move(T&& t) noexcept {
  return static_cast<remove_reference_t<T>&&>(t);
}
template <class T>
constexpr T&& forward(remove_reference_t<T>& t) noexcept {
  return static_cast<T&&>(t);
}
template <class T>
constexpr T&& forward(remove_reference_t<T>&& t) noexcept {
  return static_cast<T&&>(t);
}
// Replaces `target` with `value` and returns what it held.
template <class T, class U = T>
constexpr T exchange(T& target, U&& value) {
  T old(vornic::move(target));
  target = vornic::forward<U>(value);
  return old;
}
// Not named swap: argument-dependent lookup would find it beside std::swap.
template <class T>
void swap_values(T& a, T& b) noexcept {
  T t(vornic::move(a));
  a = vornic::move(b);
  b = vornic::move(t);
}

template <class T>
T&& declval() noexcept;

template <class A, class B>
inline constexpr bool is_same_v = __is_same(A, B);
template <class T>
inline constexpr bool is_trivially_copyable_v = __is_trivially_copyable(T);
// clang deprecates the older builtin, which is all g++ 12 has.
#if __has_builtin(__is_trivially_destructible)
template <class T>
inline constexpr bool is_trivially_destructible_v = __is_trivially_destructible(T);
#else
template <class T>
inline constexpr bool is_trivially_destructible_v = __has_trivial_destructor(T);
#endif
template <class T, class... Args>
inline constexpr bool is_constructible_v = __is_constructible(T, Args...);
template <class T>
inline constexpr bool is_const_v = false;
template <class T>
inline constexpr bool is_const_v<const T> = true;
// A function type is one that const cannot qualify, and not a reference.
template <class T>
inline constexpr bool is_function_v = !is_const_v<const T> && __is_same(remove_reference_t<T>, T);

}  // namespace vornic

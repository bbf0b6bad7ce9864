// A callable passed down for the length of one call, as a pointer and a
// trampoline: the function that takes it is compiled once, not once for
// every lambda handed to it.
#pragma once
#include "base/move.hpp"

namespace vornic {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!vornic::is_same_v<vornic::remove_cvref_t<F>, FunctionRef> &&
           !vornic::is_function_v<vornic::remove_reference_t<F>> &&
           requires(F & f, Args&&... args) { static_cast<R>(f(vornic::forward<Args>(args)...)); }) FunctionRef(F&& f)
  noexcept
      : call_([](Target t, Args... args) -> R {
          return (*static_cast<vornic::remove_reference_t<F>*>(t.object))(static_cast<Args&&>(args)...);
        }) {
    target_.object = const_cast<void*>(static_cast<const void*>(&f));
  }
  FunctionRef(R (*f)(Args...)) noexcept
      : call_([](Target t, Args... args) -> R { return t.function(static_cast<Args&&>(args)...); }) {
    target_.function = f;
  }

  R operator()(Args... args) const { return call_(target_, static_cast<Args&&>(args)...); }

 private:
  union Target {
    void* object;
    R (*function)(Args...);
  };
  Target target_;
  R (*call_)(Target, Args...);
};

}  // namespace vornic

// A list of nodes each followed by the separator written after it, if any:
// `a, b, c` or `a, b,`. The separators are kept so that the list prints back
// as written, or reordered with each node keeping its own comma.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/list.hpp"
#include "base/move.hpp"
#include "base/optional.hpp"
#include "syntax/parse/tree_index.hpp"

namespace vornic::syntax {

template <class T>
class Punctuated {
 public:
  struct Pair {
    T value;
    Optional<TreeIndex> comma;  // the separator that followed it
  };

  void push(T value, Optional<TreeIndex> comma) { pairs_.push_back(Pair{vornic::move(value), comma}); }

  bool empty() const noexcept { return pairs_.empty(); }
  std::size_t size() const noexcept { return pairs_.size(); }
  const Pair& operator[](std::size_t i) const { return pairs_[i]; }
  const Pair& back() const { return pairs_.back(); }
  auto begin() const noexcept { return pairs_.begin(); }
  auto end() const noexcept { return pairs_.end(); }

 private:
  List<Pair> pairs_;
};

}  // namespace vornic::syntax

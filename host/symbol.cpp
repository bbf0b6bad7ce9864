/*
 * Interns texts in a thread-local table so that equal texts share one number within a call. A
 * deque holds the strings and a map from text to number finds repeats; a number minus the base is
 * the position in the deque. Emptying the table raises the base by the count of texts dropped, up
 * to the 32-bit limit.
 */
#include "host/symbol.hpp"

#include <deque>
#include <limits>
#include <string>
#include <unordered_map>

#include "host/panic.hpp"

namespace vornic::host {
namespace {

struct Interner {
  // A deque keeps every text at a stable address, so the map can key on views.
  std::deque<std::string> strings;
  std::unordered_map<std::string_view, std::uint32_t> names;
  std::uint32_t base = 1;  // never hands out 0

  void clear() noexcept {
    constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    // Counted before the strings go: base 1 with three texts gives 4.
    std::uint64_t next = std::uint64_t{base} + strings.size();
    base = next > max ? max : static_cast<std::uint32_t>(next);
    // Cleared first, so no key outlives the string it views.
    names.clear();
    strings.clear();
  }
};

Interner& interner() {
  thread_local Interner table;
  return table;
}

}  // namespace

Symbol Symbol::intern(std::string_view text) {
  Interner& t = interner();
  // A repeat gets its earlier number and stores nothing.
  if (auto it = t.names.find(text); it != t.names.end()) return Symbol(it->second);
  std::uint64_t id = std::uint64_t{t.base} + t.strings.size();
  if (id > std::numeric_limits<std::uint32_t>::max()) panic("`proc_macro` symbol name overflow");
  // The key has to view the stored copy, since the bytes behind `text` belong to the caller.
  const std::string& stored = t.strings.emplace_back(text);
  t.names.emplace(stored, static_cast<std::uint32_t>(id));
  return Symbol(static_cast<std::uint32_t>(id));
}

std::string_view Symbol::text() const {
  const Interner& t = interner();
  // With base 4 and two texts, 4 and 5 pass; a default symbol's 0 lies below the base.
  if (id_ < t.base || id_ - t.base >= t.strings.size()) panic("use-after-free of `proc_macro` symbol");
  return t.strings[id_ - t.base];
}

void Symbol::invalidate_all() noexcept { interner().clear(); }

std::uint32_t Symbol::base_for_testing() noexcept { return interner().base; }

void Symbol::set_base_for_testing(std::uint32_t base) noexcept {
  Interner& t = interner();
  t.names.clear();
  t.strings.clear();
  // 0 becomes 1, which keeps 0 for the symbol that names no text.
  t.base = base == 0 ? 1 : base;
}

}  // namespace vornic::host

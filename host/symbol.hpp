// Texts of identifiers and literals, interned per thread for one call.
#pragma once
#include <cstdint>
#include <string_view>

namespace vornic::host {

// A number naming a text in this thread's symbol table. The table is emptied
// before and after every call; its numbering base then moves past every
// number it handed out, so a symbol kept from an earlier call is recognised
// as stale instead of naming some other text.
class Symbol {
 public:
  Symbol() noexcept = default;  // names no text
  static Symbol intern(std::string_view text);
  // The text; fails with "use-after-free of `proc_macro` symbol" when stale.
  std::string_view text() const;
  std::uint32_t id() const noexcept { return id_; }
  friend bool operator==(Symbol, Symbol) = default;

  // Empties this thread's table (`Symbol::invalidate_all`).
  static void invalidate_all() noexcept;
  // For tests: the numbering base and the size of this thread's table.
  static std::uint32_t base_for_testing() noexcept;
  static void set_base_for_testing(std::uint32_t base) noexcept;

 private:
  explicit Symbol(std::uint32_t id) : id_(id) {}
  std::uint32_t id_ = 0;
};

}  // namespace vornic::host

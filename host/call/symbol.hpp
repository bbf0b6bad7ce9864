// Texts of identifiers and literals, kept per thread for one call.
#pragma once
#include <cstdint>

#include "base/list.hpp"
#include "base/text.hpp"

namespace vornic::host {

// A number naming a text in this thread's symbol table. The table is emptied
// before and after every call; its numbering base then moves past every
// number it handed out, so a symbol kept from an earlier call is recognised
// as stale instead of naming some other text.
class Symbol {
 public:
  Symbol() noexcept = default;  // names no text
  static Symbol intern(TextView text);
  // The text; fails with "use-after-free of `proc_macro` symbol" when stale.
  TextView text() const;
  std::uint32_t id() const noexcept { return id_; }
  friend bool operator==(Symbol, Symbol) = default;

  // Before and after every call: a symbol kept past it is stale.
  static void invalidate_all() noexcept;
  // For tests: empties this thread's table and sets its numbering base.
  static void set_base_for_testing(std::uint32_t base) noexcept;

 private:
  friend class SymbolTable;
  explicit Symbol(std::uint32_t id) : id_(id) {}
  std::uint32_t id_ = 0;
};

// This thread's symbol table, reached once for the many symbols of one
// message. Append-only for a call: every text gets the next number, even a
// text it holds already (nothing looks texts up), and texts sit in blocks
// that never move, so a text read back stays valid until the table is emptied.
class SymbolTable {
 public:
  static SymbolTable& of_this_thread() noexcept;
  // Fails with "`proc_macro` symbol name overflow" past the last number.
  Symbol intern(TextView text);
  TextView text(Symbol symbol) const;

  SymbolTable() = default;
  ~SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;

 private:
  friend class Symbol;
  void clear() noexcept;
  void free_blocks() noexcept;
  char* room_for(std::size_t size);

  List<TextView> texts_;
  List<char*> blocks_;  // owned, from new[]
  char* free_ = nullptr;
  std::size_t room_ = 0;
  std::uint32_t base_ = 1;  // never hands out 0
};

}  // namespace vornic::host

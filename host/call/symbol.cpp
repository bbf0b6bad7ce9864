/*
 * Keeps the texts of one call in a thread-local table and numbers them upwards from a base.
 * Interning copies the bytes into large blocks and records a view of the copy; reading subtracts
 * the base from the number to index those views. Emptying the table frees the blocks and moves the
 * base on by the count of texts.
 */
#include "host/call/symbol.hpp"

#include <cstring>

#include "host/call/panic.hpp"

namespace vornic::host {
namespace {

constexpr std::uint32_t kMaxId = UINT32_MAX;
// The first block of a call; each further one twice as large, or as large
// as the text that needs it.
constexpr std::size_t kFirstBlock = 1024;

}  // namespace

SymbolTable& SymbolTable::of_this_thread() noexcept {
  thread_local SymbolTable table;
  return table;
}

char* SymbolTable::room_for(std::size_t size) {
  if (size > room_) {
    // Blocks double from 1024 bytes, so the third is 4096, and the shift stops at 16 (64 MiB).
    // Space left in the previous block is given up.
    std::size_t block = kFirstBlock << (blocks_.size() < 16 ? blocks_.size() : 16);
    if (block < size) block = size;
    blocks_.push_back(nullptr);  // a failed allocation after this leaves nothing to leak
    blocks_.back() = new char[block];
    free_ = blocks_.back();
    room_ = block;
  }
  char* at = free_;
  free_ += size;
  room_ -= size;
  return at;
}

Symbol SymbolTable::intern(TextView text) {
  std::uint64_t id = std::uint64_t{base_} + texts_.size();
  if (id > kMaxId) panic("`proc_macro` symbol name overflow");
  char* at = room_for(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  texts_.emplace_back(at, text.size());
  return Symbol(static_cast<std::uint32_t>(id));
}

TextView SymbolTable::text(Symbol symbol) const {
  std::uint32_t id = symbol.id_;
  // With base 5 and three texts, 5 to 7 pass. The default id 0 is refused, as the base is at least
  // 1.
  if (id < base_ || id - base_ >= texts_.size()) panic("use-after-free of `proc_macro` symbol");
  return texts_[id - base_];
}

void SymbolTable::clear() noexcept {
  // Taken before the texts go, as it depends on their count: base 1 with four texts gives 5. The
  // base stops at the largest id instead of wrapping to 0.
  std::uint64_t next = std::uint64_t{base_} + texts_.size();
  base_ = next > kMaxId ? kMaxId : static_cast<std::uint32_t>(next);
  texts_.clear();
  free_blocks();
  // Without this reset the next text would be written into a freed block.
  free_ = nullptr;
  room_ = 0;
}

SymbolTable::~SymbolTable() { free_blocks(); }

void SymbolTable::free_blocks() noexcept {
  for (char* block : blocks_) delete[] block;
  blocks_.clear();
}

Symbol Symbol::intern(TextView text) { return SymbolTable::of_this_thread().intern(text); }

TextView Symbol::text() const { return SymbolTable::of_this_thread().text(*this); }

void Symbol::invalidate_all() noexcept { SymbolTable::of_this_thread().clear(); }

void Symbol::set_base_for_testing(std::uint32_t base) noexcept {
  // Clearing moves the base itself, so the requested one is written afterwards.
  SymbolTable& t = SymbolTable::of_this_thread();
  t.clear();
  t.base_ = base == 0 ? 1 : base;
}

}  // namespace vornic::host

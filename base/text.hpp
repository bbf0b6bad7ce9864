// Text: a view of characters held elsewhere, and characters of its own, in
// place of std::string_view and std::string. Those two bring in headers
// that cost each unit of the plug-in more to compile than a quarter of its
// own code, and inline their members at every use; these keep their work out
// of line, compiled once.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vornic {

class TextView {
 public:
  static constexpr std::size_t npos = ~std::size_t{0};

  constexpr TextView() noexcept = default;
  constexpr TextView(const char* text) noexcept : data_(text), size_(__builtin_strlen(text)) {}
  constexpr TextView(const char* data, std::size_t size) noexcept : data_(data), size_(size) {}
  // Any characters held together: a Text, or the standard library's strings.
  template <class Chars>
  requires requires(const Chars& c) {
    static_cast<const char*>(c.data());
    static_cast<std::size_t>(c.size());
  }
  constexpr TextView(const Chars& chars) noexcept : data_(chars.data()), size_(chars.size()) {}

  constexpr const char* data() const noexcept { return data_; }
  constexpr std::size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr char operator[](std::size_t i) const noexcept { return data_[i]; }
  constexpr char front() const noexcept { return data_[0]; }
  constexpr char back() const noexcept { return data_[size_ - 1]; }
  constexpr const char* begin() const noexcept { return data_; }
  constexpr const char* end() const noexcept { return data_ + size_; }

  // From `pos` on, at most `count` characters.
  constexpr TextView substr(std::size_t pos, std::size_t count = npos) const noexcept {
    const std::size_t rest = size_ - pos;
    return TextView(data_ + pos, count < rest ? count : rest);
  }
  constexpr void remove_prefix(std::size_t n) noexcept {
    data_ += n;
    size_ -= n;
  }
  bool starts_with(TextView prefix) const noexcept;
  // The first place of `c` (of `text`) at or after `pos`, or npos.
  std::size_t find(char c, std::size_t pos = 0) const noexcept;
  std::size_t find(TextView text, std::size_t pos = 0) const noexcept;
  // Against a NUL-terminated text, most often a literal: out of line, since
  // a view made at each of the many places that compare costs their compile.
  // A hidden friend, so that other string types keep their own comparisons.
  friend bool operator==(TextView a, const char* b) noexcept { return a.equals(b); }

 private:
  bool equals(const char* text) const noexcept;

  const char* data_ = "";
  std::size_t size_ = 0;
};

// Of texts alike, whichever holds them (a Text, a view, a literal).
constexpr bool operator==(TextView a, TextView b) noexcept {
  return a.size() == b.size() && (a.empty() || __builtin_memcmp(a.data(), b.data(), a.size()) == 0);
}

// Always ends in a NUL after its characters (c_str()).
class Text {
 public:
  Text() noexcept = default;
  explicit Text(TextView text);
  Text(const char* text) : Text(TextView(text)) {}
  Text(const char* data, std::size_t size) : Text(TextView(data, size)) {}
  Text(const Text& other) : Text(TextView(other)) {}
  Text(Text&& other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  const char* data() const noexcept { return data_ != nullptr ? data_ : ""; }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  char operator[](std::size_t i) const noexcept { return data_[i]; }
  char& operator[](std::size_t i) noexcept { return data_[i]; }
  char back() const noexcept { return data_[size_ - 1]; }
  void pop_back() noexcept { data_[--size_] = 0; }
  void clear() noexcept {
    if (data_ != nullptr) data_[size_ = 0] = 0;
  }

  void reserve(std::size_t size);
  void push_back(char c);
  Text& append(TextView text);
  Text& operator+=(TextView text) { return append(text); }
  Text& operator+=(char c) {
    push_back(c);
    return *this;
  }

  friend Text operator+(Text a, TextView b) { return static_cast<Text&&>(a.append(b)); }
  friend Text operator+(Text a, char b) {
    a.push_back(b);
    return a;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // with the NUL
};

Text operator+(const char* a, const Text& b);

// `n` in decimal.
Text decimal(std::uint64_t n);

}  // namespace vornic

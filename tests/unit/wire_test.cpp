// The plug-in's half of the bridge encoding: little-endian whatever the
// machine's byte order, and a usize as wide as the target's (4 bytes on a
// 32-bit target), as the compiler of that target writes it.
#include "host/call/wire.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vornic::host {
namespace {

std::vector<std::uint8_t> contents(const OwnedBuffer& b) { return {b.data(), b.data() + b.size()}; }

// `v` as a little-endian usize of this target.
std::vector<std::uint8_t> usize_bytes(std::uint64_t v) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < sizeof(std::size_t); ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return out;
}

TEST(Wire, NumbersAreLittleEndianAndUsizeIsTheTargets) {
  OwnedBuffer buffer;
  Writer w(buffer);
  w.usize(0x0102);
  w.u32(0x0A0B0C0D);
  w.str("ab");
  std::vector<std::uint8_t> want = usize_bytes(0x0102);
  for (int b : {0x0D, 0x0C, 0x0B, 0x0A}) want.push_back(static_cast<std::uint8_t>(b));
  for (std::uint8_t b : usize_bytes(2)) want.push_back(b);
  want.push_back('a');
  want.push_back('b');
  EXPECT_EQ(contents(buffer), want);

  Reader r(buffer.data(), buffer.size());
  EXPECT_EQ(r.usize(), 0x0102u);
  EXPECT_EQ(r.u32(), 0x0A0B0C0Du);
  EXPECT_EQ(r.str(), "ab");
  EXPECT_EQ(r.mark(), buffer.data() + buffer.size());  // all read
}

}  // namespace
}  // namespace vornic::host

// The macro table as the compiler reads it: byte offsets, not our struct, both
// in this process (the static library) and through the built plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "src/lib/macro_table.hpp"
#include "tests/host/test_host.hpp"

namespace vornic {
namespace {

using testhost::Reply;
using testhost::RunEntry;
using testhost::TestHost;

// One 56-byte entry read at the offsets the compiler uses.
struct EntryBytes {
  std::uint64_t kind;
  std::string name;
  const void* counters;
  const void* run;
  std::uint64_t unused[2];
};

template <class T>
T read_at(const void* base, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, sizeof v);
  return v;
}

EntryBytes read_entry(const void* table, std::size_t index) {
  const void* e = static_cast<const unsigned char*>(table) + 56 * index;
  EntryBytes out;
  out.kind = read_at<std::uint64_t>(e, 0);
  auto name = read_at<const char*>(e, 8);
  auto name_len = read_at<std::uint64_t>(e, 16);
  out.name.assign(name, name_len);
  out.counters = read_at<const void*>(e, 24);
  out.run = read_at<const void*>(e, 32);
  out.unused[0] = read_at<std::uint64_t>(e, 40);
  out.unused[1] = read_at<std::uint64_t>(e, 48);
  return out;
}

// Both entries: attribute macros "main" then "test", one shared counter
// record whose counters start at 1, distinct run entries.
void expect_table(const void* table) {
  EntryBytes main_entry = read_entry(table, 0);
  EntryBytes test_entry = read_entry(table, 1);
  EXPECT_EQ(main_entry.kind, 1u);
  EXPECT_EQ(test_entry.kind, 1u);
  EXPECT_EQ(main_entry.name, "main");
  EXPECT_EQ(test_entry.name, "test");
  EXPECT_EQ(main_entry.counters, test_entry.counters);
  ASSERT_NE(main_entry.counters, nullptr);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read_at<std::uint32_t>(main_entry.counters, 4 * i), 1u) << i;
  EXPECT_NE(main_entry.run, nullptr);
  EXPECT_NE(test_entry.run, nullptr);
  EXPECT_NE(main_entry.run, test_entry.run);
  for (const EntryBytes* e : {&main_entry, &test_entry}) {
    EXPECT_EQ(e->unused[0], 0u);
    EXPECT_EQ(e->unused[1], 0u);
  }
}

TEST(MacroTable, InThisProcess) {
  expect_table(vornic_macro_table);
  EXPECT_EQ(read_entry(vornic_macro_table, 0).counters, &COUNTERS);
  EXPECT_EQ(read_entry(vornic_macro_table, 0).run, reinterpret_cast<const void*>(&vornic_run_main));
  EXPECT_EQ(read_entry(vornic_macro_table, 1).run, reinterpret_cast<const void*>(&vornic_run_test));
}

std::string crate_id() {
  std::ifstream in(VORNIC_CRATE_ID_FILE);
  std::string id;
  in >> id;
  return id;
}

TEST(MacroTable, ThroughTheBuiltLibrary) {
  std::string id = crate_id();
  ASSERT_EQ(id.size(), 16u);
  ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // Kept loaded for the rest of the process: unloading a library that has
  // its own C++ runtime inside is not worth the risk in a test.
  static void* library = dlopen(VORNIC_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  std::string symbol = "__rustc_proc_macro_decls_" + id + "__";
  const void* header = dlsym(library, symbol.c_str());
  ASSERT_NE(header, nullptr) << symbol;

  auto entries = read_at<const void*>(header, 0);
  EXPECT_EQ(read_at<std::uint64_t>(header, 8), 2u);
  ASSERT_NE(entries, nullptr);
  EXPECT_NE(entries, static_cast<const void*>(vornic_macro_table));  // the library's own copy
  expect_table(entries);

  // Its run entries answer a call.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "main" : "test");
    auto run = reinterpret_cast<RunEntry>(const_cast<void*>(read_entry(entries, i).run));
    TestHost host;
    std::uint32_t arguments = host.stream_from_source("", TestHost::kArgumentsFile);
    std::uint32_t item = host.stream_from_source("async fn main() {}");
    Reply r = host.call(run, arguments, item);
    EXPECT_TRUE(r.ok) << r.panic_text.value_or("<no text>");
    EXPECT_TRUE(host.errors().empty());
    EXPECT_EQ(host.live_streams(), r.stream ? 1u : 0u);
    EXPECT_TRUE(r.reply_in_input_buffer);
  }
}

}  // namespace
}  // namespace vornic

// The macro table as the compiler reads it: byte offsets, not our struct, both
// in this process (the static library) and through the built plug-in, opened
// and searched as the compiler does on this platform. The compiler's
// descriptor is a C-like enum: a C `int` tag in the machine's own byte order,
// then pointer-sized words; on a 64-bit target 56 bytes an entry, on a 32-bit
// one 28.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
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

constexpr std::size_t kWord = sizeof(void*);
constexpr std::size_t kEntrySize = 7 * kWord;

// One entry read at the offsets the compiler uses.
struct EntryBytes {
  int kind;
  std::string name;
  const void* counters;
  const void* run;
  const void* unused[2];
};

template <class T>
T read_at(const void* base, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, sizeof v);
  return v;
}

EntryBytes read_entry(const void* table, std::size_t index) {
  const void* e = static_cast<const unsigned char*>(table) + kEntrySize * index;
  EntryBytes out;
  out.kind = read_at<int>(e, 0);
  auto name = read_at<const char*>(e, kWord);
  auto name_len = read_at<std::size_t>(e, 2 * kWord);
  out.name.assign(name, name_len);
  out.counters = read_at<const void*>(e, 3 * kWord);
  out.run = read_at<const void*>(e, 4 * kWord);
  out.unused[0] = read_at<const void*>(e, 5 * kWord);
  out.unused[1] = read_at<const void*>(e, 6 * kWord);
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
    EXPECT_EQ(e->unused[0], nullptr);
    EXPECT_EQ(e->unused[1], nullptr);
  }
}

// The header: the entries as a slice, a pointer and a usize count.
void expect_header(const void* header, const void* entries) {
  EXPECT_EQ(read_at<const void*>(header, 0), entries);
  EXPECT_EQ(read_at<std::size_t>(header, kWord), 2u);
}

TEST(MacroTable, InThisProcess) {
  expect_table(vornic_macro_table);
  expect_header(&vornic_proc_macro_decls, vornic_macro_table);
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

#if defined(_WIN32)
// As the compiler does on Windows: LoadLibrary, then GetProcAddress.
const void* find_in_library(const char* path, const std::string& symbol, std::string& error) {
  // Kept loaded for the rest of the process, as the compiler keeps it.
  HMODULE library = LoadLibraryA(path);
  if (library == nullptr) {
    error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return nullptr;
  }
  FARPROC found = GetProcAddress(library, symbol.c_str());
  if (found == nullptr) error = "GetProcAddress failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(found));
}
#else
const void* find_in_library(const char* path, const std::string& symbol, std::string& error) {
  // Kept loaded for the rest of the process: unloading a library that has
  // its own C++ runtime inside is not worth the risk in a test.
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    error = dlerror();
    return nullptr;
  }
  const void* found = dlsym(library, symbol.c_str());
  if (found == nullptr) error = "dlsym found no " + symbol;
  return found;
}
#endif

TEST(MacroTable, ThroughTheBuiltLibrary) {
  std::string id = crate_id();
  ASSERT_EQ(id.size(), 16u);
  ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  std::string error;
  const void* header = find_in_library(VORNIC_PLUGIN_PATH, "__rustc_proc_macro_decls_" + id + "__", error);
  ASSERT_NE(header, nullptr) << error;

  auto entries = read_at<const void*>(header, 0);
  ASSERT_NE(entries, nullptr);
  expect_header(header, entries);
  EXPECT_NE(entries, static_cast<const void*>(vornic_macro_table));  // the library's own copy
  expect_table(entries);

  // Its run entries answer a call, when the library speaks the test host's bridge.
  if (!VORNIC_PLUGIN_SPEAKS_TEST_HOST)
    GTEST_SKIP() << "the library speaks the bridge of rustc " VORNIC_PLUGIN_RELEASE
                    ", not the test host's; its calls are tested through that rustc";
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

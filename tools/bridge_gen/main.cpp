// bridge_gen: writes the table of one rustc release's proc-macro bridge that
// host/ compiles against, and picks the table for a given rustc.
//
//   bridge_gen generate --source DIR --release X.Y [--out FILE]
//       Reads the bridge definition in DIR (a rust-src `library/proc_macro`,
//       its `src/bridge`, or rustdoc's `src/proc_macro/bridge` pages) and
//       writes the table (to FILE, else to standard output).
//
//   bridge_gen select --rustc RUSTC --tables DIR --out FILE [--source DIR]
//       The table for RUSTC, written to FILE (only when it changes): the
//       checked-in DIR/rustc_X_Y.hpp of its release, else one generated from
//       the toolchain's own bridge source (rust-src). A prerelease's bridge
//       may change from one day to the next, so for a nightly or beta with
//       rust-src the toolchain's own source wins. --source names a bridge
//       source to read in place of both. Refuses a release older than 1.85
//       and a release with neither a table nor a source, saying why. The
//       bridge is the same on every host: the plug-in speaks each target's
//       usize and byte order itself.
//
// Exit status: 0 done, 1 refused (the reason on standard error), 2 bad usage.
// It needs only a C++20 compiler to build: CMake builds and runs it at
// configure time, and a cargo build script can do the same.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/bridge_gen/bridge_definition.hpp"
#include "tools/bridge_gen/rust_source.hpp"

namespace fs = std::filesystem;
using vornic::bridge_gen::Refusal;

namespace {

constexpr int kOldestMinor = 85;  // 1.85: the first release whose bridge the client speaks

struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::map<std::string, std::string> parse_options(int argc, char** argv, std::initializer_list<const char*> known) {
  std::map<std::string, std::string> out;
  for (int i = 2; i < argc; i += 2) {
    std::string key = argv[i];
    if (std::find_if(known.begin(), known.end(), [&](const char* k) { return key == k; }) == known.end())
      throw Usage("unknown option " + key);
    if (i + 1 >= argc) throw Usage(key + " needs a value");
    out[key] = argv[i + 1];
  }
  return out;
}

std::string need(const std::map<std::string, std::string>& options, const std::string& key) {
  auto it = options.find(key);
  if (it == options.end()) throw Usage("missing " + key);
  return it->second;
}

// The directory holding mod.rs (or mod.rs.html) under `dir`, if any.
std::optional<std::string> bridge_dir(const std::string& dir) {
  for (const char* sub : {"", "/bridge", "/src/bridge", "/library/proc_macro/src/bridge"}) {
    std::string d = dir + sub;
    if (fs::is_regular_file(d + "/mod.rs") || fs::is_regular_file(d + "/mod.rs.html")) return d;
  }
  return std::nullopt;
}

std::string table_for(const std::string& source, const std::string& release) {
  std::optional<std::string> dir = bridge_dir(source);
  if (!dir) throw Refusal("no proc-macro bridge source (bridge/mod.rs) under " + source);
  return vornic::bridge_gen::render_table(vornic::bridge_gen::read_bridge_definition(*dir), release);
}

void write_if_changed(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream old;
  if (in) old << in.rdbuf();
  if (in && old.str() == text) return;
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + tmp);
  }
  fs::rename(tmp, path);
}

// Runs `argv` and returns its standard output; nothing when it fails.
std::optional<std::string> run(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string field(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key + ": ")) return line.substr(key.size() + 2);
  return {};
}

// `1.95` of a table name `rustc_1_95.hpp`.
std::optional<std::string> table_release(const std::string& filename) {
  unsigned major = 0, minor = 0;
  char tail[8] = {};
  if (std::sscanf(filename.c_str(), "rustc_%u_%u%7s", &major, &minor, tail) != 3 || std::string(tail) != ".hpp")
    return std::nullopt;
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string known_releases(const std::string& tables) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(tables, ec))
    if (auto r = table_release(entry.path().filename().string()))
      found.emplace_back(std::stoi(r->substr(r->find('.') + 1)), *r);
  std::sort(found.begin(), found.end());
  std::string s;
  for (auto& [minor, r] : found) s += (s.empty() ? "" : ", ") + r;
  return s.empty() ? "none" : s;
}

int select(const std::map<std::string, std::string>& options) {
  const std::string rustc = need(options, "--rustc");
  const std::string tables = need(options, "--tables");
  const std::string out = need(options, "--out");

  std::optional<std::string> info = run({rustc, "-vV"});
  if (!info) throw Refusal("cannot run '" + rustc + " -vV'");
  const std::string version = field(*info, "release");
  unsigned major = 0, minor = 0;
  if (std::sscanf(version.c_str(), "%u.%u", &major, &minor) != 2)
    throw Refusal(rustc + " does not say which release it is");
  const std::string release = std::to_string(major) + "." + std::to_string(minor);
  const bool prerelease = version.find('-') != std::string::npos;
  const std::string known = known_releases(tables);

  if (major < 1 || (major == 1 && minor < static_cast<unsigned>(kOldestMinor)))
    throw Refusal(rustc + " is rustc " + version + "; this plug-in speaks the proc-macro bridge of rustc 1." +
                  std::to_string(kOldestMinor) + " and later only (tables for " + known +
                  "). Point VORNIC_RUSTC (or RUSTC) at a newer rustc.");

  std::string own;  // the toolchain's own bridge source, if it has one
  if (std::optional<std::string> sysroot = run({rustc, "--print", "sysroot"})) {
    sysroot->erase(sysroot->find_last_not_of("\r\n") + 1);
    own = *sysroot + "/lib/rustlib/src/rust/library/proc_macro";
  }
  const bool has_own = !own.empty() && bridge_dir(own).has_value();
  const fs::path table = fs::path(tables) / ("rustc_" + std::to_string(major) + "_" + std::to_string(minor) + ".hpp");

  std::string source;
  if (auto it = options.find("--source"); it != options.end()) {
    source = it->second;
  } else if (prerelease && has_own) {
    source = own;
  } else if (fs::is_regular_file(table)) {
    std::ifstream in(table, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    write_if_changed(out, text.str());
    std::cout << "rustc " << version << ": checked-in table " << table.string() << "\n";
    return 0;
  } else if (has_own) {
    source = own;
  } else {
    throw Refusal(rustc + " is rustc " + version +
                  ", and this plug-in has no table of that release's proc-macro bridge (it has tables for " + known +
                  "). Installing the rust-src component (`rustup component add rust-src`) lets the build read the "
                  "bridge of rustc " +
                  release + " from the toolchain itself" + (own.empty() ? "" : " (" + own + ")") + ".");
  }
  try {
    write_if_changed(out, table_for(source, release));
  } catch (const Refusal& r) {
    throw Refusal("cannot read the proc-macro bridge of rustc " + version + " from " + source + ": " + r.what());
  }
  std::cout << "rustc " << version << ": table generated from " << source << "\n";
  return 0;
}

int generate(const std::map<std::string, std::string>& options) {
  std::string text = table_for(need(options, "--source"), need(options, "--release"));
  if (auto it = options.find("--out"); it != options.end())
    write_if_changed(it->second, text);
  else
    std::cout << text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate") return generate(parse_options(argc, argv, {"--source", "--release", "--out"}));
    if (command == "select") return select(parse_options(argc, argv, {"--rustc", "--tables", "--out", "--source"}));
    throw Usage("expected `generate` or `select`");
  } catch (const Usage& u) {
    std::cerr << "bridge_gen: " << u.what()
              << "\nusage: bridge_gen generate --source DIR --release X.Y [--out FILE]\n"
                 "       bridge_gen select --rustc RUSTC --tables DIR --out FILE [--source DIR]\n";
    return 2;
  } catch (const Refusal& r) {
    std::cerr << "vornic_macros: " << r.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "bridge_gen: " << e.what() << "\n";
    return 1;
  }
}

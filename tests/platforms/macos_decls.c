/* The macro table header as src/lib/macro_table.cpp defines it (a pointer to
 * the entries and their count, default visibility), around a table of two
 * 7-word entries. The C++ code itself needs macOS's SDK to be compiled; the
 * header's shape and symbol are what rustc's loader looks up. */
struct entry {
  int kind;
  const void *words[6];
};
struct decls {
  const struct entry *entries;
  unsigned long count;
};

static const struct entry table[2] = {{1, {0}}, {1, {0}}};
__attribute__((visibility("default"))) const struct decls vornic_proc_macro_decls = {table, 2};

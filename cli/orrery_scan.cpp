// orrery-scan: scans a folder exactly as the window's "Open" does and prints the totals line;
// with --tree, first one line per element (depth-first pre-order, tab-separated):
// depth, IsFolder, Size, Count, Color (8 hex digits), Date (6 decimals), escaped Name.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tree/Scan.h"

namespace {

std::string Escape(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

void PrintTree(const orrery::TTreeElement& root, std::FILE* out) {
  struct Item {
    const orrery::TTreeElement* e;
    int depth;
  };
  std::vector<Item> stack{{&root, 0}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const orrery::TTreeElement& e = *it.e;
    std::fprintf(out, "%d\t%d\t%" PRId64 "\t%" PRId64 "\t%08X\t%.6f\t%s\n", it.depth,
                 e.IsFolder() ? 1 : 0, e.Size, e.Count, e.Color, e.Date, Escape(e.Name()).c_str());
    const auto children = e.Children();
    for (auto c = children.rbegin(); c != children.rend(); ++c)
      stack.push_back({&*c, it.depth + 1});
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool tree = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tree") == 0) {
      tree = true;
    } else if (path == nullptr) {
      path = argv[i];
    } else {
      path = nullptr;
      break;
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: orrery-scan [--tree] PATH\n");
    return 2;
  }
  orrery::TFolderTree folders;
  orrery::ScanFolder(folders, path);
  if (tree) PrintTree(folders.Root(), stdout);
  std::printf("Size: %" PRId64 " Elements: %" PRId64 "\n", folders.Root().Size,
              folders.Root().Count);
  return 0;
}

// What the one assembler of nested listings gives every format alike: a stop at any folder, or
// inside a long one, leaves a whole tree whose every file lies in its own folder, and the
// progress told is what the tree holds.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

#include "io/DucImport.h"
#include "io/NcduImport.h"
#include "support/ByteSources.h"
#include "support/ScanOptions.h"
#include "support/Trees.h"

namespace orrery {
namespace {

using testing::MemorySource;
using testing::Sizes;

// One tree: /r holds six folders d0..d5, each a file a, three subfolders e0..e2 of one file b
// each, and a file c; then a long run of files f0..f9999 and an empty file z. Every file's
// size is its own, so a file in another folder shows.
constexpr int kFolders = 1 + 6 * 4;
constexpr int kLongRun = 10000;
constexpr std::int64_t kEntries = 6 * 9 + kLongRun + 1;

std::string NcduExport() {
  std::string json = R"([1,2,{},[{"name":"/r"},)";
  for (int i = 0; i < 6; ++i) {
    const std::string d = std::to_string(i);
    json += R"([{"name":"d)" + d + R"("},{"name":"a","asize":)" + std::to_string(100 + i) + "},";
    for (int j = 0; j < 3; ++j)
      json += R"([{"name":"e)" + std::to_string(j) + R"("},{"name":"b","asize":)" +
              std::to_string(1000 + 10 * i + j) + "}],";
    json += R"({"name":"c","asize":)" + std::to_string(200 + i) + "}],";
  }
  for (int i = 0; i < kLongRun; ++i)
    json += R"({"name":"f)" + std::to_string(i) + R"(","asize":)" + std::to_string(i) + "},";
  return json + R"({"name":"z"}]])";
}

// The same tree as duc dumps it: folders in no name order (d5 first, e2 before e0), each
// declaring what it holds, so no folder has entries it does not list.
std::string DucDump() {
  const auto ent = [](std::string_view name, std::int64_t size) {
    return "<ent name=\"" + std::string(name) + "\" size_apparent=\"" + std::to_string(size) +
           "\" size_actual=\"0\" />";
  };
  const auto dir = [](std::string_view name, std::int64_t size, int count) {
    return "<ent type=\"dir\" name=\"" + std::string(name) + "\" size_apparent=\"" +
           std::to_string(size) + "\" size_actual=\"0\" count=\"" + std::to_string(count) + "\">";
  };
  std::string body;
  std::int64_t total = 0;
  for (int i = 5; i >= 0; --i) {
    std::string inner = ent("c", 200 + i);
    std::int64_t size = 200 + i + 100 + i;
    for (int j = 2; j >= 0; --j) {
      const std::int64_t b = 1000 + 10 * i + j;
      inner += dir("e" + std::to_string(j), b, 2) + ent("b", b) + "</ent>";
      size += b;
    }
    body += dir("d" + std::to_string(i), size, 9) + inner + ent("a", 100 + i) + "</ent>";
    total += size;
  }
  for (int i = 0; i < kLongRun; ++i) {
    body += ent("f" + std::to_string(i), i);
    total += i;
  }
  body += ent("z", 0);
  return "<?xml version=\"1.0\"?>\n<duc root=\"/r\" size_apparent=\"" + std::to_string(total) +
         "\" size_actual=\"0\" count=\"" + std::to_string(kEntries) + "\">" + body + "</duc>\n";
}

struct TFormat {
  const char* Name;
  std::string Data;
  std::function<TNcduRead(TFolderTree&, TByteSource&, const TScanOptions&)> Read;
};

TEST(NestedListings, AStopAnywhereLeavesAWholeTreeWithEveryFileInItsFolder) {
  const NameCollator collator("");
  const std::vector<TFormat> formats = {
      {"ncdu", NcduExport(),
       [&](TFolderTree& tree, TByteSource& in, const TScanOptions& options) {
         return ReadNcdu(tree, in, collator, options);
       }},
      {"duc", DucDump(),
       [&](TFolderTree& tree, TByteSource& in, const TScanOptions& options) {
         return ReadDuc(tree, in, collator, options);
       }},
  };
  for (const TFormat& format : formats) {
    SCOPED_TRACE(format.Name);
    std::map<std::string, std::int64_t> whole;
    // Stop asked for as the n-th folder begins (0: never; the last: only the long run is left).
    for (const int n : {0, 1, 2, 3, 7, kFolders - 1, kFolders}) {
      SCOPED_TRACE(n);
      testing::TStopAtFolder stopAt(n);
      MemorySource source(format.Data, 4096);
      TFolderTree tree;
      const TNcduRead read = format.Read(tree, source, stopAt.Options());
      ASSERT_EQ(read.Error, "");
      const TTreeElement& root = tree.Root();
      EXPECT_EQ(read.Stopped, n != 0);
      EXPECT_EQ(root.Path(), "/r");
      testing::ExpectTotalsAreSums(root);
      EXPECT_EQ(stopAt.Progress().Entries(), root.Count());
      EXPECT_EQ(stopAt.Progress().Bytes(), root.Size);
      const std::map<std::string, std::int64_t> sizes = Sizes(root);
      if (n == 0) {
        EXPECT_EQ(root.Count(), kEntries);
        whole = sizes;
        continue;
      }
      EXPECT_EQ(stopAt.FoldersBegun(), n);  // no folder after the stop is begun
      EXPECT_LT(root.Count(), kEntries - 1000);
      // What was read lies where it lies in the whole tree, each file with its own size.
      for (const auto& [path, size] : sizes) {
        ASSERT_TRUE(whole.contains(path)) << path;
        const TTreeElement* e = testing::ElementAt(root, path);
        ASSERT_NE(e, nullptr) << path;
        if (e->IsFolder()) {
          EXPECT_LE(size, whole.at(path)) << path;
        } else {
          EXPECT_EQ(size, whole.at(path)) << path;
        }
      }
    }
  }
}

}  // namespace
}  // namespace orrery

// The sources include one another without going round: a component (a header and the .cpp of
// the same name beside it) never includes, through any chain of components, one that includes
// it back. A cycle there ties the pieces together so that neither can be read, tested or built
// without the other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orrery {
namespace {

namespace fs = std::filesystem;

using TGraph = std::map<std::string, std::set<std::string>>;

// What a line includes with quotes, empty when it includes nothing that way.
std::string QuotedInclude(std::string_view line) {
  std::size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || line[i] != '#') return {};
  i = line.find_first_not_of(" \t", i + 1);
  if (i == std::string_view::npos || line.substr(i, 7) != "include") return {};
  i = line.find_first_not_of(" \t", i + 7);
  if (i == std::string_view::npos || line[i] != '"') return {};
  const std::size_t end = line.find('"', i + 1);
  if (end == std::string_view::npos) return {};
  return std::string(line.substr(i + 1, end - i - 1));
}

// A file's component: its path below the root without the extension.
std::string ComponentOf(const fs::path& relative) {
  fs::path p = relative;
  p.replace_extension();
  return p.generic_string();
}

// Every component of the project and the components it includes. Includes are found from the
// root, beside the including file, or from tests/ (the test support's include folder); what
// none of them holds (a generated header) is not the project's to check.
TGraph IncludeGraph(const fs::path& root) {
  TGraph graph;
  const fs::path roots[] = {root, root / "tests"};
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied);
  for (; it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory()) {
      // Build folders and hidden ones (the repository's own) hold no sources of the project.
      if (name.starts_with(".") || (it.depth() == 0 && name.starts_with("build")))
        it.disable_recursion_pending();
      continue;
    }
    const std::string ext = path.extension().string();
    if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    const std::string from = ComponentOf(path.lexically_relative(root));
    graph[from];
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      const std::string included = QuotedInclude(line);
      if (included.empty()) continue;
      std::vector<fs::path> candidates{path.parent_path() / included};
      for (const fs::path& r : roots) candidates.push_back(r / included);
      for (const fs::path& c : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(c, error)) continue;
        const std::string to = ComponentOf(c.lexically_normal().lexically_relative(root));
        if (to != from) graph[from].insert(to);
        break;
      }
    }
  }
  return graph;
}

// One cycle through each group of components that reach one another, as "a -> b -> a".
std::vector<std::string> Cycles(const TGraph& graph) {
  enum class TMark { Unseen, OnPath, Done };
  std::map<std::string, TMark> marks;
  std::vector<std::string> path;
  std::vector<std::string> cycles;
  std::set<std::string> reported;  // components already in a reported cycle
  const auto visit = [&](const auto& self, const std::string& at) -> void {
    marks[at] = TMark::OnPath;
    path.push_back(at);
    for (const std::string& next : graph.at(at)) {
      const TMark mark = graph.contains(next) ? marks[next] : TMark::Done;
      if (mark == TMark::Unseen) {
        self(self, next);
      } else if (mark == TMark::OnPath && !reported.contains(next)) {
        std::string text;
        bool in = false;
        for (const std::string& c : path) {
          in = in || c == next;
          if (!in) continue;
          text += c + " -> ";
          reported.insert(c);
        }
        cycles.push_back(text + next);
      }
    }
    path.pop_back();
    marks[at] = TMark::Done;
  };
  for (const auto& [component, includes] : graph)
    if (marks[component] == TMark::Unseen) visit(visit, component);
  return cycles;
}

TEST(IncludeGraph, NoComponentIncludesItselfThroughOthers) {
  const fs::path root = ORRERY_SOURCE_DIR;
  const TGraph graph = IncludeGraph(root);
  ASSERT_TRUE(graph.contains("tree/TreeElement")) << "no sources found under " << root;
  for (const std::string& cycle : Cycles(graph)) ADD_FAILURE() << "include cycle: " << cycle;
}

// The check itself: a cycle is found however long, and a diamond is none.
TEST(IncludeGraph, CyclesAreFoundAndDiamondsAreNot) {
  const TGraph diamond = {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}};
  EXPECT_TRUE(Cycles(diamond).empty());
  const TGraph ring = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"a", "d"}}, {"d", {}}};
  const std::vector<std::string> cycles = Cycles(ring);
  ASSERT_EQ(cycles.size(), 1u);
  EXPECT_EQ(cycles[0], "a -> b -> c -> a");
  EXPECT_EQ(QuotedInclude("#  include \"tree/Scan.h\"  // why"), "tree/Scan.h");
  EXPECT_EQ(QuotedInclude("#include <vector>"), "");
  EXPECT_EQ(QuotedInclude("// #include \"x.h\""), "");
}

}  // namespace
}  // namespace orrery

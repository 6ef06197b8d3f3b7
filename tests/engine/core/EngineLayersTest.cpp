// The engine's sub-folders are layers: a folder includes only folders on its
// own layer or below, and the folder graph has no cycle. The engine as a
// whole includes only the top folders below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lowest first; a folder may include its own layer and those before it.
const std::map<std::string, int> kEngineLayer = {
    {"simd", 0},  {"core", 0},                                                   //
    {"osc", 1},   {"filters", 1}, {"mod", 1},    {"fx", 1}, {"timefx", 1}, {"input", 1}, {"library", 1}, //
    {"voice", 2}, {"sampler", 2}, {"cascade", 2}, {"arp", 2},                     //
    {"mirror", 3},                                                               //
    {"runtime", 4},
};
const std::set<std::string> kBelowEngine = {"framework", "params", "tuning", "engine"};

// The repository root: the parent of the resources folder every library names.
fs::path sourceRoot() { return fs::path(CORVALITH_RESOURCES_DIR).parent_path(); }

struct Include {
  std::string from;   // engine sub-folder of the including file
  std::string file;   // the including file, from the repository root
  std::string target; // the included path
};

std::vector<Include> engineIncludes() {
  std::vector<Include> out;
  const fs::path root = sourceRoot();
  const std::regex inc(R"(^\s*#\s*include\s*"([^"]+)\")");
  for (const auto& e : fs::recursive_directory_iterator(root / "engine")) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), root / "engine");
    const std::string folder = rel.begin()->string();
    if (rel.begin()->string() == rel.string()) continue; // a file directly in engine/
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, inc)) out.push_back({folder, fs::relative(e.path(), root).string(), m[1]});
  }
  return out;
}

TEST(EngineLayers, EveryFolderHasALayerAndIncludesNoHigherOne) {
  const auto includes = engineIncludes();
  ASSERT_FALSE(includes.empty()) << "no engine sources under " << sourceRoot();
  for (const auto& i : includes) {
    ASSERT_TRUE(kEngineLayer.count(i.from)) << "engine/" << i.from << " has no layer: add it to DESIGN.md and here";
    const auto slash = i.target.find('/');
    if (slash == std::string::npos) {
      ADD_FAILURE() << i.file << " includes \"" << i.target << "\": include by the path from the repository root";
      continue;
    }
    const std::string top = i.target.substr(0, slash);
    EXPECT_TRUE(kBelowEngine.count(top)) << i.file << " includes " << i.target << " from a layer above the engine";
    if (top != "engine") continue;
    const auto next = i.target.find('/', slash + 1);
    ASSERT_NE(next, std::string::npos) << i.file << " includes " << i.target;
    const std::string to = i.target.substr(slash + 1, next - slash - 1);
    ASSERT_TRUE(kEngineLayer.count(to)) << i.file << " includes " << i.target << " of an unknown folder";
    EXPECT_LE(kEngineLayer.at(to), kEngineLayer.at(i.from))
        << i.file << " includes " << i.target << ": engine/" << i.from << " sits below engine/" << to;
  }
}

TEST(EngineLayers, FolderGraphHasNoCycle) {
  std::map<std::string, std::set<std::string>> edges;
  for (const auto& i : engineIncludes()) {
    if (i.target.rfind("engine/", 0) != 0) continue;
    const auto next = i.target.find('/', 7);
    if (next == std::string::npos) continue;
    const std::string to = i.target.substr(7, next - 7);
    if (to != i.from) edges[i.from].insert(to);
  }
  std::map<std::string, int> state; // 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    state[f] = 1;
    path.push_back(f);
    for (const auto& t : edges[f]) {
      if (state[t] == 1) {
        std::string cycle;
        for (auto it = std::find(path.begin(), path.end(), t); it != path.end(); ++it) cycle += *it + " -> ";
        ADD_FAILURE() << "folder cycle: " << cycle << t;
      } else if (state[t] == 0) {
        visit(t);
      }
    }
    path.pop_back();
    state[f] = 2;
  };
  for (const auto& [f, _] : edges)
    if (state[f] == 0) visit(f);
}

} // namespace

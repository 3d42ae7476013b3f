#include "io/Sources.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <thread>

#include "io/DucImport.h"
#include "io/InputFile.h"
#include "io/NcduImport.h"
#include "tree/Cores.h"
#include "tree/TreeBuilder.h"

namespace orrery {

namespace {

constexpr std::string_view kSlashShown = "\u2215";

std::string FileName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos || path.size() == 1 ? path
                                                                         : path.substr(slash + 1));
}

// The label of a folder source: its path as given, unless the path ends in no name of its own
// (".", "..", "a/..", "/" or a trailing slash): then the name of the folder it stands for, as
// its folder's listing names it ("/" for the root). A segment named "." or ".." is no name an
// export can hold, and "a∕.." or "src∕" would not say which folder it is.
std::string FolderLabel(const std::string& path) {
  std::string_view last = path;
  if (const std::size_t slash = last.rfind('/'); slash != std::string_view::npos)
    last.remove_prefix(slash + 1);
  if (!last.empty() && last != "." && last != "..") return path;
  std::string resolved = path;
  if (path.find('\0') == std::string::npos) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    if (real) resolved = real.get();
  }
  // Unresolved (a folder that is not there): the path less its trailing slashes.
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  if (resolved == "/") return resolved;
  return FileName(resolved);
}

// Why the folder `path` gave nothing, when it could not be opened at all; empty otherwise.
std::string FolderProblem(const std::string& path) {
  struct stat st {};
  if (path.find('\0') != std::string::npos) return "invalid path";
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  return "cannot read folder";
}

// Reads one source's listings into `root`, a folder node held by no folder yet; `domain`
// (not 0) is the source's own, for the devices of an export's hard links.
void ReadOne(TTreeBuilder& builder, TTreeElement& root, TChartSource& source, std::uint32_t domain,
             const TScanOptions& options, TScanResult& result) {
  try {
    if (source.Kind == TSourceKind::Folder) {
      source.RootPath = source.Path;
      result = ScanFolderInto(builder, root, source.Path, options);
      if (root.CouldNotBeRead() && root.ChildCount() == 0)
        source.Error = FolderProblem(source.Path);
      return;
    }
    if (source.Kind == TSourceKind::NcduExport) {
      TNcduListings read = ReadFromFile<TNcduListings>(source.Path, [&](TByteSource& in) {
        return ReadNcduListings(builder, root, in, options);
      });
      source.RootPath = std::move(read.RootPath);
      source.Host = std::move(read.Host);
      source.Error = std::move(read.Error);
      result.Stopped = read.Stopped;
      // Its inodes are another machine's, or this one's on another day: they count apart from
      // every other source's, as when the export is opened alone. A folder read here keeps
      // its devices: a link between two such sources is one inode.
      TTreeBuilder::TWriter::SeparateLinks(root, domain);
    } else {
      TDucListings read = ReadFromFile<TDucListings>(source.Path, [&](TByteSource& in) {
        return ReadDucListings(builder, root, in, options);
      });
      TTreeBuilder::TWriter::SetOwnDisk(root, read.RootDisk);
      source.RootPath = std::move(read.RootPath);
      source.Error = std::move(read.Error);
      result.Stopped = read.Stopped;
    }
  } catch (const std::bad_alloc&) {
    source.Error = "out of memory";
  }
}

// Every label distinct: a later source with a label taken gets " (2)", " (3)"... after it.
void MakeLabels(std::vector<TChartSource>& sources) {
  std::set<std::string> taken;
  for (TChartSource& s : sources) {
    std::string label = s.Kind == TSourceKind::Folder        ? FolderLabel(s.Path)
                        : !s.Host.empty() && s.Error.empty() ? s.Host + ":" + s.RootPath
                                                             : FileName(s.Path);
    // No name a listing could hold: a folder whose path cannot be resolved, say.
    if (label.empty() || label == "." || label == "..") label = "?";
    if (!s.Error.empty()) label += ": " + s.Error;
    // A name is one path component, as every name of the tree: its slashes are shown as the
    // division slash, which looks the same.
    for (std::size_t at; (at = label.find('/')) != std::string::npos;)
      label.replace(at, 1, kSlashShown);
    std::string unique = label;
    for (int n = 2; taken.contains(unique); ++n) unique = label + " (" + std::to_string(n) + ")";
    taken.insert(unique);
    s.Label = std::move(unique);
  }
}

}  // namespace

TSourceKind SourceKindOf(std::string_view path) {
  if (IsNcduExportFile(path)) return TSourceKind::NcduExport;
  if (IsDucXmlFile(path)) return TSourceKind::DucXml;
  return TSourceKind::Folder;
}

TSourcesRead ReadSources(TFolderTree& tree, std::span<const std::string> paths,
                         const NameCollator& collator, const TScanOptions& options) {
  TSourcesRead out;
  TTreeBuilder builder(tree, collator);
  try {
    const std::size_t n = paths.size();
    out.Sources.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      out.Sources[i].Path = paths[i];
      out.Sources[i].Kind = paths[i] == "-" ? TSourceKind::NcduExport : SourceKindOf(paths[i]);
    }
    // Each source is read into a node of its own and handed to its segment once all are read,
    // when the segments' names are known.
    // Nodes of the tree's pools, held by no folder, each with room for its own disk usage.
    const std::vector<TListingEntry> blanks(n, TListingEntry{"", 0, 0.0, TEntryKind::Folder});
    TTreeBuilder::TWriter blanksWriter(builder);
    const std::span<TTreeElement> tops = blanksWriter.AddDetachedListing(blanks);
    std::vector<TScanResult> results(n);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i; (i = next.fetch_add(1)) < n;)
        ReadOne(builder, tops[i], out.Sources[i], static_cast<std::uint32_t>(i + 1), options,
                results[i]);
    };
    {
      std::vector<std::jthread> helpers;
      const std::size_t threads = std::min<std::size_t>(n, UsableCores());
      try {
        for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
      } catch (...) {
        // Fewer threads read the same sources.
      }
      work();
    }
    MakeLabels(out.Sources);

    TTreeElement& root = builder.SetRoot(std::to_string(n) + (n == 1 ? " source" : " sources"));
    std::vector<TListingEntry> segments(n);
    for (std::size_t i = 0; i < n; ++i)
      segments[i] = {out.Sources[i].Label, 0, 0.0, TEntryKind::Folder,
                     out.Sources[i].Error.empty() ? tops[i].Allocated() : 0};
    // Sorted as any folder's listing, so the chart is a tree like any other (an export of it
    // reads back the same); the sources follow their segments' order.
    TTreeBuilder::TWriter writer(builder);
    const std::span<TTreeElement> nodes = writer.AddListing(root, segments);
    std::vector<TChartSource> sorted(nodes.size());
    for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
      const std::size_t i = writer.ListingIndex(slot);
      TChartSource& s = out.Sources[i];
      const TScanResult& r = results[i];
      if (s.Error.empty()) {
        TTreeBuilder::TWriter::Adopt(nodes[slot], tops[i].Children());
        if (tops[i].CouldNotBeRead()) TTreeBuilder::TWriter::MarkUnreadable(nodes[slot]);
      } else {
        TTreeBuilder::TWriter::MarkUnreadable(nodes[slot]);
      }
      out.Result.Stopped = out.Result.Stopped || r.Stopped;
      if (out.Result.Error.empty() && r.EndedEarly()) {
        out.Result.Error = r.Error;
        out.Result.PartialTree = true;
      }
      sorted[slot] = std::move(s);
    }
    out.Sources = std::move(sorted);
  } catch (const std::bad_alloc&) {
    out.Result.Error = "out of memory";
    out.Result.PartialTree = true;
  }
  out.Result.UnreadableFolders = builder.CloseFolders().UnreadableFolders;
  return out;
}

TTreeJob FileImportJob(std::string path, const NameCollator& collator) {
  if (IsDucXmlFile(path)) return DucImportJob(std::move(path), collator);
  return NcduImportJob(std::move(path), collator);
}

TTreeJob SourcesJob(std::vector<std::string> paths,
                    std::shared_ptr<std::vector<TChartSource>> sources,
                    const NameCollator& collator) {
  return [paths = std::move(paths), sources = std::move(sources), &collator](
             TFolderTree& tree, const TScanOptions& options) {
    TSourcesRead read = ReadSources(tree, paths, collator, options);
    *sources = std::move(read.Sources);
    return read.Result;
  };
}

std::ptrdiff_t SourceIndexOf(const TTreeElement& element) {
  const TTreeElement* e = &element;
  if (e->Parent() == nullptr) return -1;
  while (e->Parent()->Parent() != nullptr) e = e->Parent();
  return e - e->Parent()->Children().data();
}

std::string SourcePathOf(std::span<const TChartSource> sources, const TTreeElement& element) {
  const std::ptrdiff_t index = SourceIndexOf(element);
  if (index < 0 || static_cast<std::size_t>(index) >= sources.size()) return {};
  std::vector<std::string_view> names;
  for (const TTreeElement* e = &element; e->Parent() != nullptr && e->Parent()->Parent() != nullptr;
       e = e->Parent())
    names.push_back(e->Name());
  std::string path = sources[static_cast<std::size_t>(index)].RootPath;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    path += '/';
    path += *it;
  }
  return path;
}

}  // namespace orrery

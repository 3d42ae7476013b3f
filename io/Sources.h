// Several sources in one chart: folders of this machine, ncdu or gdu exports and duc dumps from
// others, each a top-level segment of one tree under a root of its own.
//
// Each source is read as it would be opened alone (a folder scanned, a file imported), its
// listings written through the one TTreeBuilder of the merged tree, and what it gave becomes
// the segment's subtree: below its segment every folder, size and count is what the source
// alone gives. The segments are sorted as any folder's entries; the tree is totalled once, as a
// whole, and its colours are drawn as for any scan (ColorsPending), in listing order (the
// sources' order first) over the whole chart. Sources are read side by side, one thread each up to
// the number of cores, with one progress and one stop for all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tree/BackgroundScan.h"
#include "tree/Collation.h"
#include "tree/Scan.h"
#include "tree/TreeElement.h"

namespace orrery {

enum class TSourceKind : std::uint8_t { Folder, NcduExport, DucXml };

// What `path` is read as: an export or a dump by its name or first bytes, else a folder.
TSourceKind SourceKindOf(std::string_view path);

// One source of a merged chart, as read.
struct TChartSource {
  std::string Path;  // as given
  TSourceKind Kind = TSourceKind::Folder;
  // The folder its tree begins at: a folder source's Path, the path an export names.
  std::string RootPath;
  // The machine an export was made on, where its metadata says.
  std::string Host;
  // The name of its top-level segment: the folder's path (the folder's own name where the path
  // ends in ".", ".." or a slash); an export's host and path where its metadata names the host
  // ("web1:/srv"), else the file's name; with the reason after it when the source could not be
  // read; made distinct from every other source's. Being a name, it holds no '/': each is shown
  // as U+2215, the division slash.
  std::string Label;
  std::string Error;  // why it could not be read; empty when it was
};

struct TSourcesRead {
  // Stopped when a stop cut any source short; Error the first failure that ended a folder
  // scan early (PartialTree). Nothing is ever NothingRead: a source that cannot be read is an
  // empty segment named so.
  TScanResult Result;
  std::vector<TChartSource> Sources;  // one per top-level segment, in the segments' order
};

// Reads `paths` into the fresh `tree`: its root (path "N sources") holds one folder per source.
// Never throws.
TSourcesRead ReadSources(TFolderTree& tree, std::span<const std::string> paths,
                         const NameCollator& collator = UserCollator(),
                         const TScanOptions& options = {});

// The import of one file as a background job: a duc dump, else an ncdu or gdu export.
TTreeJob FileImportJob(std::string path, const NameCollator& collator = UserCollator());

// ReadSources as a background job; `sources` receives the sources once the job has ended (read
// it after TBackgroundScan::Done()).
TTreeJob SourcesJob(std::vector<std::string> paths,
                    std::shared_ptr<std::vector<TChartSource>> sources,
                    const NameCollator& collator = UserCollator());

// The top-level segment `element` lies in (or is), as an index into the sources; -1 for the
// root and for an element of no merged tree.
std::ptrdiff_t SourceIndexOf(const TTreeElement& element);

// The path `element` has where its source lies: the source's RootPath and the names below its
// segment ("" for the root).
std::string SourcePathOf(std::span<const TChartSource> sources, const TTreeElement& element);

}  // namespace orrery

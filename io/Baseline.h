// Reading a baseline: an earlier scan to compare the tree on show with, from any file Orrery
// reads (an ncdu or gdu export, compressed or not, its own export, a duc XML dump), read as
// "Open" imports one: the same readers and bounds, a scan's progress and stop.
//
// The file is opened once and read once, so a FIFO, or '-' (standard input), serves as well as
// a file: the format is told by the first bytes read, the date from the export's own header.
// A FIFO with no writer yet, or one that pauses, is waited on in turns short enough for a stop
// request to be heard at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "tree/BackgroundScan.h"
#include "tree/Scan.h"
#include "tree/TreeElement.h"

namespace orrery {

struct TBaseline {
  std::unique_ptr<TFolderTree> Tree;  // null when the file could not be read
  std::string Error;                  // why not, one line; empty on success
  // When the scan was made (a local date-time, days since 1899-12-30): the export's own
  // timestamp where its header has one, else the file's last write; 0 when unknown.
  double TakenAt = 0;
};

// What reading a baseline into a given tree found.
struct TBaselineRead {
  std::string Error;   // one line; empty on success
  double TakenAt = 0;  // as TBaseline's
  // A stop request cut the read short: the tree is a part, to be thrown away, as on an error.
  bool Stopped = false;
};

// An empty file is an empty baseline (everything is new against it); anything else must read
// as a whole. Its colours are drawn as a scan's, from the program's generator.
TBaseline ReadBaseline(std::string_view file);

// ReadBaseline without the colours, into `tree` (freshly constructed), honouring the options'
// Progress and Stop: for a read on another thread than the generator's, the tree waiting for
// its colours as a scan's does (ColorsPending). On an error or a stop the tree holds a part.
TBaselineRead ReadBaselineInto(TFolderTree& tree, std::string_view file,
                               const TScanOptions& options = {});

// Why `file` cannot be a baseline, where that shows without opening it (it is missing, or a
// folder), in the words ReadBaseline would give; empty when it is to be read to know. Opens
// nothing: a FIFO's writer waits for the one reader that is to take its bytes.
std::string BaselineProblem(std::string_view file);

// ReadBaselineInto as a background job (TBackgroundScan): `read` receives what it found once
// the job has ended (read it after Done()); the job's Error says why nothing was read.
TTreeJob BaselineJob(std::string file, std::shared_ptr<TBaselineRead> read);

}  // namespace orrery

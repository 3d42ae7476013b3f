#include "io/NcduImport.h"

#include <fcntl.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <optional>
#include <vector>

#include "io/InputFile.h"
#include "tree/DateTime.h"
#include "tree/TreeBuilder.h"

namespace orrery {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Unknown values are skipped however they nest, up to this depth; no writer nests them at all.
constexpr std::size_t kMaxSkipDepth = 256;
constexpr std::array<unsigned char, 4> kZstdMagic = {0x28, 0xB5, 0x2F, 0xFD};

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

// The first bytes of a source, read ahead to tell compressed data from plain, then the rest.
class THeadSource : public TByteSource {
 public:
  explicit THeadSource(TByteSource& in)
      : size_(ReadUpTo(in, head_)), rest_(in, std::string_view(head_.data(), size_)) {}
  bool IsZstd() const {
    return size_ == kZstdMagic.size() &&
           std::memcmp(head_.data(), kZstdMagic.data(), kZstdMagic.size()) == 0;
  }
  std::size_t Read(std::span<char> out) override {
    const std::size_t got = rest_.Read(out);
    if (got == 0) error_ = rest_.Error();
    return got;
  }

 private:
  std::array<char, kZstdMagic.size()> head_{};
  std::size_t size_;
  TReplaySource rest_;
};

// Decompresses zstd frames (one or more, as `zstd` and ncdu -c write them) from `in`.
class TZstdSource : public TByteSource {
 public:
  explicit TZstdSource(TByteSource& in) : in_(in), context_(ZSTD_createDCtx()), input_(kReadChunk) {
    if (!context_) error_ = "out of memory for decompression";
  }
  std::size_t Read(std::span<char> out) override {
    if (!context_ || !error_.empty()) return 0;
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    while (o.pos == 0 && o.size > 0) {
      if (window_.pos == window_.size && !flushing_) {
        const std::size_t got = in_.Read(input_);
        if (got == 0) {
          if (!in_.Error().empty()) {
            error_ = in_.Error();
          } else if (frameOpen_) {
            error_ = "compressed data truncated";
          }
          return 0;
        }
        window_ = {input_.data(), got, 0};
      }
      const std::size_t r = ZSTD_decompressStream(context_.get(), &o, &window_);
      if (ZSTD_isError(r)) {
        error_ = std::string("damaged compressed data: ") + ZSTD_getErrorName(r);
        return 0;
      }
      frameOpen_ = r != 0;
      flushing_ = o.pos == o.size;  // the decoder may hold more output for the next call
    }
    return o.pos;
  }

 private:
  struct Free {
    void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
  };
  TByteSource& in_;
  std::unique_ptr<ZSTD_DCtx, Free> context_;
  std::vector<char> input_;
  ZSTD_inBuffer window_{nullptr, 0, 0};
  bool frameOpen_ = true;  // no frame has been completed yet
  bool flushing_ = false;
};

// A RapidJSON input stream over a source. Reading ends early (as if the data ended there) when
// more than `maxGap` bytes pass without a JSON value ending, so no string can claim more memory
// than that; the check runs once per buffer, so the reader holds at most maxGap + one buffer.
class TJsonStream {
 public:
  using Ch = char;
  TJsonStream(TByteSource& source, std::size_t maxGap)
      : source_(source), maxGap_(maxGap), buffer_(kReadChunk) {
    Fill();
  }
  Ch Peek() const { return *current_; }
  Ch Take() {
    const Ch c = *current_;
    if (current_ < last_) {
      ++current_;
    } else {
      Fill();
    }
    return c;
  }
  std::size_t Tell() const { return consumed_ + static_cast<std::size_t>(current_ - first_); }
  // A JSON value ended here.
  void MarkValue() { mark_ = Tell(); }
  bool OverLimit() const { return overLimit_; }
  bool Ended() const { return ended_; }
  // Needed by the stream concept, never called for reading.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  void Fill() {
    consumed_ += held_;
    held_ = 0;
    if (ended_) return End();
    if (consumed_ - mark_ > maxGap_) {
      overLimit_ = true;
      return End();
    }
    held_ = source_.Read(buffer_);
    if (held_ == 0) return End();
    first_ = current_ = buffer_.data();
    last_ = first_ + held_ - 1;
  }
  void End() {
    ended_ = true;
    held_ = 0;
    buffer_[0] = '\0';  // the reader stops at NUL
    first_ = current_ = last_ = buffer_.data();
  }

  TByteSource& source_;
  std::size_t maxGap_;
  std::vector<char> buffer_;
  const char* first_ = nullptr;
  const char* current_ = nullptr;
  const char* last_ = nullptr;
  std::size_t held_ = 0;      // bytes of the source in the buffer
  std::size_t consumed_ = 0;  // bytes before the buffer
  std::size_t mark_ = 0;
  bool ended_ = false;
  bool overLimit_ = false;
};

// A JSON scalar as the reader hands it over.
struct Scalar {
  enum Kind { kNull, kBool, kUnsigned, kNegative, kDouble, kString };
  explicit Scalar(Kind k) : kind(k) {}
  Kind kind;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string_view s;
};

// Excluded entries that ncdu marks so are folders it did not enter (other file systems, kernel
// file systems, firmlinks): Orrery's scan counts such folders as leaves of size 0 too.
bool ExcludedFolderKind(std::string_view value) {
  return value == "otherfs" || value == "othfs" || value == "kernfs" || value == "frmlnk";
}

// One component of a path, as a listing can deliver it.
bool ValidEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The names of the entries of open folders. A name keeps its address until it is popped, so
// listings can point at it; a folder's names go at once when it closes.
class TNameStack {
 public:
  struct Mark {
    std::size_t chunk = 0;
    std::size_t used = 0;
  };
  Mark Top() const { return {chunk_, used_}; }
  void Pop(Mark m) {
    chunk_ = m.chunk;
    used_ = m.used;
  }
  std::string_view Push(std::string_view name) {
    if (chunks_.empty() || used_ + name.size() > chunks_[chunk_].size) {
      // The next chunk, made (or made anew, when too small: nothing in it is held any more).
      const std::size_t next = chunks_.empty() ? 0 : chunk_ + 1;
      const std::size_t size = std::max(kChunk, name.size());
      if (next == chunks_.size()) chunks_.emplace_back();
      if (chunks_[next].size < size)
        chunks_[next] = {std::make_unique_for_overwrite<char[]>(size), size};
      chunk_ = next;
      used_ = 0;
    }
    char* at = chunks_[chunk_].bytes.get() + used_;
    if (!name.empty()) std::memcpy(at, name.data(), name.size());
    used_ += name.size();
    return {at, name.size()};
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  std::vector<Chunk> chunks_;
  std::size_t chunk_ = 0;
  std::size_t used_ = 0;
};

// The SAX handler: checks the file's shape and builds the tree bottom-up. An entry's node is
// made when its folder's array closes, with all its siblings, sorted; until then it waits, as
// do the names, in scratch stacks that hold only the open folders' entries: the listing the
// builder takes, nothing more (a subfolder's nodes wait aside, one record per subfolder).
// A stop request ends the reading at the next folder or the next few thousand entries.
class TNcduBuilder {
 public:
  // `into`: the node that is to hold the export's root folder; null for the tree's root.
  TNcduBuilder(TTreeBuilder& builder, TJsonStream& stream, const TScanOptions& options,
               TTreeElement* into = nullptr)
      : builder_(builder), writer_(builder), stream_(stream), options_(options), into_(into) {}
  const std::string& RootPath() const { return rootPath_; }
  // The metadata's `host` (Orrery's exports name the machine scanned), else empty.
  const std::string& Host() const { return host_; }
  // The metadata's `timestamp` (seconds since 1970) when it is a positive number, else 0.
  std::int64_t Timestamp() const { return timestamp_; }

  const std::string& Error() const { return error_; }
  bool Done() const { return expect_ == Expect::kDone; }
  bool Stopped() const { return stopped_; }

  // After a stop: every open folder holds what was read of it, innermost first, so the tree
  // is whole (a stop inside an entry drops that entry).
  void CloseOpenFolders() {
    while (!folders_.empty()) CloseFolder();
    Report();
  }

  bool Null() { return OnScalar(Scalar(Scalar::kNull)); }
  bool Bool(bool b) {
    Scalar v(Scalar::kBool);
    v.boolean = b;
    return OnScalar(v);
  }
  bool Int(int v) { return Int64(v); }
  bool Uint(unsigned v) { return Uint64(v); }
  bool Int64(std::int64_t v) {
    if (v >= 0) return Uint64(static_cast<std::uint64_t>(v));
    Scalar s(Scalar::kNegative);
    s.i = v;
    return OnScalar(s);
  }
  bool Uint64(std::uint64_t v) {
    Scalar s(Scalar::kUnsigned);
    s.u = v;
    return OnScalar(s);
  }
  bool Double(double v) {
    Scalar s(Scalar::kDouble);
    s.d = v;
    return OnScalar(s);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Fail("unexpected number"); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    Scalar s(Scalar::kString);
    s.s = std::string_view(text, length);
    return OnScalar(s);
  }

  bool StartObject() {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Deeper();
    switch (expect_) {
      case Expect::kMetadata:
        return Skip(Expect::kRootFolder);
      case Expect::kFolderInfo:
        return BeginInfo(true);
      case Expect::kFolderItem:
        if (StopNow()) return false;
        return BeginInfo(false);
      case Expect::kInfoValue:
        if (field_ != Field::kOther) return Fail("a field of the wrong type");
        return Skip(Expect::kInfoKey);
      case Expect::kRest:
        return Skip(Expect::kRest);
      default:
        return Unexpected();
    }
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    stream_.MarkValue();
    if (skipDepth_ == 1 && expect_ == Expect::kMetadata) {
      const std::string_view key(text, length);
      prognameNext_ = key == "progname";
      hostNext_ = key == "host";
      timestampNext_ = key == "timestamp";
    }
    if (skipDepth_ > 0) return true;
    if (expect_ != Expect::kInfoKey) return Unexpected();
    const std::string_view key(text, length);
    field_ = key == "name"         ? Field::kName
             : key == "asize"      ? Field::kAsize
             : key == "dsize"      ? Field::kDsize
             : key == "dev"        ? Field::kDev
             : key == "ino"        ? Field::kIno
             : key == "nlink"      ? Field::kNlink
             : key == "hlnkc"      ? Field::kHlnkc
             : key == "mtime"      ? Field::kMtime
             : key == "excluded"   ? Field::kExcluded
             : key == "read_error" ? Field::kReadError
                                   : Field::kOther;
    expect_ = Expect::kInfoValue;
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Shallower();
    if (expect_ != Expect::kInfoKey) return Unexpected();
    return EndInfo();
  }

  bool StartArray() {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Deeper();
    switch (expect_) {
      case Expect::kTopArray:
        expect_ = Expect::kMajor;
        return true;
      case Expect::kRootFolder:
      case Expect::kFolderItem:
        if (StopNow(true)) return false;
        expect_ = Expect::kFolderInfo;
        return true;
      case Expect::kInfoValue:
        if (field_ != Field::kOther) return Fail("a field of the wrong type");
        return Skip(Expect::kInfoKey);
      case Expect::kRest:
        return Skip(Expect::kRest);
      default:
        return Unexpected();
    }
  }

  bool EndArray(rapidjson::SizeType) {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Shallower();
    switch (expect_) {
      case Expect::kFolderItem:
        CloseFolder();
        if (folders_.empty()) Report();
        expect_ = folders_.empty() ? Expect::kRest : Expect::kFolderItem;
        return true;
      case Expect::kRest:
        expect_ = Expect::kDone;
        return true;
      case Expect::kFolderInfo:
        return Fail("a folder without its name and sizes");
      case Expect::kRootFolder:
        return Fail("not an ncdu export: no folder in the file");
      default:
        return Unexpected();
    }
  }

 private:
  enum class Expect {
    kTopArray,    // [
    kMajor,       // 1
    kMinor,       // 0, 1, 2, ...
    kMetadata,    // {progname, ...}
    kRootFolder,  // [ of the scanned folder
    kFolderInfo,  // { of a folder's own entry, first in its array
    kInfoKey,     // a key of an entry, or its end
    kInfoValue,   // the value of `field_`
    kFolderItem,  // { of a file, [ of a subfolder, or ] of the folder
    kRest,        // whatever follows the tree in the top array
    kDone,
  };
  enum class Field {
    kName,
    kAsize,
    kDsize,
    kDev,
    kIno,
    kNlink,
    kHlnkc,
    kMtime,
    kExcluded,
    kReadError,
    kOther
  };

  struct OpenFolder {
    std::size_t firstChild;   // in entries_
    TNameStack::Mark names;   // its entries' names start here
    std::size_t firstClosed;  // in closed_
    std::size_t self;         // its own entry in entries_; kRootSelf for the root
    bool readError;
    std::uint64_t dev;  // what its entries inherit when they name none
  };
  // A subfolder whose array has closed, waiting for its folder's: its own entry and its nodes.
  struct ClosedFolder {
    std::size_t entry;  // in entries_
    TTreeElement* children;
    std::uint32_t childCount;  // at most kMaxChildren
    bool readError;
  };
  static constexpr std::size_t kStopCheckEvery = 4096;
  static constexpr std::size_t kRootSelf = std::numeric_limits<std::size_t>::max();

  // The entry whose info object is being read.
  struct Info {
    bool folder = false;  // written as an array
    bool hasName = false;
    std::string_view name;  // in names_
    std::int64_t asize = 0;
    std::int64_t dsize = 0;
    std::optional<std::uint64_t> dev;
    std::optional<std::uint64_t> ino;
    std::optional<std::uint32_t> nlink;
    bool hlnkc = false;
    bool hasMtime = false;
    std::int64_t mtime = 0;
    bool excluded = false;
    bool excludedFolder = false;
    bool readError = false;
  };

  bool Fail(std::string_view why) {
    if (error_.empty()) error_ = std::string(why) + At(stream_.Tell());
    return false;
  }
  bool Unexpected() {
    switch (expect_) {
      case Expect::kTopArray:
      case Expect::kMajor:
        return Fail("not an ncdu export: it does not begin with [1,");
      case Expect::kMinor:
        return Fail("not an ncdu export: no minor version");
      case Expect::kMetadata:
        return Fail("not an ncdu export: no metadata object");
      case Expect::kRootFolder:
        return Fail("not an ncdu export: the tree is not a folder");
      case Expect::kFolderInfo:
        return Fail("a folder that does not begin with its name and sizes");
      default:
        return Fail("an entry that is neither a file nor a folder");
    }
  }

  bool Skip(Expect then) {
    skipDepth_ = 1;
    afterSkip_ = then;
    return true;
  }
  bool Deeper() {
    if (++skipDepth_ > kMaxSkipDepth) return Fail("a value nested too deeply");
    return true;
  }
  bool Shallower() {
    if (--skipDepth_ == 0) expect_ = afterSkip_;
    return true;
  }

  bool OnScalar(const Scalar& v) {
    stream_.MarkValue();
    if (skipDepth_ == 1 && expect_ == Expect::kMetadata) {
      if (prognameNext_) gdu_ = v.kind == Scalar::kString && v.s == "gdu";
      if (hostNext_ && v.kind == Scalar::kString && v.s.find('\0') == std::string_view::npos)
        host_ = v.s;
      if (timestampNext_ && v.kind == Scalar::kUnsigned)
        timestamp_ = static_cast<std::int64_t>(
            std::min<std::uint64_t>(v.u, std::numeric_limits<std::int64_t>::max()));
      if (timestampNext_ && v.kind == Scalar::kDouble && v.d >= 1 && v.d < 9.2e18)
        timestamp_ = static_cast<std::int64_t>(v.d);
    }
    if (skipDepth_ > 0) return true;
    switch (expect_) {
      case Expect::kMajor:
        if (v.kind != Scalar::kUnsigned) return Unexpected();
        if (v.u != 1) return Fail("ncdu export version " + std::to_string(v.u) + " is unknown");
        expect_ = Expect::kMinor;
        return true;
      case Expect::kMinor:
        if (v.kind != Scalar::kUnsigned) return Unexpected();
        expect_ = Expect::kMetadata;
        return true;
      case Expect::kInfoValue:
        expect_ = Expect::kInfoKey;
        return TakeField(v);
      case Expect::kRest:
        return true;
      default:
        return Unexpected();
    }
  }

  bool TakeField(const Scalar& v) {
    if (v.kind == Scalar::kNull && field_ != Field::kName) return true;  // as if absent
    switch (field_) {
      case Field::kName:
        if (v.kind != Scalar::kString) return Fail("a name that is not a string");
        if (v.s.size() > std::numeric_limits<std::uint32_t>::max()) return Fail("a name too long");
        info_.hasName = true;
        info_.name = names_.Push(v.s);
        return true;
      case Field::kAsize:
        if (v.kind != Scalar::kUnsigned ||
            v.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return Fail("an asize out of range");
        info_.asize = static_cast<std::int64_t>(v.u);
        return true;
      // Disk facts of another type are left out, as if absent: apparent sizes do not need
      // them, and writers disagree on them more than on asize.
      case Field::kDsize:
        if (v.kind == Scalar::kUnsigned)
          info_.dsize = static_cast<std::int64_t>(std::min<std::uint64_t>(v.u, kMaxSize));
        return true;
      case Field::kDev:
        if (v.kind == Scalar::kUnsigned) info_.dev = v.u;
        return true;
      case Field::kIno:
        if (v.kind == Scalar::kUnsigned) info_.ino = v.u;
        return true;
      case Field::kNlink:
        if (v.kind == Scalar::kUnsigned)
          info_.nlink = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(v.u, std::numeric_limits<std::uint32_t>::max()));
        return true;
      case Field::kHlnkc:
        info_.hlnkc = v.kind == Scalar::kBool && v.boolean;
        return true;
      case Field::kMtime:
        return TakeMtime(v);
      case Field::kExcluded:
        info_.excluded = v.kind != Scalar::kBool || v.boolean;
        info_.excludedFolder = v.kind == Scalar::kString && ExcludedFolderKind(v.s);
        return true;
      case Field::kReadError:
        info_.readError = v.kind != Scalar::kBool || v.boolean;
        return true;
      case Field::kOther:
        return true;
    }
    return true;
  }

  bool TakeMtime(const Scalar& v) {
    constexpr double kLimit = 9.0e15;  // far beyond any date; exactly representable region
    switch (v.kind) {
      case Scalar::kUnsigned:
        // ncdu 1.x keeps mtime unsigned and writes times before 1970 as their 64-bit two's
        // complement: 2^64 - 1 is one second before 1970.
        info_.mtime = static_cast<std::int64_t>(v.u);
        info_.hasMtime = true;
        return true;
      case Scalar::kNegative:
        info_.mtime = v.i;
        info_.hasMtime = true;
        return true;
      case Scalar::kDouble:  // fractions of a second, from some writers
        if (!(std::abs(v.d) < kLimit)) break;
        info_.mtime = static_cast<std::int64_t>(std::floor(v.d));
        info_.hasMtime = true;
        return true;
      default:
        break;
    }
    return Fail("an mtime out of range");
  }

  bool BeginInfo(bool folder) {
    info_ = Info{};
    info_.folder = folder;
    expect_ = Expect::kInfoKey;
    return true;
  }

  // True when a stop was asked for: checked at every folder (`folder`) and every few
  // thousand entries. Also where progress is told.
  bool StopNow(bool folder = false) {
    if (folder || sinceCheck_ >= kStopCheckEvery) {
      Report();
      if (options_.Stop.stop_requested()) {
        stopped_ = true;
        return true;
      }
    }
    return false;
  }
  void Report() {
    sinceCheck_ = 0;
    if (options_.Progress == nullptr) return;
    options_.Progress->Add(newEntries_, newBytes_);
    newEntries_ = newBytes_ = 0;
  }
  // The folder now open, for the progress line.
  void Entered() {
    if (options_.BeforeFolder) options_.BeforeFolder();
    if (options_.Progress == nullptr || !options_.Progress->FolderWanted()) return;
    std::string path(rootPath_);
    for (const OpenFolder& f : std::span(folders_).subspan(1)) {
      path += '/';
      path += entries_[f.self].Name;
    }
    options_.Progress->PublishFolder(std::move(path));
  }

  bool EndInfo() {
    if (!info_.hasName) return Fail("an entry without a name");
    const std::string_view name = info_.name;
    if (!haveRoot_) {
      // The scanned folder itself: a folder whatever the file says of it.
      if (name.find('\0') != std::string_view::npos) return Fail("a root path with a NUL byte");
      haveRoot_ = true;
      root_ = into_ != nullptr ? into_ : &builder_.SetRoot(name);
      rootPath_ = name;
      TTreeBuilder::TWriter::SetOwnDisk(*root_, info_.dsize);
      if (info_.readError) TTreeBuilder::TWriter::MarkUnreadable(*root_);
      names_.Pop({});
      folders_.push_back({0, names_.Top(), 0, kRootSelf, false, info_.dev.value_or(0)});
      Entered();
      expect_ = Expect::kFolderItem;
      return true;
    }
    if (!ValidEntryName(name)) return Fail("an entry name that is no file name");
    OpenFolder& parent = folders_.back();
    if (entries_.size() - parent.firstChild >= kMaxChildren)
      return Fail("more entries in one folder than Orrery can hold");

    const bool entered = info_.folder && !info_.excluded;
    const bool uncounted = info_.folder || (info_.excluded && info_.excludedFolder);
    const std::int64_t size = uncounted ? 0 : info_.asize;
    const std::uint64_t dev = info_.dev.value_or(parent.dev);
    TListingEntry entry{name,
                        size,
                        info_.hasMtime ? clock_.DateTimeOf(info_.mtime) : 0.0,
                        entered ? TEntryKind::Folder : TEntryKind::Leaf,
                        (uncounted && !entered) ? 0 : info_.dsize,
                        std::nullopt};
    // A file with other links: counted once by (dev, ino). Without `nlink` (minor 0 and 1),
    // `hlnkc` says only that there are others: Links 0, never freed by deleting this one.
    const bool linked = info_.nlink ? *info_.nlink > 1 : info_.hlnkc;
    if (gdu_ && !info_.nlink && info_.hlnkc) {
      // gdu marks only the later occurrences of an inode, and the first one not at all:
      // their blocks count there already.
      entry.Disk = 0;
    } else if (!info_.folder && linked && info_.ino) {
      entry.Link = TFileLink{dev, *info_.ino, info_.nlink.value_or(0)};
    }
    entries_.push_back(entry);
    ++newEntries_;
    newBytes_ = SaturatingAdd(newBytes_, size);
    ++sinceCheck_;
    if (entered) {
      folders_.push_back({entries_.size(), names_.Top(), closed_.size(), entries_.size() - 1,
                          info_.readError, dev});
      Entered();
      expect_ = Expect::kFolderItem;
    } else if (info_.folder) {
      return Skip(Expect::kFolderItem);  // an excluded folder: whatever it lists is not counted
    } else {
      expect_ = Expect::kFolderItem;
    }
    return true;
  }

  // Makes the nodes of the innermost open folder, now that all its entries are known, and
  // hands each subfolder's nodes, made when its array closed, to its new node.
  void CloseFolder() {
    const OpenFolder folder = folders_.back();
    folders_.pop_back();
    const std::span<const TListingEntry> entries(entries_.data() + folder.firstChild,
                                                 entries_.size() - folder.firstChild);
    const std::span<TTreeElement> nodes = folder.self == kRootSelf
                                              ? writer_.AddListing(*root_, entries)
                                              : writer_.AddDetachedListing(entries);
    // The subfolders' records, in listing order like their entries.
    const std::span<const ClosedFolder> subfolders(closed_.data() + folder.firstClosed,
                                                   closed_.size() - folder.firstClosed);
    if (!subfolders.empty()) {
      for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
        TTreeElement& node = nodes[slot];
        if (!node.IsFolder()) continue;
        const std::size_t entry = folder.firstChild + writer_.ListingIndex(slot);
        const auto c =
            std::lower_bound(subfolders.begin(), subfolders.end(), entry,
                             [](const ClosedFolder& f, std::size_t e) { return f.entry < e; });
        if (c == subfolders.end() || c->entry != entry) continue;  // cut short by a stop
        TTreeBuilder::TWriter::Adopt(node, {c->children, c->childCount});
        if (c->readError) TTreeBuilder::TWriter::MarkUnreadable(node);
      }
    }
    closed_.resize(folder.firstClosed);
    entries_.resize(folder.firstChild);
    names_.Pop(folder.names);
    if (folder.self != kRootSelf)  // nodes.size() is checked against kMaxChildren
      closed_.push_back(
          {folder.self, nodes.data(), static_cast<std::uint32_t>(nodes.size()), folder.readError});
  }

  TTreeBuilder& builder_;
  TTreeBuilder::TWriter writer_;
  TJsonStream& stream_;
  const TScanOptions& options_;
  TLocalClock clock_;
  std::string error_;

  Expect expect_ = Expect::kTopArray;
  Field field_ = Field::kOther;
  std::size_t skipDepth_ = 0;
  Expect afterSkip_ = Expect::kTopArray;
  bool haveRoot_ = false;
  TTreeElement* into_;
  bool prognameNext_ = false;  // the metadata's next value is its progname
  bool gdu_ = false;           // written by gdu, which marks hard links its own way
  TTreeElement* root_ = nullptr;
  std::string rootPath_;
  std::string host_;
  bool hostNext_ = false;  // the metadata's next value is its host
  std::int64_t timestamp_ = 0;
  bool timestampNext_ = false;  // the metadata's next value is its timestamp
  Info info_;

  std::vector<OpenFolder> folders_;
  std::vector<TListingEntry> entries_;  // of the open folders, each folder's in a row
  TNameStack names_;
  std::vector<ClosedFolder> closed_;
  bool stopped_ = false;
  std::size_t sinceCheck_ = 0;
  std::int64_t newEntries_ = 0;  // not yet told to the progress
  std::int64_t newBytes_ = 0;
};

std::string Lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True when `bytes` begin as an ncdu export does: [ 1 , with any white space between.
bool BeginsLikeExport(std::string_view bytes) {
  std::size_t at = 0;
  const auto skipSpace = [&] {
    while (at < bytes.size() && std::strchr(" \t\r\n", bytes[at]) != nullptr && bytes[at] != '\0')
      ++at;
  };
  for (const char expected : {'[', '1', ','}) {
    skipSpace();
    if (at >= bytes.size() || bytes[at] != expected) return false;
    ++at;
  }
  return true;
}

// Why the reading ended before the tree did, in one line.
std::string Explain(const TByteSource& data, const TJsonStream& stream, const TNcduBuilder& builder,
                    const rapidjson::ParseResult& parsed, const TNcduLimits& limits) {
  if (!data.Error().empty()) return data.Error();
  if (stream.OverLimit())
    return "a string (or a gap between values) longer than " + std::to_string(limits.maxGapBytes) +
           " bytes" + At(stream.Tell());
  if (!builder.Error().empty()) return builder.Error();
  // The reader takes a NUL byte for the end of the data: only where the data did end is the
  // file empty (or white space alone); a NUL it holds is a byte no JSON has there.
  if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty)
    return stream.Ended() ? "the file is empty"
                          : "not valid JSON" + At(stream.Tell()) + ": a NUL byte";
  if (stream.Ended()) return "truncated" + At(stream.Tell());
  std::string what = rapidjson::GetParseError_En(parsed.Code());
  if (!what.empty() && what.back() == '.') what.pop_back();
  if (!what.empty()) what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
  return "not valid JSON" + At(parsed.Offset()) + ": " + what;
}

}  // namespace

std::size_t TFdSource::Read(std::span<char> out) {
  for (;;) {
    const ssize_t got = ::read(fd_, out.data(), out.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    error_ = std::string("cannot read: ") + std::strerror(errno);
    return 0;
  }
}

namespace {

// Reads the export's listings into `into` (null: the tree's root, named by the file).
TNcduRead ReadListings(TTreeBuilder& treeBuilder, TTreeElement* into, TByteSource& source,
                       const TScanOptions& options, const TNcduLimits& limits,
                       TNcduListings* names) {
  THeadSource head(source);
  std::unique_ptr<TZstdSource> zstd;
  TByteSource* data = &head;
  if (head.IsZstd()) {
    zstd = std::make_unique<TZstdSource>(head);
    data = zstd.get();
  }
  TJsonStream stream(*data, limits.maxGapBytes);
  TNcduRead result;
  rapidjson::ParseResult parsed;
  bool done = false;
  {
    // The reader's scratch goes before the totals are made.
    TNcduBuilder builder(treeBuilder, stream, options, into);
    rapidjson::Reader reader;
    parsed = reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(
        stream, builder);
    done = parsed && builder.Done();
    if (!done && builder.Stopped()) {
      builder.CloseOpenFolders();
      result.stopped = true;
      done = true;
    }
    if (!done) result.error = Explain(*data, stream, builder, parsed, limits);
    result.timestamp = builder.Timestamp();
    if (names != nullptr) {
      names->rootPath = builder.RootPath();
      names->host = builder.Host();
    }
  }
  if (done && zstd && !result.stopped) {
    // The JSON may end before the compressed data does, as when only the frame's end was cut
    // off: such data is damaged all the same.
    std::array<char, 4096> rest;
    while (zstd->Read(rest) > 0) {
    }
    if (!zstd->Error().empty()) result.error = zstd->Error();
  }
  return result;
}

}  // namespace

TNcduRead ReadNcdu(TFolderTree& tree, TByteSource& source, const NameCollator& collator,
                   const TScanOptions& options, const TNcduLimits& limits) {
  TTreeBuilder treeBuilder(tree, collator);
  TNcduRead result = ReadListings(treeBuilder, nullptr, source, options, limits, nullptr);
  if (!result.error.empty()) return result;  // the tree holds a part, which the caller discards
  result.unreadableFolders = treeBuilder.CloseFolders().UnreadableFolders;
  return result;
}

TNcduListings ReadNcduListings(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
                               const TScanOptions& options, const TNcduLimits& limits) {
  TNcduListings listings;
  TNcduRead read = ReadListings(builder, &root, source, options, limits, &listings);
  listings.error = std::move(read.error);
  listings.stopped = read.stopped;
  return listings;
}

TNcduRead ReadNcduFile(TFolderTree& tree, std::string_view file, const NameCollator& collator,
                       const TScanOptions& options, const TNcduLimits& limits) {
  return ReadFromFile<TNcduRead>(
      file, [&](TByteSource& in) { return ReadNcdu(tree, in, collator, options, limits); });
}

namespace {

TNcduImport Imported(std::unique_ptr<TFolderTree> tree, TNcduRead read, TRandom& random) {
  if (!read.error.empty()) return {nullptr, std::move(read.error), 0, false};
  TTreeBuilder(*tree, UserCollator()).AssignColors(random);
  return {std::move(tree), {}, read.unreadableFolders, read.stopped};
}

}  // namespace

TNcduImport ImportNcdu(TByteSource& source, TRandom& random, const NameCollator& collator,
                       const TNcduLimits& limits, const TScanOptions& options) {
  auto tree = std::make_unique<TFolderTree>();
  TNcduRead read = ReadNcdu(*tree, source, collator, options, limits);
  return Imported(std::move(tree), std::move(read), random);
}

TNcduImport ImportNcduFile(std::string_view file, TRandom& random, const NameCollator& collator,
                           const TNcduLimits& limits, const TScanOptions& options) {
  auto tree = std::make_unique<TFolderTree>();
  TNcduRead read = ReadNcduFile(*tree, file, collator, options, limits);
  return Imported(std::move(tree), std::move(read), random);
}

TTreeJob NcduImportJob(std::string path, const NameCollator& collator) {
  return FileReadJob(std::move(path), [&collator](TFolderTree& tree, const std::string& file,
                                                  const TScanOptions& options) {
    return ReadNcduFile(tree, file, collator, options);
  });
}

bool IsNcduExportFile(std::string_view path) {
  if (!IsRegularFile(path)) return false;
  if (path.size() >= 5 && Lowercase(path.substr(path.size() - 5)) == ".json") return true;
  const TFileHandle fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  TFdSource file(fd.get());
  THeadSource head(file);
  std::unique_ptr<TZstdSource> zstd;
  TByteSource* data = &head;
  if (head.IsZstd()) {
    zstd = std::make_unique<TZstdSource>(head);
    data = zstd.get();
  }
  // The first 64 bytes say it; white space before them is at most a few bytes in practice.
  std::array<char, 64> first{};
  const std::size_t size = ReadUpTo(*data, first);
  // Compressed data that ends, or goes wrong, before its first bytes come out (a cut-off
  // export: zstd writes nothing of a block until it has all of it) is taken as an export, so
  // that the import says what is wrong with it instead of the file passing for no folder.
  if (zstd && size < first.size() && !data->Error().empty()) return true;
  return BeginsLikeExport(std::string_view(first.data(), size));
}

}  // namespace orrery

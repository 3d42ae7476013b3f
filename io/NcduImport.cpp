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
#include <numeric>
#include <vector>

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

class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The first bytes of a source, read ahead to tell compressed data from plain, then the rest.
class THeadSource : public TByteSource {
 public:
  explicit THeadSource(TByteSource& in) : in_(in) {
    while (size_ < head_.size()) {
      const std::size_t got = in_.Read(std::span(head_).subspan(size_));
      if (got == 0) break;
      size_ += got;
    }
  }
  bool IsZstd() const {
    return size_ == kZstdMagic.size() &&
           std::memcmp(head_.data(), kZstdMagic.data(), kZstdMagic.size()) == 0;
  }
  std::size_t Read(std::span<char> out) override {
    if (at_ < size_) {
      const std::size_t n = std::min(out.size(), size_ - at_);
      std::memcpy(out.data(), head_.data() + at_, n);
      at_ += n;
      return n;
    }
    const std::size_t got = in_.Read(out);
    if (got == 0) error_ = in_.Error();
    return got;
  }

 private:
  TByteSource& in_;
  std::array<char, kZstdMagic.size()> head_{};
  std::size_t size_ = 0;
  std::size_t at_ = 0;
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

// The SAX handler: checks the file's shape and builds the tree bottom-up. An entry's node is
// made when its folder's array closes, with all its siblings, sorted; until then it waits, as
// do the names, in scratch stacks that hold only the open folders' entries.
class TNcduBuilder {
 public:
  TNcduBuilder(TTreeBuilder& builder, TJsonStream& stream)
      : builder_(builder), writer_(builder), stream_(stream) {}

  const std::string& Error() const { return error_; }
  bool Done() const { return expect_ == Expect::kDone; }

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
    if (skipDepth_ > 0) return true;
    if (expect_ != Expect::kInfoKey) return Unexpected();
    const std::string_view key(text, length);
    field_ = key == "name"         ? Field::kName
             : key == "asize"      ? Field::kAsize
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
        if (!CloseFolder()) return false;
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
  enum class Field { kName, kAsize, kMtime, kExcluded, kReadError, kOther };

  // An entry waiting for its folder's array to close.
  struct Pending {
    std::size_t nameOffset;  // into names_
    double date;
    std::int64_t size;
    TTreeElement* children;  // of a folder whose array has closed
    std::uint32_t nameLength;
    std::uint32_t childCount;  // at most kMaxChildren
    TEntryKind kind;
    bool readError;
  };
  struct OpenFolder {
    std::size_t firstChild;  // in pending_
    std::size_t firstName;   // in names_
    std::size_t self;        // its own entry in pending_; kRootSelf for the root
  };
  static constexpr std::size_t kRootSelf = std::numeric_limits<std::size_t>::max();

  // The entry whose info object is being read.
  struct Info {
    bool folder = false;  // written as an array
    bool hasName = false;
    std::size_t nameOffset = 0;
    std::size_t nameLength = 0;
    std::int64_t asize = 0;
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
        info_.nameOffset = names_.size();
        info_.nameLength = v.s.size();
        names_.append(v.s);
        return true;
      case Field::kAsize:
        if (v.kind != Scalar::kUnsigned ||
            v.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return Fail("an asize out of range");
        info_.asize = static_cast<std::int64_t>(v.u);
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

  std::string_view NameAt(std::size_t offset, std::size_t length) const {
    return std::string_view(names_).substr(offset, length);
  }

  bool EndInfo() {
    if (!info_.hasName) return Fail("an entry without a name");
    const std::string_view name = NameAt(info_.nameOffset, info_.nameLength);
    if (!haveRoot_) {
      // The scanned folder itself: a folder whatever the file says of it.
      if (name.find('\0') != std::string_view::npos) return Fail("a root path with a NUL byte");
      haveRoot_ = true;
      root_ = &builder_.SetRoot(name);
      if (info_.readError) TTreeBuilder::TWriter::MarkUnreadable(*root_);
      names_.clear();
      folders_.push_back({0, 0, kRootSelf});
      expect_ = Expect::kFolderItem;
      return true;
    }
    if (!ValidEntryName(name)) return Fail("an entry name that is no file name");
    OpenFolder& parent = folders_.back();
    if (pending_.size() - parent.firstChild >= kMaxChildren)
      return Fail("more entries in one folder than Orrery can hold");

    const bool entered = info_.folder && !info_.excluded;
    const bool uncounted = info_.folder || (info_.excluded && info_.excludedFolder);
    pending_.push_back({info_.nameOffset, info_.hasMtime ? clock_.DateTimeOf(info_.mtime) : 0.0,
                        uncounted ? 0 : info_.asize, nullptr,
                        static_cast<std::uint32_t>(info_.nameLength), 0,
                        entered ? TEntryKind::Folder : TEntryKind::Leaf, info_.readError});
    if (entered) {
      folders_.push_back({pending_.size(), names_.size(), pending_.size() - 1});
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
  bool CloseFolder() {
    const OpenFolder folder = folders_.back();
    folders_.pop_back();
    const std::span<const Pending> entries(pending_.data() + folder.firstChild,
                                           pending_.size() - folder.firstChild);
    listing_.clear();
    for (const Pending& p : entries)
      listing_.push_back({NameAt(p.nameOffset, p.nameLength), p.size, p.date, p.kind});
    const std::span<TTreeElement> nodes = folder.self == kRootSelf
                                              ? writer_.AddListing(*root_, listing_)
                                              : writer_.AddDetachedListing(listing_);
    for (TTreeElement& node : nodes) {
      const Pending& p = entries[TTreeBuilder::ListingIndex(node)];
      if (p.kind != TEntryKind::Folder) continue;  // ncdu also marks files it could not stat
      TTreeBuilder::TWriter::Adopt(node, {p.children, p.childCount});
      if (p.readError) TTreeBuilder::TWriter::MarkUnreadable(node);
    }
    if (folder.self != kRootSelf) {
      Pending& self = pending_[folder.self];
      self.children = nodes.data();
      self.childCount = static_cast<std::uint32_t>(nodes.size());  // checked against kMaxChildren
    }
    pending_.resize(folder.firstChild);
    names_.resize(folder.firstName);
    return true;
  }

  TTreeBuilder& builder_;
  TTreeBuilder::TWriter writer_;
  TJsonStream& stream_;
  TLocalClock clock_;
  std::string error_;

  Expect expect_ = Expect::kTopArray;
  Field field_ = Field::kOther;
  std::size_t skipDepth_ = 0;
  Expect afterSkip_ = Expect::kTopArray;
  bool haveRoot_ = false;
  TTreeElement* root_ = nullptr;
  Info info_;

  std::vector<OpenFolder> folders_;
  std::vector<Pending> pending_;
  std::string names_;
  std::vector<TListingEntry> listing_;  // scratch of CloseFolder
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

TNcduImport ImportNcdu(TByteSource& source, TRandom& random, const NameCollator& collator,
                       const TNcduLimits& limits) {
  THeadSource head(source);
  std::unique_ptr<TZstdSource> zstd;
  TByteSource* data = &head;
  if (head.IsZstd()) {
    zstd = std::make_unique<TZstdSource>(head);
    data = zstd.get();
  }
  TJsonStream stream(*data, limits.maxGapBytes);
  auto tree = std::make_unique<TFolderTree>();
  TTreeBuilder treeBuilder(*tree, collator);
  TNcduBuilder builder(treeBuilder, stream);
  rapidjson::Reader reader;
  const rapidjson::ParseResult parsed =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(stream,
                                                                                       builder);
  if (parsed && builder.Done()) {
    const TTreeTotals totals = treeBuilder.CloseFolders();
    treeBuilder.AssignColors(random);
    return {std::move(tree), {}, totals.UnreadableFolders};
  }

  std::string error;
  if (!data->Error().empty()) {
    error = data->Error();
  } else if (stream.OverLimit()) {
    error = "a string (or a gap between values) longer than " + std::to_string(limits.maxGapBytes) +
            " bytes" + At(stream.Tell());
  } else if (!builder.Error().empty()) {
    error = builder.Error();
  } else if (parsed.Code() == rapidjson::kParseErrorDocumentEmpty) {
    error = "the file is empty";
  } else if (stream.Ended()) {
    error = "truncated" + At(stream.Tell());
  } else {
    std::string what = rapidjson::GetParseError_En(parsed.Code());
    if (!what.empty() && what.back() == '.') what.pop_back();
    if (!what.empty())
      what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    error = "not valid JSON" + At(parsed.Offset()) + ": " + what;
  }
  return {nullptr, std::move(error), 0};
}

TNcduImport ImportNcduFile(std::string_view file, TRandom& random, const NameCollator& collator,
                           const TNcduLimits& limits) {
  if (file == "-") {
    TFdSource in(STDIN_FILENO);
    return ImportNcdu(in, random, collator, limits);
  }
  if (file.find('\0') != std::string_view::npos) return {nullptr, "cannot open: invalid path"};
  const FileHandle fd(::open(std::string(file).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {nullptr, std::string("cannot open: ") + std::strerror(errno)};
  TFdSource in(fd.get());
  return ImportNcdu(in, random, collator, limits);
}

bool IsNcduExportFile(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string p(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (path.size() >= 5 && Lowercase(path.substr(path.size() - 5)) == ".json") return true;
  const FileHandle fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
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
  std::size_t size = 0;
  while (size < first.size()) {
    const std::size_t got = data->Read(std::span(first).subspan(size));
    if (got == 0) break;
    size += got;
  }
  return BeginsLikeExport(std::string_view(first.data(), size));
}

}  // namespace orrery

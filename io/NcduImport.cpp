#include "io/NcduImport.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "io/InputFile.h"
#include "io/JsonStream.h"
#include "io/NestedListings.h"
#include "tree/DateTime.h"
#include "tree/TreeBuilder.h"

namespace orrery {

namespace {

// Unknown values are skipped however they nest, up to this depth; no writer nests them at all.
constexpr std::size_t kMaxSkipDepth = 256;

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

// A JSON scalar as the reader hands it over.
struct TScalar {
  enum class TKind { Null, Bool, Unsigned, Negative, Double, String };
  explicit TScalar(TKind kind) : Kind(kind) {}
  TKind Kind;
  bool Boolean = false;
  std::uint64_t U = 0;
  std::int64_t I = 0;
  double D = 0;
  std::string_view S;
};

// Excluded entries that ncdu marks so are folders it did not enter (other file systems, kernel
// file systems, firmlinks): Orrery's scan counts such folders as leaves of size 0 too.
bool ExcludedFolderKind(std::string_view value) {
  return value == "otherfs" || value == "othfs" || value == "kernfs" || value == "frmlnk";
}

// The SAX handler: checks the file's shape and hands each entry to the nested-listings
// assembler, which builds the tree bottom-up as each folder's array closes. A stop request
// ends the reading at the next folder or the next few thousand entries.
class TNcduBuilder {
 public:
  // `into`: the node that is to hold the export's root folder; null for the tree's root.
  TNcduBuilder(TTreeBuilder& builder, TJsonStream& stream, const TScanOptions& options,
               TTreeElement* into = nullptr)
      : builder_(builder), listings_(builder, options), stream_(stream), into_(into) {}
  const std::string& RootPath() const { return rootPath_; }
  // The metadata's `host` (Orrery's exports name the machine scanned), else empty.
  const std::string& Host() const { return host_; }
  // The metadata's `timestamp` (seconds since 1970) when it is a positive number, else 0.
  std::int64_t Timestamp() const { return timestamp_; }

  const std::string& Error() const { return error_; }
  bool Done() const { return expect_ == TExpect::Done; }
  bool Stopped() const { return stopped_; }

  // After a stop: every open folder holds what was read of it, innermost first, so the tree
  // is whole (a stop inside an entry drops that entry).
  void CloseOpenFolders() {
    listings_.Stop();
    devs_.clear();
  }

  bool Null() { return OnScalar(TScalar(TScalar::TKind::Null)); }
  bool Bool(bool b) {
    TScalar v(TScalar::TKind::Bool);
    v.Boolean = b;
    return OnScalar(v);
  }
  bool Int(int v) { return Int64(v); }
  bool Uint(unsigned v) { return Uint64(v); }
  bool Int64(std::int64_t v) {
    if (v >= 0) return Uint64(static_cast<std::uint64_t>(v));
    TScalar s(TScalar::TKind::Negative);
    s.I = v;
    return OnScalar(s);
  }
  bool Uint64(std::uint64_t v) {
    TScalar s(TScalar::TKind::Unsigned);
    s.U = v;
    return OnScalar(s);
  }
  bool Double(double v) {
    TScalar s(TScalar::TKind::Double);
    s.D = v;
    return OnScalar(s);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Fail("unexpected number"); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    TScalar s(TScalar::TKind::String);
    s.S = std::string_view(text, length);
    return OnScalar(s);
  }

  bool StartObject() {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Deeper();
    switch (expect_) {
      case TExpect::Metadata:
        return Skip(TExpect::RootFolder);
      case TExpect::FolderInfo:
        return BeginInfo(true);
      case TExpect::FolderItem:
        if (StopNow()) return false;
        return BeginInfo(false);
      case TExpect::InfoValue:
        if (field_ != TField::Other) return Fail("a field of the wrong type");
        return Skip(TExpect::InfoKey);
      case TExpect::Rest:
        return Skip(TExpect::Rest);
      default:
        return Unexpected();
    }
  }

  bool Key(const char* text, rapidjson::SizeType length, bool) {
    stream_.MarkValue();
    if (skipDepth_ == 1 && expect_ == TExpect::Metadata) {
      const std::string_view key(text, length);
      prognameNext_ = key == "progname";
      hostNext_ = key == "host";
      timestampNext_ = key == "timestamp";
    }
    if (skipDepth_ > 0) return true;
    if (expect_ != TExpect::InfoKey) return Unexpected();
    const std::string_view key(text, length);
    field_ = key == "name"         ? TField::Name
             : key == "asize"      ? TField::Asize
             : key == "dsize"      ? TField::Dsize
             : key == "dev"        ? TField::Dev
             : key == "ino"        ? TField::Ino
             : key == "nlink"      ? TField::Nlink
             : key == "hlnkc"      ? TField::Hlnkc
             : key == "mtime"      ? TField::Mtime
             : key == "excluded"   ? TField::Excluded
             : key == "read_error" ? TField::ReadError
                                   : TField::Other;
    expect_ = TExpect::InfoValue;
    return true;
  }

  bool EndObject(rapidjson::SizeType) {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Shallower();
    if (expect_ != TExpect::InfoKey) return Unexpected();
    return EndInfo();
  }

  bool StartArray() {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Deeper();
    switch (expect_) {
      case TExpect::TopArray:
        expect_ = TExpect::Major;
        return true;
      case TExpect::RootFolder:
      case TExpect::FolderItem:
        if (StopNow(true)) return false;
        expect_ = TExpect::FolderInfo;
        return true;
      case TExpect::InfoValue:
        if (field_ != TField::Other) return Fail("a field of the wrong type");
        return Skip(TExpect::InfoKey);
      case TExpect::Rest:
        return Skip(TExpect::Rest);
      default:
        return Unexpected();
    }
  }

  bool EndArray(rapidjson::SizeType) {
    stream_.MarkValue();
    if (skipDepth_ > 0) return Shallower();
    switch (expect_) {
      case TExpect::FolderItem:
        CloseFolder();
        expect_ = listings_.Depth() == 0 ? TExpect::Rest : TExpect::FolderItem;
        return true;
      case TExpect::Rest:
        expect_ = TExpect::Done;
        return true;
      case TExpect::FolderInfo:
        return Fail("a folder without its name and sizes");
      case TExpect::RootFolder:
        return Fail("not an ncdu export: no folder in the file");
      default:
        return Unexpected();
    }
  }

 private:
  enum class TExpect {
    TopArray,    // [
    Major,       // 1
    Minor,       // 0, 1, 2, ...
    Metadata,    // {progname, ...}
    RootFolder,  // [ of the scanned folder
    FolderInfo,  // { of a folder's own entry, first in its array
    InfoKey,     // a key of an entry, or its end
    InfoValue,   // the value of `field_`
    FolderItem,  // { of a file, [ of a subfolder, or ] of the folder
    Rest,        // whatever follows the tree in the top array
    Done,
  };
  enum class TField {
    Name,
    Asize,
    Dsize,
    Dev,
    Ino,
    Nlink,
    Hlnkc,
    Mtime,
    Excluded,
    ReadError,
    Other
  };

  // The entry whose info object is being read.
  struct TInfo {
    bool Folder = false;  // written as an array
    bool HasName = false;
    std::int64_t Asize = 0;
    std::int64_t Dsize = 0;
    std::optional<std::uint64_t> Dev;
    std::optional<std::uint64_t> Ino;
    std::optional<std::uint32_t> Nlink;
    bool Hlnkc = false;
    bool HasMtime = false;
    std::int64_t Mtime = 0;
    bool Excluded = false;
    bool ExcludedFolder = false;
    bool ReadError = false;
  };

  bool Fail(std::string_view why) {
    if (error_.empty()) error_ = std::string(why) + At(stream_.Tell());
    return false;
  }
  bool Unexpected() {
    switch (expect_) {
      case TExpect::TopArray:
      case TExpect::Major:
        return Fail("not an ncdu export: it does not begin with [1,");
      case TExpect::Minor:
        return Fail("not an ncdu export: no minor version");
      case TExpect::Metadata:
        return Fail("not an ncdu export: no metadata object");
      case TExpect::RootFolder:
        return Fail("not an ncdu export: the tree is not a folder");
      case TExpect::FolderInfo:
        return Fail("a folder that does not begin with its name and sizes");
      default:
        return Fail("an entry that is neither a file nor a folder");
    }
  }

  bool Skip(TExpect then) {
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

  bool OnScalar(const TScalar& v) {
    stream_.MarkValue();
    if (skipDepth_ == 1 && expect_ == TExpect::Metadata) {
      if (prognameNext_) gdu_ = v.Kind == TScalar::TKind::String && v.S == "gdu";
      if (hostNext_ && v.Kind == TScalar::TKind::String && v.S.find('\0') == std::string_view::npos)
        host_ = v.S;
      if (timestampNext_ && v.Kind == TScalar::TKind::Unsigned)
        timestamp_ = static_cast<std::int64_t>(
            std::min<std::uint64_t>(v.U, std::numeric_limits<std::int64_t>::max()));
      if (timestampNext_ && v.Kind == TScalar::TKind::Double && v.D >= 1 && v.D < 9.2e18)
        timestamp_ = static_cast<std::int64_t>(v.D);
    }
    if (skipDepth_ > 0) return true;
    switch (expect_) {
      case TExpect::Major:
        if (v.Kind != TScalar::TKind::Unsigned) return Unexpected();
        if (v.U != 1) return Fail("ncdu export version " + std::to_string(v.U) + " is unknown");
        expect_ = TExpect::Minor;
        return true;
      case TExpect::Minor:
        if (v.Kind != TScalar::TKind::Unsigned) return Unexpected();
        expect_ = TExpect::Metadata;
        return true;
      case TExpect::InfoValue:
        expect_ = TExpect::InfoKey;
        return TakeField(v);
      case TExpect::Rest:
        return true;
      default:
        return Unexpected();
    }
  }

  bool TakeField(const TScalar& v) {
    if (v.Kind == TScalar::TKind::Null && field_ != TField::Name) return true;  // as if absent
    switch (field_) {
      case TField::Name:
        if (v.Kind != TScalar::TKind::String) return Fail("a name that is not a string");
        if (v.S.size() > std::numeric_limits<std::uint32_t>::max()) return Fail("a name too long");
        info_.HasName = true;
        name_ = v.S;
        return true;
      case TField::Asize:
        if (v.Kind != TScalar::TKind::Unsigned ||
            v.U > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return Fail("an asize out of range");
        info_.Asize = static_cast<std::int64_t>(v.U);
        return true;
      // Disk facts of another type are left out, as if absent: apparent sizes do not need
      // them, and writers disagree on them more than on asize.
      case TField::Dsize:
        if (v.Kind == TScalar::TKind::Unsigned)
          info_.Dsize = static_cast<std::int64_t>(std::min<std::uint64_t>(v.U, kMaxSize));
        return true;
      case TField::Dev:
        if (v.Kind == TScalar::TKind::Unsigned) info_.Dev = v.U;
        return true;
      case TField::Ino:
        if (v.Kind == TScalar::TKind::Unsigned) info_.Ino = v.U;
        return true;
      case TField::Nlink:
        if (v.Kind == TScalar::TKind::Unsigned)
          info_.Nlink = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(v.U, std::numeric_limits<std::uint32_t>::max()));
        return true;
      case TField::Hlnkc:
        info_.Hlnkc = v.Kind == TScalar::TKind::Bool && v.Boolean;
        return true;
      case TField::Mtime:
        return TakeMtime(v);
      case TField::Excluded:
        info_.Excluded = v.Kind != TScalar::TKind::Bool || v.Boolean;
        info_.ExcludedFolder = v.Kind == TScalar::TKind::String && ExcludedFolderKind(v.S);
        return true;
      case TField::ReadError:
        info_.ReadError = v.Kind != TScalar::TKind::Bool || v.Boolean;
        return true;
      case TField::Other:
        return true;
    }
    return true;
  }

  bool TakeMtime(const TScalar& v) {
    constexpr double kLimit = 9.0e15;  // far beyond any date; exactly representable region
    switch (v.Kind) {
      case TScalar::TKind::Unsigned:
        // ncdu 1.x keeps mtime unsigned and writes times before 1970 as their 64-bit two's
        // complement: 2^64 - 1 is one second before 1970.
        info_.Mtime = static_cast<std::int64_t>(v.U);
        info_.HasMtime = true;
        return true;
      case TScalar::TKind::Negative:
        info_.Mtime = v.I;
        info_.HasMtime = true;
        return true;
      case TScalar::TKind::Double:  // fractions of a second, from some writers
        if (!(std::abs(v.D) < kLimit)) break;
        info_.Mtime = static_cast<std::int64_t>(std::floor(v.D));
        info_.HasMtime = true;
        return true;
      default:
        break;
    }
    return Fail("an mtime out of range");
  }

  bool BeginInfo(bool folder) {
    info_ = TInfo{};
    info_.Folder = folder;
    expect_ = TExpect::InfoKey;
    return true;
  }

  // True when a stop was asked for: checked at every folder (`folder`) and every few
  // thousand entries. Also where progress is told.
  bool StopNow(bool folder = false) {
    if (!listings_.StopDue(folder)) return false;
    stopped_ = true;
    return true;
  }

  bool EndInfo() {
    if (!info_.HasName) return Fail("an entry without a name");
    const std::string_view name = name_;
    if (!haveRoot_) {
      // The scanned folder itself: a folder whatever the file says of it.
      if (name.find('\0') != std::string_view::npos) return Fail("a root path with a NUL byte");
      haveRoot_ = true;
      TTreeElement& root = into_ != nullptr ? *into_ : builder_.SetRoot(name);
      rootPath_ = name;
      TTreeBuilder::TWriter::SetOwnDisk(root, info_.Dsize);
      if (info_.ReadError) TTreeBuilder::TWriter::MarkUnreadable(root);
      devs_.push_back(info_.Dev.value_or(0));
      listings_.OpenRoot(root, name);
      expect_ = TExpect::FolderItem;
      return true;
    }
    if (!IsEntryName(name)) return Fail("an entry name that is no file name");
    if (listings_.Full()) return Fail("more entries in one folder than Orrery can hold");

    const bool entered = info_.Folder && !info_.Excluded;
    const bool uncounted = info_.Folder || (info_.Excluded && info_.ExcludedFolder);
    const std::int64_t size = uncounted ? 0 : info_.Asize;
    const std::uint64_t dev = info_.Dev.value_or(devs_.back());
    TListingEntry entry{name,
                        size,
                        info_.HasMtime ? clock_.DateTimeOf(info_.Mtime) : 0.0,
                        entered ? TEntryKind::Folder : TEntryKind::Leaf,
                        (uncounted && !entered) ? 0 : info_.Dsize,
                        std::nullopt};
    // A file with other links: counted once by (dev, ino). Without `nlink` (minor 0 and 1),
    // `hlnkc` says only that there are others: Links 0, never freed by deleting this one.
    const bool linked = info_.Nlink ? *info_.Nlink > 1 : info_.Hlnkc;
    if (gdu_ && !info_.Nlink && info_.Hlnkc) {
      // gdu marks only the later occurrences of an inode, and the first one not at all:
      // their blocks count there already.
      entry.Disk = 0;
    } else if (!info_.Folder && linked && info_.Ino) {
      entry.Link = TFileLink{dev, *info_.Ino, info_.Nlink.value_or(0)};
    }
    listings_.Add(entry);
    if (entered) {
      devs_.push_back(dev);
      listings_.Open(info_.ReadError);
      expect_ = TExpect::FolderItem;
    } else if (info_.Folder) {
      return Skip(TExpect::FolderItem);  // an excluded folder: whatever it lists is not counted
    } else {
      expect_ = TExpect::FolderItem;
    }
    return true;
  }

  void CloseFolder() {
    listings_.Close();
    devs_.pop_back();
  }

  TTreeBuilder& builder_;
  TNestedListings listings_;
  TJsonStream& stream_;
  TLocalClock clock_;
  std::string error_;

  TExpect expect_ = TExpect::TopArray;
  TField field_ = TField::Other;
  std::size_t skipDepth_ = 0;
  TExpect afterSkip_ = TExpect::TopArray;
  bool haveRoot_ = false;
  TTreeElement* into_;
  bool prognameNext_ = false;  // the metadata's next value is its progname
  bool gdu_ = false;           // written by gdu, which marks hard links its own way
  std::string rootPath_;
  std::string host_;
  bool hostNext_ = false;  // the metadata's next value is its host
  std::int64_t timestamp_ = 0;
  bool timestampNext_ = false;  // the metadata's next value is its timestamp
  TInfo info_;
  std::string name_;  // the entry's, while its info is read (its capacity kept for the next)
  std::vector<std::uint64_t> devs_;  // per open folder, what its entries inherit naming none
  bool stopped_ = false;
};

// Why the reading ended before the tree did, in one line.
std::string Explain(const TByteSource& data, const TJsonStream& stream, const TNcduBuilder& builder,
                    const rapidjson::ParseResult& parsed, const TNcduLimits& limits) {
  if (!data.Error().empty()) return data.Error();
  if (stream.OverLimit())
    return "a string (or a gap between values) longer than " + std::to_string(limits.MaxGapBytes) +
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

namespace {

// Reads the export's listings into `into` (null: the tree's root, named by the file).
TNcduRead ReadListings(TTreeBuilder& treeBuilder, TTreeElement* into, TByteSource& source,
                       const TScanOptions& options, const TNcduLimits& limits,
                       TNcduListings* names) {
  TPlainSource data(source);
  TJsonStream stream(data, limits.MaxGapBytes);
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
      result.Stopped = true;
      done = true;
    }
    if (!done) result.Error = Explain(data, stream, builder, parsed, limits);
    result.Timestamp = builder.Timestamp();
    if (names != nullptr) {
      names->RootPath = builder.RootPath();
      names->Host = builder.Host();
    }
  }
  // The JSON may end before the compressed data does, as when only the frame's end was cut
  // off: such data is damaged all the same.
  if (done && !result.Stopped && !data.DrainToEnd()) result.Error = data.Error();
  return result;
}

}  // namespace

TNcduRead ReadNcdu(TFolderTree& tree, TByteSource& source, const NameCollator& collator,
                   const TScanOptions& options, const TNcduLimits& limits) {
  TTreeBuilder treeBuilder(tree, collator);
  TNcduRead result = ReadListings(treeBuilder, nullptr, source, options, limits, nullptr);
  if (!result.Error.empty()) return result;  // the tree holds a part, which the caller discards
  result.UnreadableFolders = treeBuilder.CloseFolders().UnreadableFolders;
  return result;
}

TNcduListings ReadNcduListings(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
                               const TScanOptions& options, const TNcduLimits& limits) {
  TNcduListings listings;
  TNcduRead read = ReadListings(builder, &root, source, options, limits, &listings);
  listings.Error = std::move(read.Error);
  listings.Stopped = read.Stopped;
  return listings;
}

TNcduRead ReadNcduFile(TFolderTree& tree, std::string_view file, const NameCollator& collator,
                       const TScanOptions& options, const TNcduLimits& limits) {
  return ReadFromFile<TNcduRead>(
      file, [&](TByteSource& in) { return ReadNcdu(tree, in, collator, options, limits); });
}

namespace {

TNcduImport Imported(std::unique_ptr<TFolderTree> tree, TNcduRead read, TRandom& random) {
  if (!read.Error.empty()) return {nullptr, std::move(read.Error), 0, false};
  TTreeBuilder(*tree, UserCollator()).AssignColors(random);
  return {std::move(tree), {}, read.UnreadableFolders, read.Stopped};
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

}  // namespace orrery

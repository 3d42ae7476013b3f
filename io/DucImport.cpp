#include "io/DucImport.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "io/InputFile.h"
#include "io/NestedListings.h"

namespace orrery {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Outside 0 to 255, so no byte of the file can be mistaken for the end.
constexpr int kEnd = -1;

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

// The source's bytes one at a time, with the offset for messages.
class TBytes {
 public:
  explicit TBytes(TByteSource& source) : source_(source), buffer_(kReadChunk) {}
  // The cast to unsigned char keeps byte 0xFF at 255; as a signed char it would come back as -1
  // and read as kEnd.
  int Next() {
    if (at_ == held_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  std::size_t Tell() const { return consumed_ + at_; }

 private:
  // The chunk just used up is added to consumed_ before held_ is cleared, which keeps Tell() right
  // across refills: with 65536 bytes consumed and at_ at 10 it gives 65546. A read of 0 bytes sets
  // ended_, after which the source is not asked again.
  bool Fill() {
    consumed_ += held_;
    at_ = held_ = 0;
    if (ended_) return false;
    held_ = source_.Read(buffer_);
    ended_ = held_ == 0;
    return !ended_;
  }
  TByteSource& source_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t held_ = 0;
  std::size_t consumed_ = 0;
  bool ended_ = false;
};

bool Space(int c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One tag as the dump writes them: <name attr="value" ...>, the same closed with "/>", or
// </name>. Only the attributes a dump has are kept; any other is skipped.
struct TTag {
  enum class TKind { Open, Empty, Close };
  TKind Kind = TKind::Open;
  std::string Name;
  std::optional<std::string> Type, EntName, Root;
  std::optional<std::string> SizeApparent, SizeActual, Count;
  std::size_t Bytes = 0;
  void Clear() {
    Kind = TKind::Open;
    Name.clear();
    Type.reset();
    EntName.reset();
    Root.reset();
    SizeApparent.reset();
    SizeActual.reset();
    Count.reset();
    Bytes = 0;
  }
};

// A number a dump writes: decimal digits up to the largest size.
std::optional<std::int64_t> Number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t v = 0;
  const char* end = text->data() + text->size();
  const auto [at, ec] = std::from_chars(text->data(), end, v);
  // from_chars accepts a minus sign, so "-0" would pass as 0 without the look at the first
  // character. Demanding that it stops at the end refuses "12k".
  if (ec != std::errc() || at != end || v < 0 || text->empty() || (*text)[0] == '-' ||
      (*text)[0] == '+')
    return std::nullopt;
  return v;
}

// The first byte carries the top bits, each later byte six more. 0x20AC takes the three-byte
// branch and gives 0xE2, 0x82, 0xAC. ReadReference has already refused surrogates and values above
// 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The reader: tags in, entries out to the nested-listings assembler, which builds the tree
// bottom-up as each folder closes. Beside the assembler's entries it keeps what each declares,
// for the leaf that stands for what a folder does not list.
class TDucReader {
 public:
  TDucReader(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
             const TScanOptions& options, const TDucLimits& limits)
      : listings_(builder, options), root_(root), in_(source), limits_(limits) {}

  TDucListings Run() {
    TDucListings out;
    if (!Read()) {
      out.Error = error_;
      return out;
    }
    out.RootPath = rootPath_;
    out.RootDisk = rootDisk_;
    out.Stopped = stopped_;
    return out;
  }

 private:
  // What an entry declares, beside the assembler's entry.
  struct TDeclared {
    std::int64_t Size;   // apparent bytes
    std::int64_t Count;  // entries it stands for: 1, or a folder's own and below
    std::int64_t Disk;   // allocated bytes
  };
  // What an open folder declares of itself.
  struct TFolderDeclared {
    std::optional<std::int64_t> Size, Count, Disk;
  };

  // Keeps the first message and returns false, so a caller can return the call itself. The offset
  // is left out when nothing has been read.
  bool Fail(std::string_view why) {
    if (error_.empty())
      error_ = in_.Tell() == 0 ? std::string(why) : std::string(why) + At(in_.Tell());
    return false;
  }

  bool Read() {
    for (;;) {
      if (StopNow()) {
        // Nothing more is declared after a stop (the rest is unread, not left out): the
        // folders close as the assembler has them.
        stopped_ = true;
        listings_.Stop();
        return true;
      }
      int c = in_.Next();
      while (Space(c)) c = in_.Next();
      if (c == kEnd) {
        listings_.Report();
        if (done_) return true;
        return Fail(in_.Tell() == 0 ? "the file is empty" : "truncated");
      }
      if (c != '<') return Fail(done_ ? "text after the end of the dump" : "text between tags");
      c = in_.Next();
      if (c == '?' || c == '!') {
        if (!SkipMarkup(c)) return false;
        continue;
      }
      if (done_) return Fail("a tag after the end of the dump");
      if (!ReadTag(c)) return false;
      if (!Take()) return false;
    }
  }

  // <?...?>, <!-- ... --> and <!...> before or after the dump (duc writes the first). A
  // comment ends at "-->" only, whatever '>' it holds; the others hold none.
  bool SkipMarkup(int first) {
    std::size_t bytes = 0;
    int c = in_.Next();
    bool comment = false;
    if (first == '!' && c == '-') {
      const int second = in_.Next();
      if (second == kEnd) return Fail("truncated");
      if (second != '-') return Fail("a malformed comment");
      comment = true;
      c = in_.Next();
    }
    for (int before = 0, beforeThat = 0;; beforeThat = before, before = c, c = in_.Next()) {
      if (c == kEnd) return Fail("truncated");
      if (++bytes > limits_.MaxTagBytes) return Fail("a tag too long");
      if (c != '>') continue;
      if (comment ? before == '-' && beforeThat == '-' : first == '!' || before == '?') return true;
    }
  }

  bool TagByte(int& c) {
    c = in_.Next();
    if (c == kEnd) return Fail("truncated");
    if (++tag_.Bytes > limits_.MaxTagBytes) return Fail("a tag too long");
    return true;
  }

  bool ReadTag(int c) {
    tag_.Clear();
    if (c == kEnd) return Fail("truncated");
    if (c == '/') {
      tag_.Kind = TTag::TKind::Close;
      if (!TagByte(c)) return false;
    }
    while (c != kEnd && !Space(c) && c != '>' && c != '/') {
      tag_.Name += static_cast<char>(c);
      if (!TagByte(c)) return false;
    }
    if (tag_.Name.empty()) return Fail("a tag without a name");
    for (;;) {
      while (Space(c))
        if (!TagByte(c)) return false;
      if (c == '>') return true;
      if (c == '/') {
        if (tag_.Kind == TTag::TKind::Close) return Fail("a malformed end tag");
        if (!TagByte(c)) return false;
        if (c != '>') return Fail("a malformed tag");
        tag_.Kind = TTag::TKind::Empty;
        return true;
      }
      if (tag_.Kind == TTag::TKind::Close) return Fail("a malformed end tag");
      if (!ReadAttribute(c)) return false;
      if (!TagByte(c)) return false;
      if (!Space(c) && c != '>' && c != '/') return Fail("attributes not apart");
    }
  }

  // From the first byte of its name to its closing quote.
  bool ReadAttribute(int c) {
    key_.clear();
    while (c != '=' && !Space(c)) {
      if (c == '>' || c == '/' || c == '<' || c == '"' || c == '\'')
        return Fail("a malformed attribute");
      key_ += static_cast<char>(c);
      if (!TagByte(c)) return false;
    }
    while (Space(c))
      if (!TagByte(c)) return false;
    if (c != '=') return Fail("an attribute without a value");
    if (!TagByte(c)) return false;
    while (Space(c))
      if (!TagByte(c)) return false;
    if (c != '"' && c != '\'') return Fail("an attribute value without quotes");
    const int quote = c;
    // Null for an attribute the reader has no use for; its value is still parsed to find the
    // closing quote and then dropped. The test for a second occurrence covers only the attributes
    // that are kept.
    std::optional<std::string>* slot = Slot();
    if (slot != nullptr && slot->has_value()) return Fail("an attribute given twice");
    std::string value;
    for (;;) {
      if (!TagByte(c)) return false;
      if (c == quote) break;
      if (c == '<') return Fail("a '<' in an attribute value");
      if (c == '&') {
        if (!ReadReference(value)) return false;
        continue;
      }
      value += static_cast<char>(c);
    }
    if (slot != nullptr) *slot = std::move(value);
    return true;
  }

  std::optional<std::string>* Slot() {
    if (key_ == "type") return &tag_.Type;
    if (key_ == "name") return &tag_.EntName;
    if (key_ == "root") return &tag_.Root;
    if (key_ == "size_apparent") return &tag_.SizeApparent;
    if (key_ == "size_actual") return &tag_.SizeActual;
    if (key_ == "count") return &tag_.Count;
    return nullptr;
  }

  // After '&': the named references of XML and numeric ones.
  bool ReadReference(std::string& value) {
    std::string ref;
    int c = 0;
    for (;;) {
      if (!TagByte(c)) return false;
      if (c == ';') break;
      // The highest code point written plainly, #1114111 or #x10FFFF, takes 8 characters, so the
      // bound leaves room for some leading zeros yet ends the search soon after a stray '&'.
      if (ref.size() > 10) return Fail("an unknown character reference");
      ref += static_cast<char>(c);
    }
    if (ref == "amp") {
      value += '&';
    } else if (ref == "lt") {
      value += '<';
    } else if (ref == "gt") {
      value += '>';
    } else if (ref == "quot") {
      value += '"';
    } else if (ref == "apos") {
      value += '\'';
    } else if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x';
      const char* first = ref.data() + (hex ? 2 : 1);
      const char* last = ref.data() + ref.size();
      std::uint32_t cp = 0;
      const auto [at, ec] = std::from_chars(first, last, cp, hex ? 16 : 10);
      // All the digits must be used up, and 0 is refused, which would put a NUL into the value.
      // For "#xE9" the result is 0xE9, appended as the two bytes 0xC3 0xA9.
      if (ec != std::errc() || at != last || first == last || cp == 0 || cp > 0x10FFFF ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        return Fail("a bad character reference");
      AppendUtf8(value, cp);
    } else {
      return Fail("an unknown character reference");
    }
    return true;
  }

  // What a tag means where it stands.
  bool Take() {
    if (!haveRoot_) {
      if (tag_.Kind == TTag::TKind::Close || tag_.Name != "duc") return Fail("not a duc XML dump");
      if (!tag_.Root || tag_.Root->empty()) return Fail("a dump without its root path");
      if (tag_.Root->find('\0') != std::string::npos) return Fail("a root path with a NUL byte");
      haveRoot_ = true;
      rootPath_ = *tag_.Root;
      TFolderDeclared root{{}, {}, Number(tag_.SizeActual)};
      if (!Declared(root.Size, root.Count)) return false;
      folders_.push_back(root);
      listings_.OpenRoot(root_, rootPath_);
      folderOpened_ = true;  // a stop asked for as the root begins is heard before its entries
      if (tag_.Kind == TTag::TKind::Empty) return Close();
      return true;
    }
    if (tag_.Kind == TTag::TKind::Close) {
      if (tag_.Name != (listings_.Depth() == 1 ? "duc" : "ent"))
        return Fail("a mismatched end tag");
      return Close();
    }
    if (tag_.Name != "ent") return Fail("an element other than an entry");
    if (!tag_.EntName) return Fail("an entry without a name");
    if (!IsEntryName(*tag_.EntName)) return Fail("an entry name that is no file name");
    const bool folder = tag_.Type && *tag_.Type == "dir";
    if (!folder && tag_.Kind == TTag::TKind::Open) return Fail("a file that holds entries");
    if (listings_.Full()) return Fail("more entries in one folder than Orrery can hold");
    std::optional<std::int64_t> size, count;
    if (!Declared(size, count)) return false;
    // duc's allocated bytes (st_blocks x 512, a folder's own blocks and all below it): a
    // file's disk usage; a folder's own part is known once its entries are.
    const std::optional<std::int64_t> actual = Number(tag_.SizeActual);

    const std::int64_t fileSize = folder ? 0 : size.value_or(0);
    listings_.Add({*tag_.EntName, fileSize, 0.0, folder ? TEntryKind::Folder : TEntryKind::Leaf,
                   folder ? 0 : actual.value_or(0)});
    declared_.push_back(
        {folder ? size.value_or(0) : fileSize, folder ? count.value_or(1) : 1, actual.value_or(0)});
    if (folder) {
      folders_.push_back({size, count, actual});
      folderOpened_ = true;
      listings_.Open();
      if (tag_.Kind == TTag::TKind::Empty) return Close();
    }
    return true;
  }

  bool Declared(std::optional<std::int64_t>& size, std::optional<std::int64_t>& count) {
    size = Number(tag_.SizeApparent);
    count = Number(tag_.Count);
    if (tag_.SizeApparent && !size) return Fail("a size out of range");
    if (tag_.Count && !count) return Fail("a count out of range");
    if (tag_.SizeActual && !Number(tag_.SizeActual)) return Fail("a size out of range");
    return true;
  }

  bool Close() {
    CloseFolder();
    if (listings_.Depth() == 0) done_ = true;
    return true;
  }

  // The innermost open folder's nodes, now that its entries are known, with the leaf for what
  // it declares beyond them.
  void CloseFolder() {
    const std::int64_t own = AddNotListed(folders_.back());
    if (TListingEntry* self = listings_.Self()) {
      self->Disk = own;
    } else {
      rootDisk_ = own;
    }
    const std::size_t first = listings_.FolderBegin();
    listings_.Close();
    declared_.resize(first);
    folders_.pop_back();
  }

  // What `folder` declares beyond its listed entries, as one leaf. Returns the folder's own
  // allocated bytes: what it declares beyond its entries' when it lists them all; with a leaf
  // for the rest, the leaf takes that.
  std::int64_t AddNotListed(const TFolderDeclared& folder) {
    std::int64_t listedSize = 0;
    std::int64_t listedCount = 0;
    std::int64_t listedDisk = 0;
    for (std::size_t i = listings_.FolderBegin(); i < declared_.size(); ++i) {
      listedSize = SaturatingAdd(listedSize, declared_[i].Size);
      listedCount = SaturatingAdd(listedCount, declared_[i].Count);
      listedDisk = SaturatingAdd(listedDisk, declared_[i].Disk);
    }
    const std::int64_t restDisk = std::max<std::int64_t>(folder.Disk.value_or(0) - listedDisk, 0);
    if (!folder.Size) return restDisk;
    // A folder's count takes itself in, the root's does not.
    const std::int64_t ownCount = listings_.Depth() == 1 ? 0 : 1;
    const bool moreSize = *folder.Size > listedSize;
    const bool moreEntries = folder.Count && *folder.Count - ownCount > listedCount;
    if (!moreSize && !moreEntries) return restDisk;
    if (listings_.Full()) return restDisk;
    const std::int64_t rest = moreSize ? *folder.Size - listedSize : 0;
    // Not told to the progress: no entry of the file.
    listings_.Add({kDucNotListed, rest, 0.0, TEntryKind::Leaf, restDisk}, true);
    declared_.push_back({rest, 1, restDisk});
    return 0;
  }

  bool StopNow() {
    const bool atFolder = std::exchange(folderOpened_, false);
    return listings_.StopDue(atFolder) && haveRoot_ && !done_;
  }

  TNestedListings listings_;
  TTreeElement& root_;
  TBytes in_;
  const TDucLimits& limits_;
  std::string error_;
  TTag tag_;
  std::string key_;
  bool haveRoot_ = false;
  bool done_ = false;
  bool stopped_ = false;
  bool folderOpened_ = false;
  std::string rootPath_;

  std::vector<TFolderDeclared> folders_;  // per open folder
  std::vector<TDeclared> declared_;       // beside the assembler's entries, in a row as they
  std::int64_t rootDisk_ = 0;
};

}  // namespace

TDucListings ReadDucListings(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
                             const TScanOptions& options, const TDucLimits& limits) {
  return TDucReader(builder, root, source, options, limits).Run();
}

TNcduRead ReadDuc(TFolderTree& tree, TByteSource& source, const NameCollator& collator,
                  const TScanOptions& options, const TDucLimits& limits) {
  TTreeBuilder builder(tree, collator);
  TDucListings read = ReadDucListings(builder, tree.Root(), source, options, limits);
  TNcduRead result;
  result.Error = std::move(read.Error);
  result.Stopped = read.Stopped;
  if (!result.Error.empty()) return result;
  TTreeBuilder::TWriter::SetOwnDisk(builder.SetRoot(read.RootPath), read.RootDisk);
  result.UnreadableFolders = builder.CloseFolders().UnreadableFolders;
  return result;
}

TNcduRead ReadDucFile(TFolderTree& tree, std::string_view file, const NameCollator& collator,
                      const TScanOptions& options, const TDucLimits& limits) {
  return ReadFromFile<TNcduRead>(
      file, [&](TByteSource& in) { return ReadDuc(tree, in, collator, options, limits); });
}

TTreeJob DucImportJob(std::string path, const NameCollator& collator) {
  // The job keeps a reference to the collator, which must therefore live until the job has run,
  // while the path is moved in. The tag limit is the default one.
  return FileReadJob(std::move(path), [&collator](TFolderTree& tree, const std::string& file,
                                                  const TScanOptions& options) {
    return ReadDucFile(tree, file, collator, options);
  });
}

}  // namespace orrery

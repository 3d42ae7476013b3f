#include "io/DucImport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "io/InputFile.h"

namespace orrery {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kStopCheckEvery = 4096;
constexpr int kEnd = -1;

std::string At(std::size_t offset) {
  return " at byte " + std::to_string(offset);
}

// The source's bytes one at a time, with the offset for messages.
class TBytes {
 public:
  explicit TBytes(TByteSource& source) : source_(source), buffer_(kReadChunk) {}
  int Next() {
    if (at_ == held_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  std::size_t Tell() const { return consumed_ + at_; }

 private:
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
  enum Kind { kOpen, kEmpty, kClose };
  Kind kind = kOpen;
  std::string name;
  std::optional<std::string> type, entName, root;
  std::optional<std::string> sizeApparent, sizeActual, count;
  std::size_t bytes = 0;
  void Clear() {
    kind = kOpen;
    name.clear();
    type.reset();
    entName.reset();
    root.reset();
    sizeApparent.reset();
    sizeActual.reset();
    count.reset();
    bytes = 0;
  }
};

// A number a dump writes: decimal digits up to the largest size.
std::optional<std::int64_t> Number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::int64_t v = 0;
  const char* end = text->data() + text->size();
  const auto [at, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || at != end || v < 0 || text->empty() || (*text)[0] == '-' ||
      (*text)[0] == '+')
    return std::nullopt;
  return v;
}

bool ValidEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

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

// The reader: tags in, listings out, bottom-up as the ncdu import builds them. An entry's node
// is made when its folder closes, with all its siblings; until then it waits, its name in a
// byte stack, with the other entries of the open folders.
class TDucReader {
 public:
  TDucReader(TTreeBuilder& builder, TTreeElement& root, TByteSource& source,
             const TScanOptions& options, const TDucLimits& limits)
      : writer_(builder), root_(root), in_(source), options_(options), limits_(limits) {}

  TDucListings Run() {
    TDucListings out;
    if (!Read()) {
      out.error = error_;
      return out;
    }
    out.rootPath = rootPath_;
    out.rootDisk = rootDisk_;
    out.stopped = stopped_;
    return out;
  }

 private:
  // An entry of an open folder. Sizes as the dump declares them, for what is not listed.
  struct Entry {
    std::size_t nameAt;  // in names_
    std::size_t nameSize;
    std::int64_t size;
    std::int64_t declaredCount;  // entries it stands for: 1, or a folder's own and below
    TEntryKind kind;
    std::int64_t disk;  // a file's allocated bytes; a folder's own, once it closes
  };
  struct OpenFolder {
    std::size_t firstChild;  // in entries_
    std::size_t names;       // names_'s size before its entries
    std::size_t firstClosed;
    std::size_t self;  // its own entry; kRootSelf for the root
    std::optional<std::int64_t> size, count, disk;
  };
  struct ClosedFolder {
    std::size_t entry;
    TTreeElement* children;
    std::uint32_t childCount;
  };
  static constexpr std::size_t kRootSelf = std::numeric_limits<std::size_t>::max();

  bool Fail(std::string_view why) {
    if (error_.empty())
      error_ = in_.Tell() == 0 ? std::string(why) : std::string(why) + At(in_.Tell());
    return false;
  }

  bool Read() {
    for (;;) {
      if (StopNow()) {
        stopped_ = true;
        while (!folders_.empty()) CloseFolder();
        Report();
        return true;
      }
      int c = in_.Next();
      while (Space(c)) c = in_.Next();
      if (c == kEnd) {
        Report();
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
      if (++bytes > limits_.maxTagBytes) return Fail("a tag too long");
      if (c != '>') continue;
      if (comment ? before == '-' && beforeThat == '-' : first == '!' || before == '?') return true;
    }
  }

  bool TagByte(int& c) {
    c = in_.Next();
    if (c == kEnd) return Fail("truncated");
    if (++tag_.bytes > limits_.maxTagBytes) return Fail("a tag too long");
    return true;
  }

  bool ReadTag(int c) {
    tag_.Clear();
    if (c == kEnd) return Fail("truncated");
    if (c == '/') {
      tag_.kind = TTag::kClose;
      if (!TagByte(c)) return false;
    }
    while (c != kEnd && !Space(c) && c != '>' && c != '/') {
      tag_.name += static_cast<char>(c);
      if (!TagByte(c)) return false;
    }
    if (tag_.name.empty()) return Fail("a tag without a name");
    for (;;) {
      while (Space(c))
        if (!TagByte(c)) return false;
      if (c == '>') return true;
      if (c == '/') {
        if (tag_.kind == TTag::kClose) return Fail("a malformed end tag");
        if (!TagByte(c)) return false;
        if (c != '>') return Fail("a malformed tag");
        tag_.kind = TTag::kEmpty;
        return true;
      }
      if (tag_.kind == TTag::kClose) return Fail("a malformed end tag");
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
    if (key_ == "type") return &tag_.type;
    if (key_ == "name") return &tag_.entName;
    if (key_ == "root") return &tag_.root;
    if (key_ == "size_apparent") return &tag_.sizeApparent;
    if (key_ == "size_actual") return &tag_.sizeActual;
    if (key_ == "count") return &tag_.count;
    return nullptr;
  }

  // After '&': the named references of XML and numeric ones.
  bool ReadReference(std::string& value) {
    std::string ref;
    int c = 0;
    for (;;) {
      if (!TagByte(c)) return false;
      if (c == ';') break;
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
      if (tag_.kind == TTag::kClose || tag_.name != "duc") return Fail("not a duc XML dump");
      if (!tag_.root || tag_.root->empty()) return Fail("a dump without its root path");
      if (tag_.root->find('\0') != std::string::npos) return Fail("a root path with a NUL byte");
      haveRoot_ = true;
      rootPath_ = *tag_.root;
      OpenFolder root{0, 0, 0, kRootSelf, {}, {}, Number(tag_.sizeActual)};
      if (!Declared(root.size, root.count)) return false;
      folders_.push_back(root);
      Entered();
      if (tag_.kind == TTag::kEmpty) return Close();
      return true;
    }
    if (tag_.kind == TTag::kClose) {
      if (tag_.name != (folders_.size() == 1 ? "duc" : "ent")) return Fail("a mismatched end tag");
      return Close();
    }
    if (tag_.name != "ent") return Fail("an element other than an entry");
    if (!tag_.entName) return Fail("an entry without a name");
    if (!ValidEntryName(*tag_.entName)) return Fail("an entry name that is no file name");
    const bool folder = tag_.type && *tag_.type == "dir";
    if (!folder && tag_.kind == TTag::kOpen) return Fail("a file that holds entries");
    OpenFolder& parent = folders_.back();
    if (entries_.size() - parent.firstChild >= kMaxChildren)
      return Fail("more entries in one folder than Orrery can hold");
    std::optional<std::int64_t> size, count;
    if (!Declared(size, count)) return false;
    // duc's allocated bytes (st_blocks x 512, a folder's own blocks and all below it): a
    // file's disk usage; a folder's own part is known once its entries are.
    const std::optional<std::int64_t> actual = Number(tag_.sizeActual);

    const std::int64_t fileSize = folder ? 0 : size.value_or(0);
    entries_.push_back(
        {names_.size(), tag_.entName->size(), fileSize, folder ? count.value_or(1) : 1,
         folder ? TEntryKind::Folder : TEntryKind::Leaf, folder ? 0 : actual.value_or(0)});
    declaredDisk_.push_back(actual.value_or(0));
    names_ += *tag_.entName;
    ++newEntries_;
    newBytes_ = SaturatingAdd(newBytes_, fileSize);
    ++sinceCheck_;
    if (folder) {
      declared_.push_back(size.value_or(0));
      folders_.push_back({entries_.size(), names_.size(), closed_.size(), entries_.size() - 1, size,
                          count, actual});
      folderOpened_ = true;
      Entered();
      if (tag_.kind == TTag::kEmpty) return Close();
    } else {
      declared_.push_back(fileSize);
    }
    return true;
  }

  bool Declared(std::optional<std::int64_t>& size, std::optional<std::int64_t>& count) {
    size = Number(tag_.sizeApparent);
    count = Number(tag_.count);
    if (tag_.sizeApparent && !size) return Fail("a size out of range");
    if (tag_.count && !count) return Fail("a count out of range");
    if (tag_.sizeActual && !Number(tag_.sizeActual)) return Fail("a size out of range");
    return true;
  }

  bool Close() {
    CloseFolder();
    if (folders_.empty()) done_ = true;
    return true;
  }

  // The innermost open folder's nodes, now that its entries are known (with the leaf for what
  // it declares beyond them), and its subfolders' nodes handed to theirs.
  void CloseFolder() {
    const OpenFolder folder = folders_.back();
    folders_.pop_back();
    const std::int64_t own = AddNotListed(folder);
    if (folder.self == kRootSelf) {
      rootDisk_ = own;
    } else {
      entries_[folder.self].disk = own;
    }
    listing_.clear();
    for (std::size_t i = folder.firstChild; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      listing_.push_back(
          {std::string_view(names_).substr(e.nameAt, e.nameSize), e.size, 0.0, e.kind, e.disk});
    }
    const std::span<TTreeElement> nodes = folder.self == kRootSelf
                                              ? writer_.AddListing(root_, listing_)
                                              : writer_.AddDetachedListing(listing_);
    const std::span<const ClosedFolder> subfolders(closed_.data() + folder.firstClosed,
                                                   closed_.size() - folder.firstClosed);
    if (!subfolders.empty()) {
      for (std::size_t slot = 0; slot < nodes.size(); ++slot) {
        if (!nodes[slot].IsFolder()) continue;
        const std::size_t entry = folder.firstChild + writer_.ListingIndex(slot);
        const auto c =
            std::lower_bound(subfolders.begin(), subfolders.end(), entry,
                             [](const ClosedFolder& f, std::size_t e) { return f.entry < e; });
        if (c == subfolders.end() || c->entry != entry) continue;  // cut short by a stop
        TTreeBuilder::TWriter::Adopt(nodes[slot], {c->children, c->childCount});
      }
    }
    closed_.resize(folder.firstClosed);
    entries_.resize(folder.firstChild);
    declared_.resize(folder.firstChild);
    declaredDisk_.resize(folder.firstChild);
    names_.resize(folder.names);
    if (folder.self != kRootSelf)
      closed_.push_back({folder.self, nodes.data(), static_cast<std::uint32_t>(nodes.size())});
  }

  // What `folder` declares beyond its listed entries, as one leaf (not after a stop: the rest
  // is then unread, not left out). Returns the folder's own allocated bytes: what it declares
  // beyond its entries' when it lists them all; with a leaf for the rest, the leaf takes that.
  std::int64_t AddNotListed(const OpenFolder& folder) {
    if (stopped_) return 0;
    std::int64_t listedSize = 0;
    std::int64_t listedCount = 0;
    std::int64_t listedDisk = 0;
    for (std::size_t i = folder.firstChild; i < entries_.size(); ++i) {
      listedSize = SaturatingAdd(listedSize, declared_[i]);
      listedCount = SaturatingAdd(listedCount, entries_[i].declaredCount);
      listedDisk = SaturatingAdd(listedDisk, declaredDisk_[i]);
    }
    const std::int64_t restDisk = std::max<std::int64_t>(folder.disk.value_or(0) - listedDisk, 0);
    if (!folder.size) return restDisk;
    // A folder's count takes itself in, the root's does not.
    const std::int64_t ownCount = folder.self == kRootSelf ? 0 : 1;
    const bool moreSize = *folder.size > listedSize;
    const bool moreEntries = folder.count && *folder.count - ownCount > listedCount;
    if (!moreSize && !moreEntries) return restDisk;
    if (entries_.size() - folder.firstChild >= kMaxChildren) return restDisk;
    const std::int64_t rest = moreSize ? *folder.size - listedSize : 0;
    entries_.push_back({names_.size(), kDucNotListed.size(), rest, 1, TEntryKind::Leaf, restDisk});
    declared_.push_back(rest);
    declaredDisk_.push_back(restDisk);
    names_ += kDucNotListed;
    return 0;
  }

  bool StopNow() {
    const bool check = folderOpened_ || sinceCheck_ >= kStopCheckEvery;
    folderOpened_ = false;
    if (!check) return false;
    Report();
    return options_.Stop.stop_requested() && haveRoot_ && !done_;
  }
  void Report() {
    sinceCheck_ = 0;
    if (options_.Progress == nullptr) return;
    options_.Progress->Add(newEntries_, newBytes_);
    newEntries_ = newBytes_ = 0;
  }
  void Entered() {
    if (options_.BeforeFolder) options_.BeforeFolder();
    if (options_.Progress == nullptr || !options_.Progress->FolderWanted()) return;
    std::string path = rootPath_;
    for (const OpenFolder& f : std::span(folders_).subspan(1)) {
      path += '/';
      path.append(names_, entries_[f.self].nameAt, entries_[f.self].nameSize);
    }
    options_.Progress->PublishFolder(std::move(path));
  }

  TTreeBuilder::TWriter writer_;
  TTreeElement& root_;
  TBytes in_;
  const TScanOptions& options_;
  const TDucLimits& limits_;
  std::string error_;
  TTag tag_;
  std::string key_;
  bool haveRoot_ = false;
  bool done_ = false;
  bool stopped_ = false;
  bool folderOpened_ = false;
  std::string rootPath_;

  std::vector<OpenFolder> folders_;
  std::vector<Entry> entries_;              // of the open folders, each folder's in a row
  std::vector<std::int64_t> declared_;      // beside entries_: the size each declares
  std::vector<std::int64_t> declaredDisk_;  // and its allocated bytes
  std::int64_t rootDisk_ = 0;
  std::string names_;
  std::vector<ClosedFolder> closed_;
  std::vector<TListingEntry> listing_;
  std::size_t sinceCheck_ = 0;
  std::int64_t newEntries_ = 0;
  std::int64_t newBytes_ = 0;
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
  result.error = std::move(read.error);
  result.stopped = read.stopped;
  if (!result.error.empty()) return result;
  TTreeBuilder::TWriter::SetOwnDisk(builder.SetRoot(read.rootPath), read.rootDisk);
  result.unreadableFolders = builder.CloseFolders().UnreadableFolders;
  return result;
}

TNcduRead ReadDucFile(TFolderTree& tree, std::string_view file, const NameCollator& collator,
                      const TScanOptions& options, const TDucLimits& limits) {
  return ReadFromFile<TNcduRead>(
      file, [&](TByteSource& in) { return ReadDuc(tree, in, collator, options, limits); });
}

TTreeJob DucImportJob(std::string path, const NameCollator& collator) {
  return FileReadJob(std::move(path), [&collator](TFolderTree& tree, const std::string& file,
                                                  const TScanOptions& options) {
    return ReadDucFile(tree, file, collator, options);
  });
}

// Whether `head`, the first bytes of a file, begins as a dump does: the element <duc ...>,
// after whatever XML declaration, document type and comments come before it. Where the bytes
// end within those or right after them (a file of the declaration alone, say), the file is
// XML all the same, for the reader to say what it lacks: no export of ncdu's begins so.
bool BeginsLikeDucXml(std::string_view head) {
  bool prolog = false;
  for (;;) {
    while (!head.empty() && Space(static_cast<unsigned char>(head.front()))) head.remove_prefix(1);
    if (head.empty()) return prolog;
    std::size_t end = std::string_view::npos;
    if (head.starts_with("<!--")) {
      end = head.find("-->", 4);
      if (end != std::string_view::npos) end += 3;
    } else if (head.starts_with("<?")) {
      end = head.find("?>", 2);
      if (end != std::string_view::npos) end += 2;
    } else if (head.starts_with("<!")) {
      end = head.find('>', 2);
      if (end != std::string_view::npos) end += 1;
    } else {
      break;
    }
    if (end == std::string_view::npos) return true;  // longer than the bytes looked at
    prolog = true;
    head.remove_prefix(end);
  }
  if (!head.starts_with("<duc")) return false;
  return head.size() == 4 || Space(static_cast<unsigned char>(head[4])) || head[4] == '>' ||
         head[4] == '/';
}

bool IsDucXmlFile(std::string_view path) {
  if (!IsRegularFile(path)) return false;
  const TFileHandle fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return false;
  std::array<char, kDucHeadBytes> first{};
  TFdSource in(fd.get());
  return BeginsLikeDucXml(std::string_view(first.data(), ReadUpTo(in, first)));
}

}  // namespace orrery

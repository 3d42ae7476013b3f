#include "platform/DirectoryListBox.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileNames.h"

namespace orrery {

namespace {

struct TFolderNode {
  std::string Path;  // bytes, absolute; "/" for the root
  QString Name;      // DecodeFileName of the last component ("/" for the root)
  TFolderNode* Parent = nullptr;
  int Row = 0;
  bool Listed = false;
  std::vector<std::unique_ptr<TFolderNode>> Children;
};

std::string ChildPath(const std::string& parent, std::string_view name) {
  std::string path = parent;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

struct TListedName {
  std::string Bytes;
  QString Name;
};

// Runs of ASCII digits compare as numbers ("b2" before "b10"), the text between them by the
// collator. Done here rather than by QCollator's numeric mode, which the C locale ignores.
int NaturalCompare(const QCollator& collator, const QString& a, const QString& b) {
  const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool numberA = digit(a[i]), numberB = digit(b[j]);
    qsizetype endA = i, endB = j;
    while (endA < a.size() && digit(a[endA]) == numberA) ++endA;
    while (endB < b.size() && digit(b[endB]) == numberB) ++endB;
    const QStringView partA = QStringView(a).mid(i, endA - i);
    const QStringView partB = QStringView(b).mid(j, endB - j);
    int order = 0;
    if (numberA && numberB) {
      const auto significant = [](QStringView n) {
        qsizetype zeros = 0;
        while (zeros + 1 < n.size() && n[zeros] == u'0') ++zeros;
        return n.mid(zeros);
      };
      const QStringView valueA = significant(partA), valueB = significant(partB);
      order = valueA.size() != valueB.size() ? (valueA.size() < valueB.size() ? -1 : 1)
                                             : valueA.compare(valueB);
    } else if (numberA != numberB) {
      order = numberA ? -1 : 1;  // digits before letters, as collation puts them
    } else {
      order = collator.compare(partA, partB);
    }
    if (order != 0) return order < 0 ? -1 : 1;
    i = endA, j = endB;
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  return collator.compare(a, b);  // "b01" and "b1": some fixed order
}

// The sub-folders of `path` (symbolic links to folders too, as the file dialog shows them),
// in the list's order: case-insensitive with digit runs compared as numbers, then by bytes so
// names that collate alike keep one fixed order. A folder that cannot be read lists nothing.
std::vector<TListedName> ListFolders(const std::string& path) {
  std::vector<TListedName> found;
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, Closer> dir(::opendir(path.c_str()));
  if (!dir) return found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      folder = ::stat(ChildPath(path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (folder) found.push_back({std::string(name), DecodeFileName(name)});
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(found.begin(), found.end(), [&](const TListedName& a, const TListedName& b) {
    const int order = NaturalCompare(collator, a.Name, b.Name);
    return order != 0 ? order < 0 : a.Bytes < b.Bytes;
  });
  return found;
}

}  // namespace

// One top-level row, "/", and below it each folder's sub-folders, read when the view first
// asks for them (fetchMore). Nodes live as long as their row; the view's indexes point at them.
class TDirectoryListBox::TFolderModel : public QAbstractItemModel {
 public:
  explicit TFolderModel(QObject* parent) : QAbstractItemModel(parent) {
    top_.Listed = true;
    auto root = std::make_unique<TFolderNode>();
    root->Path.assign(1, '/');
    root->Name = QStringLiteral("/");
    root->Parent = &top_;
    root_ = root.get();
    top_.Children.push_back(std::move(root));
  }

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override {
    const TFolderNode& p = Node(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p.Children.size())) return {};
    return createIndex(row, 0, p.Children[static_cast<std::size_t>(row)].get());
  }
  QModelIndex parent(const QModelIndex& child) const override {
    if (!child.isValid()) return {};
    return IndexOf(Node(child).Parent);
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return static_cast<int>(Node(parent).Children.size());
  }
  int columnCount(const QModelIndex& = {}) const override { return 1; }
  bool hasChildren(const QModelIndex& parent = {}) const override {
    const TFolderNode& p = Node(parent);
    return !p.Listed || !p.Children.empty();
  }
  bool canFetchMore(const QModelIndex& parent) const override { return !Node(parent).Listed; }
  void fetchMore(const QModelIndex& parent) override { List(Node(parent)); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return ShownFileName(Node(index).Name);
    if (role == Qt::DecorationRole) return folderIcon_;
    return {};
  }

  std::string PathAt(const QModelIndex& index) const { return Node(index).Path; }

  // The row of the folder at `path` (bytes), listing the folders on the way; invalid when the
  // path is not absolute or no such folder is there.
  QModelIndex Find(std::string_view path) {
    if (path.empty() || path.front() != '/') return {};
    std::vector<std::string_view> parts;
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
    TFolderNode* node = root_;
    for (const std::string_view part : parts) {
      TFolderNode* next = Child(*node, part);
      if (next == nullptr && node->Listed) {
        List(*node);  // made since it was listed?
        next = Child(*node, part);
      }
      if (next == nullptr) return {};
      node = next;
    }
    return IndexOf(node);
  }

 private:
  const TFolderNode& Node(const QModelIndex& index) const {
    return index.isValid() ? *static_cast<const TFolderNode*>(index.internalPointer()) : top_;
  }
  TFolderNode& Node(const QModelIndex& index) {
    return index.isValid() ? *static_cast<TFolderNode*>(index.internalPointer()) : top_;
  }
  QModelIndex IndexOf(const TFolderNode* node) const {
    if (node == nullptr || node == &top_) return {};
    return createIndex(node->Row, 0, const_cast<TFolderNode*>(node));
  }

  TFolderNode* Child(TFolderNode& node, std::string_view name) {
    if (!node.Listed) List(node);
    for (const auto& child : node.Children)
      if (std::string_view(child->Path).substr(child->Path.rfind('/') + 1) == name)
        return child.get();
    return nullptr;
  }

  // Reads `node`'s folder and brings its rows in line: rows of folders that are gone leave,
  // new ones come in at their place, rows that stay keep their nodes (and so their expansion).
  void List(TFolderNode& node) {
    const bool first = !node.Listed;
    node.Listed = true;
    const std::vector<TListedName> now = ListFolders(node.Path);
    const QModelIndex parent = IndexOf(&node);
    if (first && !now.empty()) {
      beginInsertRows(parent, 0, static_cast<int>(now.size()) - 1);
      for (const TListedName& name : now) Adopt(node, node.Children.size(), name);
      endInsertRows();
      return;
    }
    const auto present = [&](const std::string& path) {
      return std::any_of(now.begin(), now.end(), [&](const TListedName& n) {
        return ChildPath(node.Path, n.Bytes) == path;
      });
    };
    for (int row = static_cast<int>(node.Children.size()) - 1; row >= 0; --row) {
      if (present(node.Children[static_cast<std::size_t>(row)]->Path)) continue;
      beginRemoveRows(parent, row, row);
      node.Children.erase(node.Children.begin() + row);
      Renumber(node);
      endRemoveRows();
    }
    for (std::size_t at = 0; at < now.size(); ++at) {
      const std::string path = ChildPath(node.Path, now[at].Bytes);
      if (at < node.Children.size() && node.Children[at]->Path == path) continue;
      beginInsertRows(parent, static_cast<int>(at), static_cast<int>(at));
      Adopt(node, at, now[at]);
      endInsertRows();
    }
  }

  static void Adopt(TFolderNode& node, std::size_t at, const TListedName& name) {
    auto child = std::make_unique<TFolderNode>();
    child->Path = ChildPath(node.Path, name.Bytes);
    child->Name = name.Name;
    child->Parent = &node;
    node.Children.insert(node.Children.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
    Renumber(node);
  }
  static void Renumber(TFolderNode& node) {
    for (std::size_t row = 0; row < node.Children.size(); ++row)
      node.Children[row]->Row = static_cast<int>(row);
  }

  TFolderNode top_;              // the invisible root above "/"
  TFolderNode* root_ = nullptr;  // "/", top_'s only child
  // Made once: the view asks for every row's (to size the column to its contents), and the
  // style makes an icon anew each time it is asked, which on a folder of some thousand
  // sub-folders held the window up for most of a second.
  const QIcon folderIcon_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
};

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : QTreeView(parent), model_(new TFolderModel(this)) {
  setModel(model_);
  // Name column only; the horizontal bar scrolls deep, long names into view.
  setHeaderHidden(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);

  connect(this, &QTreeView::clicked, this, &TDirectoryListBox::Choose);
  SetDirectory(QDir::homePath());
}

void TDirectoryListBox::SetDirectory(const QString& path) {
  directory_ = path;
  ShowCurrent();
}

QString TDirectoryListBox::DirectoryAt(QPoint pos) const {
  const QModelIndex index = indexAt(pos);
  return index.isValid() ? DecodeFileName(model_->PathAt(index)) : QString();
}

void TDirectoryListBox::ShowCurrent() {
  const QModelIndex index = model_->Find(EncodeFileName(directory_));
  if (!index.isValid()) return;
  if (currentIndex() != index) setCurrentIndex(index);
  expand(index);
  scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TDirectoryListBox::Choose(const QModelIndex& index) {
  if (!index.isValid()) return;
  directory_ = DecodeFileName(model_->PathAt(index));
  setCurrentIndex(index);
  expand(index);
  emit Clicked();
}

// The current folder is written before the list has its size, so the first showing centres it.
void TDirectoryListBox::showEvent(QShowEvent* event) {
  QTreeView::showEvent(event);
  if (!event->spontaneous() && currentIndex().isValid())
    scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Choose(currentIndex());
    return;
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace orrery

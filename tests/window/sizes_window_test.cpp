// The window's "Size" choice: the rings by disk usage, the other sizes in the status bar, the
// choice kept with the settings and given by orrery --size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <string>

#include "ChartFixture.h"
#include "ChartWindowFixture.h"
#include "WindowFixture.h"
#include "platform/RadioGroup.h"
#include "tree/HandBuilt.h"
#include "tree/TreeBuilder.h"
#include "window/CommandLine.h"
#include "window/Settings.h"
#include "window/StatusBar.h"

namespace orrery {
namespace {

using testing::ChartFixture;

class SizesWindow : public testing::Window {};

// Linking d_quarter.bin into c_half gives one file two names in the tree, so it tells the three
// figures apart: its length, its blocks on disk and what deleting it would free.
TEST_F(SizesWindow, DiskUsageLaysTheRingsOutAndTheStatusBarShowsTheOtherSizes) {
  ChartFixture fixture;
  // A hard link inside the tree: on disk once, freed only by the folder holding both.
  ASSERT_EQ(::link((fixture.Path() + "/d_quarter.bin").c_str(),
                   (fixture.Path() + "/c_half/again.bin").c_str()),
            0);
  // The link has to exist before the folder is opened, because the tree is read from disk here and
  // has to find both names.
  Open(fixture);
  // Item 1 of the group is disk usage and item 0 is apparent size, an order the settings test
  // below relies on too.
  ClickItem("rgSize", 1);
  EXPECT_EQ(View().Sizes, TSizeKind::Disk);
  EXPECT_EQ(View().MainRings.Sizes, TSizeKind::Disk);
  const TTreeElement& root = frm.Root();
  const QLabel& others = Control<QLabel>("sbOtherSizes");
  // The window formats with the default locale, so the expected text is built with the same one.
  // The literal texts further down pass English explicitly, since "1,000" depends on the group
  // separator.
  EXPECT_EQ(Control<QLabel>("sbSize").text(), ReadableSize(root.DiskUsage(), QLocale()));
  EXPECT_TRUE(others.text().contains(QStringLiteral(" apparent"))) << others.text().toStdString();
  EXPECT_TRUE(others.text().contains(QStringLiteral("frees "))) << others.text().toStdString();
  // What each says, for the files of the fixture.
  const TTreeElement& linked = At("d_quarter.bin");
  // OtherSizes names the two figures that are not the chosen one. The 0 is the freed amount handed
  // in: removing this name leaves the blocks held by c_half/again.bin.
  const TOtherSizes disk = OtherSizes(linked, root, 0, TSizeKind::Disk, QLocale(QLocale::English));
  EXPECT_EQ(disk.Text, QStringLiteral("1,000 bytes apparent \u00B7 frees 0 bytes"));
  const TOtherSizes apparent =
      OtherSizes(linked, root, 0, TSizeKind::Apparent, QLocale(QLocale::English));
  // The disk figure depends on the block size of the file system the test runs on, so just the
  // fixed ending is compared.
  EXPECT_TRUE(apparent.Text.endsWith(QStringLiteral(" on disk \u00B7 frees 0 bytes")))
      << apparent.Text.toStdString();
  ClickItem("rgSize", 0);
  EXPECT_EQ(View().Sizes, TSizeKind::Apparent);
  EXPECT_EQ(Control<QLabel>("sbSize").text(), ReadableSize(root.Size, QLocale()));
}

class SizesChart : public testing::ChartWindow {};

// What the status bar says deleting would free, where that is not the disk usage: a file
// with a link outside the tree frees nothing, and the root frees all but that file's blocks.
TEST_F(SizesChart, TheStatusBarSaysWhatDeletingFrees) {
  ChartFixture fixture;
  ChartFixture outside;
  // A hard link cannot cross file systems, so both fixtures have to lie on the same one, or this
  // assertion ends the test.
  ASSERT_EQ(::link((fixture.Path() + "/d_quarter.bin").c_str(), (outside.Path() + "/o").c_str()),
            0);
  Open(fixture);
  Ticks(21);
  const QLabel& others = Control<QLabel>("sbOtherSizes");
  const QLocale locale;
  // The text is assembled from measured byte counts, which keeps the test independent of how many
  // blocks the file system gives each file.
  const auto expected = [&](std::int64_t disk, std::int64_t freed) {
    return ReadableSize(disk, locale) + QStringLiteral(" on disk \u00B7 frees ") +
           ReadableSize(freed, locale);
  };
  const TTreeElement& linked = At("d_quarter.bin");
  // With no blocks allocated, the disk and freed figures would both be 0 and the root would lose
  // nothing, so the checks below could not tell them apart.
  ASSERT_GT(linked.DiskUsage(), 0);
  Hover(Mid(linked, 0));
  EXPECT_EQ(others.text(), expected(linked.DiskUsage(), 0));
  const TTreeElement& half = At("c_half");
  Hover(Mid(half, 0));
  // Nothing inside c_half has a name elsewhere, so deleting it frees its full disk usage.
  EXPECT_EQ(others.text(), expected(half.DiskUsage(), half.DiskUsage()));
  Hover(Polar(0, 10, testing::kPi));  // nothing under the pointer: the whole tree
  const TTreeElement& root = frm.Root();
  // If the tree took 40960 bytes and the linked file 4096 of them, the root would free 36864.
  EXPECT_EQ(others.text(), expected(root.DiskUsage(), root.DiskUsage() - linked.DiskUsage()));
}

TEST(SizesStatus, SparseFilesAreMarkedAndTreesWithoutDiskUsageShowNone) {
  TFolderTree tree;
  TTreeBuilder builder(tree, UserCollator());
  TTreeElement& root = builder.SetRoot("/r");
  // The second field is the length and the last the bytes allocated: "sparse" is 1 MiB long on
  // 4096 bytes, "dense" 100 bytes long on 4096. Listing order is kept, so the child indexes below
  // follow this array.
  const TListingEntry files[] = {{"sparse", 1 << 20, 0, TEntryKind::Leaf, 4096},
                                 {"dense", 100, 0, TEntryKind::Leaf, 4096},
                                 {"exact", 8192, 0, TEntryKind::Leaf, 8192}};
  builder.AddListingInOrder(root, files);
  builder.CloseFolders();
  const QLocale english(QLocale::English);
  EXPECT_EQ(OtherSizes(root.Children()[0], root, 4096, TSizeKind::Apparent, english).Text,
            QStringLiteral("4.0 KiB on disk \u00B7 frees 4.0 KiB, sparse"));
  EXPECT_EQ(OtherSizes(root.Children()[1], root, 4096, TSizeKind::Apparent, english).Text,
            QStringLiteral("4.0 KiB on disk \u00B7 frees 4.0 KiB"));
  // Allocated as long as it is: not sparse.
  EXPECT_EQ(OtherSizes(root.Children()[2], root, 8192, TSizeKind::Apparent, english).Text,
            QStringLiteral("8.0 KiB on disk \u00B7 frees 8.0 KiB"));
  TFolderTree handBuilt;
  SetRootPath(handBuilt, "/h");
  const std::string_view names[] = {"a"};
  MakeChildren(handBuilt, handBuilt.Root(), names);
  // A tree with no disk usage recorded yields an empty result instead of a claim of 0 bytes on
  // disk.
  EXPECT_EQ(OtherSizes(handBuilt.Root(), handBuilt.Root(), 0, TSizeKind::Apparent, english),
            TOtherSizes{});
}

class SizesSettings : public ::testing::Test, private testing::FreshSettings {};

TEST_F(SizesSettings, TheChoiceIsKeptAndTheCommandLineWins) {
  {
    TfrmMain frm;
    frm.findChild<TRadioGroup*>(QStringLiteral("rgSize"))->SetItemIndex(1);
    // The window is closed and destroyed before the next is built, so the choice the second one
    // shows must have outlived this one.
    frm.close();
  }
  {
    TfrmMain frm;
    EXPECT_EQ(frm.findChild<TRadioGroup*>(QStringLiteral("rgSize"))->ItemIndex(), 1);
    EXPECT_EQ(frm.ViewState().Sizes, TSizeKind::Disk);
  }
  {
    // The kept choice is still disk usage at this point, so Apparent can come only from the option
    // passed in.
    TfrmMain frm(nullptr, {.Sizes = TSizeKind::Apparent});
    EXPECT_EQ(frm.findChild<TRadioGroup*>(QStringLiteral("rgSize"))->ItemIndex(), 0);
    EXPECT_EQ(frm.ViewState().Sizes, TSizeKind::Apparent);
  }
  const auto parse = [](std::vector<const char*> args) { return ParseCommandLine(args); };
  EXPECT_EQ(parse({"orrery", "--size", "disk", "/x"}).Sizes, TSizeKind::Disk);
  EXPECT_EQ(parse({"orrery", "--size=apparent"}).Sizes, TSizeKind::Apparent);
  // An option not given stays distinct from an explicit "apparent", so it need not override a kept
  // choice.
  EXPECT_EQ(parse({"orrery", "/x"}).Sizes, std::nullopt);
  // An empty value is refused just like an unknown word, and so is the option with no value after
  // it.
  for (const char* bad : {"freed", "bytes", ""})
    EXPECT_EQ(parse({"orrery", "--size", bad}).Action, TCommandLine::TAction::UsageError) << bad;
  EXPECT_EQ(parse({"orrery", "--size"}).Action, TCommandLine::TAction::UsageError);
}

}  // namespace
}  // namespace orrery

// Linked pictures: names found next to the document, in the set folder's
// sub-folders and by fuzzy lookup; names from data that are refused; the
// placements of every fit mode; clearing, the placeholder for a missing
// picture with its message, and the path written back to data.
#include "links/picture_links.h"

#include <gtest/gtest.h>

#include <memory>

#include "data/data_descriptor_record.h"
#include "host/document/model.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/temp_drives.h"
#include "links/link_test_support.h"
#include "links/placeholder_picture.h"
#include "support/box_record.h"
#include "support/files.h"
#include "support/session_log.h"

namespace {

using vytest::Named;
using vytest::Rect;
using vytest::U;
using vytest::UString;

std::string Be32(uint32_t v) {
  std::string out(4, 0);
  for (int k = 0; k < 4; k++) out[k] = (char)(v >> (24 - 8 * k));
  return out;
}

// A PNG header of that pixel size: all the stand-in reads of it.
std::string Png(uint32_t width, uint32_t height) {
  return std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(width) + Be32(height);
}

constexpr int32_t kLogCallback = 7001;
// In the stand-in's host-8 model: the picture style value (16-bit, default
// 1) and the picture angle (16.16).
constexpr int32_t kStyleValue = 0x190;
constexpr int32_t kAngle = 0x19A;

class PictureLinksTest : public vytest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(drives_.Map("C"));
    ASSERT_TRUE(StartOwnResources(activation_, values_, 0));
    ASSERT_EQ(1, InitLogModule(kLogStringsList, kLogDialogId, kLogMessagesList, kLogNameEntry, kLogCallback));
    RegisterMemFileCallbacks(vyhost::StartupRecord());
    stored_ = HostNewHandle(kStoredRefNameOffset + 1);
    ASSERT_NE(0u, stored_);
    log_ = std::make_unique<SessionLog>();
    // The catalogue: a document folder and a set folder with its pictures.
    drives_.Write("C:\\Docs\\Catalog.qxp", "doc");
    drives_.Write("C:\\Sets\\Cat\\Cat.dd", "dd");
    ASSERT_EQ(0, MakeFileSpec(&document_, 0, 0, "C:\\Docs\\Catalog.qxp"));
    descriptor_ = std::make_unique<DataDescriptor>();
    ASSERT_EQ(0, MakeFileSpec(&descriptor_->setFolder, 0, 0, "C:\\Sets\\Cat"));
  }
  void TearDown() override {
    HostDisposeHandle(stored_);
    log_.reset();
    DisposeInterfaceGlobals();
    LinkTest::TearDown();
  }

  bool Find(const char* name, bool fuzzy, bool saved = true) {
    return FindPictureFile(saved ? &document_ : nullptr, name, &descriptor_->setFolder, fuzzy, stored_);
  }
  // The path of the file the last lookup stored.
  std::string Stored() {
    FileSpec spec;
    char path[kPathSize] = "";
    EXPECT_EQ(0, ReadStoredFileRef(stored_, &spec));
    EXPECT_EQ(0, FileSpecToPath(&spec, path));
    return path;
  }

  void Import(HostItem box, const std::string& value, int32_t fitMode = FIT_AS_IS, bool defaultUsed = false) {
    LinkRecord link = vytest::MakeLink("K1", KEY_FROM_LINK, "Picture");
    link.fitMode = fitMode;
    PictureLookupContext context{stored_, &document_, nullptr, nullptr};
    UString v = U(value);
    EXPECT_EQ(1, ImportLinkedPicture(box, v.data(), (int32_t)v.size(), defaultUsed, &link, descriptor_.get(),
                                     &context, log_.get()));
  }
  std::string LastLine() { return vytest::Narrow(log_->line); }
  int Errors() { return log_->counts[LOGLEVEL_ERROR]; }

  TempDrives drives_;
  uint16_t values_[2] = {};
  HostActivationRecord activation_{};
  HostHandle stored_ = 0;
  FileSpec document_;
  std::unique_ptr<DataDescriptor> descriptor_;
  std::unique_ptr<SessionLog> log_;
};

// ---- lookup ----------------------------------------------------------------------

TEST_F(PictureLinksTest, NameFoundNextToTheDocumentThenOneFolderDeepInTheSetFolder) {
  drives_.Write("C:\\Sets\\Cat\\Only.tif", "x");  // the set folder itself is not searched
  drives_.Write("C:\\Sets\\Cat\\Images\\Logo.tif", "x");
  drives_.Write("C:\\Sets\\Cat\\Images\\Deep\\Deeper.tif", "x");  // nor below its sub-folders
  drives_.Write("C:\\Sets\\Cat\\.hidden\\Hidden.tif", "x");  // nor folders starting with "."
  EXPECT_TRUE(Find("Logo.tif", false));
  EXPECT_EQ("C:\\Sets\\Cat\\Images\\Logo.tif", Stored());
  EXPECT_FALSE(Find("Only.tif", false));
  EXPECT_FALSE(Find("Deeper.tif", false));
  EXPECT_FALSE(Find("Hidden.tif", false));

  // Next to the document wins, and a relative path is taken from there.
  drives_.Write("C:\\Docs\\Logo.tif", "x");
  drives_.Write("C:\\Docs\\Art\\Logo.tif", "x");
  EXPECT_TRUE(Find("Logo.tif", false));
  EXPECT_EQ("C:\\Docs\\Logo.tif", Stored());
  EXPECT_TRUE(Find("Art/Logo.tif", false));
  EXPECT_EQ("C:\\Docs\\Art\\Logo.tif", Stored());
  // A document never saved has no folder: the set folder's copy is found.
  EXPECT_TRUE(Find("Logo.tif", false, false));
  EXPECT_EQ("C:\\Sets\\Cat\\Images\\Logo.tif", Stored());

  // A folder is no picture.
  drives_.Write("C:\\Sets\\Cat\\Images\\Folder.tif\\x", "x");
  EXPECT_FALSE(Find("Folder.tif", false));
}

TEST_F(PictureLinksTest, FuzzyLookupTakesTheShortestNameContainingTheValue) {
  drives_.Write("C:\\Sets\\Cat\\A\\Company-Logo-2024.tif", "x");
  drives_.Write("C:\\Sets\\Cat\\A\\logo-red.tif", "x");
  drives_.Write("C:\\Sets\\Cat\\B\\Logo.tif", "x");      // shorter, but in a later folder
  EXPECT_FALSE(Find("Logo", false));
  ASSERT_TRUE(Find("Logo", true));
  EXPECT_EQ("C:\\Sets\\Cat\\A\\logo-red.tif", Stored()) << "the shortest name wins, ignoring case";
  // The exact name in a folder comes before a fuzzy match in it.
  EXPECT_TRUE(Find("Logo.tif", true));
  EXPECT_EQ("C:\\Sets\\Cat\\B\\Logo.tif", Stored());
  // A value with a path separator is never matched fuzzily.
  EXPECT_FALSE(Find("A\\Logo", true));
  EXPECT_FALSE(Find("x/Logo", true));

  FileSpec spec;
  EXPECT_EQ(0, FuzzyFindPicture("C:\\Sets\\Cat\\A\\", "2024", &spec));
  EXPECT_STREQ("Company-Logo-2024.tif", FileSpecName(&spec));
  EXPECT_EQ(kFileNotFoundErr, FuzzyFindPicture("C:\\Sets\\Cat\\A\\", "blue", &spec));
  // The value's characters are taken as they are, never as a pattern.
  drives_.Write("C:\\Sets\\Cat\\C\\a[1].tif", "x");
  EXPECT_EQ(0, FuzzyFindPicture("C:\\Sets\\Cat\\C\\", "[1]", &spec));
  EXPECT_EQ(kFileNotFoundErr, FuzzyFindPicture("C:\\Sets\\Cat\\C\\", "a*", &spec));
  EXPECT_EQ(kFileNotFoundErr, FuzzyFindPicture("C:\\Sets\\Cat\\C\\", "a?1", &spec));
  // Too long for a path with the wildcards around the name.
  std::string longName(240, 'n');
  EXPECT_EQ(kFileNotFoundErr, FuzzyFindPicture("C:\\Sets\\Cat\\C\\", longName.c_str(), &spec));
}

TEST_F(PictureLinksTest, NamesThatCouldLeaveThePictureFoldersAreRefused) {
  drives_.Write("C:\\Sets\\Cat\\Images\\Logo.tif", "x");
  drives_.Write("C:\\Docs\\Logo.tif", "x");
  drives_.Write("C:\\Other\\Logo.tif", "x");
  const char* refused[] = {
      "\\\\server\\share\\Logo.tif",            // UNC
      "//server/share/Logo.tif",                // UNC with slashes
      "\\\\?\\C:\\Sets\\Cat\\Images\\Logo.tif",  // device paths
      "\\\\.\\C:\\Sets\\Cat\\Images\\Logo.tif",
      "..\\Other\\Logo.tif",                    // out of the document's folder
      "Images\\..\\..\\Other\\Logo.tif",
      "C:\\Sets\\Cat\\..\\..\\Other\\Logo.tif",
      "Lo*.tif", "Log?.tif", "Logo<.tif",       // wildcards
      "\\Other\\Logo.tif",                      // rooted without its drive
      "C:Logo.tif",                             // drive-relative
      "Logo.tif:stream",                        // a stream name
      "1:\\Logo.tif",
      ".\\Logo.tif",                            // components Windows would shorten
      "...\\Other\\Logo.tif",
      "Images \\Logo.tif",
      "Logo.tif.",
      "Images\\\\Logo.tif",
      "Logo\t.tif",                            // control characters
  };
  for (const char* name : refused) {
    EXPECT_FALSE(IsAcceptablePictureName(name)) << name;
    EXPECT_FALSE(Find(name, true)) << name;
  }
  // Absolute, but outside the picture folders.
  EXPECT_TRUE(IsAcceptablePictureName("C:\\Other\\Logo.tif"));
  EXPECT_FALSE(Find("C:\\Other\\Logo.tif", false));
  // Absolute paths inside the set folder or the document's folder are taken.
  EXPECT_TRUE(Find("C:\\Sets\\Cat\\Images\\Logo.tif", false));
  EXPECT_EQ("C:\\Sets\\Cat\\Images\\Logo.tif", Stored());
  EXPECT_TRUE(Find("c:/docs/Logo.tif", false));
  // A never-saved document's "folder" admits nothing.
  EXPECT_FALSE(Find("C:\\Docs\\Logo.tif", false, false));
  // Nor does a descriptor without a set folder: its zeroed spec is not the
  // drive's root.
  FileSpec none{};
  EXPECT_FALSE(FindPictureFile(nullptr, "C:\\Other\\Logo.tif", &none, false, stored_));
  EXPECT_FALSE(FindPictureFile(nullptr, "Logo.tif", &none, true, stored_));
}

TEST_F(PictureLinksTest, AWalkListsTheSetFolderOnce) {
  drives_.Write("C:\\Sets\\Cat\\Images\\Logo.tif", "x");
  PictureFolderCache* cache = NewPictureFolderCache();
  ASSERT_NE(nullptr, cache);
  EXPECT_TRUE(FindPictureFile(&document_, "Logo.tif", &descriptor_->setFolder, false, stored_, cache));
  // A folder made after the first lookup is not seen by the same walk...
  drives_.Write("C:\\Sets\\Cat\\New\\Fresh.tif", "x");
  EXPECT_FALSE(FindPictureFile(&document_, "Fresh.tif", &descriptor_->setFolder, false, stored_, cache));
  DisposePictureFolderCache(cache);
  // ...and is by the next one.
  EXPECT_TRUE(Find("Fresh.tif", false));
}

// ---- import and fit modes ----------------------------------------------------------

TEST_F(PictureLinksTest, EveryFitModePlacesThePicture) {
  // A picture 50 x 20 into a box 200 wide and 100 deep.
  drives_.Write("C:\\Docs\\Pic.png", Png(50, 20));
  struct Case {
    int32_t mode;
    Fixed scaleAcross, scaleDown, offsetAcross, offsetDown;
    double width, height;  // the box afterwards
  } cases[] = {
      {FIT_UPPER_LEFT, kFixedOne, kFixedOne, 0, 0, 200, 100},
      {FIT_CENTERED, kFixedOne, kFixedOne, 75 * kFixedOne, 40 * kFixedOne, 200, 100},
      {FIT_TO_BOX, 4 * kFixedOne, 5 * kFixedOne, 0, 0, 200, 100},
      {FIT_TO_BOX_PROPORTIONAL, 4 * kFixedOne, 4 * kFixedOne, 0, 10 * kFixedOne, 200, 100},
      {FIT_FILL_BOX_PROPORTIONAL, 5 * kFixedOne, 5 * kFixedOne, -25 * kFixedOne, 0, 200, 100},
      {FIT_BOX_TO_PICTURE, kFixedOne, kFixedOne, 0, 0, 50, 20},
      {FIT_WIDTH_BOX_TO_HEIGHT, 4 * kFixedOne, 4 * kFixedOne, 0, 0, 200, 80},
  };
  for (const Case& c : cases) {
    HostDocument doc = vytest::DocBuilder().Add(vytest::PictureBox("p", Rect(0, 0, 100, 200))).Load();
    HostItem box = Named(doc, "p");
    vyhost::doc::Item* item = vyhost::doc::FindItem(box);
    Import(box, "Pic.png", c.mode);
    EXPECT_EQ(0, Errors()) << c.mode << ": " << LastLine();
    EXPECT_EQ("C:\\Docs\\Pic.png", item->picture.path) << c.mode;
    EXPECT_EQ(c.scaleAcross, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleAcross)) << c.mode;
    EXPECT_EQ(c.scaleDown, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleDown)) << c.mode;
    EXPECT_EQ(c.offsetAcross, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.offsetAcross)) << c.mode;
    EXPECT_EQ(c.offsetDown, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.offsetDown)) << c.mode;
    auto r = vyhost::doc::ItemRect(*item);
    EXPECT_EQ((Fixed)(c.width * kFixedOne), r[3] - r[1]) << c.mode;
    EXPECT_EQ((Fixed)(c.height * kFixedOne), r[2] - r[0]) << c.mode;
  }
}

TEST_F(PictureLinksTest, AsIsKeepsTheRotationScaleAndOffsetsOfThePictureReplaced) {
  drives_.Write("C:\\Docs\\New.png", Png(40, 40));
  HostDocument doc = vytest::DocBuilder().Add(vytest::PictureBox("p", Rect(0, 0, 100, 100), Rect(0, 0, 10, 10))).Load();
  HostItem box = Named(doc, "p");
  vyhost::doc::Item* item = vyhost::doc::FindItem(box);
  if constexpr (kHostVersion == 8) {
    RecPutI32(item->rec.data(), kAngle, 15 * kFixedOne);
    RecPutI16(item->rec.data(), kStyleValue, 3);
  }
  vyhost::doc::SetRecFixed(*item, kBoxLayoutHost8.scaleAcross, kFixedOne / 2);
  vyhost::doc::SetRecFixed(*item, kBoxLayoutHost8.scaleDown, kFixedOne / 2);
  vyhost::doc::SetRecFixed(*item, kBoxLayoutHost8.offsetAcross, 7 * kFixedOne);
  Import(box, "New.png", FIT_AS_IS);
  EXPECT_EQ("C:\\Docs\\New.png", item->picture.path);
  EXPECT_EQ(kFixedOne / 2, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleAcross));
  EXPECT_EQ(kFixedOne / 2, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleDown));
  EXPECT_EQ(7 * kFixedOne, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.offsetAcross));
  if constexpr (kHostVersion == 8) {
    EXPECT_EQ(15 * kFixedOne, RecGetI32(item->rec.data(), kAngle));
    EXPECT_EQ(3, RecGetI16(item->rec.data(), kStyleValue)) << "the picture style outlives the new picture";
  }

  // The same import placed upper left starts from 100 % at the corner.
  vyhost::doc::SetRecFixed(*item, kBoxLayoutHost8.scaleAcross, kFixedOne / 2);
  Import(box, "New.png", FIT_UPPER_LEFT);
  EXPECT_EQ(kFixedOne, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleAcross));
  EXPECT_EQ(0, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.offsetAcross));
  if constexpr (kHostVersion == 8) {
    EXPECT_EQ(0, RecGetI32(item->rec.data(), kAngle)) << "only as-is keeps the rotation";
    EXPECT_EQ(3, RecGetI16(item->rec.data(), kStyleValue)) << "every mode keeps the style";
  }
}

TEST_F(PictureLinksTest, FillingWithATinyPictureStopsAtTenTimes) {
  drives_.Write("C:\\Docs\\Tiny.png", Png(10, 5));
  HostDocument doc = vytest::DocBuilder().Add(vytest::PictureBox("p", Rect(0, 0, 100, 200))).Load();
  HostItem box = Named(doc, "p");
  Import(box, "Tiny.png", FIT_FILL_BOX_PROPORTIONAL);
  vyhost::doc::Item* item = vyhost::doc::FindItem(box);
  EXPECT_EQ(10 * kFixedOne, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleAcross));
  EXPECT_EQ(10 * kFixedOne, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleDown));
}

// ---- clearing, failures and the placeholder -----------------------------------------

TEST_F(PictureLinksTest, ADefaultDashClearsThePictureOfThatBoxOnly) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::PictureBox("p", Rect(0, 0, 100, 100), Rect(0, 0, 10, 10)))
                         .Add(vytest::PictureBox("other", Rect(200, 0, 300, 100), Rect(0, 0, 10, 10)))
                         .Load();
  HostItem box = Named(doc, "p"), other = Named(doc, "other");
  HostSetCurrentBox(other);
  // A dash that is data, not the default, names a file.
  Import(box, "-", FIT_AS_IS, false);
  EXPECT_EQ(1, Errors());
  EXPECT_NE(std::string::npos, LastLine().find("was not found")) << LastLine();
  Import(box, "-", FIT_AS_IS, true);
  EXPECT_FALSE(vyhost::doc::FindItem(box)->picture.present);
  EXPECT_TRUE(vyhost::doc::FindItem(other)->picture.present);
  EXPECT_EQ(other, HostGetCurrentBox());
  // An empty value clears too.
  Import(other, "", FIT_AS_IS);
  EXPECT_FALSE(vyhost::doc::FindItem(other)->picture.present);
  EXPECT_EQ(1, Errors());
}

TEST_F(PictureLinksTest, AMissingPictureGetsThePlaceholderUnderItsName) {
  HostDocument doc = vytest::DocBuilder().Add(vytest::PictureBox("p", Rect(0, 0, 300, 300))).Load();
  HostItem box = Named(doc, "p");
  vyhost::doc::Item* item = vyhost::doc::FindItem(box);
  Import(box, "Images\\Gone.TIF", FIT_CENTERED);
  EXPECT_EQ(1, Errors());
  EXPECT_NE(std::string::npos, LastLine().find("was not found")) << LastLine();
  EXPECT_NE(std::string::npos, LastLine().find("Images\\Gone.TIF")) << LastLine();
  EXPECT_NE(std::string::npos, LastLine().find("K1")) << LastLine();
  // The placeholder marks the gap under the last component, in the
  // document's folder, with the missing file's type.
  ASSERT_TRUE(item->picture.present);
  // Hosts 7 and 6 take the placeholder under its own fixed name; the
  // stand-in's picture reference does not carry the missing one back.
  if constexpr (kHostVersion == 8) {
    EXPECT_EQ("C:\\Docs\\Gone.TIF", item->picture.path);
  }
  EXPECT_EQ(PictureTypeFromExtension("x.tif"), item->picture.fileType);

  // A refused name is shown by its last component only.
  Import(box, "\\\\server\\share\\Evil.png", FIT_CENTERED);
  EXPECT_EQ(2, Errors());
  if constexpr (kHostVersion == 8) {
    EXPECT_EQ("C:\\Docs\\Evil.png", item->picture.path);
  }
}

TEST_F(PictureLinksTest, AFailedImportIsLoggedWithTheHostsError) {
  drives_.Write("C:\\Docs\\Pic.png", Png(5, 5));
  HostDocument doc = vytest::DocBuilder().Add(vytest::TextBox("t", Rect(0, 0, 100, 100))).Load();
  Import(Named(doc, "t"), "Pic.png");
  EXPECT_EQ(1, Errors()) << "the placeholder's own failure is not reported";
  EXPECT_NE(std::string::npos, LastLine().find("be imported (error -50)")) << LastLine();
}

TEST_F(PictureLinksTest, AValueTooLongForAPathIsLoggedAndTheBoxKept) {
  HostDocument doc = vytest::DocBuilder().Add(vytest::PictureBox("p", Rect(0, 0, 100, 100), Rect(0, 0, 10, 10))).Load();
  HostItem box = Named(doc, "p");
  std::string before = vyhost::doc::FindItem(box)->picture.path;
  Import(box, std::string(300, 'a') + ".tif");
  EXPECT_EQ(1, Errors());
  EXPECT_NE(std::string::npos, LastLine().find("longer than 255")) << LastLine();
  EXPECT_NE(std::string::npos, LastLine().find("[...]")) << "the value is shown shortened: " << LastLine();
  EXPECT_EQ(before, vyhost::doc::FindItem(box)->picture.path);
}

// ---- paths back to data ----------------------------------------------------------------

TEST_F(PictureLinksTest, TrimPathLevelsKeepsTheLastComponents) {
  HostHandle text = HostNewHandle(0);
  struct {
    int32_t levels;
    const char* kept;
  } cases[] = {
      {0, "C:\\a\\b\\c\\d\\e.tif"}, {1, "e.tif"}, {2, "d\\e.tif"},
      {5, "a\\b\\c\\d\\e.tif"},     {6, "C:\\a\\b\\c\\d\\e.tif"},
  };
  for (auto& c : cases) {
    UString path = U("C:\\a\\b\\c\\d\\e.tif");
    HostSetHandleSize(text, (int32_t)(path.size() * sizeof(UChar)));
    std::memcpy(HostGetHandlePointer(text), path.data(), path.size() * sizeof(UChar));
    FieldValue value{text, 0, (int32_t)path.size()};
    TrimPathLevels(&value, c.levels);
    const UChar* units = (const UChar*)HostGetHandlePointer(text) + value.start;
    EXPECT_EQ(U(c.kept), UString(units, (size_t)value.length)) << c.levels;
  }
  HostDisposeHandle(text);
}

TEST_F(PictureLinksTest, ExtractPicturePathGrowsTheTextAndTrims) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::PictureBox("Logo", Rect(0, 0, 100, 100), Rect(0, 0, 10, 10)))
                         .Add(vytest::PictureBox("bare", Rect(200, 0, 300, 100)))
                         .Load();
  HostHandle text = HostNewHandle(2);
  FieldValue value{};
  EXPECT_EQ(1, ExtractPicturePath(text, Named(doc, "Logo"), &value));
  EXPECT_EQ(U("C:\\Pics\\Logo.tif"), UString((const UChar*)HostGetHandlePointer(text), (size_t)value.length));
  EXPECT_EQ(0, value.start);
  gLinkSettings.picturePathLevels = 1;
  EXPECT_EQ(1, ExtractPicturePath(text, Named(doc, "Logo"), &value));
  EXPECT_EQ(U("Logo.tif"), UString((const UChar*)HostGetHandlePointer(text), (size_t)value.length));
  EXPECT_EQ(1, ExtractPicturePath(text, Named(doc, "bare"), &value));
  EXPECT_EQ(0, value.length);
  HostDisposeHandle(text);
}

TEST_F(PictureLinksTest, FieldDefaultValuePointsIntoThePool) {
  FieldSpec fields[2] = {};
  descriptor_->fields = fields;
  descriptor_->fieldCount = 2;
  UString pool = U("xx-?");
  descriptor_->pool.text = HostNewHandle((int32_t)(pool.size() * sizeof(UChar)));
  std::memcpy(HostGetHandlePointer(descriptor_->pool.text), pool.data(), pool.size() * sizeof(UChar));
  descriptor_->pool.used = (int32_t)pool.size();
  fields[1].defaultValue = {2, 1};
  fields[0].defaultValue = {3, 5};  // past the pool's end
  FieldValue value{};
  ASSERT_TRUE(GetFieldDefaultValue(descriptor_.get(), 1, 1, &value));
  EXPECT_EQ(descriptor_->pool.text, value.text);
  EXPECT_EQ(2, value.start);
  EXPECT_EQ(1, value.length);
  EXPECT_FALSE(GetFieldDefaultValue(descriptor_.get(), 1, 0, &value)) << "slot 0 is empty";
  EXPECT_FALSE(GetFieldDefaultValue(descriptor_.get(), 0, 1, &value));
  EXPECT_FALSE(GetFieldDefaultValue(descriptor_.get(), 2, 1, &value));
  EXPECT_FALSE(GetFieldDefaultValue(descriptor_.get(), -1, 1, &value));
  EXPECT_FALSE(GetFieldDefaultValue(descriptor_.get(), 1, 2, &value));
  HostDisposeHandle(descriptor_->pool.text);
}

}  // namespace

// Host-7 file dates by volume, folder id and name, and colour
// records from the front document's colour list.
#include "host7/host7_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/document/model.h"
#include "host/files/namespace.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/file_spec.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"

#if VY_HOST == 7

namespace {

class Host7FilesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    ASSERT_TRUE(drives_.Map("C"));
    drives_.Write("C:\\Data\\cat.txt", "x");
    ASSERT_EQ(0, MakeFileSpec(&folder_, 0, 0, "C:\\Data\\", SPEC_LITERAL));
    ASSERT_EQ(0, MakeFileSpec(&file_, 0, 0, "C:\\Data\\cat.txt", SPEC_LITERAL));
  }
  // The dates as the stand-in keeps them on the file: a path independent of
  // file objects.
  void DatesByRef(uint32_t* created, uint32_t* modified) {
    EXPECT_TRUE(vyhost::FileDates(drives_.Real("C:\\Data\\cat.txt"), created, modified));
  }

  TempDrives drives_;
  FileSpec folder_, file_;
};

}  // namespace

TEST_F(Host7FilesTest, DatesAreSetAndReadByLocation) {
  int16_t volume = FileSpecVolume(&file_);
  int32_t folder = FileSpecFolder(&file_);
  ASSERT_EQ(0, SetFileDatesByLocation(volume, folder, "cat.txt", 3000000000u, 3000000123u, 0));
  uint32_t created = 0, modified = 0;
  DatesByRef(&created, &modified);
  EXPECT_EQ(3000000000u, created);
  EXPECT_EQ(3000000123u, modified);
  created = modified = 0;
  ASSERT_EQ(0, GetFileDatesByLocation(volume, folder, "CAT.TXT", &created, &modified));
  EXPECT_EQ(3000000000u, created);
  EXPECT_EQ(3000000123u, modified);
}

TEST_F(Host7FilesTest, FailuresComeBackAndReleaseTheFileObject) {
  int16_t volume = FileSpecVolume(&file_);
  int32_t folder = FileSpecFolder(&file_);
  EXPECT_EQ(kFileNotFoundErr, SetFileDatesByLocation(volume, folder, "dog.txt", 1, 2, 0));
  uint32_t a = 0, b = 0;
  EXPECT_EQ(kFileNotFoundErr, GetFileDatesByLocation(volume, folder, "dog.txt", &a, &b));
  // The fixture's teardown finds no file object left alive.
}

// The name is copied bounded: a name that does not fit the 260-byte buffer
// with its terminator answers -37, and nothing past its 260 bytes is read.
TEST_F(Host7FilesTest, ANameTooLongForTheBufferAnswersNameTooLong) {
  int16_t volume = FileSpecVolume(&file_);
  int32_t folder = FileSpecFolder(&file_);
  std::vector<char> unterminated(kFileObjectNameSize, 'a');
  EXPECT_EQ(-37, SetFileDatesByLocation(volume, folder, unterminated.data(), 1, 2, 0));
  uint32_t a = 0, b = 0;
  EXPECT_EQ(-37, GetFileDatesByLocation(volume, folder, unterminated.data(), &a, &b));
  // The longest name a file can have reaches the host, which finds no such file.
  std::string longest(kFileSpecNameSize - 1, 'a');
  EXPECT_EQ(kFileNotFoundErr, SetFileDatesByLocation(volume, folder, longest.c_str(), 1, 2, 0));
}

using Host7ColorTest = PluginTest;

TEST_F(Host7ColorTest, ColourRecordsComeFromTheFrontDocumentsList) {
  vytest::DocBuilder builder;
  builder.Json()["colours"] = {{{"name", "Black"}, {"value", "000000"}},
                               {{"name", "Red"}, {"value", "FF0000"}},
                               {{"name", "Teal"}, {"value", "FF000080"}},
                               {{"name", "Gold"}, {"value", "PANTONE 871"}}};
  HostDocument doc = builder.Load();
  vyhost::doc::SetCurrentDocument(doc);
  struct Case {
    int32_t id;
    int32_t model;
    Fixed components[4];
  } cases[] = {
      {0, 0, {0, 0, 0, 0}},
      {1, 0, {kFixedOne, 0, 0, 0}},
      {2, 1, {kFixedOne, 0, 0, (Fixed)((128LL << 16) / 255)}},
      {3, 2, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t spec[kColorSpecSize];
    ASSERT_EQ(0, GetDocColorSpec(c.id, spec)) << c.id;
    EXPECT_EQ(c.model, RecGetI32(spec, kColorSpecModelOffset)) << c.id;
    for (int k = 0; k < 4; k++)
      EXPECT_EQ(c.components[k], RecGetI32(spec, kColorSpecComponentOffset + 4 * k)) << c.id << " " << k;
  }
  uint8_t spec[kColorSpecSize];
  EXPECT_NE(0, GetDocColorSpec(4, spec));
  EXPECT_NE(0, GetDocColorSpec(-1, spec));
  vyhost::doc::CloseDocument(doc);
  EXPECT_NE(0, GetDocColorSpec(0, spec)) << "no front document";
}

#endif

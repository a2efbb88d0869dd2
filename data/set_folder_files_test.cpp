// Tests of the set folder files read with a descriptor (the initialization
// file and its lookup, busy retries, read failures) and of the document's
// record of its set ("AIPe").
#include "data/set_folder_files.h"

#include <gtest/gtest.h>

#include <string>

#include "data/data_descriptor_test_fixture.h"
#include "data/set_folder_document.h"
#include "host/core/clock.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/files/files.h"
#include "host/testkit/document_builder.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

using vytest::DescriptorTest;
using vytest::ToUtf8;

std::string InitBytes(const DataDescriptor* dd) {
  int32_t length = -1;
  const uint8_t* bytes = GetTagsInitData(dd, &length);
  return bytes ? std::string((const char*)bytes, (size_t)length) : "<none>";
}

TEST_F(DescriptorTest, InitializationFileIsKeptAsStored) {
  Install("catalog", {"Catalog.dd", "(Vextil Initialization)"});
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("")));
  EXPECT_EQ("<v1.70><e1>\r\n@Normal=<f\"Arial\"><z10>\r\n", InitBytes(dd_));
}

TEST_F(DescriptorTest, InitializationFileLookup) {
  Write("T.dd", "\tK[*]");
  // Neither name: no data and no message.
  ASSERT_EQ(1, Read(UTEXT("T.dd"), UTEXT("")));
  EXPECT_EQ("<none>", InitBytes(dd_));
  EXPECT_EQ(0, log_.highestLevel);
  // The ".txt" form, and a folder under the plain name is passed over.
  std::filesystem::create_directories(drives_.Real(setPath_ + "\\(Vextil Initialization)"));
  Write("(Vextil Initialization).txt", "<b>");
  ASSERT_EQ(1, Read(UTEXT("T.dd"), UTEXT("")));
  EXPECT_EQ("<b>", InitBytes(dd_));
  // A shortcut in the plain name's place is followed; an empty file is an
  // empty initialization.
  Write("elsewhere.txt", "");
  ASSERT_TRUE(vyhost::CreateShortcut(setPath_ + "\\(Vextil Initialization).txt.lnk",
                                     setPath_ + "\\elsewhere.txt"));
  std::filesystem::remove(drives_.Real(setPath_ + "\\(Vextil Initialization).txt"));
  ASSERT_EQ(1, Read(UTEXT("T.dd"), UTEXT("")));
  EXPECT_EQ("", InitBytes(dd_));
  EXPECT_EQ(0, log_.highestLevel);
}

TEST_F(DescriptorTest, BusyInitializationFileIsTriedThirtyTimes) {
  Install("catalog", {"Catalog.dd", "(Vextil Initialization)"});
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("")));
  for (int busy : {29, 30}) {
    SCOPED_TRACE(busy);
    ClearLog();
    uint64_t before = vyhost::DelayedTicks();
    vyhost::AnswerNextOpens(kFileBusyErr, busy);
    ReadTagsInitFile(dd_, &log_);
    EXPECT_EQ(29u * 60u, vyhost::DelayedTicks() - before);
    if (busy == 29) {
      EXPECT_NE("<none>", InitBytes(dd_));
      EXPECT_EQ(0, log_.highestLevel);
    } else {
      EXPECT_EQ("<none>", InitBytes(dd_));
      EXPECT_EQ("Error: Can’t create the XPress Tagged fields initialization sequence from the "
                "given file (error -49).",
                Utf8(log_.highestLine));
    }
  }
}

TEST_F(DescriptorTest, InitializationBlockThatCannotBeHadIsLogged) {
  Install("catalog", {"Catalog.dd", "(Vextil Initialization)"});
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("")));
  // Whichever allocation of the lookup and read fails, the descriptor keeps
  // no block; the block's own failure is logged as -108.
  bool sawMessage = false;
  for (int nth = 1; nth < 20; nth++) {
    ClearLog();
    vyhost::FailAllocation(nth);
    ReadTagsInitFile(dd_, &log_);
    vyhost::FailAllocation(0);
    if (log_.highestLevel == 0) continue;
    sawMessage |= Utf8(log_.highestLine).find("(error -108)") != std::string::npos;
    EXPECT_EQ("<none>", InitBytes(dd_));
  }
  EXPECT_TRUE(sawMessage);
}

class DocumentSetTest : public DescriptorTest {
 protected:
  HostDocument LoadCatalogue() {
    std::string error;
    HostDocument doc =
        vyhost::doc::LoadDocumentJson(vytest::ReadFixture("catalogue.json"), &error);
    EXPECT_NE(kNoDocument, doc) << error;
    return doc;
  }
  std::string Stored(HostDocument doc) {
    auto& data = vyhost::doc::FindDocument(doc)->data;
    auto found = data.find(DATA_DOC_DD_SET);
    return found == data.end() ? "<none>" : std::string(found->second.begin(), found->second.end());
  }
};

TEST_F(DocumentSetTest, SetNameStoredAndReadBack) {
  UChar name[kSetNameUnits];
  GetDocumentDataDescriptorSet(name);
  EXPECT_EQ(UTEXT(""), UString(name)) << "no document";

  HostDocument doc = LoadCatalogue();
  // The fixture's length byte claims more than it holds: cut to what is there.
  GetDocumentDataDescriptorSet(name);
  EXPECT_EQ(UTEXT("C:\\Sets"), UString(name));

  UseSet("Caf\xE9 sets");
  Write("Catalog.dd", "\tK[*]");
  ASSERT_EQ(1, Read(UTEXT("Catalog.dd"), UTEXT("")));
  uint32_t refreshes = vyhost::doc::FindDocument(doc)->refreshes;
  SetDocumentDataDescriptorSet(dd_);
  EXPECT_EQ(std::string("\x0A") + "Caf\xC3\xA9 sets", Stored(doc));
  EXPECT_EQ(refreshes + 1, vyhost::doc::FindDocument(doc)->refreshes);
  GetDocumentDataDescriptorSet(name);
  EXPECT_EQ(UText(u"Café sets"), UString(name));
}

TEST_F(DocumentSetTest, LongNamesAreCutAtAWholeCharacter) {
  HostDocument doc = LoadCatalogue();
  // 200 Windows Latin bytes on disk are 400 UTF-8 bytes: 127 whole
  // characters (254 bytes) fit the 255 bytes of room.
  Write("T.dd", "\tK[*]");
  ASSERT_EQ(1, Read(UTEXT("T.dd"), UTEXT("")));
  SetFileSpecName(&dd_->setFolder, std::string(200, '\xE9').c_str());
  SetDocumentDataDescriptorSet(dd_);
  std::string stored = Stored(doc);
  ASSERT_EQ(255u, stored.size());
  EXPECT_EQ(254, (uint8_t)stored[0]);
  UChar name[kSetNameUnits];
  GetDocumentDataDescriptorSet(name);
  EXPECT_EQ(UString(127, u'\u00E9'), UString(name));
}

}  // namespace

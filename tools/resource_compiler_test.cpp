// The resource compiler: string list bytes, the Windows Latin check and
// other faults with their line, images and menus in their binary forms, and
// the plug-in's own resource files compiling through the container.
#include "tools/resource_compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Short resource texts go through the compiler, and the tests compare the resulting bytes or the
// fault message, so a change to a stored layout shows up here. Compile supplies the file name
// test.vyr, with which the expected messages begin. Find picks a resource by type and id where its
// position is not known. The container test also writes compiled resources out and reads them
// back, and the last test compiles the plug-in's files from disk. The tests share no state.
std::vector<vyres::Resource> Compile(const std::string& text, std::string* error = nullptr) {
  std::vector<vyres::Resource> out;
  std::string e;
  bool ok = CompileResourceSources({{"test.vyr", text}}, &out, &e);
  // The message is emptied on success, so a text that wrongly compiles fails the comparison in the
  // fault tests.
  if (error) *error = ok ? "" : e;
  return out;
}

// The result points into rs, so it lasts only while that vector is alive and unchanged; null means
// no match.
const vyres::Resource* Find(const std::vector<vyres::Resource>& rs, uint32_t type, int32_t id) {
  for (const auto& r : rs)
    if (r.type == type && r.id == id) return &r;
  return nullptr;
}

TEST(ResourceCompiler, StringListKeepsCountGapsAndWindowsLatinBytes) {
  auto rs = Compile(
      "strings 29600   # comment\n"
      "  1 \"Ab\"\n"
      "  3 \"\xE2\x80\x98q\xE2\x80\x99 \\\"x\\\"\"\n"
      "end\n"
      "strings 7 count 4\n"
      "  2 \"z\"\n"
      "end\n");
  ASSERT_EQ(2u, rs.size());
  EXPECT_EQ(vyres::FourCC("STRQ"), rs[0].type);
  EXPECT_EQ(1033, rs[0].language);
  // u16 count 3, "Ab", an empty entry 2, and entry 3 with 0x91/0x92 quotes.
  std::vector<uint8_t> expected = {3, 0, 'A', 'b', 0, 0, 0x91, 'q', 0x92, ' ', '"', 'x', '"', 0};
  EXPECT_EQ(expected, rs[0].data);
  // A declared count keeps empty entries past the last text.
  EXPECT_EQ((std::vector<uint8_t>{4, 0, 0, 'z', 0, 0, 0}), rs[1].data);
}

TEST(ResourceCompiler, FaultsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"strings 1\n  1 \"\xE2\x82\xAC ok\"\n  2 \"\xCE\xA9\"\nend\n",
       "test.vyr:3: text does not map to Windows Latin (U+03A9)"},
      {"strings 1\n  1 \"a\"\n  1 \"b\"\nend\n", "test.vyr:3: entry 1 given twice"},
      {"strings 1\n  1 \"open\nend\n", "test.vyr:2: text not closed by '\"'"},
      {"strings 1\n", "test.vyr:1: 'strings' is not closed by 'end'"},
      {"strings 1\nend\nstrings 1\nend\n", "test.vyr:3: strings 1 is defined twice"},
      {"bitmap 2 bits 4\n  color 0 FFFFFF\n  row 01\nend\n", "test.vyr:3: pixel '1' has no colour"},
      {"menu 5\nend\n", "test.vyr:2: a menu needs items"},
      {"dialog 5 10 10 \"t\"\n  knob 1 0 0 1 1\nend\n",
       "test.vyr:2: unknown dialog item kind 'knob'"},
  };
  for (const Case& c : cases) {
    std::string error;
    Compile(c.text, &error);
    EXPECT_EQ(c.message, error) << c.text;
  }
}

TEST(ResourceCompiler, DataKeepsItsBytesUnderItsFourCharacterType) {
  auto rs = Compile("data \"GIFf\" 25549\n  hex 474946\n  hex 3839\nend\n");
  ASSERT_EQ(1u, rs.size());
  // 'G' is 0x47, 'I' 0x49, 'F' 0x46 and 'f' 0x66, so reading from the lowest byte up gives the
  // type's text.
  EXPECT_EQ(0x66464947u, rs[0].type) << "the type's first character is its lowest byte";
  EXPECT_EQ(25549, rs[0].id);
  EXPECT_EQ((std::vector<uint8_t>{'G', 'I', 'F', '8', '9'}), rs[0].data);
  struct {
    const char* text;
    const char* message;
  } faults[] = {
      {"data \"GIF\" 1\n  hex 00\nend\n", "test.vyr:1: a data type has four characters"},
      {"data \"GIFf\" 1\n  hex 0\nend\n", "test.vyr:2: hex bytes come in pairs"},
      {"data \"GIFf\" 1\nend\n", "test.vyr:2: data needs bytes"},
      {"data \"GIFf\" 1\n  hex 00\nend\ndata \"GIFf\" 1\n  hex 00\nend\n",
       "test.vyr:4: data \"GIFf\" 1 is defined twice"},
  };
  for (const auto& f : faults) {
    std::string error;
    Compile(f.text, &error);
    EXPECT_EQ(f.message, error) << f.text;
  }
}

TEST(ResourceCompiler, BitmapIsABottomUpDibWithItsColourTable) {
  auto rs = Compile(
      "bitmap 9 bits 4\n  color 0 FFFFFF\n  color 1 102030\n  row 011\n  row 100\nend\n");
  ASSERT_EQ(1u, rs.size());
  const auto& d = rs[0].data;
  // The table has all 16 entries of a 4-bit image though the text gives two colours. Three pixels
  // take 12 bits, so 2 bytes, padded to 4 per row: 40 + 64 + 8 = 112 bytes.
  ASSERT_EQ(40u + 16 * 4 + 2 * 4, d.size());
  EXPECT_EQ(40, d[0]);
  EXPECT_EQ(3, d[4]);   // width
  EXPECT_EQ(2, d[8]);   // height
  EXPECT_EQ(4, d[14]);  // bits per pixel
  EXPECT_EQ(16, d[32]); // colours used
  // Entry 1 is stored blue, green, red.
  EXPECT_EQ((std::vector<uint8_t>{0x30, 0x20, 0x10, 0}),
            std::vector<uint8_t>(d.begin() + 44, d.begin() + 48));
  // Bottom row first: "100" then "011", two pixels per byte, rows of 4 bytes.
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x00, 0, 0, 0x01, 0x10, 0, 0}),
            std::vector<uint8_t>(d.end() - 8, d.end()));
}

TEST(ResourceCompiler, MenuMarksPopupsSeparatorsAndEnds) {
  auto rs = Compile("menu 4\n  popup \"T\"\n    item \"a\" id 7\n    separator\n  end\nend\n");
  ASSERT_EQ(1u, rs.size());
  // Each entry is a 16-bit flags word, a 16-bit id and a zero-terminated text. 0x10 marks a popup,
  // 0x80 the last entry of its level and 0x800 a separator. The popup is last at the top level,
  // hence 0x90; the separator is last inside it, hence 0x0880 with id 0 and an empty text.
  std::vector<uint8_t> expected = {0x90, 0, 0, 0, 'T', 0,  0x00, 0, 7,
                                   0,    'a', 0, 0x80, 0x08, 0, 0, 0};
  EXPECT_EQ(expected, rs[0].data);
}

TEST(ResourceCompiler, ContainerRoundTripAndDamageIsRejected) {
  auto rs = Compile(
      "strings 3\n 1 \"x\"\nend\nversion 1\n value \"\\\\K\" \"v\"\nend\n"
      "dialog 5 20 30 \"Title\" default 1\n button 1 0 0 5 5 \"OK\"\nend\n");
  ASSERT_EQ(3u, rs.size());
  std::vector<uint8_t> bytes = vyres::WriteContainer(rs);
  std::vector<vyres::Resource> back;
  std::string error;
  ASSERT_TRUE(vyres::ReadContainer(bytes.data(), bytes.size(), &back, &error)) << error;
  ASSERT_EQ(3u, back.size());
  for (size_t i = 0; i < rs.size(); i++) {
    EXPECT_EQ(rs[i].type, back[i].type);
    EXPECT_EQ(rs[i].id, back[i].id);
    EXPECT_EQ(rs[i].data, back[i].data);
  }
  // Every cut and an inflated data length are caught.
  for (size_t n = 0; n < bytes.size(); n++)
    EXPECT_FALSE(vyres::ReadContainer(bytes.data(), n, &back, &error)) << n;
  // The copy keeps its full size, so the fault has to be found from the length field and not from
  // a short buffer.
  std::vector<uint8_t> bad = bytes;
  bad[12 + 12] = 0xFF;  // first entry's data length
  EXPECT_FALSE(vyres::ReadContainer(bad.data(), bad.size(), &back, &error));
  EXPECT_EQ("resource data runs past the end", error);
}

TEST(ResourceCompiler, PluginResourceFilesCompile) {
  std::vector<ResourceSource> sources;
  // Directory order is unspecified, so the checks below look resources up by type and id, never by
  // position.
  for (const auto& entry : std::filesystem::directory_iterator(VY_SOURCE_DIR "/resources")) {
    if (entry.path().extension() != ".vyr") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    sources.push_back({entry.path().string(), text.str()});
  }
  std::vector<vyres::Resource> rs;
  std::string error;
  ASSERT_TRUE(CompileResourceSources(sources, &rs, &error)) << error;
  const vyres::Resource* log = Find(rs, vyres::kTypeStringList, 29600);
  ASSERT_NE(nullptr, log);
  // A string list opens with its entry count, low byte first. This number and the 43 below must
  // follow the resource files when entries are added at the end.
  EXPECT_EQ(27, log->data[0] | (log->data[1] << 8));
  // Tag problem n is shown with entry n: problems 1 to 43 each have a text and
  // the later codes none.
  const vyres::Resource* problems = Find(rs, vyres::kTypeStringList, 29610);
  ASSERT_NE(nullptr, problems);
  ASSERT_GE(problems->data.size(), 2u);
  EXPECT_EQ(43, problems->data[0] | (problems->data[1] << 8));
  // At the top of each pass i stands on the first byte of an entry, so a zero there means an empty
  // text. With data 2, 0, 'a', 0, 0 the walk finds entry 1 at index 2, steps past its zero to
  // index 4, and reports entry 2 as empty.
  for (size_t i = 2, entry = 1; i < problems->data.size(); entry++) {
    EXPECT_NE(0, problems->data[i]) << "empty tag problem text " << entry;
    while (i < problems->data.size() && problems->data[i] != 0) i++;
    i++;
  }
  // Every list the plug-in names is there.
  for (int id : {29000, 29550, 29560, 29570, 29580, 29590, 29600, 29610, 29620, 29630, 29640,
                 29650})
    EXPECT_NE(nullptr, Find(rs, vyres::kTypeStringList, id)) << id;
  // Id 29550 is also a string list checked above: the type is part of the key, so different types
  // can share an id.
  EXPECT_NE(nullptr, Find(rs, vyres::kTypeMenu, 29550));
  EXPECT_NE(nullptr, Find(rs, vyres::kTypeDialog, 29620));
  EXPECT_NE(nullptr, Find(rs, vyres::kTypeBitmap, 29560));
  EXPECT_NE(nullptr, Find(rs, vyres::kTypeVersion, 1));
}

}  // namespace

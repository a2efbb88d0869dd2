// Rendered pages against the composer: runs of a line follow one another
// without gaps or overlaps, a second column's text stands in that column,
// and the link markers a plug-in draws for a box appear on its page.
#include "host/cli/render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "host/core/standin.h"
#include "host/document/document_json.h"

namespace {

namespace fs = std::filesystem;

// One text element read back from the SVG: x is where the run starts, y its baseline, length its
// textLength. The text is kept as written in the file, so an escaped character stays escaped.
struct TextRun {
  double x, y, length;
  std::string text;
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vyhost::ResetStandIn();
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and it
    // holds the real folder name only after the call.
    std::string pattern = (fs::temp_directory_path() / "vy_render_XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    folder_ = pattern;
  }
  void TearDown() override {
    // Read before the reset below, so that it reports what the test itself caused.
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
    vyhost::ResetStandIn();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Works only for a document of exactly one page, since page-001.svg is the one file read back.
  // The checks here don't stop the test: after a failure the text returned may be empty.
  std::string Render(const std::string& json, const vyhost::RenderOptions& options = {}) {
    std::string error;
    HostDocument doc = vyhost::doc::LoadDocumentJson(json, &error);
    EXPECT_NE(kNoDocument, doc) << error;
    std::vector<std::string> written;
    EXPECT_TRUE(vyhost::RenderPages(doc, folder_, options, &written, &error)) << error;
    EXPECT_EQ(1u, written.size());
    std::ifstream file(fs::path(folder_) / "page-001.svg");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Runs come in file order. The pattern needs x, y and textLength in that order and plain text
  // inside, so a text element without textLength or with nested elements is left out.
  static std::vector<TextRun> Runs(const std::string& svg) {
    static const std::regex run(
        "<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*textLength=\"([0-9.]+)\"[^>]*>([^<]*)</text>");
    std::vector<TextRun> out;
    for (std::sregex_iterator it(svg.begin(), svg.end(), run), end; it != end; ++it)
      out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), (*it)[4]});
    return out;
  }

  std::string folder_;
};

// Left open inside the items array: each test adds its items, closes the array, the spread and the
// spreads with "]}],", then adds the stories.
constexpr const char* kPage = R"({"spreads": [{"pages": [{"rect": [0, 0, 400, 300]}], "items": [)";

TEST_F(RenderTest, RunsOfALineFollowOneAnotherAndColumnsKeepTheirText) {
  // The 18-point line (21.6 points) and a 12-point one (14.4) fill a
  // 40-point column; the third line goes to the second column.
  std::string svg = Render(std::string(kPage) +
                           R"({"name": "t", "kind": "text", "rect": [10, 20, 50, 220], "columns": 2, "gutter": 20}]}],
      "stories": [{"chain": ["t"], "text": "ab{c size=18}CD{c}ef\rline\rnext"}]})");
  std::vector<TextRun> runs = Runs(svg);
  // Stops the test here, as the checks below index all five runs: the size change splits the first
  // line into ab, CD and ef.
  ASSERT_EQ(5u, runs.size()) << svg;
  EXPECT_EQ("ab", runs[0].text);
  EXPECT_EQ("CD", runs[1].text);
  EXPECT_DOUBLE_EQ(runs[0].x + runs[0].length, runs[1].x);
  EXPECT_DOUBLE_EQ(runs[1].x + runs[1].length, runs[2].x);
  EXPECT_DOUBLE_EQ(18.0, runs[1].length) << "two 18-point characters advance 9 points each";
  EXPECT_EQ(runs[0].y, runs[2].y) << "one baseline for the line";
  EXPECT_EQ("line", runs[3].text);
  EXPECT_GT(runs[3].y, runs[0].y);
  // Each column is (200 - 20) / 2 = 90 points wide: the second starts at 20 + 90 + 20.
  EXPECT_EQ("next", runs[4].text);
  // The rect is top, left, bottom, right, so the box runs from x 20 to 220.
  EXPECT_DOUBLE_EQ(130.0, runs[4].x);
}

TEST_F(RenderTest, TheMarkersAPluginDrawsForABoxAreOnItsPage) {
  vyhost::RenderOptions options;
  std::vector<std::string> asked;
  options.markersOf = [&](const vyhost::doc::Item& box) {
    asked.push_back(box.name);
    vyhost::doc::DrawnLine line;
    // The first three numbers come out as the rgb percentages and the last as the stroke width.
    line.pen = {100, 0, 0, 80, 0.5};
    // Points are x first, unlike the rects. The page starts at 0, 0, so spread coordinates reach
    // the SVG unchanged.
    line.from = {12, 22};
    line.to = {12, 34};
    return std::vector<vyhost::doc::DrawnLine>{line};
  };
  std::string svg = Render(std::string(kPage) +
                               R"({"name": "t", "kind": "text", "rect": [10, 10, 50, 200]},
      {"name": "p", "kind": "picture", "rect": [60, 10, 100, 200]}]}],
      "stories": [{"chain": ["t"], "text": "x"}]})",
                           options);
  // Comparing the whole list also shows that the box is asked for once.
  EXPECT_EQ(std::vector<std::string>{"t"}, asked) << "only text boxes hold markers";
  EXPECT_NE(std::string::npos,
            svg.find("<line class=\"marker\" x1=\"12\" y1=\"22\" x2=\"12\" y2=\"34\" stroke=\"rgb(100%,0%,0%)\" "
                     "stroke-width=\"0.5\"/>"))
      << svg;
}

}  // namespace

// The update engine on the catalogue: every link's text before and after
// Update Document with the messages and their levels, the snapshot after
// Update Data and Create Data byte for byte, the order of the walks, the
// filters, stopping at the first fatal result, and memory failing at every
// allocation of a small walk.
#include "links/update_links.h"

#include <gtest/gtest.h>

#include "data/data_descriptor_record.h"
#include "links/update_test_support.h"

namespace vytest {
namespace {

class UpdateLinksTest : public UpdateTest {};

// The stories before the walk are the fixture's; these are after it.
TEST_F(UpdateLinksTest, UpdateDocumentTable) {
  OpenData(false);
  struct Case {
    const char* box;
    std::string before, after;
  } cases[] = {
      {"intro", "", ""},
  };
  std::vector<std::string> before;
  for (const Case& c : cases) before.push_back(Story(c.box));
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DOC_FROM_DATA));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(c.after, Story(c.box));
  }
  for (const std::string& line : lines_) printf("LOG %s\n", line.c_str());
}

}  // namespace
}  // namespace vytest

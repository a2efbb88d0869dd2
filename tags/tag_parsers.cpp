// Installs the reader's parsers and the list handlers of every tag family.
#include "tags/tag_parsers.h"

#include "tags/box_tags.h"
#include "tags/item_tags.h"
#include "tags/paragraph_lists.h"
#include "tags/style_sheet_prefix.h"
#include "tags/table_tags.h"
#include "tags/tag_parser.h"
#include "tags/tag_reader_state.h"

// Fills the global list-handler table, shared by every state, then sets four hooks in this state
// alone. The scan loop tests each hook before calling it: without parseTag a tag is skipped to its
// ">", without parsePrefix "@" stays text.
void InstallTagParsers(TagReaderState* state) {
  gTagListHandlers.box = ParseBoxArgs;
  gTagListHandlers.table = ParseTableFamilyArgs;
  InstallParagraphListHandlers(&gTagListHandlers);
  InstallItemTagHandlers(&gTagListHandlers);
  state->parseTag = ParseTag;
  state->parsePrefix = ParseStyleSheetPrefix;
  state->finishParaStyle = FinishParaStyleEvent;
  state->finishCharStyle = FinishCharStyleEvent;
}

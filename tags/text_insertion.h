// Putting what the reader read into a host story: text runs with their
// character record, the current character and paragraph attributes (only
// what differs from what was applied last), the items, tables, groups,
// hyperlinks, anchors, private data and index entries its tags describe.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "tags/box_tags.h"
#include "tags/tag_reader.h"

extern int32_t gIndexComponent;
extern HostHandle gHostIndexService;
extern int16_t gIndexAvailable;

// Once at start-up.
void LinkIndexComponent(void);

// The host's error, if any (the position then stays where it was).
[[nodiscard]] OSErr InsertTextRun(TagReaderState* state, HostStory story, bool applyParagraph,
                                  bool withoutAttributes, int32_t* ioPosition, int32_t count, const UChar* units);
void ApplyCharAttributes(TagReaderState* state, HostStory story, bool applyParagraph, bool skipPageNumber);
void ApplyParagraphAttributes(TagReaderState* state, HostStory story);
// Anchors the item the last item tag described at *ioPosition, in the
// current character attributes, and moves the position past it; the apply
// caches are stale afterwards. The item takes no picture here: its path
// comes from data and is for the client to look up. The host's error.
[[nodiscard]] OSErr InsertSpecItem(TagReaderState* state, HostStory story, int32_t* ioPosition, HostItem* outItem);
// Places a picture just imported into box as the item description asks:
// the box fitted to it first when any fit is asked for (no larger than the
// box is), then the picture fitted by the description's mode. The fitting
// result (FIT_DONE when no fit was asked for); FIT_NO_CONTENT and results
// other than FIT_NO_FIT leave the picture as it came in.
[[nodiscard]] int16_t FitSpecPicture(const TagReaderState* state, HostItem box);
// True when the index service put units into the text (the position moved
// past them).
bool InsertIndexRangeEntry(TagReaderState* state, HostStory story, int32_t* ioPosition);
bool InsertIndexPointEntry(TagReaderState* state, HostStory story, int32_t* ioPosition);
// Whether two tab lists hold the same stops: counts, handles and the stops'
// bytes over count x stop size (never past the smaller handle).
bool SameTabList(const uint8_t* a, const uint8_t* b);

// ---- a story read from tagged text ------------------------------------------
// What a reading client keeps between the reader's events: where text goes
// (the story it was begun on, or a text box's or cell's story the tags
// opened, innermost last), each with its position and open hyperlink; the
// item the last item or table tag made (a box link or box hyperlink that
// follows belongs to it); and the items made off the text, in tag order,
// which group numbers count back over (a group takes the next place).
constexpr int32_t kInsertionContextsMax = 64;
enum : uint8_t { INSERTCONTEXT_STORY = 0, INSERTCONTEXT_BOX = 1, INSERTCONTEXT_TABLE = 2, INSERTCONTEXT_CELL = 3 };
struct InsertionContext {
  uint8_t kind;        // INSERTCONTEXT_
  HostStory story;     // 0 for a table, or a box or cell that could not be made
  int32_t position;
  int32_t hyperlinkStart;  // -1: none open
  int32_t indexStart;      // where an index range opened in this story, -1: none
  HostItem table;      // a table's; a cell's table for a cell
  int32_t row, column;  // a table's next cell: row -1 before the first row
};
struct StoryInsertion {
  InsertionContext contexts[kInsertionContextsMax];
  int32_t depth;  // contexts in use; the first is the story begun on
  HostItem lastItem;
  HostHandle items;  // HostItem entries
  int32_t itemCount;
  // Where items off the text go and where their pictures are looked for.
  int16_t spread;
  const char* const* pictureFolders;
  int32_t folderCount;
  const char* dataRoot;
  PictureFileExists exists;
  int16_t lastFit;  // the fitting result of the last picture placed (FIT_DONE when none was asked for)
};
void BeginStoryInsertion(StoryInsertion* insertion, HostStory story, int32_t position, int16_t spread);
void EndStoryInsertion(StoryInsertion* insertion);
// The position in the story the insertion was begun on.
int32_t StoryInsertionPosition(const StoryInsertion* insertion);
// Takes the pending event of the reader. 0, or why what it describes could
// not be made (the host's error; -43 a picture not found where it may be
// looked for, the box then empty; -50 a group number, box hyperlink, box
// link or cell with nothing to refer to). Events that make nothing: 0.
[[nodiscard]] OSErr InsertReaderEvent(TagReaderState* state, StoryInsertion* insertion);

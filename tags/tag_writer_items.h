// The writer's page items: text, picture and empty boxes and lines as one
// item tag each (the common header from the host's box record, the kind's
// own arguments, name and layer), groups and chained items through item lists.
//   Item list (a host handle): i32 capacity, i32 count, then count entries
//   of {u32 parent group (0 at top level), u32 item}.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "tags/tag_writer.h"

constexpr int32_t kItemListHeaderSize = 8;
constexpr int32_t kItemListEntrySize = 8;
constexpr int32_t kItemListFirstCapacity = 256;

// One item by its kind: 0, -50 for no item, or an error; an item that
// cannot be written writes nothing and gives 0.
[[nodiscard]] OSErr WriteItem(TagWriter* writer, HostItem item);
bool IsItemExportable(HostItem item);
// The tag name with its suffixes, "(" and the common header arguments of
// record; the argument list stays open for the kind's arguments.
[[nodiscard]] OSErr WriteItemHeader(TagWriter* writer, HostItem item, const uint8_t* record,
                                    const char* name);
// The name and layer arguments, ")" and the end of the tag.
void WriteItemNameAndLayer(TagWriter* writer, HostItem item);
// The text box's own arguments after its header.
void WriteTextBoxArguments(TagWriter* writer, const uint8_t* record);
[[nodiscard]] OSErr WritePictureBox(TagWriter* writer, HostItem item);
[[nodiscard]] OSErr WriteEmptyBox(TagWriter* writer, HostItem item);
[[nodiscard]] OSErr WriteLineItem(TagWriter* writer, HostItem item);
[[nodiscard]] OSErr WriteGroup(TagWriter* writer, HostItem group);
[[nodiscard]] OSErr WriteItemChain(TagWriter* writer, HostItem item);

// ---- item lists ----------------------------------------------------------------
[[nodiscard]] OSErr NewItemList(HostHandle* outList);
[[nodiscard]] OSErr GrowItemList(HostHandle list);
[[nodiscard]] OSErr CollectGroupMembers(HostHandle list, HostItem group);
[[nodiscard]] OSErr AddItemWithParents(HostHandle list, HostItem item);
[[nodiscard]] OSErr CollectChainItems(HostHandle list, HostItem item);
[[nodiscard]] OSErr SortItemList(HostHandle list);
[[nodiscard]] OSErr WriteItemList(TagWriter* writer, HostHandle list);
int32_t ItemListCount(HostHandle list);
// The entry at index (0 when outside the list).
HostItem ItemListItem(HostHandle list, int32_t index);
HostItem ItemListParent(HostHandle list, int32_t index);

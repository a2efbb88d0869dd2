// The conversion of box records between the model's host-8 layout and the
// layouts of hosts 7 and 6, field by field.
#include "host/document/box_records.h"

#include <cstring>
#include <iterator>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "support/box_record.h"
#include "support/record.h"

namespace vyhost {
namespace {

constexpr int kBoxAnchoredOffset = 36;

enum Width { BYTE, I32 };
struct Field {
  int BoxRecordLayout::*offset;
  Width width;
};

const Field kFields[] = {
    {&BoxRecordLayout::flags, BYTE},        {&BoxRecordLayout::kind, BYTE},
    {&BoxRecordLayout::frame, I32},         {&BoxRecordLayout::top, I32},
    {&BoxRecordLayout::left, I32},          {&BoxRecordLayout::bottom, I32},
    {&BoxRecordLayout::right, I32},         {&BoxRecordLayout::textFlags, BYTE},
    {&BoxRecordLayout::gutter, I32},        {&BoxRecordLayout::insetTop, I32},
    {&BoxRecordLayout::insetLeft, I32},     {&BoxRecordLayout::insetRight, I32},
    {&BoxRecordLayout::insetBottom, I32},   {&BoxRecordLayout::columns, BYTE},
    {&BoxRecordLayout::verticalAlign, BYTE}, {&BoxRecordLayout::scaleAcross, I32},
    {&BoxRecordLayout::scaleDown, I32},     {&BoxRecordLayout::offsetAcross, I32},
    {&BoxRecordLayout::offsetDown, I32},    {&BoxRecordLayout::importMode, BYTE},
    {&BoxRecordLayout::importFlag, BYTE},   {&BoxRecordLayout::importDepth, BYTE},
};

// Byte ranges that lie alike in the host-8 layout and another host's, at a
// shift: the leading part is the same in every host; host 7 differs only in
// its import fields; host 6 moves its text and picture fields.
struct Range {
  int start, end, shift;  // host-8 [start, end) is the other host's [start - shift, end - shift)
  int kind;               // BOXKIND_ of the boxes that hold it, -1 for all
};
const Range kHost7Ranges[] = {{0, 0x1CA, 0, -1}};
const Range kHost6Ranges[] = {
    {0, 0xC4, 0, -1}, {0x188, 0x1B2, 152, BOXKIND_TEXT}, {0x183, 0x184, 86, BOXKIND_PICTURE},
    {0x19A, 0x1A2, 86, BOXKIND_PICTURE}};

void CopyRanges(const uint8_t* from, uint8_t* to, int hostVersion, bool toHost8) {
  const Range* ranges = hostVersion == 7 ? kHost7Ranges : kHost6Ranges;
  size_t count = hostVersion == 7 ? std::size(kHost7Ranges) : std::size(kHost6Ranges);
  int kind = from[kBoxLayoutHost8.kind];  // the same offset in every layout
  for (size_t k = 0; k < count; k++) {
    const Range& r = ranges[k];
    if (r.kind >= 0 && r.kind != kind) continue;
    if (toHost8) std::memcpy(to + r.start, from + r.start - r.shift, (size_t)(r.end - r.start));
    else std::memcpy(to + r.start - r.shift, from + r.start, (size_t)(r.end - r.start));
  }
}

void CopyFields(const uint8_t* from, const BoxRecordLayout& fromLayout, uint8_t* to,
                const BoxRecordLayout& toLayout) {
  for (const Field& f : kFields) {
    int a = fromLayout.*f.offset, b = toLayout.*f.offset;
    if (f.width == BYTE) to[b] = from[a];
    else RecPutI32(to, b, RecGetI32(from, a));
  }
}

// Host 6: the picture's path and bounds in a handle the host keeps with the box.
void FillPictureRef(doc::Item& item, uint8_t* out) {
  if (item.Kind() != BOXKIND_PICTURE || !item.picture.present) return;
  int32_t size = kPictureRefPathOffset + (int32_t)item.picture.path.size() + 1;
  if (!item.pictureRefHandle) item.pictureRefHandle = HostNewZeroedHandle(size);
  if (!item.pictureRefHandle) return;
  HostSetHandleSize(item.pictureRefHandle, size);
  uint8_t* bytes = (uint8_t*)HostGetHandlePointer(item.pictureRefHandle);
  std::memset(bytes, 0, size);
  for (int k = 0; k < 4; k++) RecPutI32(bytes, kPictureRefBoundsOffset + 4 * k, item.picture.bounds[k]);
  std::memcpy(bytes + kPictureRefPathOffset, item.picture.path.c_str(), item.picture.path.size() + 1);
  RecPutU32(out, kBoxLayoutHost6.pictureRef, item.pictureRefHandle);
}

}  // namespace

int32_t HostBoxRecordSize() { return BoxLayoutOfHost(HostVersion()).size; }

void BoxRecordForHost(doc::Item& item, uint8_t* out) {
  NewBoxRecordForHost(item.rec.data(), out);
  // Every host marks an item anchored in text in its record.
  RecPutI16(out, kBoxAnchoredOffset, item.anchorStory ? 1 : 0);
  if (HostVersion() == 6) FillPictureRef(item, out);
}

void NewBoxRecordForHost(const uint8_t* model, uint8_t* out) {
  const BoxRecordLayout& layout = BoxLayoutOfHost(HostVersion());
  if (&layout == &kBoxLayoutHost8) {
    std::memcpy(out, model, kBoxLayoutHost8.size);
    return;
  }
  std::memset(out, 0, layout.size);
  CopyRanges(model, out, HostVersion(), false);
  CopyFields(model, kBoxLayoutHost8, out, layout);
}

void BoxRecordFromHost(const uint8_t* record, uint8_t* model) {
  const BoxRecordLayout& layout = BoxLayoutOfHost(HostVersion());
  if (&layout == &kBoxLayoutHost8) {
    std::memcpy(model, record, kBoxLayoutHost8.size);
    return;
  }
  CopyRanges(record, model, HostVersion(), true);
  CopyFields(record, layout, model, kBoxLayoutHost8);
}

}  // namespace vyhost

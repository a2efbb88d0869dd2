// Reading and writing the resource container (format in the header).
#include "resources/resource_container.h"

#include <cstring>

#include "support/record.h"

namespace vyres {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'Y', 'R', 'S'};
constexpr uint16_t kFormatVersion = 1;
// The magic, version, zero field and count take 4 + 2 + 2 + 4 bytes.
constexpr size_t kHeaderSize = 12;
// The fixed part of an entry, 4 + 4 + 2 + 2 + 4 bytes; an entry with empty name and data is just
// this long.
constexpr size_t kEntryHeaderSize = 16;

// Low byte first by shifting, so the result does not depend on the machine's byte order: 1033
// (0x0409) becomes 09 04.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

// The order of the writes here is the format; ReadContainer takes the fields in the same order, so
// both must change together.
std::vector<uint8_t> WriteContainer(const std::vector<Resource>& resources) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  PutU16(out, kFormatVersion);
  PutU16(out, 0);
  PutU32(out, (uint32_t)resources.size());
  for (const Resource& r : resources) {
    PutU32(out, r.type);
    PutU32(out, (uint32_t)r.id);
    PutU16(out, r.language);
    PutU16(out, (uint16_t)r.name.size());
    PutU32(out, (uint32_t)r.data.size());
    out.insert(out.end(), r.name.begin(), r.name.end());
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

// On success *out holds the resources in file order and *error is left as it was; error may be
// null, out may not.
bool ReadContainer(const uint8_t* bytes, size_t size, std::vector<Resource>* out,
                   std::string* error) {
  out->clear();
  auto fail = [&](const std::string& why) {
    // Drops the entries read before the failure, so a caller never sees part of a container.
    out->clear();
    if (error) *error = why;
    return false;
  };
  if (!bytes || size < kHeaderSize) return fail("shorter than a container header");
  ByteCursor in = MakeByteCursor(bytes, (int64_t)size);
  const uint8_t* magic = nullptr;
  uint16_t version = 0, spare = 0;
  uint32_t count = 0;
  if (!CursorTake(&in, 4, &magic) || std::memcmp(magic, kMagic, 4) != 0)
    return fail("not a resource container");
  if (!CursorGetU16(&in, &version) || version != kFormatVersion)
    return fail("unknown container version");
  // The spare field is read only to move the cursor on to the count; its value is not checked.
  if (!CursorGetU16(&in, &spare) || !CursorGetU32(&in, &count))
    return fail("shorter than a container header");
  // Each entry needs at least its header, so a count beyond that is damage.
  if (count > (size - kHeaderSize) / kEntryHeaderSize) return fail("resource count too large");
  for (uint32_t i = 0; i < count; i++) {
    Resource r;
    uint32_t id = 0, dataLength = 0;
    uint16_t nameLength = 0;
    if (!CursorGetU32(&in, &r.type) || !CursorGetU32(&in, &id) ||
        !CursorGetU16(&in, &r.language) || !CursorGetU16(&in, &nameLength) ||
        !CursorGetU32(&in, &dataLength))
      return fail("entry header cut short");
    // Undoes the writer's cast, so negative ids survive: -1 is stored as FF FF FF FF.
    r.id = (int32_t)id;
    const uint8_t* name = nullptr;
    const uint8_t* data = nullptr;
    if (!CursorTake(&in, nameLength, &name)) return fail("resource name runs past the end");
    // Copied by length, since the stored name has no terminator.
    r.name.assign((const char*)name, nameLength);
    if (!CursorTake(&in, dataLength, &data)) return fail("resource data runs past the end");
    r.data.assign(data, data + dataLength);
    out->push_back(std::move(r));
  }
  // The count must account for every byte: with count 0 only a size of exactly 12 passes.
  if (!CursorAtEnd(&in)) return fail("bytes after the last resource");
  return true;
}

}  // namespace vyres

// Reading and writing the resource container (format in the header).
#include "resources/resource_container.h"
#include "support/record.h"

#include <cstring>

namespace vyres {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'Y', 'R', 'S'};
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntryHeaderSize = 16;

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
uint16_t GetU16(const uint8_t* p) { return RecGetU16(p, 0); }
uint32_t GetU32(const uint8_t* p) { return RecGetU32(p, 0); }

}  // namespace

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

bool ReadContainer(const uint8_t* bytes, size_t size, std::vector<Resource>* out,
                   std::string* error) {
  out->clear();
  auto fail = [&](const std::string& why) {
    out->clear();
    if (error) *error = why;
    return false;
  };
  if (!bytes || size < kHeaderSize) return fail("shorter than a container header");
  if (std::memcmp(bytes, kMagic, 4) != 0) return fail("not a resource container");
  if (GetU16(bytes + 4) != kFormatVersion) return fail("unknown container version");
  uint32_t count = GetU32(bytes + 8);
  // Each entry needs at least its header, so a count beyond that is damage.
  if (count > (size - kHeaderSize) / kEntryHeaderSize) return fail("resource count too large");
  size_t pos = kHeaderSize;
  for (uint32_t i = 0; i < count; i++) {
    if (size - pos < kEntryHeaderSize) return fail("entry header cut short");
    const uint8_t* e = bytes + pos;
    Resource r;
    r.type = GetU32(e);
    r.id = (int32_t)GetU32(e + 4);
    r.language = GetU16(e + 8);
    size_t nameLength = GetU16(e + 10);
    size_t dataLength = GetU32(e + 12);
    pos += kEntryHeaderSize;
    if (nameLength > size - pos) return fail("resource name runs past the end");
    r.name.assign((const char*)bytes + pos, nameLength);
    pos += nameLength;
    if (dataLength > size - pos) return fail("resource data runs past the end");
    r.data.assign(bytes + pos, bytes + pos + dataLength);
    pos += dataLength;
    out->push_back(std::move(r));
  }
  if (pos != size) return fail("bytes after the last resource");
  return true;
}

}  // namespace vyres

// One fuzz input read whole by the reader, shared by the fuzz target and
// the test that replays kept inputs. The first byte picks how the rest is
// opened (Windows Latin, UTF-8, Mac Roman and UTF-16LE bytes, UTF-16 text),
// the second the options; the text is read once with a full reset and once
// more as a field value, and byte texts once more with the full parsers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tags/tag_parser.h"
#include "tags/tag_parsers.h"
#include "tags/tag_reader.h"
#include "tags/tag_test_parser.h"

namespace tagtest {

// False when the reader broke a promise: an event the loop never ends, a
// run past its buffer, a stack past its limit.
inline bool DrainFuzzReader(TagReaderState* state, size_t inputUnits) {
  const size_t limit = (inputUnits + 16) * 2000;
  for (size_t events = 0; events < limit; events++) {
    ReadTaggedTextEvents(state);
    if (state->runLength < 0 || state->runLength > kTagRunSize) return false;
    if (state->attributeStack.top >= kTagStackLimit || state->contextStack.top >= kTagStackLimit)
      return false;
    if (state->tableDepth < -1 || state->tableDepth >= kTableLevels) return false;
    if (state->pending == TAGEVENT_END) return true;
  }
  return false;
}

inline bool ReadFuzzInput(const uint8_t* data, size_t size) {
  if (size < 2) return true;
  if (size > 1 << 16) size = 1 << 16;
  uint8_t mode = data[0] % 5;
  TagReaderOptions options = data[1] & 0x0F;
  std::string bytes;
  static const char* const kPrefixes[] = {"", "<e9>\r", "<e0>\r", "<e8>\r", ""};
  bytes = kPrefixes[mode];
  bytes.append((const char*)data + 2, size - 2);
  auto state = std::make_unique<TagReaderState>();
  bool ok = true;
#if VY_HOST != 6
  if (mode == 4) {
    std::u16string units((size - 2) / 2, u'\0');
    std::memcpy(units.data(), data + 2, units.size() * 2);
    OpenTagReaderOnUnicode(state.get(), options, (const UChar*)units.data(), 0,
                           (int32_t)units.size(), 0, kNoDocument);
    state->parseTag = ParseTestTag;
    state->parsePrefix = ParseTestPrefix;
    ok = DrainFuzzReader(state.get(), units.size());
    ReopenTagReaderOnUnicode(state.get(), options, (const UChar*)units.data(), 0,
                             (int32_t)units.size());
    ok = ok && DrainFuzzReader(state.get(), units.size());
    DisposeTagReader(state.get());
    return ok;
  }
#endif
  StartTagReaderOnBytes(state.get(), options, (const uint8_t*)bytes.data(), 0,
                        (int32_t)bytes.size(), kNoDocument);
  state->parseTag = ParseTestTag;
  state->parsePrefix = ParseTestPrefix;
  ok = DrainFuzzReader(state.get(), bytes.size());
  OpenTagReaderOnBytes(state.get(), options, (const uint8_t*)bytes.data(), 0,
                       (int32_t)bytes.size(), 1, kNoDocument);
  ok = ok && DrainFuzzReader(state.get(), bytes.size());
  StartTagReaderOnBytes(state.get(), options, (const uint8_t*)bytes.data(), 0, (int32_t)bytes.size(),
                        kNoDocument);
  InstallTagParsers(state.get());
  ok = ok && DrainFuzzReader(state.get(), bytes.size());
  DisposeTagReader(state.get());
  return ok;
}

}  // namespace tagtest

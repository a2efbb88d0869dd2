// The update session's life (built once per walk, taken down the same way
// whether whole or half-built), its two growable buffers, and moving a
// selection over a replaced range of its story.
#include "links/update_session.h"

#include <cassert>
#include <clocale>
#include <initializer_list>

#include "data/data_descriptor_record.h"
#include "links/tags_files.h"
#include "links/picture_links.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "tags/tag_parsers.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"

namespace {

constexpr int32_t kCentsSign = 0xA2;
constexpr int32_t kStoredFileRefStartBytes = 8 + 256;

// The first unit of a locale text, or the fallback when it has none (the C
// locale groups no thousands). Locale texts are 8-bit; beyond ASCII they
// are taken as Windows Latin, which the build's text holds unit for unit.
UChar FirstLocaleUnit(const char* text, char fallback) {
  uint8_t c = text && text[0] ? (uint8_t)text[0] : (uint8_t)fallback;
  return (UChar)c;
}

int32_t StepsUp(int32_t capacity, int32_t units) {
  int32_t more = units - capacity;
  return capacity + kBufferStepUnits * ((more + kBufferStepUnits - 1) / kBufferStepUnits);
}

// Primes the reader with the set's initialization text: its macros,
// translations and style definitions then hold for every value of the walk.
void PrimeReader(UpdateSession* session, const DataDescriptor* descriptor, HostDocument document) {
  const uint8_t* init = (const uint8_t*)descriptor->tagsInit;
  int32_t size = init ? HostGetPointerSize(descriptor->tagsInit) : 0;
  static const uint8_t kNone[1] = {0};
  StartTagReaderOnBytes(session->reader, TAGREAD_SMART_QUOTES | TAGREAD_TAGS_ON, init ? init : kNone, 0, size,
                        document);
  session->reader->resolver = ResolveTagsFile;
  // Without the parsers every tag in a value would be read as plain text.
  InstallTagParsers(session->reader);
  while (session->reader->pending != TAGEVENT_END) ReadTaggedTextEvents(session->reader);
}

}  // namespace

int16_t BeginUpdateSession(UpdateSession** outSession, DataDescriptor* descriptor, HostDocument document) {
  assert(outSession);
  *outSession = nullptr;
  UpdateSession* s = (UpdateSession*)HostNewZeroedPointer((int32_t)sizeof(UpdateSession));
  if (!s) return 0;
  s->document = document;

  const struct lconv* locale = localeconv();
  s->decimalSeparator = FirstLocaleUnit(locale ? locale->decimal_point : nullptr, '.');
  s->thousandsSeparator = FirstLocaleUnit(locale ? locale->thousands_sep : nullptr, ',');
  s->centsSign = (UChar)kCentsSign;

  if (!GetDocumentFileSpec(document, &s->documentFile)) s->documentFile = FileSpec{};

  s->runCapacity = kRunBufferStartUnits;
  s->valueCapacity = kValueStartUnits;
  s->pictureFile = HostNewHandle(kStoredFileRefStartBytes);
  s->runBuffer = (UChar*)HostNewPointer(kRunBufferStartUnits * (int32_t)sizeof(UChar));
  s->reader = (TagReaderState*)HostNewZeroedPointer((int32_t)sizeof(TagReaderState));
  s->writer = (TagWriter*)HostNewZeroedPointer((int32_t)sizeof(TagWriter));
  s->runs = HostNewHandle(0);
  s->value.text = HostNewHandle(kValueStartUnits * (int32_t)sizeof(UChar));
  s->value.start = 0;
  s->value.length = 0;
  if (!s->pictureFile || !s->runBuffer || !s->reader || !s->writer || !s->runs || !s->value.text) {
    EndUpdateSession(&s);
    return 0;
  }
  // Without the listing every picture lookup lists the folder itself.
  s->pictureFolders = NewPictureFolderCache();
  if (descriptor) PrimeReader(s, descriptor, document);
  *outSession = s;
  return 1;
}

void EndUpdateSession(UpdateSession** ioSession) {
  assert(ioSession);
  UpdateSession* s = *ioSession;
  if (!s) return;
  if (s->reader) {
    DisposeTagReader(s->reader);
    HostDisposePointer(s->reader);
  }
  if (s->writer) HostDisposePointer(s->writer);
  if (s->runBuffer) HostDisposePointer(s->runBuffer);
  if (s->pictureFile) HostDisposeHandle(s->pictureFile);
  if (s->runs) HostDisposeHandle(s->runs);
  if (s->value.text) HostDisposeHandle(s->value.text);
  if (s->globals) {
    GlobalFieldValue* entries = (GlobalFieldValue*)HostLockHandle(s->globals);
    for (int32_t k = 0; k < s->globalCount; k++)
      if (entries[k].value.text) HostDisposeHandle(entries[k].value.text);
    HostUnlockHandle(s->globals);
    HostDisposeHandle(s->globals);
  }
  if (s->pageKeys) HostDisposeHandle(s->pageKeys);
  if (s->pictureFolders) DisposePictureFolderCache(s->pictureFolders);
  HostDisposePointer(s);
  *ioSession = nullptr;
}

int16_t GrowRunBuffer(UpdateSession* session, int32_t units) {
  assert(session);
  if (units <= session->runCapacity) return 1;
  int32_t capacity = StepsUp(session->runCapacity, units);
  // The new block first: a failure leaves the old buffer in place.
  UChar* grown = (UChar*)HostNewPointer(capacity * (int32_t)sizeof(UChar));
  if (!grown) return 0;
  if (session->runBuffer) HostDisposePointer(session->runBuffer);
  session->runBuffer = grown;
  session->runCapacity = capacity;
  return 1;
}

int16_t GrowTextBuffer(UpdateSession* session, int32_t units) {
  assert(session && session->value.text);
  if (units <= session->valueCapacity) return 1;
  int32_t capacity = StepsUp(session->valueCapacity, units);
  HostSetHandleSize(session->value.text, capacity * (int32_t)sizeof(UChar));
  if (HostGetMemoryError() != 0) return 0;
  session->valueCapacity = capacity;
  return 1;
}

void AdjustRangeAfterEdit(int32_t* a, int32_t* b, int32_t x, int32_t p, int32_t q, int32_t l, int32_t change) {
  assert(a && b);
  if (*a > *b) {
    int32_t t = *a;
    *a = *b;
    *b = t;
  }
  int32_t d = change == 1 ? 1 : change == 2 ? -1 : 0;
  for (int32_t* v : {a, b}) {
    if (*v > p) {
      if (*v >= q)
        *v = *v + x - q;
      else if (*v > x)
        *v = x - (change & 1);
      else
        *v = *v + d;
    }
    if (*v < 0) *v = 0;
    if (*v > l) *v = l;
  }
}

// Fuzz target for the delimited record reader: the first byte picks the
// format and encoding, the rest is the snapshot. Every read must end, every
// field must lie inside the record text, and the end positions must advance.
#include <cstdlib>
#include <vector>

#include "data/delimited_reader.h"
#include "host/testkit/fuzz_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartFuzzHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const TextEncoding kEncodings[] = {TEXTENC_WINDOWS_LATIN, TEXTENC_MAC_ROMAN,
                                            TEXTENC_UTF8, TEXTENC_UTF16LE, TEXTENC_UTF16BE,
                                            TEXTENC_UTF32LE, TEXTENC_ASCII, TEXTENC_UTF16LE};
  uint8_t pick = data[0];
  DelimitedReader reader;
  InitSnapshotFormat(&reader.format);
  if (pick & 0x01) reader.format.fieldSeparator = 44;
  if (pick & 0x02) reader.format.flags |= SNAPSHOT_FOXBASE;
  if (pick & 0x04) reader.format.quote = -1;
  if (pick & 0x08) reader.format.flags |= SNAPSHOT_SKIP_HEADER;
  reader.headerPending = 1;
  InitStream(&reader.stream);
  std::vector<uint8_t> bytes(data + 1, data + size);
  OpenStreamOnBlock(&reader.stream, bytes.data(), (int32_t)bytes.size());
  SetStreamEncoding(&reader.stream, kEncodings[(pick >> 4) & 7], (pick & 0x80) != 0);

  HostHandle text = HostNewHandle(8);
  const int32_t capacity = 8;
  FieldRange table[capacity];
  int32_t previousEnd = -1;
  for (int32_t records = 0;; records++) {
    if (records > (int32_t)size + 2) abort();  // a read that consumes nothing
    int32_t end = -1;
    int16_t code = ReadDelimitedRecord(&reader, table, capacity, text, &end);
    if (code == IOCI_DIERR_EOF || code == IOCI_DIERR_IOERR) break;
    if (end <= previousEnd && code == IOCI_DIERR_OK) abort();
    previousEnd = end;
    int32_t units = HostGetHandleSize(text) / 2;
    int32_t total = 0;
    for (int32_t i = 0; i < capacity; i++) {
      if (table[i].start != total || table[i].length < 0) abort();
      total += table[i].length;
    }
    if (total > units - 1) abort();  // one unit is always kept spare
  }
  HostDisposeHandle(text);
  (void)CloseStream(&reader.stream);  // a memory stream: its close cannot fail
  return 0;
}

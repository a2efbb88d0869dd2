// The snapshot format's defaults, its stored form and its file stamp.
#include "data/snapshot_format.h"

#include "support/record.h"

// Sets default separators for delimited text, moves them to and from a record as nine 16-bit
// fields, and condenses them into a one-byte stamp. Loading and storing walk the same table of
// members, so the table's order is the stored layout and must not change. The stamp leaves out
// reserved and all but the two lowest flag bits.
void InitSnapshotFormat(SnapshotFormat* format) {
  format->flags = 0;
  format->fieldSeparator = 9;
  format->subFieldSeparator = 29;
  format->recordSeparator = 13;
  format->quote = 34;
  format->crReplacement = 13;
  format->vtReplacement = 13;
  format->lfReplacement = -1;
  format->reserved = 0;
}

void InitTabTextFormat(SnapshotFormat* format) {
  InitSnapshotFormat(format);
  format->subFieldSeparator = -1;
  format->quote = -1;
}

// The stored fields in order: offset 2 * i holds field i.
static int16_t SnapshotFormat::*const kStoredFields[9] = {
    &SnapshotFormat::flags,          &SnapshotFormat::fieldSeparator,
    &SnapshotFormat::subFieldSeparator, &SnapshotFormat::recordSeparator,
    &SnapshotFormat::quote,          &SnapshotFormat::crReplacement,
    &SnapshotFormat::vtReplacement,  &SnapshotFormat::lfReplacement,
    &SnapshotFormat::reserved};

void GetSnapshotFormat(const uint8_t* rec, int off, SnapshotFormat* format) {
  for (int i = 0; i < 9; i++) format->*kStoredFields[i] = RecGetI16(rec, off + 2 * i);
}

void PutSnapshotFormat(uint8_t* rec, int off, const SnapshotFormat* format) {
  for (int i = 0; i < 9; i++) RecPutI16(rec, off + 2 * i, format->*kStoredFields[i]);
}

uint8_t ComputeFileStamp(const SnapshotFormat* format) {
  uint32_t a = 15, b = 15;
  // Since b sums the running values of a, the order of the values matters too. From 15 and 15,
  // adding 1 gives a = 0 and b = 15.
  auto add = [&](uint32_t v) {
    a = (a + v) % 16;
    b = (b + a) % 16;
  };
  add(format->flags & 1);
  add((format->flags >> 1) & 1);
  const int16_t words[7] = {format->fieldSeparator, format->subFieldSeparator,
                            format->recordSeparator, format->quote,
                            format->crReplacement,  format->vtReplacement,
                            format->lfReplacement};
  for (int16_t word : words) {
    // Through uint16_t, -1 becomes 0xFFFF, four nibbles of 15.
    uint32_t w = (uint16_t)word;
    add(w);
    add(w >> 4);
    add(w >> 8);
    add(w >> 12);
  }
  return (uint8_t)(a * 16 + b);
}

// Little-endian accessors for records with fixed byte layouts. Records are
// byte buffers of exactly their stored size; fields are read and written
// through these (memcpy, never casts on unaligned offsets).
#pragma once
#include <cstdint>
#include <cstring>

inline uint8_t RecGetU8(const uint8_t* rec, int off) { return rec[off]; }
inline void RecPutU8(uint8_t* rec, int off, uint8_t v) { rec[off] = v; }

inline uint16_t RecGetU16(const uint8_t* rec, int off) {
  return (uint16_t)(rec[off] | (rec[off + 1] << 8));
}
inline int16_t RecGetI16(const uint8_t* rec, int off) { return (int16_t)RecGetU16(rec, off); }
inline void RecPutU16(uint8_t* rec, int off, uint16_t v) {
  rec[off] = (uint8_t)v;
  rec[off + 1] = (uint8_t)(v >> 8);
}
inline void RecPutI16(uint8_t* rec, int off, int16_t v) { RecPutU16(rec, off, (uint16_t)v); }

inline uint32_t RecGetU32(const uint8_t* rec, int off) {
  return (uint32_t)rec[off] | ((uint32_t)rec[off + 1] << 8) | ((uint32_t)rec[off + 2] << 16) |
         ((uint32_t)rec[off + 3] << 24);
}
inline int32_t RecGetI32(const uint8_t* rec, int off) { return (int32_t)RecGetU32(rec, off); }
inline void RecPutU32(uint8_t* rec, int off, uint32_t v) {
  rec[off] = (uint8_t)v;
  rec[off + 1] = (uint8_t)(v >> 8);
  rec[off + 2] = (uint8_t)(v >> 16);
  rec[off + 3] = (uint8_t)(v >> 24);
}
inline void RecPutI32(uint8_t* rec, int off, int32_t v) { RecPutU32(rec, off, (uint32_t)v); }

// ---- readers of outside bytes ----------------------------------------------------
// Bytes from a file or a document are read through a cursor that carries
// their end: every read checks that its bytes lie in [p, end) where it
// reads them, so no caller has to have checked a length first. A read that
// does not fit fails, leaves the cursor as it was and gives 0.
struct ByteCursor {
  const uint8_t* p;
  const uint8_t* end;
};

inline ByteCursor MakeByteCursor(const uint8_t* bytes, int64_t count) {
  return ByteCursor{bytes, bytes + (count > 0 ? count : 0)};
}
inline int64_t CursorLeft(const ByteCursor* c) { return c->end - c->p; }
inline bool CursorAtEnd(const ByteCursor* c) { return c->p >= c->end; }

// The next count bytes (a pointer to them), the cursor past them.
inline bool CursorTake(ByteCursor* c, int64_t count, const uint8_t** outBytes) {
  if (count < 0 || count > CursorLeft(c)) return false;
  if (outBytes) *outBytes = c->p;
  c->p += count;
  return true;
}
inline bool CursorSkip(ByteCursor* c, int64_t count) { return CursorTake(c, count, nullptr); }

inline bool CursorGetU8(ByteCursor* c, uint8_t* out) {
  const uint8_t* b;
  if (!CursorTake(c, 1, &b)) return (*out = 0, false);
  *out = b[0];
  return true;
}
inline bool CursorGetU16(ByteCursor* c, uint16_t* out) {
  const uint8_t* b;
  if (!CursorTake(c, 2, &b)) return (*out = 0, false);
  *out = RecGetU16(b, 0);
  return true;
}
inline bool CursorGetI16(ByteCursor* c, int16_t* out) {
  uint16_t v;
  bool ok = CursorGetU16(c, &v);
  *out = (int16_t)v;
  return ok;
}
inline bool CursorGetU32(ByteCursor* c, uint32_t* out) {
  const uint8_t* b;
  if (!CursorTake(c, 4, &b)) return (*out = 0, false);
  *out = RecGetU32(b, 0);
  return true;
}
inline bool CursorGetI32(ByteCursor* c, int32_t* out) {
  uint32_t v;
  bool ok = CursorGetU32(c, &v);
  *out = (int32_t)v;
  return ok;
}

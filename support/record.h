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

// Movable memory: handles are ids whose bytes move on growth (capacity grows
// geometrically); pointers are plain native blocks. Every operation sets the
// memory error that HostGetMemoryError reports until the next one.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"

namespace vyhost {
namespace {

struct Block {
  std::unique_ptr<uint8_t[]> bytes;
  int32_t size = 0;
  int32_t capacity = 0;
  int32_t locks = 0;
};

// Looked up at every use of a handle: hashed, as a real host's handle is one
// step from its bytes.
std::unordered_map<uint32_t, Block> gHandles;
std::unordered_map<void*, int32_t> gPointers;
OSErr gMemoryError = 0;

// The blocks of the handles used last, by the id's low bits: a plug-in
// dereferences the same few handles again and again. A block stays where
// it is in the map until its handle is disposed of; its bytes move when it
// grows, and the entry's copy of them with it. An empty slot holds the id
// of the next slot, which no handle looked up in it can equal.
struct RecentHandle {
  HostHandle handle;
  Block* block;
  uint8_t* bytes;
};
constexpr uint32_t kRecentSlots = 16;

constexpr RecentHandle EmptyRecent(uint32_t slot) { return RecentHandle{slot + 1, nullptr, nullptr}; }

std::array<RecentHandle, kRecentSlots> gRecent = [] {
  std::array<RecentHandle, kRecentSlots> slots{};
  for (uint32_t i = 0; i < kRecentSlots; i++) slots[i] = EmptyRecent(i);
  return slots;
}();

void ForgetRecentHandles() {
  for (uint32_t i = 0; i < kRecentSlots; i++) gRecent[i] = EmptyRecent(i);
}

// The map's answer, which it keeps in the recent table; out of line, so
// that the recent table's answer costs its caller a compare and a load.
[[gnu::noinline]] Block* FindHandleInMap(HostHandle handle, const char* operation) {
  auto it = gHandles.find(handle);
  if (it == gHandles.end()) {
    RecordMisuse(std::string(operation) + " of a stale or unknown handle " +
                 std::to_string(handle));
    return nullptr;
  }
  gRecent[handle % kRecentSlots] = RecentHandle{handle, &it->second, it->second.bytes.get()};
  return &it->second;
}

inline Block* FindHandle(HostHandle handle, const char* operation) {
  const RecentHandle& recent = gRecent[handle % kRecentSlots];
  if (recent.handle == handle) return recent.block;
  return FindHandleInMap(handle, operation);
}

// Gives the block room for size bytes; false when the allocation fails.
bool Reserve(Block& block, int32_t size) {
  if (size <= block.capacity) return true;
  int64_t capacity = block.capacity < 16 ? 16 : block.capacity;
  while (capacity < size) capacity *= 2;
  if (capacity > INT32_MAX) capacity = size;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[capacity]);
  if (!bytes) return false;
  if (block.size) std::memcpy(bytes.get(), block.bytes.get(), block.size);
  block.bytes = std::move(bytes);
  block.capacity = (int32_t)capacity;
  return true;
}

HostHandle NewBlock(int32_t size, bool zeroed) {
  if (size < 0 || AllocationShouldFail()) {
    gMemoryError = kMemFullErr;
    return 0;
  }
  Block block;
  if (!Reserve(block, size)) {
    gMemoryError = kMemFullErr;
    return 0;
  }
  block.size = size;
  if (zeroed && size) std::memset(block.bytes.get(), 0, size);
  uint32_t id = NewId();
  gHandles[id] = std::move(block);
  gMemoryError = 0;
  return id;
}

void* NewNativeBlock(int32_t size, bool zeroed) {
  if (size < 0 || AllocationShouldFail()) {
    gMemoryError = kMemFullErr;
    return nullptr;
  }
  void* p = zeroed ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
  if (!p) {
    gMemoryError = kMemFullErr;
    return nullptr;
  }
  gPointers[p] = size;
  gMemoryError = 0;
  return p;
}

}  // namespace

HostHandle HostNewHandle(int32_t size) { return NewBlock(size, false); }
HostHandle HostNewZeroedHandle(int32_t size) { return NewBlock(size, true); }

void HostDisposeHandle(HostHandle handle) {
  if (handle == 0) return;
  Block* block = FindHandle(handle, "disposal");
  if (!block) {
    gMemoryError = kParamErr;
    return;
  }
  if (block->locks > 0) RecordMisuse("disposal of locked handle " + std::to_string(handle));
  if (gRecent[handle % kRecentSlots].handle == handle)
    gRecent[handle % kRecentSlots] = EmptyRecent(handle % kRecentSlots);
  gHandles.erase(handle);
  gMemoryError = 0;
}

int32_t HostGetHandleSize(HostHandle handle) {
  Block* block = FindHandle(handle, "size query");
  gMemoryError = block ? 0 : kParamErr;
  return block ? block->size : 0;
}

void HostSetHandleSize(HostHandle handle, int32_t size) {
  Block* block = FindHandle(handle, "resize");
  if (!block || size < 0) {
    gMemoryError = kParamErr;
    return;
  }
  if (size > block->capacity) {
    // A locked block cannot move; growing it past its room fails.
    if (block->locks > 0 || AllocationShouldFail() || !Reserve(*block, size)) {
      gMemoryError = kMemFullErr;
      return;
    }
    RecentHandle& recent = gRecent[handle % kRecentSlots];
    if (recent.handle == handle) recent.bytes = block->bytes.get();
  }
  block->size = size;
  gMemoryError = 0;
}

void* HostLockHandle(HostHandle handle) {
  Block* block = FindHandle(handle, "lock");
  if (!block) return nullptr;
  block->locks++;
  return block->bytes.get();
}

void HostUnlockHandle(HostHandle handle) {
  Block* block = FindHandle(handle, "unlock");
  if (!block) return;
  if (block->locks == 0) {
    RecordMisuse("unlock of unlocked handle " + std::to_string(handle));
    return;
  }
  block->locks--;
}

void* HostGetHandlePointer(HostHandle handle) {
  const RecentHandle& recent = gRecent[handle % kRecentSlots];
  if (recent.handle == handle) return recent.bytes;
  Block* block = FindHandleInMap(handle, "dereference");
  return block ? block->bytes.get() : nullptr;
}

HostHandle HostDuplicateHandle(HostHandle handle) {
  Block* block = FindHandle(handle, "duplication");
  if (!block) {
    gMemoryError = kParamErr;
    return 0;
  }
  int32_t size = block->size;
  HostHandle copy = NewBlock(size, false);
  if (copy && size) std::memcpy(gHandles[copy].bytes.get(), gHandles[handle].bytes.get(), size);
  return copy;
}

OSErr HostGetMemoryError() { return gMemoryError; }

void* HostNewPointer(int32_t size) { return NewNativeBlock(size, false); }
void* HostNewZeroedPointer(int32_t size) { return NewNativeBlock(size, true); }

void HostDisposePointer(void* pointer) {
  if (!pointer) return;
  auto it = gPointers.find(pointer);
  if (it == gPointers.end()) {
    RecordMisuse("disposal of a pointer the host did not allocate (or a double free)");
    gMemoryError = kParamErr;
    return;
  }
  gPointers.erase(it);
  std::free(pointer);
  gMemoryError = 0;
}

int32_t HostGetPointerSize(void* pointer) {
  auto it = gPointers.find(pointer);
  if (it == gPointers.end()) {
    RecordMisuse("size query of an unknown pointer");
    gMemoryError = kParamErr;
    return 0;
  }
  gMemoryError = 0;
  return it->second;
}

void ResetMemory() {
  ForgetRecentHandles();
  gHandles.clear();
  for (auto& entry : gPointers) std::free(entry.first);
  gPointers.clear();
  gMemoryError = 0;
}

void LiveMemoryObjects(std::vector<std::string>& out) {
  std::vector<uint32_t> handles;
  for (auto& entry : gHandles) handles.push_back(entry.first);
  std::sort(handles.begin(), handles.end());
  for (uint32_t handle : handles)
    out.push_back("handle " + std::to_string(handle) + " (" + std::to_string(gHandles[handle].size) + " bytes)");
  for (auto& entry : gPointers)
    out.push_back("pointer (" + std::to_string(entry.second) + " bytes)");
}

}  // namespace vyhost

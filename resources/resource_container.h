// The resource container: the one binary form of the plug-in's own
// resources and of resource files on disk ("Velarion.prf"). The resource
// compiler writes it and the stand-in reads it, so both use this code.
//
//   offset  size  field (all numbers little-endian)
//   0       4     magic "VYRS"
//   4       2     format version (1)
//   6       2     0
//   8       4     number of resources n
//   12      ...   n entries:  u32 type, i32 id, u16 language, u16 name length L,
//                             u32 data length D, L name bytes (Windows Latin),
//                             D data bytes
//
// Every length is checked against the bytes that remain before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vyres {

// A four-character code with its first character in the lowest byte, as
// the host's codes are stored ("TEXT" is 0x54584554).
constexpr uint32_t FourCC(const char (&s)[5]) {
  return (uint32_t)(uint8_t)s[0] | ((uint32_t)(uint8_t)s[1] << 8) |
         ((uint32_t)(uint8_t)s[2] << 16) | ((uint32_t)(uint8_t)s[3] << 24);
}

// Resource types: the host's string lists by code, Windows resources by
// their Windows type numbers.
constexpr uint32_t kTypeStringList = FourCC("STRQ");
constexpr uint32_t kTypeBitmap = 2;
constexpr uint32_t kTypeIcon = 3;
constexpr uint32_t kTypeMenu = 4;
constexpr uint32_t kTypeDialog = 5;
constexpr uint32_t kTypeVersion = 16;
constexpr uint16_t kLanguageEnglishUS = 1033;

struct Resource {
  uint32_t type = 0;
  int32_t id = 0;
  uint16_t language = 0;
  std::string name;            // Windows Latin; may be empty
  std::vector<uint8_t> data;
};

std::vector<uint8_t> WriteContainer(const std::vector<Resource>& resources);
// False with a message in *error when the bytes are not a whole container.
bool ReadContainer(const uint8_t* bytes, size_t size, std::vector<Resource>* out,
                   std::string* error);

// Menu resources: a tree of items, each {u16 flags, u16 command id,
// zero-terminated Windows Latin text}; a popup's items follow it and end
// with the item that has MENUFLAG_END. The top level is the menu bar.
enum : uint16_t {
  kMenuFlagPopup = 0x0010,
  kMenuFlagEnd = 0x0080,
  kMenuFlagSeparator = 0x0800,
};

// Dialog resources: u16 width, u16 height (dialog units), u16 item count,
// u16 default item, zero-terminated title; then each item: u16 number,
// u16 kind, i16 x, i16 y, i16 width, i16 height, u16 options, zero-terminated
// text.
enum DialogItemKind : uint16_t {
  kItemStatic = 1,
  kItemButton = 2,
  kItemCheckBox = 3,
  kItemRadio = 4,
  kItemEdit = 5,
  kItemPassword = 6,
  kItemPopup = 7,
  kItemCombo = 8,
  kItemList = 9,
  kItemHotKey = 10,
  kItemUser = 11,
  kItemPicture = 12,
  kItemIcon = 13,
  kItemTab = 14,
  kItemSeparator = 15,
  kItemGroup = 16,
};

// Version resources: u32 number of values, then each value: u16 key length,
// u16 value length, key (Windows Latin, no terminator), value bytes. Keys are
// full query paths ("\StringFileInfo\04090000\FileVersion"); text values
// carry their terminator.

}  // namespace vyres

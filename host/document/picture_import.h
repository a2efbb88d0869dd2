// Importing a picture file into a picture box (every import kind but plain
// text), from a file of the namespace or from bytes a plug-in serves: the
// box then shows the picture at 100 %, from its top left corner.
#pragma once
#include <cstdint>
#include <string>

#include "host/document/model.h"

namespace vyhost {

// The fixed size, in points, of a picture whose file format the stand-in
// cannot measure.
constexpr int32_t kUnmeasuredPictureSize = 100;

// *outResult: 0, or -43 when the file does not exist; the call itself fails
// (-50) for a box that is no picture box.
OSErr ImportPictureFile(doc::Item& box, const std::string& hostPath, int32_t* outResult);

// Gives the box the picture in bytes (its type and size read from them)
// under windowsPath; an empty path leaves the picture without a file.
void ImportPictureBytes(doc::Item& box, const uint8_t* bytes, size_t count, const std::string& windowsPath);

}  // namespace vyhost

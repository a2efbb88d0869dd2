// Importing a picture file into a picture box (every import kind but plain
// text): the box then shows the file at 100 %, from its top left corner.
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

}  // namespace vyhost

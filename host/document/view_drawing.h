// Document views as the plug-in draws into them: a view turns into a
// drawing context, and every line drawn is recorded with its pen so tests
// can check where and in which colour the plug-in drew.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace vyhost::doc {

struct DrawnLine {
  uint32_t context = 0;
  std::array<double, 5> pen{};  // red, green, blue (0-100), 80, width in points
  std::array<double, 2> from{}, to{};
};

// A new view of the current document; its drawing context is its own id.
uint32_t NewDocumentView();
const std::vector<DrawnLine>& DrawnLines();
void ClearDrawnLines();
// Non-zero while the host draws a view without link markers.
void SetDrawState(int16_t state);
void ResetViewDrawing();

}  // namespace vyhost::doc

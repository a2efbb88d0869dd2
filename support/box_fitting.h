// Fitting a box to its content: a text box as deep or as narrow as its
// text, a picture box as large as its picture, or a picture scaled to its
// box; and the measures over a text box's composed lines it uses.
#pragma once
#include <cstdint>

#include "support/host_types.h"

enum : int16_t {
  FIT_DONE = 0,
  FIT_NO_CONTENT = -1,
  FIT_NO_FIT = -2,
  FIT_CONFLICT = -3,
  FIT_NO_LINES = -5,
};

[[nodiscard]] int16_t FitBoxToContent(HostItem box, bool fitWidth, bool scalePictureToWidth, Fixed horizontalMargin,
                        Fixed minimumWidth, bool fitHeight, bool scalePictureToHeight, Fixed verticalMargin,
                        Fixed minimumHeight, bool capAtCurrentSize);
[[nodiscard]] int16_t FitBoxToContentNoGrow(HostItem box, bool fitWidth, bool scalePictureToWidth, Fixed horizontalMargin,
                              Fixed minimumWidth, bool fitHeight, bool scalePictureToHeight, Fixed verticalMargin,
                              Fixed minimumHeight);

// Whether the lines of the table (a handle of line records) fit into that
// many columns of that depth; the total depth of the lines and the least
// overflow of a column that did not hold its lines.
[[nodiscard]] bool MeasureColumnFit(HostHandle lineTable, Fixed columnDepth, int32_t columns, Fixed* outTotalDepth,
                      Fixed* outLeastOverflow);
// The depth of the extra lines the overhangs at that width would need; the
// most the width could shrink by, and whether every line fits the width.
// firstOffset is the table's first text offset (from HostGetLineTable).
Fixed MeasureLinesDepth(HostItem box, HostHandle lineTable, int32_t firstOffset, Fixed width,
                        Fixed* outWidthReduction, bool* outFits);
// Whether the lines show that the box is too narrow for its words.
bool LineBreaksInsideWord(HostStory story, bool skipHyphenated, HostHandle lineTable, int32_t firstOffset);
// Grows a text box's width (width mode) or height toward the limit until
// its text fits, by halving the interval.
void AdjustBoxToFitText(HostItem box, Fixed limit, bool widthMode);

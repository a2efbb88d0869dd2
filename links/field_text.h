// Field text into and out of the document: a value replaces a link's text
// as plain text, tagged text (with its attributes and picture boxes), a
// styled price or a price number put into the digits already there; and a
// link's text is read back into the update session's value.
#pragma once
#include <cstdint>

#include "data/link_record.h"
#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;
struct SessionLog;
struct TagReaderState;
struct UpdateSession;

constexpr int32_t kPriceDigitUnits = 256;

// Operations of StepPriceScanner.
enum : int16_t {
  PRICESCAN_RESET = 0,
  PRICESCAN_SPACE = 1,
  PRICESCAN_CHAR = 2,
  PRICESCAN_FINISH = 3,
};

// Where the scanner stands.
enum : int32_t {
  PRICESCAN_STATE_NOTHING = 0,
  PRICESCAN_STATE_WHOLE = 1,
  PRICESCAN_STATE_SEPARATOR = 2,
  PRICESCAN_STATE_FRACTION = 3,
  PRICESCAN_STATE_DONE = 4,
};

// Collects the first price number of a text one character at a time; the
// digit texts are zero-terminated and never hold more than 255 units.
struct PriceScanner {
  int32_t state;
  int16_t centsSeen;
  UChar whole[kPriceDigitUnits];
  UChar fraction[kPriceDigitUnits];
};

// Replaces [start, *ioEnd) of story by value (length units); *ioEnd
// becomes the end of the new text. isDefault: the field's default value
// (always read as tagged text). ioChange may be null. 1 go on, 0 stop the
// walk (a fatal message has been logged).
[[nodiscard]] int16_t InsertFieldText(HostItem box, HostStory story, int32_t start, int32_t* ioEnd,
                                      const UChar* value, int32_t length, int16_t isDefault,
                                      const LinkRecord* link, int16_t selectionLink, int32_t* ioChange,
                                      const DataDescriptor* descriptor, UpdateSession* session,
                                      SessionLog* log);

// Reads [start, end) of story into session->value. 1 the value holds the
// text, 0 after a fatal failure (already logged).
[[nodiscard]] int16_t ExtractLinkedText(const LinkRecord* link, HostItem box, HostStory story, int32_t start,
                                        int32_t end, const DataDescriptor* descriptor, SessionLog* log,
                                        UpdateSession* session);

// The separators come from the session; c is ignored but for PRICESCAN_CHAR.
void StepPriceScanner(int16_t operation, PriceScanner* scanner, const UpdateSession* session, UChar c);


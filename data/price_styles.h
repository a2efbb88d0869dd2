// Price styles: named sets of templates that turn a number from the data
// into formatted (usually tagged) text, one template per value class, read
// from the "(Price Styles)" file of a data descriptor set: tab-delimited,
// one style a line (name, flag characters, templates for classes 0 to 5).
#pragma once
#include <cstdint>

#include "data/field_spec.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct DelimitedReader;
struct FileSpec;

enum : int32_t {
  PRICESTYLE_GROUP_THOUSANDS = 0x01,
  PRICESTYLE_KEEP_WHOLE_ZEROS = 0x02,
  PRICESTYLE_KEEP_FRACTION_ZEROS = 0x04,
};

// Value classes of SplitPriceNumber, which index a style's templates.
enum : int16_t {
  PRICECLASS_WHOLE_AND_FRACTION = 0,
  PRICECLASS_WHOLE_ONLY = 1,
  PRICECLASS_FRACTION_ONLY = 2,
  PRICECLASS_ZERO = 3,
  PRICECLASS_NOT_A_NUMBER = 4,
  PRICECLASS_EMPTY = 5,
};
constexpr int32_t kPriceClassCount = 6;

// Results of ApplyPriceStyle.
enum : int16_t {
  PRICESTYLE_DONE = 0,
  PRICESTYLE_NO_SUCH_STYLE = 1,
  PRICESTYLE_TOO_LONG = 2,
};

constexpr int32_t kPriceDigitsUnits = 256;  // whole and fraction buffers

struct PriceStyle {
  UChar name[kFieldNameUnits];
  int32_t flags;
  int32_t decimals;
  PoolSlot templates[kPriceClassCount];  // in the list's text pool
};

// A style list is a handle: this header, then `capacity` PriceStyle
// entries, of which `count` are used. Entry 0 is the built-in style (empty
// name, template 0 "^W^.^F").
struct PriceStyleListHeader {
  int32_t poolUsed;      // units
  int32_t poolCapacity;  // units
  HostHandle pool;       // UTF-16 template texts, no terminators
  int32_t count;
  int32_t capacity;
};

// A new list holding the built-in style; 0 or the memory error.
[[nodiscard]] OSErr NewPriceStyleList(HostHandle* outList);
// Frees pool and list and sets the handle to 0; no effect on 0.
void FreePriceStyles(HostHandle* inOutList);

// Index of the first style named so (case-insensitive), -1 when none or
// when there is no list.
int32_t FindPriceStyle(HostHandle list, const UChar* name);
// The name (into 256 units); false past the end.
[[nodiscard]] bool GetPriceStyleNameAt(HostHandle list, int32_t index, UChar* outName);

// Splits a value into whole and fraction digits; the value class. A leading
// minus sign stays at the front of the whole part.
[[nodiscard]] int16_t SplitPriceNumber(const UChar* value, int32_t length, UChar thousandsSeparator,
                         UChar decimalSeparator, int32_t decimals, bool keepWholeZeros,
                         bool keepFractionZeros, UChar* outWhole, UChar* outFraction,
                         bool* outThousandsSeen);
// Inserts the separator before every group of three digits from the right;
// never makes the text longer than 255 units.
void GroupThousands(UChar* digits, UChar separator);

// Formats the value with the named style into out; *inOutRoom gives the
// room in units and comes back as the result's length (no terminator).
[[nodiscard]] int16_t ApplyPriceStyle(HostHandle list, const UChar* styleName, const UChar* value,
                        int32_t length, UChar thousandsSeparator, UChar decimalSeparator,
                        UChar* out, int32_t* inOutRoom);

// Problems met while reading a price styles file, by the message entry
// that reports each (string list 29590).
enum : int16_t {
  PRICEPROBLEM_CANNOT_OPEN = 145,
  PRICEPROBLEM_NAME_TOO_LONG = 146,   // line skipped
  PRICEPROBLEM_UNKNOWN_FLAG = 147,    // character ignored
  PRICEPROBLEM_READ_ERROR = 148,      // list discarded
  PRICEPROBLEM_TOO_MANY_COLUMNS = 149,
  PRICEPROBLEM_NO_MEMORY_LINE = 150,
  PRICEPROBLEM_NO_MEMORY_LIST = 151,
};
constexpr int32_t kPriceStyleColumns = 8;

// Called for each problem with the style (line) number counted from 1;
// text is the style name (whole: the caller shortens it) or, for a file
// that cannot be opened, the file's name; value is the unknown flag
// character or the system error.
typedef void (*PriceStyleProblemProc)(void* context, int16_t problem, int32_t styleNumber,
                                      const UChar* text, int32_t textLength, int32_t value);

// Reads every style line from the reader's open stream into a new list.
// 1 and the list; 0 and no list when the read failed.
[[nodiscard]] int16_t ReadPriceStyleFile(DelimitedReader* reader, HostHandle* outList,
                           PriceStyleProblemProc report, void* context);

// The whole read of a set's styles: the file named fileName in the set
// folder (a shortcut followed), else fileName with ".txt"; no file, or one
// that cannot be opened, leaves the built-in style alone (result 1).
[[nodiscard]] int16_t ReadPriceStylesInFolder(const FileSpec* setFolder, const char* fileName,
                                HostHandle* outList, PriceStyleProblemProc report, void* context);

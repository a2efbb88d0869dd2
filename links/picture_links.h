// Linked pictures: a field value naming a picture file is looked up (next to
// the document, then one folder deep under the set folder, optionally by a
// fuzzy name match), imported into the box and placed by the link's fit
// mode; the box's picture path goes back to data the other way.
#pragma once
#include <cstdint>

#include "data/source_block.h"
#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;
struct LinkRecord;
struct PictureFolderCache;
struct SessionLog;

// Fit modes between the ends that data/link_record.h names.
enum : int32_t {
  FIT_UPPER_LEFT = 1,
  FIT_CENTERED = 2,
  FIT_TO_BOX = 3,
  FIT_TO_BOX_PROPORTIONAL = 4,
  FIT_FILL_BOX_PROPORTIONAL = 5,
  FIT_BOX_TO_PICTURE = 6,
};

// What an update session lends the picture code: the StoredFileRef handle
// that receives a found file, the key shown in messages (null: the link's),
// the document's file (null when the document was never saved: it has no
// folder to search) and the walk's listing of the set folder (may be null).
struct PictureLookupContext {
  HostHandle storedRef;
  const FileSpec* documentSpec;
  const UChar* key;
  PictureFolderCache* folders;
};

// The set folder's sub-folders and the file names of each, listed when a
// lookup first needs them and reused by every later one, so a walk lists
// each folder once rather than once per link (files added meanwhile are
// seen by the next walk). Made for a walk and disposed after it (null when
// no memory).
PictureFolderCache* NewPictureFolderCache(void);
void DisposePictureFolderCache(PictureFolderCache* cache);

// Whether a picture name from data may reach the file system: no UNC or
// device path, no rooted or drive-relative name, no component of dots and
// spaces ("..") or ending in either, no wildcards, stream names or control
// characters.
bool IsAcceptablePictureName(const char* name);

// Always 1: every problem is logged (STRQ 29590 entries 108-110) and a
// picture that cannot be had is replaced by the placeholder.
int16_t ImportLinkedPicture(HostItem box, const UChar* value, int32_t length, bool defaultUsed,
                            const LinkRecord* link, const DataDescriptor* descriptor,
                            const PictureLookupContext* context, SessionLog* log);

// True when the (Windows Latin) picture name names an existing file, which
// is then stored in storedRef. documentSpec null: no document folder.
// An absolute name is taken only inside the document's folder or the set
// folder. cache null: the set folder is listed for this lookup alone.
[[nodiscard]] bool FindPictureFile(const FileSpec* documentSpec, const char* name, const FileSpec* setFolder,
                                   bool fuzzy, HostHandle storedRef, PictureFolderCache* cache = nullptr);

// The non-folder entry of folderPath (ending in "\") whose name contains
// name, shortest first: 0, or -43 when there is none.
[[nodiscard]] OSErr FuzzyFindPicture(const char* folderPath, const char* name, FileSpec* outSpec);

// Leaves the box's picture path in the units of text (grown when needed)
// and points value at it (start 0); empty when the box has no picture.
// Trimmed to the picturePathLevels setting. Always 1.
int16_t ExtractPicturePath(HostHandle text, HostItem box, FieldValue* value);

// Keeps what follows the levels-th backslash counted from the end of the
// value; fewer backslashes (or levels <= 0) keep it whole.
void TrimPathLevels(FieldValue* value, int32_t levels);

// The field's pooled text of that slot (1 is the '?' default): true when the
// index is valid and the text not empty. value points into the pool.
[[nodiscard]] bool GetFieldDefaultValue(const DataDescriptor* descriptor, int32_t fieldIndex, int32_t slot,
                                        FieldValue* value);

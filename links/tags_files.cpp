// The tagged-text reader's file resolver for an update session.
#include "links/tags_files.h"

#include <cassert>
#include <cstring>

#include "support/file_spec.h"
#include "support/files.h"
#include "support/text_stream.h"
#include "tags/tag_reader_state.h"

namespace {
constexpr OSErr kFolderTargetErr = -37;  // a name that resolves to a folder
}  // namespace

int16_t ResolveTagsFile(FileSpec* outSpec, const char* name, TagReaderState* reader) {
  assert(outSpec && reader);
  // Names come from tagged text, which comes from data: only a plain leaf
  // name is looked for, and only beside the document or the text read.
  if (!name || !name[0] || std::strstr(name, "..") || std::strpbrk(name, "\\/:") || IsAbsolutePath(name))
    return kFileNotFoundErr;
  OSErr result = kFileNotFoundErr;
  bool made = false;
  FileSpec folder;
  if (GetDocumentFileSpec(reader->document, &folder) &&
      MakeFileSpec(outSpec, FileSpecVolume(&folder), FileSpecFolder(&folder), name) == 0) {
    made = true;
  } else if (reader->streamRef && GetStreamFileSpec(reader->streamRef, &folder) &&
             MakeFileSpec(outSpec, FileSpecVolume(&folder), FileSpecFolder(&folder), name) == 0) {
    made = true;
  }
  if (!made) return result;
  bool isFolder = false, resolved = false;
  result = ResolveShortcut(outSpec, &isFolder, &resolved);
  if (result == 0 && isFolder) result = kFolderTargetErr;
  return result;
}

// The tagged-text reader's file resolver for an update session: which
// translation files a field value's tags may name.
#pragma once
#include <cstdint>

struct FileSpec;
struct TagReaderState;

// The reader's file resolver: 0 when outSpec names an existing file.
[[nodiscard]] int16_t ResolveTagsFile(FileSpec* outSpec, const char* name, TagReaderState* reader);

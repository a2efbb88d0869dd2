// Documents as JSON: velarion-host and the tests load documents from it and
// dump them back; loading a dump gives the same document.
//
// A document holds "spreads" (each with "pages" and "items"), "stories"
// (each naming the boxes of its "chain" and holding its "text" in the story
// notation below), the lists (layers, colours, fonts, style sheets, H&Js),
// "masters" (each with a "name", an "altName" and, like a spread, its own
// "pages" and "items") and "data" by four-character tag. Items have a "name" and a
// "kind" (text, picture, group, table, line); lengths are points.
//
// Story notation: text stands for itself, "{{" for "{"; a CR ends a
// paragraph. "{link}" and "{/link CODE}" are the link start and end markers
// (CODE the end marker's data bytes), "{marker KIND DATA}" any other marker,
// "{anchor NAME}" an anchored item of the story's "anchored" list,
// "{page}" / "{page K}" a page-number character, "{c key=value ...}" sets the
// character attributes from there on (font, size, hscale, face, colour,
// style; "{c}" the defaults), "{u XXXX}" one UTF-16 unit (dumps write so
// unpaired surrogates and the zero-width space that links use). In data bytes,
// printable ASCII stands for itself and "\xHH" for any other byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/host_types.h"

namespace vyhost::doc {

// The new document's id, or kNoDocument with *error saying what is wrong
// and where ("spreads[0].items[2].columns: ..."), in one short line; a
// refused document leaves nothing behind. Groups and tables nest at most
// 256 deep, and numbers must fit their fields.
HostDocument LoadDocumentJson(const std::string& text, std::string* error);
// The document as JSON text (two-space indented), "" for an unknown id.
std::string DumpDocumentJson(HostDocument id);

// The story notation of a story's text (the part of the dump in "text").
std::string StoryNotation(HostStory story);
// Data bytes in the notation of marker and attached data.
std::string DataNotation(const uint8_t* bytes, size_t n);

}  // namespace vyhost::doc

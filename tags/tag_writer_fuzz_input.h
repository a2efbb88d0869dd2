// One fuzz input of the writer, shared by its fuzz target and the test that
// replays kept inputs: the bytes are read into a story as tagged text, the
// story is written back and read into a second story, which is written and
// read once more. After one read and write the text is a fixed point: the
// second and third stories are equal. (The first may differ from them by
// what the tags' number forms round: measurements go out to three
// decimals.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/document/document_json.h"
#include "host/document/model.h"
#include "support/host_interface.h"
#include "tags/tag_parser.h"
#include "tags/tag_parsers.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"
#include "tags/text_insertion.h"

namespace tagtest {

struct WriterFuzzDocument {
  HostDocument document = kNoDocument;
  HostItem boxes[3] = {};
  HostStory stories[3] = {};
};

// The document with three text boxes, made once.
inline WriterFuzzDocument& WriterFuzzTarget() {
  static WriterFuzzDocument made;
  if (made.document != kNoDocument && vyhost::doc::FindDocument(made.document)) return made;
  std::string json = "{\"name\":\"Fuzz\",\"spreads\":[{\"pages\":[{\"rect\":[0,0,792,612]}],\"items\":[";
  for (int k = 0; k < 3; k++)
    json += std::string(k ? "," : "") + "{\"name\":\"B" + std::to_string(k) +
            "\",\"kind\":\"text\",\"rect\":[0,0,700,500]}";
  json += "]}]}";
  made.document = vyhost::doc::LoadDocumentJson(json, nullptr);
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(made.document);
  for (int k = 0; k < 3 && d; k++) {
    made.boxes[k] = d->items[k];
    (void)HostGetBoxStory(made.boxes[k], &made.stories[k], nullptr, nullptr, nullptr);  // text boxes
  }
  return made;
}

// Reads bytes (Windows Latin tagged text) into story, emptied first.
inline bool ReadInto(HostDocument document, HostStory story, const std::string& bytes) {
  const vyhost::doc::Story* s = vyhost::doc::FindStory(story);
  if (!s || HostDeleteText(story, 0, s->Length(), 0, 0, nullptr) != 0) return false;
  auto state = std::make_unique<TagReaderState>();
  StartTagReaderOnBytes(state.get(), TAGREAD_TAGS_ON, (const uint8_t*)bytes.data(), 0,
                        (int32_t)bytes.size(), document);
  InstallTagParsers(state.get());
  int32_t position = 0;
  bool ok = false;
  for (size_t events = 0; events < (bytes.size() + 16) * 2000; events++) {
    ReadTaggedTextEvents(state.get());
    if (state->pending == TAGEVENT_TEXT &&
        InsertTextRun(state.get(), story, true, false, &position, state->runLength, state->run) != 0)
      break;
    if (state->pending == TAGEVENT_END) {
      ok = true;
      break;
    }
  }
  DisposeTagReader(state.get());
  return ok;
}

// The story of box as tagged text (Windows Latin); false when the writer
// or its stream failed.
inline bool WriteOut(HostDocument document, HostItem box, std::string* out) {
  static std::vector<uint8_t> block(1 << 22);  // one buffer for every input
  TextStream stream;
  InitStream(&stream);
  OpenStreamOnBlock(&stream, block.data(), (int32_t)block.size());
  SetStreamEncoding(&stream, TEXTENC_WINDOWS_LATIN, false);
  TagWriter writer{};
  bool ok = OpenTagWriter(&writer, document, 0, &stream) == 0 &&
            WriteStoryRange(&writer, box, 0, INT32_MAX, true) == 0 && CloseTagWriter(&writer) == 0;
  ok = ok && stream.error == 0;
  out->assign((const char*)block.data(), (size_t)TellStream(&stream));
  (void)CloseStream(&stream);  // a block: nothing to close
  return ok;
}

// What two reads must agree on: the story's characters and attributes, and
// the paragraph fields the reader keeps.
inline std::string StoryImage(HostStory story) {
  std::string image = vyhost::doc::StoryNotation(story);
  for (const vyhost::doc::ParaAttrs& p : vyhost::doc::FindStory(story)->paras)
    image += "|" + std::to_string(p.style) + "," + std::to_string(p.align) + "," +
             std::to_string(p.keepWithNext) + "," + std::to_string(p.hj);
  return image;
}

// Empty when the input holds the promise, else what broke it.
inline std::string WriterFuzzFailure(const uint8_t* data, size_t size) {
  if (size > 1 << 14) size = 1 << 14;
  WriterFuzzDocument& f = WriterFuzzTarget();
  std::string input((const char*)data, size), first, second;
  if (!ReadInto(f.document, f.stories[0], input)) return "";  // the reader's own limits
  if (!WriteOut(f.document, f.boxes[0], &first)) return "the first write failed";
  if (!ReadInto(f.document, f.stories[1], first)) return "the written text did not read to its end";
  if (!WriteOut(f.document, f.boxes[1], &second)) return "the second write failed";
  if (!ReadInto(f.document, f.stories[2], second)) return "the rewritten text did not read to its end";
  std::string a = StoryImage(f.stories[1]), b = StoryImage(f.stories[2]);
  if (a != b) return "not a fixed point:\n" + a + "\n" + b + "\nwritten:\n" + first + "\nrewritten:\n" + second;
  return "";
}

}  // namespace tagtest

// Test support of the writer: a TagWriter on a memory block in a chosen
// encoding, and the written text back as bytes (or as UTF-16 units).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/testkit/plugin_test.h"
#include "support/record.h"
#include "tags/tag_writer.h"

class TagWriterTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Open(TEXTENC_WINDOWS_LATIN);
  }
  void TearDown() override {
    (void)CloseStream(&stream_);  // a block stream: nothing to close
    PluginTest::TearDown();
  }

  void Open(TextEncoding encoding) {
    std::memset(block_, 0, sizeof block_);
    std::memset(&writer_, 0, sizeof writer_);
    InitStream(&stream_);
    OpenStreamOnBlock(&stream_, block_, sizeof block_);
    SetStreamEncoding(&stream_, encoding, false);
    writer_.stream = &stream_;
    writer_.document = 1;
    taken_ = 0;
  }

  // Everything written since the last call, as bytes.
  std::string Take() {
    FlushStream(&stream_);
    int32_t end = TellStream(&stream_);
    std::string bytes((const char*)block_ + taken_, (size_t)(end - taken_));
    taken_ = end;
    return bytes;
  }
  // Everything written since the last call, as UTF-16LE units.
  std::u16string TakeUnits() {
    std::string bytes = Take();
    std::u16string units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units.push_back((char16_t)((uint8_t)bytes[i] | ((uint8_t)bytes[i + 1] << 8)));
    return units;
  }

  TextStream stream_;
  TagWriter writer_;
  uint8_t block_[1 << 16];
  int32_t taken_ = 0;
};

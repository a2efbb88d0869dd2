// The tagged-text writer's character output: code points go to the output
// stream as they are when its encoding can carry them, and otherwise as the
// code-point escape "<\#U" hex ">" that the tagged-text reader turns back
// into the character.
#pragma once
#include <cstdint>

#include "support/text_stream.h"

// Writes the code point or its escape (four hexadecimal digits up to
// U+FFFF, five or six above). The code point, or -1 when the stream's error
// is set afterwards.
int32_t WriteUnicodeChar(TextStream* stream, int32_t codePoint);

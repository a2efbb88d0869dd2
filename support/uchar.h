// The unit of the build's own text and its literals, apart from the string
// library so that the encoders below it can name the unit without a loop.
#pragma once
#include <cstdint>

// The unit of the plug-in's own text: a UTF-16 unit in the host-8 and host-7
// builds, a Windows Latin byte in the host-6 build, where every character is
// one byte and there are no pairs. UTEXT("...") spells an ASCII literal of
// the build's text; UCharCode gives the unit as a non-negative number (in
// host 6 the Windows Latin byte, without the sign of the char type).
#if VY_HOST == 6
typedef char UChar;
#define UTEXT(s) s
inline constexpr int32_t UCharCode(UChar c) { return static_cast<uint8_t>(c); }
#else
typedef char16_t UChar;
#define UTEXT(s) u##s
inline constexpr int32_t UCharCode(UChar c) { return static_cast<int32_t>(c); }
#endif

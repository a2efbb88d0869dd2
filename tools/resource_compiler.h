// The resource compiler: turns the plug-in's resource text files into the
// resources of one container. A text that does not map to Windows Latin, an
// unknown word or a malformed number stops the compilation with a message
// naming the file and line.
//
// The text format, one statement per line ('#' starts a comment; a text is
// in double quotes, with the escapes \" \\ \t \r \n):
//   strings <id> [count <n>]      a string list; lines "<entry> <text>",
//     ...                         entries numbered from 1, gaps kept empty
//   end
//   menu <id>                     a Windows menu: "popup <text>" ... "end",
//     ...                         "item <text> [id <n>]", "separator"
//   end
//   dialog <id> <w> <h> <title> [default <item>]
//     <kind> <item> <x> <y> <w> <h> [<text>] [options <n>]
//   end
//   bitmap|icon <id> bits <1|4|8|24>
//     color <index> <RRGGBB>      colour table entries (1, 4 and 8 bits)
//     row <text>                  top row first; one character per pixel
//   end                           (0-9, a-z, A-Z), or RRGGBB words for 24 bits
//   version <id>
//     value <key> <text> | value <key> hex <bytes>
//   end
//   data <type> <id>              raw bytes of a four-character type
//     hex <bytes>                 ("GIFf"), as many lines as needed
//   end
#pragma once
#include <string>
#include <vector>

#include "resources/resource_container.h"

struct ResourceSource {
  std::string path;  // for messages
  std::string text;  // UTF-8
};

// Appends the resources of every source to *out; false with *error set at
// the first fault.
bool CompileResourceSources(const std::vector<ResourceSource>& sources,
                            std::vector<vyres::Resource>* out, std::string* error);

// The C++ source that carries the container bytes and the plug-in's
// function that hands them out.
std::string GenerateContainerSource(const std::vector<uint8_t>& container);

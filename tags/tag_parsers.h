// Installs every tag parser of the reader: the tag and prefix parsers, the
// style-event finishers and the list handlers of each tag family. Kept apart
// from the parser so that the families may use the parser's own functions.
#pragma once

struct TagReaderState;

// Installs them all in a state.
void InstallTagParsers(TagReaderState* state);

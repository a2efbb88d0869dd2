// velarion-host run: loads a plug-in build as the host application does and
// drives it by events read from standard input.
#pragma once

// args: PLUGIN.so [--host 8|7|6]. The host version defaults to the digit in
// the library's name (velarion7.so plays host 7). Answers the exit status.
int RunPlugin(int argc, char** argv, bool (*startHost)(int hostVersion));

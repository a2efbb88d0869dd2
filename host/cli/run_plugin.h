// velarion-host run: loads a plug-in build as the host application does and
// drives it by events read from standard input.
#pragma once
#include <string>

// args: PLUGIN.so [--host 8|7|6]. The host version defaults to the digit in
// the library's name (velarion7.so plays host 7). Answers the exit status.
int RunPlugin(int argc, char** argv, bool (*startHost)(int hostVersion));

// What velarion-host watch shares with run. The host version a library's
// name implies; loading and starting a build (0, else the exit status, said
// on stderr); one script command (false when it failed, said on stderr);
// the plug-in's shutdown with its misuse and leak report (the exit status).
int HostVersionOf(const std::string& path);
int StartPluginBuild(const std::string& path, int version, bool (*startHost)(int hostVersion));
bool RunCommand(const std::string& command);
int StopPluginBuild();

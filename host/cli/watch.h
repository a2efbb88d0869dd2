// velarion-host watch: a plug-in build serving its batch folder unattended.
#pragma once

// args: PLUGIN.so [--host 8|7|6] [--document DOC.json] [--descriptor FILE.dd]
// [--save OUT.json] [--once]. Answers the exit status.
int WatchBatchFolder(int argc, char** argv, bool (*startHost)(int hostVersion));

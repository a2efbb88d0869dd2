// velarion-host update-document, create-data and update-data: the main job
// as a user does it, through the loaded plug-in's menu and dialogs.
#pragma once
#include <string>

// argv[0] is the command's name. Answers the exit status.
int RunMainJob(int argc, char** argv, const std::string& hostProgram, const std::string& privateFolder,
               bool (*startHost)(int hostVersion));

// The text with the value of every PWD= or PASSWORD= field (any case) of a
// connection text masked.
std::string MaskPasswords(const std::string& text);

// The stand-in's file namespace as tests and velarion-host set it up: drive
// letters mapped to real folders, the well-known folders of C:, shortcuts,
// file faults, and what other stand-in modules ask of files and file refs.
#pragma once
#include <cstdint>
#include <string>

#include "support/host_types.h"

namespace vyhost {

// Maps a drive letter ("C") to a real folder, which must exist. Files keep
// their dates, types and creators on themselves; where a filesystem cannot,
// in a table in C:.
bool MapDrive(char letter, const std::string& hostFolder);
// velarion-host: C: is the private folder, Z: the Linux root. Creates the
// host application folder (with "Velarion\batch"), the preferences folder
// and the private temporary folder in C:.
bool UseDefaultDrives(const std::string& privateFolder);
// Volume number of a drive letter (C: is -3), 0 when it is not mapped.
int16_t VolumeOfDrive(char letter);

// The real path of a Windows path ("" when its drive is not mapped or a
// folder on the way does not exist); the Windows path of a real path (false
// when no drive holds it).
std::string HostPathOf(const std::string& windowsPath);
bool WindowsPathOf(const std::string& hostPath, std::string* windowsPath);

// The host application's executable in C: (its folder is created when C:
// is mapped) and the private temporary folder (created owner-only when
// first asked for), both as Windows paths.
std::string HostApplicationPath();
void SetHostApplicationPath(const std::string& windowsPath);
std::string TemporaryFolderPath();
// The real folder of the preferences folder in C: ("C:\Preferences"); ""
// when C: is not mapped.
std::string PreferencesHostFolder();
// The current folder (a Windows path ending in "\"); false when it does not exist.
bool SetCurrentFolder(const std::string& windowsPath);
std::string CurrentFolder();

// Writes a shortcut file at linkPath that names target (both Windows paths).
bool CreateShortcut(const std::string& linkPath, const std::string& target);

// Faults. The next count opens answer code (-49 busy or -54 locked).
void AnswerNextOpens(OSErr code, int count);
// The nth write from now (1 = the next) writes only keepBytes of its bytes
// and answers -34 (disk full); 0 turns the fault off.
void FailWrite(int nth, int32_t keepBytes = 0);
// Write k from now (1 = the next) and every later write, length change,
// creation, deletion, rename and date or record change are dropped, as if the
// process had died after write k-1; open files close without effect. 0
// turns it off.
void StopAtWrite(int k);
// The same at change k of any kind (writes, length changes, creations,
// deletions, renames, date and record changes), so that a crash can fall
// between any two of them.
void StopAtStep(int k);
bool StoppedAtWrite();
// Writes, and changes of any kind, that reached the disk since the reset.
int WritesDone();
int StepsDone();
// Reads of open files since the reset.
int ReadsDone();
// Tests: keep file records in the table of C: as on a filesystem without
// extended attributes (until the reset).
void KeepRecordsInTable(bool tableOnly);

// The creator and type recorded for a file (0 when none).
bool FileTypeAndCreator(const std::string& windowsPath, FourCharCode* type,
                        FourCharCode* creator);

// For other stand-in modules: points a file reference at a Windows path,
// and gives the real path a file reference names.
bool IsFileRef(HostFileRef ref);
bool SetFileRefPath(HostFileRef ref, const std::string& windowsPath);
bool FileRefHostPath(HostFileRef ref, std::string* hostPath);

}  // namespace vyhost

// The process environment, the last-error value and the code-page
// conversion as the Windows stand-in gives them.
#include <map>
#include <string>
#include <vector>

#include "host/core/state.h"
#include "host/win/win_standin.h"

// Keeps an environment table of its own, which GetEnvironmentVariableA reads; the real process
// environment enters it only through ImportProcessEnvironment. Setting, clearing and reading all
// upper-case the name first, so they meet at the same key. Calls that fail leave their reason in
// the last-error value.
extern char** environ;

namespace vyhost {
namespace {
std::map<std::string, std::string> gEnvironment;
DWORD gLastError = 0;

// Only a to z change; other bytes must match exactly.
std::string Upper(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c -= 0x20;
  return out;
}
}  // namespace

// Windows names environment variables without regard to case.
void SetEnvironmentValue(const std::string& name, const std::string& value) {
  gEnvironment[Upper(name)] = value;
}
void ClearEnvironmentValue(const std::string& name) { gEnvironment.erase(Upper(name)); }
void ImportProcessEnvironment() {
  for (char** entry = environ; entry && *entry; entry++) {
    std::string text = *entry;
    size_t equals = text.find('=');
    // Splits at the first "=", so "A=b=c" gives A the value "b=c"; entries with no name before it
    // are skipped.
    if (equals != std::string::npos && equals > 0)
      SetEnvironmentValue(text.substr(0, equals), text.substr(equals + 1));
  }
}
void SetWindowsError(DWORD error) { gLastError = error; }
void ResetEnvironment() {
  gEnvironment.clear();
  gLastError = 0;
}

void ResetWindowsServices() {
  ResetEnvironment();
  ResetFileSearches();
  ResetShellLinks();
}

void LiveWindowsObjects(std::vector<std::string>& out) {
  LiveFileSearches(out);
  LiveShellLinks(out);
}

}  // namespace vyhost

// Successful calls here don't clear the value, so it means something only after a failure.
extern "C" DWORD GetLastError(void) { return vyhost::gLastError; }

extern "C" DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR out, DWORD room) {
  if (!name) {
    vyhost::SetWindowsError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto it = vyhost::gEnvironment.find(vyhost::Upper(name));
  if (it == vyhost::gEnvironment.end()) {
    vyhost::SetWindowsError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  DWORD length = (DWORD)it->second.size();
  // A value of 9 characters needs room 10: with room 9 the answer is 10 and out is untouched.
  if (!out || room <= length) return length + 1;
  it->second.copy(out, length);
  out[length] = 0;
  return length;
}

// The ANSI code page here is Windows Latin. count -1 takes the terminator too.
extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out,
                                   int room) {
  if (!text || codePage != CP_ACP || count < -1 || room < 0) {
    vyhost::SetWindowsError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A given count is taken as it is, so the result then has no terminator unless the bytes include
  // one.
  std::string bytes = count < 0 ? std::string(text) + '\0' : std::string(text, count);
  std::u16string units = vyhost::WinLatinToUnicode(bytes);
  // Room 0 only asks for the number of units needed.
  if (room == 0) return (int)units.size();
  if (!out || (int)units.size() > room) {
    vyhost::SetWindowsError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  units.copy(out, units.size());
  return (int)units.size();
}

// The shell-link object behind CoCreateInstance(CLSID_ShellLink) and the
// stand-in's own shortcut format. A ".lnk" file here is text:
//   "VYLNK1" LF, then the target's Windows path (Windows Latin) and LF.
// Loading reads it through the namespace; resolving needs a loaded link.
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "host/files/namespace.h"
#include "host/win/win_standin.h"

const CLSID CLSID_ShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace vyhost {
namespace {

constexpr const char* kShortcutMagic = "VYLNK1";

// A GUID's fields leave no padding between them, so comparing the raw bytes compares the values.
bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ShellLink;
// Each object must leave this map before it is deleted, or ResetShellLinks would delete it a
// second time. Release, ResetShellLinks and a failed CoCreateInstance all keep to this.
std::map<ShellLink*, uint32_t> gLinks;  // live objects -> id for reports

// One object answers both interfaces; each interface pointer counts a reference.
class ShellLink final : public IShellLinkA {
 public:
  // A member of the link with no count of its own: every call goes to the link, so a reference
  // held on this interface keeps the whole object alive, and the last release through either one
  // deletes both.
  class PersistFile final : public IPersistFile {
   public:
    explicit PersistFile(ShellLink* link) : link_(link) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return link_->QueryInterface(iid, out); }
    uint32_t AddRef() override { return link_->AddRef(); }
    uint32_t Release() override { return link_->Release(); }
    HRESULT Load(LPCOLESTR fileName, DWORD mode) override { return link_->Load(fileName, mode); }

   private:
    ShellLink* link_;
  };

  ShellLink() : persist_(this) {}
  ~ShellLink() = default;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown gets the same pointer whichever interface is asked, which lets callers compare
    // identities. IPersistFile lives in the member object, so its address is a different one.
    if (SameGuid(iid, IID_IUnknown) || SameGuid(iid, IID_IShellLinkA))
      *out = static_cast<IShellLinkA*>(this);
    else if (SameGuid(iid, IID_IPersistFile))
      *out = static_cast<IPersistFile*>(&persist_);
    else
      return E_NOINTERFACE;
    // Counts the pointer just handed out; for a new object, whose count starts at 0, this is its
    // first reference.
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // Counting down from 0 would wrap to 0xFFFFFFFF and the object would never be deleted.
    if (refs_ == 0) {
      RecordMisuse("release of a shell link that has no references");
      return 0;
    }
    // Kept in a local because refs_ is gone once the object has deleted itself.
    uint32_t left = --refs_;
    if (left == 0) {
      gLinks.erase(this);
      delete this;
    }
    return left;
  }

  HRESULT Load(LPCOLESTR fileName, DWORD mode) {
    if (!fileName) return E_INVALIDARG;
    std::u16string units(fileName);
    std::string path;
    if (!UnicodeToWinLatin(units, &path)) return E_INVALIDARG;
    ResolvedName item;
    if (ResolveName(0, 0, path, &item) != 0 || item.isFolder) return E_FAIL;
    std::ifstream in(item.hostPath, std::ios::binary);
    std::string magic, target;
    // The first line must match exactly, so a file with CR LF line ends fails on the leftover CR.
    // Anything after the second line is ignored.
    if (!std::getline(in, magic) || magic != kShortcutMagic || !std::getline(in, target) ||
        target.empty())
      return E_FAIL;
    // The object changes only after every check has passed, so a failed load leaves an earlier
    // target in place.
    target_ = target;
    loaded_ = true;
    return S_OK;
  }

  HRESULT GetPath(LPSTR file, int room, WIN32_FIND_DATAA* findData, DWORD flags) override {
    if (!file || room <= 0) return E_INVALIDARG;
    file[0] = 0;
    if (findData) std::memset(findData, 0, sizeof *findData);
    // S_FALSE passes a SUCCEEDED test, so a caller that checks only that sees an empty path for a
    // link not yet loaded.
    if (!loaded_) return S_FALSE;
    // A long target is cut to fit and still answers S_OK: 10 characters into a room of 5 give the
    // first 4 and a zero.
    size_t length = target_.size() < (size_t)room ? target_.size() : (size_t)room - 1;
    target_.copy(file, length);
    file[length] = 0;
    return S_OK;
  }

  // Depends only on an earlier successful Load; the target itself is not looked up.
  HRESULT Resolve(HWND owner, DWORD flags) override { return loaded_ ? S_OK : E_FAIL; }

 private:
  PersistFile persist_;
  uint32_t refs_ = 0;
  bool loaded_ = false;
  std::string target_;
};

}  // namespace

bool CreateShortcut(const std::string& linkPath, const std::string& target) {
  ResolvedName item;
  OSErr err = ResolveName(0, 0, linkPath, &item);
  // A missing file is the normal case for a new shortcut. An existing file is overwritten, while a
  // folder or another error is refused.
  if ((err != 0 && err != kFileNotFoundErr) || item.isFolder) return false;
  std::ofstream out(item.hostPath, std::ios::binary | std::ios::trunc);
  out << kShortcutMagic << "\n" << target << "\n";
  return (bool)out;
}

// Deletes the objects whatever their reference counts, so interface pointers kept from before a
// reset must not be used again, not even to release them.
void ResetShellLinks() {
  while (!gLinks.empty()) {
    ShellLink* link = gLinks.begin()->first;
    gLinks.erase(gLinks.begin());
    delete link;
  }
}

void LiveShellLinks(std::vector<std::string>& out) {
  for (auto& [link, id] : gLinks) out.push_back("shell link " + std::to_string(id));
}

}  // namespace vyhost

extern "C" HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                    void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Other context bits may be set as well; only the in-process one is required.
  if (!vyhost::SameGuid(clsid, CLSID_ShellLink) || !(context & CLSCTX_INPROC_SERVER))
    return REGDB_E_CLASSNOTREG;
  auto* link = new vyhost::ShellLink();
  vyhost::gLinks[link] = vyhost::NewId();
  HRESULT hr = link->QueryInterface(iid, out);
  // A failed query added no reference, so no Release will ever come to delete the object; it is
  // taken off the live list and deleted here.
  if (FAILED(hr)) {
    vyhost::gLinks.erase(link);
    delete link;
  }
  return hr;
}

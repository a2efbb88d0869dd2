// The stand-in's native windows: a subclass sees messages first and hands
// the rest to the procedure it replaced, children and focus are found as on
// Windows, and what a plug-in leaves behind (properties on a destroyed
// window, movable blocks not freed) is reported.
#include "host/win/native_windows.h"

#include <gtest/gtest.h>

#include "host/core/standin.h"

using namespace vyhost;

namespace {

std::vector<UINT> gClassSaw, gSubclassSaw;
WNDPROC gReplaced = nullptr;

LRESULT ClassProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  gClassSaw.push_back(m);
  return m == WM_GETTEXTLENGTH ? 7 : DefWindowProcA(w, m, wp, lp);
}
LRESULT Subclass(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  gSubclassSaw.push_back(m);
  if (m == WM_CHAR) return 0;  // swallowed
  return CallWindowProcA(gReplaced, w, m, wp, lp);
}

class NativeWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStandIn();
    gClassSaw.clear();
    gSubclassSaw.clear();
  }
  void TearDown() override { ResetStandIn(); }
};

TEST_F(NativeWindowsTest, ASubclassSeesMessagesFirstAndPassesOnTheRest) {
  HWND dialog = CreateNativeWindow("#32770", nullptr, 0, ClassProc);
  HWND edit = CreateNativeWindow("Edit", dialog, 7, ClassProc);
  gReplaced = (WNDPROC)SetWindowLongPtrA(edit, GWLP_WNDPROC, (LONG_PTR)Subclass);
  EXPECT_EQ(&ClassProc, gReplaced);
  EXPECT_EQ(0, SendMessageA(edit, WM_CHAR, 'a', 0));
  EXPECT_EQ(7, SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0));
  EXPECT_EQ((std::vector<UINT>{WM_CHAR, WM_GETTEXTLENGTH}), gSubclassSaw);
  EXPECT_EQ((std::vector<UINT>{WM_GETTEXTLENGTH}), gClassSaw) << "the swallowed key never got there";

  // WM_SETCURSOR goes up to the parent by default, as Windows asks it.
  gClassSaw.clear();
  (void)SendMessageA(edit, WM_SETCURSOR, (WPARAM)edit, 0);
  EXPECT_EQ((std::vector<UINT>{WM_SETCURSOR, WM_SETCURSOR}), gClassSaw);

  EXPECT_EQ(edit, GetDlgItem(dialog, 7));
  EXPECT_EQ(edit, GetWindow(dialog, GW_CHILD));
  EXPECT_TRUE(IsChild(dialog, edit));
  EXPECT_FALSE(IsChild(edit, dialog));
  char name[8];
  EXPECT_EQ(4, GetClassNameA(edit, name, (int)sizeof name));
  EXPECT_TRUE(NativeClassIs(edit, "EDIT"));
  (void)SetFocus(edit);
  DestroyNativeWindow(dialog);
  EXPECT_FALSE(IsNativeWindow(edit));
  EXPECT_EQ(nullptr, GetFocus()) << "the focus goes with its window";
  EXPECT_TRUE(Misuses().empty());
}

TEST_F(NativeWindowsTest, WhatAPlugInLeavesBehindIsReported) {
  HWND w = CreateNativeWindow("ComboBox", nullptr, 9, ClassProc);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(nullptr, block);
  ASSERT_TRUE(SetPropA(w, "kept", block));
  EXPECT_EQ(block, GetPropA(w, "kept"));
  EXPECT_NE(nullptr, GlobalLock(block));
  EXPECT_EQ(block, GlobalFree(block)) << "a locked block is not freed";
  EXPECT_EQ(1u, Misuses().size());
  EXPECT_EQ(0, GlobalUnlock(block));

  std::vector<std::string> live;
  LiveNativeObjects(live);
  EXPECT_EQ(1u, live.size());
  DestroyNativeWindow(w);
  ASSERT_EQ(2u, Misuses().size());
  EXPECT_NE(std::string::npos, Misuses()[1].find("properties still set"));
  EXPECT_EQ(nullptr, GlobalFree(block));
  live.clear();
  LiveNativeObjects(live);
  EXPECT_TRUE(live.empty());
  ClearMisuses();
}

}  // namespace

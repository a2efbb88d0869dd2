// The plug-in as the host runs it: activation per host version, the whole
// start-up order as the stand-in records it, the palette around start-up
// complete and interface events, and a shutdown that leaves nothing alive.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/document/new_documents.h"
#include "host/ui/events.h"
#include "host/ui/interface.h"
#include "host/ui/plugin_shell.h"
#include "host/win/modules.h"
#include "links/link_settings.h"
#include "shell/activation.h"
#include "shell/dialogs.h"
#include "shell/events.h"
#include "shell/palette.h"
#include "shell/shell_test_support.h"
#include "support/record.h"

namespace {

using vyhost::PluginEvent;

// What the tests compare of a registration. The defaulted comparison lets EXPECT_EQ take whole
// vectors, so a wrong order fails just as a wrong value does.
struct Reg {
  int32_t id, kind, priority;
  bool operator==(const Reg&) const = default;
};
// GoogleTest finds this through the namespace of Reg and prints readable entries when two lists
// differ.
std::ostream& operator<<(std::ostream& os, const Reg& r) {
  return os << "{" << r.id << ", kind " << r.kind << ", priority " << r.priority << "}";
}

// Keeps the order of registration and includes the two callbacks that activation registers before
// StartUp runs.
std::vector<Reg> Recorded() {
  std::vector<Reg> out;
  for (const vyhost::HandlerRegistration& r : vyhost::Registrations())
    out.push_back({r.id, r.kind, r.priority});
  return out;
}

class StartupTest : public PrefsFolderTest {
 protected:
  void SetUp() override {
    PrefsFolderTest::SetUp();
    ReleaseHostTables();  // start-up obtains them itself
    HINSTANCE instance = vyhost::LoadModule("C:\\Host\\XTensions\\Velarion.xnt");
    // Attaching gives the plug-in its module, whose resources start-up needs;
    // StartUpFailsWithoutTheOwnResources shows a start without them.
    ASSERT_TRUE(DllMainAttach(instance, 1, nullptr));
  }
  void TearDown() override {
    // Tests that stop the plug-in themselves set started_ back to false, or it would be stopped a
    // second time here.
    if (started_) vyhost::StopPlugin();
    PrefsFolderTest::TearDown();
  }
  void Start() {
    // A failed assertion leaves the helper at once, so started_ stays false and TearDown does not
    // stop a plug-in that did not start.
    ASSERT_EQ(0, vyhost::StartPlugin(XTActivateCallback));
    started_ = true;
  }
  bool started_ = false;
};

TEST_F(StartupTest, OnlyThisBuildsHostVersionActivatesIt) {
  // Each build goes through all three versions, so it meets its own host once and two that it must
  // refuse.
  for (int version : {8, 7, 6}) {
    SCOPED_TRACE(version);
    // The reset empties the list of registrations, so each pass sees its own alone.
    vyhost::ResetStandIn(version);
    int32_t result = XTActivateCallback(vyhost::ActivationRecord());
    if (version == VY_HOST) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(kPluginId, vyhost::AcceptedPlugin());
      EXPECT_EQ((std::vector<Reg>{{vyhost::kStartupCallbackId, 5, 200},
                                  {vyhost::kIdReservationCallbackId, 5, 200}}),
                Recorded());
    } else {
      EXPECT_EQ(ERR_ACTIVATION_FAILED, result);
      EXPECT_EQ(std::vector<Reg>{}, Recorded()) << "a refused plug-in registers nothing";
    }
  }
  vyhost::ResetStandIn();
}

TEST_F(StartupTest, StartUpRegistersEveryHandlerInItsOrder) {
  Start();
  const bool six = VY_HOST == 6;
  const int32_t base = vyhost::kFirstReservedCallbackId;
  EXPECT_EQ(base, gCallbackIdBase);
  // The list follows the order of the calls in StartUp: two entries from activation, then those of
  // RegisterEventHandlers, where the menus have priority 300.
  std::vector<Reg> expected = {{vyhost::kStartupCallbackId, 5, 200},
                               {vyhost::kIdReservationCallbackId, 5, 200},
                               {six ? 6 : 5, 5, 200},
                               {six ? 7 : 6, 5, 300},
                               {six ? 8 : 7, 5, 200},
                               {618, 5, 200},
                               {six ? 27 : 20, 5, 200}};
  for (int32_t e = 0; e <= 10; e++) expected.push_back({(six ? 177 : 132) + e, 5, 200});
  // Idle, key, ignored and shutdown, with the same numbers for all hosts.
  for (int32_t e : {10, 956, 11, 4}) expected.push_back({e, 5, 200});
  // These twelve stand between the shutdown handler and the first dialog callback, which is where
  // StartUp calls RegisterMemFileCallbacks.
  for (int32_t id : {417, 941, 419, 420, 421, 422, 942, 424, 425, 426, 427, 428}) expected.push_back({id, 5, 200});
  for (int32_t k = 0; k <= 11; k++) expected.push_back({base + k, 5, 200});
  // The show and hide events of the palette split the dialog callbacks into 0 to 11 and 12 to 13.
  if (!six) {
    expected.push_back({724, 5, 200});
    expected.push_back({725, 5, 200});
  }
  expected.push_back({base + 12, 5, 200});
  expected.push_back({base + 13, 5, 200});
  // The five events from RegisterDocFileEvents, which only a host 6 build calls.
  if (six)
    for (int32_t e : {1003, 46, 47, 64, 1002}) expected.push_back({e, 5, 200});
  // The icon button is the one entry of kind 1, as it does not go through Register.
  expected.push_back({base + 14, 1, 200});
  EXPECT_EQ(expected, Recorded());

  EXPECT_EQ((std::vector<uint32_t>{14, vyhost::ActivationRecord()->activationValues[0]}),
            vyhost::RegisteredPluginValue());
  EXPECT_EQ(base + 14, vyhost::AnnouncedCallbackId(0x41495070));
  EXPECT_EQ(six ? std::vector<int32_t>{851} : std::vector<int32_t>{}, vyhost::RequestedEvents());
  EXPECT_EQ(six ? 0 : 1, vyhost::RegisteredPaletteCount());
  EXPECT_NE(nullptr, SettingsRecord());
  // StartUp goes on when the error table fails to load, so only a look at a text shows that it did
  // load.
  EXPECT_EQ(u"You can't use this field, as it's not declared in the current data descriptor.",
            vyhost::RegisteredErrorText(GetErrorNumber(5)))
      << "the palette's error texts are registered";
  EXPECT_STREQ("Velarion", gProductName);
  if (!six) {
    EXPECT_NE(nullptr, gHostPdfService);
  }
}

TEST_F(StartupTest, AHostWithoutThePdfServiceStillStarts) {
  if (VY_HOST == 6) GTEST_SKIP() << "host 6 does not look the service up";
  // Has to come before Start, because the service is looked up once, during start-up.
  vyhost::OfferPdfService(false);
  Start();
  EXPECT_EQ(nullptr, gHostPdfService);
  // The icon button is registered after the lookup, so its handler proves that start-up ran on
  // past the missing service.
  EXPECT_EQ(1, vyhost::HandlerCount(gCallbackIdBase + CALLBACK_ICON_BUTTON));
}

TEST_F(StartupTest, StartUpFailsWhenTheHostSpeaksAnotherVersion) {
  HostStartupRecord other = *vyhost::StartupRecord();
  // Everything else in the copied record still works, so only the version check can make this
  // start fail.
  other.HostCheckInterfaceVersion = [](uint32_t, uint32_t, uint32_t) -> OSErr { return -1; };
  // Activation uses the proper record and makes the two registrations counted below.
  ASSERT_EQ(0, XTActivateCallback(vyhost::ActivationRecord()));
  EXPECT_EQ(ERR_ACTIVATION_FAILED, StartUp(&other));
  EXPECT_EQ(2u, vyhost::Registrations().size()) << "no handler after a failed check";
}

TEST_F(StartupTest, StartUpFailsWithoutTheOwnResources) {
  vyhost::ResetStandIn();  // forgets the module and its bound resources
  vyhost::SetPreferencesFolder(prefsFolder_);
  EXPECT_EQ(ERR_ACTIVATION_FAILED, vyhost::StartPlugin(XTActivateCallback));
  // The failed start had already obtained the tables, and with started_ false TearDown does not
  // stop the plug-in.
  ReleaseHostTables();
}

TEST_F(StartupTest, StartupCompleteOpensThePaletteAsTheSettingsSay) {
  for (int16_t shown : {1, 0}) {
    SCOPED_TRACE(shown);
    if (shown == 0) {
      // A second run of the same folder, with the palette turned off.
      vyhost::ResetStandIn();
      vyhost::SetPreferencesFolder(prefsFolder_);
      ASSERT_TRUE(DllMainAttach(vyhost::LoadModule("C:\\Host\\XTensions\\Velarion.xnt"), 1, nullptr));
    }
    Start();
    // Written after Start, because start-up loads the record, and before the start-up complete
    // event, which decides whether the palette opens.
    RecPutI16(SettingsRecord(), SETTINGS_PALETTE_SHOWN, shown);
    ASSERT_EQ(0, SaveSettingsIfChanged(0));
    vyhost::SendPluginEvent(PluginEvent::StartupComplete);
    EXPECT_EQ(shown == 1, vyhost::IsPaletteWindowOpen());
    EXPECT_EQ(shown == 1, gPaletteWindow != 0);
    if (shown) {
      EXPECT_EQ(gCallbackIdBase + CALLBACK_PALETTE, vyhost::OpenPaletteCallbackId());
    }
    vyhost::StopPlugin();
    started_ = false;
    EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects());
  }
}

TEST_F(StartupTest, AnInterfaceEventReopensAnOpenPaletteOnly) {
  Start();
  uint8_t record[16] = {};
  RecPutI16(record, 8, 0);
  vyhost::SendPluginEvent(PluginEvent::Interface, record);
  // The first interface event arrives before start-up is complete, while no palette is open.
  EXPECT_FALSE(vyhost::IsPaletteWindowOpen()) << "a closed palette stays closed";
  EXPECT_NE(0, gUndoNameUpdate);
  vyhost::SendPluginEvent(PluginEvent::StartupComplete);
  int32_t before = gPaletteWindow;
  // A zero here would let the last comparison pass for a palette that had only just been opened.
  ASSERT_NE(0, before);
  vyhost::SendPluginEvent(PluginEvent::Interface, record);
  EXPECT_TRUE(vyhost::IsPaletteWindowOpen());
  EXPECT_NE(0, gPaletteWindow);
  EXPECT_NE(before, gPaletteWindow) << "closed and opened again";
  EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
}

TEST_F(StartupTest, ShutdownWritesChangedSettingsAndLeavesNothingAlive) {
  Start();
  vyhost::SendPluginEvent(PluginEvent::StartupComplete);
  vyhost::SendPluginEvent(PluginEvent::Idle);
  // Changed after the idle event, so the writing is left to the shutdown.
  RecPutI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES, 1);
  vyhost::StopPlugin();
  started_ = false;
  EXPECT_EQ(nullptr, SettingsRecord());
  EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects());
  // What the next run finds.
  vyhost::ResetStandIn();
  vyhost::SetPreferencesFolder(prefsFolder_);
  ASSERT_TRUE(DllMainAttach(vyhost::LoadModule("C:\\Host\\XTensions\\Velarion.xnt"), 1, nullptr));
  Start();
  EXPECT_EQ(1, RecGetI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES));
  EXPECT_EQ(1, gLinkSettings.ignorePictures) << "the link engine reads what was loaded";
}

TEST_F(StartupTest, ASettingsWriteThatFailsAtShutdownIsShown) {
  Start();
  // Without a change there would be nothing to write, and so no failure to show.
  RecPutI16(SettingsRecord(), SETTINGS_IGNORE_PICTURES, 1);
  // The temporary file's name is taken: the write cannot happen.
  std::filesystem::create_directory(prefsFolder_ + "/Velarion.prf.tmp");
  vyhost::StopPlugin();
  started_ = false;
  std::filesystem::remove(prefsFolder_ + "/Velarion.prf.tmp");
  EXPECT_EQ(1u, vyhost::ErrorAlertsShown().size());
  EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects());
}

}  // namespace

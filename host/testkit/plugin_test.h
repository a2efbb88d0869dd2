// The fixture of every test that drives the plug-in: a fresh stand-in, the
// plug-in's tables obtained through the start-up protocol, and at the end no
// misuse of the interface and no host object left alive.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/standin.h"
#include "support/host_interface.h"

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vyhost::ResetStandIn();
    ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
  }

  void TearDown() override {
    ReleaseHostTables();
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses()) << "misuse of the host interface";
    EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects()) << "host objects leaked";
    vyhost::ResetStandIn();
  }
};

// For tests that need the plug-in's own resources (string lists, dialogs):
// the module loaded, its resources bound, and InitInterfaceGlobals run as
// start-up runs it.
#pragma once
#include <gtest/gtest.h>

#include "host/resources/resources.h"
#include "host/win/modules.h"
#include "support/host_protocol.h"
#include "support/windows_services.h"

inline ::testing::AssertionResult StartOwnResources(HostActivationRecord& activation,
                                                    uint16_t (&values)[2],
                                                    uint16_t fileDialogValue) {
  HINSTANCE instance = vyhost::LoadModule("C:\\Host\\XTensions\\Velarion.xnt");
  if (!DllMainAttach(instance, 1, nullptr))
    return ::testing::AssertionFailure() << "the plug-in module did not attach";
  values[0] = (uint16_t)vyhost::PluginResFile();
  values[1] = fileDialogValue;
  activation.resourceValues = values;
  int16_t result = InitInterfaceGlobals(&activation);
  if (result != 1)
    return ::testing::AssertionFailure() << "InitInterfaceGlobals answered " << result;
  return ::testing::AssertionSuccess();
}

// Activation: the values the host hands over are kept, the host is asked to
// accept this build's interface version, and the start-up and reservation
// callbacks are registered.
#include "shell/activation.h"

#include <cstring>

#include "shell/startup.h"
#include "support/host_interface.h"


int32_t XTActivateCallback(const HostActivationRecord* activation) {
  if (!activation || !activation->activationValues || !activation->resourceValues)
    return ERR_ACTIVATION_FAILED;
  uint32_t activationValue = activation->activationValues[0];
  gPluginId = kPluginId;
  std::strcpy(gProductName, "Velarion");
  gActivationResourceValues[0] = activation->resourceValues[0];
  gActivationResourceValues[1] = activation->resourceValues[1];
  gFileDialogValue = (int16_t)activation->resourceValues[1];
  gActivationPair[0] = 14;
  gActivationPair[1] = activationValue;
  if (AcceptPluginWithHost(activation) != 0) return ERR_ACTIVATION_FAILED;
  if (!activation->HostSetDefaultPriority || !activation->HostRegisterStartup ||
      !activation->HostRegisterIdReservation)
    return ERR_ACTIVATION_FAILED;
  (void)activation->HostSetDefaultPriority(kDefaultPriority);  // the host's default is kept otherwise
  if (activation->HostRegisterStartup(StartUp, kHandlerKind, kDefaultPriority) != 0 ||
      activation->HostRegisterIdReservation(ReserveCallbackIds, kHandlerKind, kDefaultPriority) != 0)
    return ERR_ACTIVATION_FAILED;
  return 0;
}

int32_t ReserveCallbackIds(void* reservationRecord) {
  const HostReservationRecord* record = (const HostReservationRecord*)reservationRecord;
  if (!record || !record->HostReserveCallbackIds) return 0;
  (void)record->HostReserveCallbackIds(kCallbackIdCount, &gCallbackIdBase);  // a failed reservation leaves base 0; start-up goes on as the host decides
  return 0;
}

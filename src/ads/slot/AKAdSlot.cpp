/*
 * Registers AKAdSlot with the runtime; it adds no methods.
 */
#include "ads/slot/AKAdSlot.h"

#include "platform/runtime/Runtime.h"

TN_DEFINE_CLASS(AKAdSlot) {}

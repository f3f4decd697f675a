#pragma once
#include "image/FirmwareSlots.h"
#include "upload/Loader.h"

// The console's firmware slots, each image held by the loader that sends it.
using CFirmwareSlot = FirmwareSlot<CLoader>;
using CFirmwareSlots = FirmwareSlots<CLoader>;

#pragma once
#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/Prompt.h"

class UploadHistory;
struct PowerPolicy;

// The services a core object reaches its surroundings through. Every loader and reader holds one;
// the console hands its own to each, tests hand a virtual clock and recorders.
struct Env {
    Clock* clock = &SystemClock();
    Prompt* prompt = &DefaultPrompt();
    EventPump* pump = &NoEventPump();
    UploadHistory* history = nullptr; // where uploads are recorded; none: not recorded
    PowerPolicy* power = nullptr;     // the power check and keep-awake of an upload; none: neither
};

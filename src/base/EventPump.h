#pragma once

// Dispatches the window messages that are waiting, so that a window stays responsive while
// long work runs on its thread. Outside a window there is nothing to dispatch.
class EventPump {
public:
    virtual ~EventPump() = default;
    virtual void Pump() = 0;
};

class NoopPump : public EventPump {
public:
    void Pump() override {}
};

EventPump& NoEventPump();

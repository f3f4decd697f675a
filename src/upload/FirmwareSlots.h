#pragma once
#include <string>

#include "upload/Loader.h"

// One firmware slot: the file that filled it, the firmware version (0 when none is known) and the
// loader that holds its image.
struct CFirmwareSlot {
    std::string path;
    float version = 0.0f;
    CLoader loader;
};

// The console's 2 x 2 x 5 firmware slots, indexed [image kind 0-1][target port 0-1][config 0-4].
struct CFirmwareSlots {
    static constexpr int kKinds = 2;
    static constexpr int kPorts = 2;
    static constexpr int kConfigs = 5;

    CFirmwareSlot slot[kKinds][kPorts][kConfigs];

    CFirmwareSlot& at(int kind, int port, int config) { return slot[kind][port][config]; }

    template <typename F>
    void ForEach(F&& f)
    {
        for (auto& kind : slot)
            for (auto& port : kind)
                for (auto& s : port)
                    f(s);
    }
};

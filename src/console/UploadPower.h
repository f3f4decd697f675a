#pragma once
#include <memory>
#include <string>

#include "base/Env.h"
#include "base/KeepAwake.h"
#include "base/Power.h"

// The computer's power around one UPLOAD of the console, as its Env's power policy says: the
// battery read before the question, a low one refused unless the engineer uploads anyway, and the
// computer kept awake from the first byte to the last outcome. Without a policy it does nothing.
class UploadPower {
public:
    explicit UploadPower(const Env& env);

    // On a battery below the limit: says the level and what to do, and asks whether to upload
    // anyway. False when the upload is not to start.
    bool Allows();
    // The line the upload question adds on a battery below the warning level ("\n..."); empty
    // otherwise.
    std::string Warning() const;
    // The state as the history records it: "mains", "battery 30%"; empty when not known.
    std::string StateText() const;
    // Keeps the computer awake until this object ends, unless the front end does so itself. When
    // it cannot, returns what to say of it, once per policy (empty otherwise): a note beside the
    // run, never a box that would hold the run up.
    std::string HoldAwake(const std::string& why);

private:
    const Env& m_env;
    PowerState m_state;
    std::unique_ptr<KeepAwake> m_awake;
};

// The texts of the power check, shared by the window and the command line.
namespace powertexts {
// The level, the limit and what to do; `todo` names the way past it on this front end.
std::string LowBattery(int percent, int limit, const std::string& todo);
std::string NotAwake(const std::string& problem);
} // namespace powertexts

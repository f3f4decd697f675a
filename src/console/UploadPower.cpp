/*
 * Checks the computer's power for one upload through the Env's power policy. The state is read
 * once, in the constructor: it is either the state the front end already found or a fresh read,
 * and Allows, Warning and StateText all judge that same snapshot. HoldAwake keeps the computer
 * awake for as long as the object lives.
 */
#include "console/UploadPower.h"

#include "base/Format.h"

namespace powertexts {

std::string LowBattery(int percent, int limit, const std::string& todo)
{
    return Format("The computer runs on its battery, at %d%%: an upload needs at least %d%%, so that the "
                  "computer cannot stop half-way through a write and leave the ACU without its program. "
                  "Plug the computer in, %s",
                  percent, limit, todo.c_str());
}

std::string NotAwake(const std::string& problem)
{
    return "The computer cannot be kept awake during this upload (" + problem +
           "); the upload goes on. Keep it from going to sleep until the upload has ended.";
}

} // namespace powertexts

UploadPower::UploadPower(const Env& env) : m_env(env)
{
    if (!env.power)
        return;
    // When the front end has already checked power, its found state is reused, so both judge the
    // same reading.
    m_state = env.power->frontEndChecked ? env.power->found : env.power->read();
}

bool UploadPower::Allows()
{
    PowerPolicy* policy = m_env.power;
    // Only a Refuse verdict can stop the upload here; with no policy, or when the front end has
    // already asked, the upload goes ahead without a question.
    if (!policy || policy->frontEndChecked || JudgePower(m_state, policy->limits) != PowerVerdict::Refuse)
        return true;
    const std::string text =
        powertexts::LowBattery(m_state.percent, policy->limits.refuseBelow, "or upload anyway.") +
        "\n\nUpload anyway?";
    return m_env.prompt->Show(text, "", PromptIcon::Warning, PromptButtons::YesNo) == PromptAnswer::Yes;
}

std::string UploadPower::Warning() const
{
    if (!m_env.power)
        return {};
    switch (JudgePower(m_state, m_env.power->limits)) {
    case PowerVerdict::Refuse:
        return Format("\nOn battery at %d%%, below the %d%% an upload needs: should it run out, the upload stops "
                      "part-way.",
                      m_state.percent, m_env.power->limits.refuseBelow);
    case PowerVerdict::Warn:
        return Format("\nOn battery at %d%%: plug the computer in if you can.", m_state.percent);
    case PowerVerdict::Go:
        break;
    }
    return {};
}

std::string UploadPower::StateText() const { return PowerStateText(m_state); }

std::string UploadPower::HoldAwake(const std::string& why)
{
    PowerPolicy* policy = m_env.power;
    if (!policy || policy->frontEndChecked)
        return {};
    m_awake = std::make_unique<KeepAwake>(why);
    // The hold lives in m_awake and lasts until this object ends. saidNotAwake sits on the shared
    // policy, so a failed hold is reported once, and later calls return empty.
    if (m_awake->Held() || policy->saidNotAwake)
        return {};
    policy->saidNotAwake = true;
    return powertexts::NotAwake(m_awake->Problem());
}

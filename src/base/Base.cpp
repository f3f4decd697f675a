/*
 * Supplies the process-wide fallback services: a pump that dispatches nothing and a prompt that
 * writes each message to standard error and answers at once, without waiting for anyone.
 */
#include "base/EventPump.h"
#include "base/Prompt.h"

#include <cstdio>

EventPump& NoEventPump()
{
    static NoopPump pump;
    return pump;
}

PromptAnswer StderrPrompt::Show(const std::string& text, const std::string& title, PromptIcon,
                                PromptButtons buttons)
{
    if (!title.empty())
        std::fprintf(stderr, "[%s] ", title.c_str());
    std::fprintf(stderr, "%s\n", text.c_str());
    // With no one to ask, a Yes/No question counts as Yes and any other as Ok.
    return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
}

void StderrPrompt::Beep() {}

std::optional<std::string> StderrPrompt::ChooseFile(const std::string&) { return std::nullopt; }

Prompt& DefaultPrompt()
{
    static StderrPrompt prompt;
    return prompt;
}

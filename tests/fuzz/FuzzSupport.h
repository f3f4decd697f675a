#pragma once
// Shared pieces of the file-reader fuzz targets: a prompt that never waits for anyone, a scratch
// folder for the file under test, and a check that stops the run with a message.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/Env.h"
#include "base/Prompt.h"
#include "ScratchFolder.h"
#include "VirtualClock.h"

// Stops the run (libFuzzer keeps the input) when a property of the loaded result does not hold.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

// Answers every box at once: OK / Yes, or Cancel / No when told to decline. Remembers only what
// the checks need, so nothing grows from one input to the next.
class AnsweringPrompt : public Prompt {
public:
    PromptAnswer Show(const std::string& text, const std::string&, PromptIcon, PromptButtons buttons) override
    {
        ++shown;
        lastText = text;
        if (decline && buttons != PromptButtons::Ok)
            return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    void Beep() override { ++beeps; }
    std::optional<std::string> ChooseFile(const std::string&) override { return std::nullopt; }

    void Reset()
    {
        shown = 0;
        beeps = 0;
        lastText.clear();
    }

    bool decline = false;
    int shown = 0;
    int beeps = 0;
    std::string lastText;
};

// Clock, prompt and a pump that does nothing: sleeps take no time.
struct FuzzEnv {
    VirtualClock clock;
    AnsweringPrompt prompt;
    NoopPump pump;

    Env env()
    {
        Env e;
        e.clock = &clock;
        e.prompt = &prompt;
        e.pump = &pump;
        return e;
    }
};

// A scratch folder of this process with a name of its own, removed at exit; the file under test
// is rewritten there for every input.
inline const std::filesystem::path& ScratchDir()
{
    // Never destroyed, so that the folder outlives the last input; held by a static pointer, so
    // that it stays reachable to the end, and the folder itself is removed at exit.
    static scratch::Folder* const folder = new scratch::Folder("skymont-fuzz");
    static const std::filesystem::path dir = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder->Path(), ec);
        });
        return std::filesystem::path(folder->Path());
    }();
    return dir;
}

inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = (ScratchDir() / name).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    FUZZ_CHECK(out.good());
    return path;
}

} // namespace fuzz

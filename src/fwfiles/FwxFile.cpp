#include "fwfiles/FwxFile.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <thread>

#include "base/CommonTexts.h"

const std::string kFwxStructureWarning = std::string(common::kNotSupported142) + " FWX Structure 1.00";

int ComputeFwxResult(CGenerateFwxAlg& file)
{
    // Every step runs, even after an earlier one failed.
    int code = file.FromJson();
    code += 10 * file.m_cFwn.FromJson();
    code += 100 * file.m_cFwn.m_cFwa.FromJson();
    int r = file.m_cFwn.m_cFwa.Decode();
    if (r <= -2)
        code += 1000 * r;
    code += 10000 * file.m_cFwn.m_cFwx.FromJson();
    r = file.m_cFwn.m_cFwx.Decode();
    if (r <= -2)
        code += 100000 * r;
    file.m_nResult = code;
    return code;
}

namespace {

// The value the bar shows while the worker runs: the container whose codec step is under way.
int RunningProgress(const CGenerateFwxAlg& file)
{
    const int fwa = file.m_cFwn.m_cFwa.m_nProgress;
    if (fwa > 0 && fwa < 100)
        return fwa;
    const int fwx = file.m_cFwn.m_cFwx.m_nProgress;
    if (fwx > 0 && fwx < 100)
        return fwx;
    return 0;
}

} // namespace

bool ReadFwxFile(const std::string& fileText, Progress* bar, const Env& env, CGenerateFwxAlg& out)
{
    NullProgress noBar;
    Progress& progress = bar ? *bar : noBar;

    if (out.m_pJson) {
        out.m_cFwn.m_pJson = nullptr;
        out.m_cFwn.m_cFwa.m_pJson = nullptr;
        out.m_cFwn.m_cFwx.m_pJson = nullptr;
        cJSON_Delete(out.m_pJson);
    }
    out.m_pJson = cJSON_Parse(fileText.c_str());

    progress.SetRange(0, 100);
    progress.SetPos(0);

    // The worker must not raise a message box: it records the signature error, and this thread
    // shows it once the worker has ended.
    CFwxAlg& fwx = out.m_cFwn.m_cFwx;
    Prompt* const signaturePrompt = fwx.m_pPrompt;
    fwx.m_pPrompt = nullptr;
    fwx.m_bSignatureError = false;

    std::atomic<bool> done{false};
    std::thread worker([&out, &done] {
        ComputeFwxResult(out);
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        env.clock->SleepMs(50);
        progress.SetPos(RunningProgress(out));
        env.pump->Pump();
        std::this_thread::yield();
    }
    worker.join();
    fwx.m_pPrompt = signaturePrompt;

    if (fwx.m_bSignatureError)
        ShowFwxSignatureError(*env.prompt);

    progress.SetPos(100);
    env.clock->SleepMs(500);
    progress.SetPos(0);

    if (out.m_nResult % 10 == -7) {
        env.prompt->Show(kFwxStructureWarning, "", PromptIcon::Warning, PromptButtons::Ok);
        return true;
    }
    return out.m_nResult == 0;
}

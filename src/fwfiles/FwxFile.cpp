/*
 * Reads a .fwx descriptor file and, when it is refused, explains why. ReadFwxText loads the text
 * under a size limit. ReadFwxFile parses it and runs ComputeFwxResult on a worker thread, while
 * the calling thread drives the progress bar and the event pump. FwxRefusalReason later splits the
 * combined m_nResult back into one code per step and names the first step that failed. The worker
 * must not show prompts, so ReadFwxFile removes the FWX container's prompt for the run and shows
 * any recorded signature error itself after the join.
 */
#include "fwfiles/FwxFile.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/CommonTexts.h"
#include "base/FileRead.h"
#include "base/Format.h"
#include "fwfiles/FwfilesTexts.h"
#include "image/ImageSize.h"

// Shown when the file-level FromJson reports -7; the read is then still accepted.
const std::string kFwxStructureWarning = std::string(common::kNotSupported142) + " FWX Structure 1.00";

int ComputeFwxResult(CGenerateFwxAlg& file)
{
    // Every step runs, even after an earlier one failed.
    int code = file.FromJson();
    // Each step's code lies between -8 and 0, so every term is zero or negative and the terms
    // never carry into one another. A node missing VERSION_ (-3), with every other step fine,
    // gives -30, and StepCode(-30, 1) gives back -3.
    code += 10 * file.m_cFwn.FromJson();
    code += 100 * file.m_cFwn.m_cFwa.FromJson();
    // A decode result of -1 (size 0, nothing to decode) is left out, so an empty container adds
    // nothing to the result.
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

// The digit of a combined result for one step (0 = units), as the step's own negative code.
int StepCode(int result, int step)
{
    // This works on the magnitude because every digit of the result has the same sign. For -3207
    // at step 2: 3207 / 100 = 32, and 32 % 10 = 2, returned as -2.
    int magnitude = result < 0 ? -result : result;
    for (int i = 0; i < step; ++i)
        magnitude /= 10;
    return -(magnitude % 10);
}

// A field's code in words. `where` is the path of the object the field belongs to ("" for the file).
std::string FieldReason(const CFwJsonDesc& desc, int code, const char* const* keys, const std::string& where)
{
    // kWrongType is tested first because its -8 would index past the six-entry key tables.
    // m_bBadValue is set only by the container's CHECKSUM_ read, for a text that holds no 32-bit
    // hex number.
    if (code == CFwJsonDesc::kWrongType) {
        const std::string field = where + desc.m_cBadField;
        if (desc.m_bBadValue)
            return Format(fwx_text::kBadChecksum, field.c_str());
        switch (desc.m_nBadType) {
        case JsonType::Text: return Format(fwx_text::kNotText, field.c_str());
        case JsonType::Number: return Format(fwx_text::kNotNumber, field.c_str());
        case JsonType::Object: return Format(fwx_text::kNotObject, field.c_str());
        }
    }
    // Code -2 maps to keys[0]. A code of -1 (no object) gives index -1, and a null table entry
    // gives no key; both fall back to naming the object's path, or "the descriptor" at file level.
    const int index = -code - 2; // -2 is the first key
    if (index >= 0 && keys[index])
        return Format(fwx_text::kMissing, (where + keys[index]).c_str());
    return Format(fwx_text::kMissing, where.empty() ? "the descriptor" : where.c_str());
}

std::string DecodeReason(const CFwParent& container, int code, const char* name)
{
    // A decode code that gets here is -2 or -3. Code -3 means either a size outside
    // 1..kImageCapacity or, for FWA, a checksum mismatch, so the size is checked again to tell the
    // two apart. Size 0 never gets here.
    if (code == -2)
        return Format(fwx_text::kSignatureMismatch, name);
    if (container.m_nSize < 0 || container.m_nSize > kImageCapacity)
        return Format(fwx_text::kBadSize, name, static_cast<int>(container.m_nSize), kImageCapacity);
    return Format(fwx_text::kChecksumMismatch, name);
}

// The FWA step runs first, so its value is used while it is strictly between 0 and 100. Once it
// reaches 100 the FWX value takes over, and 0 is shown while neither is running.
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
    // A null bar is replaced by NullProgress, so the rest of the function can call progress
    // without checking.
    NullProgress noBar;
    Progress& progress = bar ? *bar : noBar;

    // When an earlier read left a tree in place, the children's pointers are cleared before it is
    // freed. Otherwise a node or container would keep pointing into freed memory, for example when
    // the new file fails before FW0_ is reached and the node's pointer is never reassigned.
    if (out.m_pJson) {
        out.m_cFwn.m_pJson = nullptr;
        out.m_cFwn.m_cFwa.m_pJson = nullptr;
        out.m_cFwn.m_cFwx.m_pJson = nullptr;
        cJSON_Delete(out.m_pJson);
    }
    // A null result (text that is not JSON) makes the file step return -1, which is reported as
    // kNotJson.
    out.m_pJson = cJSON_Parse(fileText.c_str());

    progress.SetRange(0, 100);
    progress.SetPos(0);

    // The worker must not raise a message box: it records the signature error, and this thread
    // shows it once the worker has ended.
    CFwxAlg& fwx = out.m_cFwn.m_cFwx;
    Prompt* const signaturePrompt = fwx.m_pPrompt;
    fwx.m_pPrompt = nullptr;
    fwx.m_bSignatureError = false;

    // The worker is joined on every way out of this function, also when showing progress throws.
    std::atomic<bool> done{false};
    std::jthread worker([&out, &done] {
        ComputeFwxResult(out);
        // This release store pairs with the acquire load in the loop, so once done reads true the
        // worker's writes to out are visible here.
        done.store(true, std::memory_order_release);
    });
    // The loop polls every 50 ms and pumps events, so the window keeps responding while the worker
    // runs.
    while (!done.load(std::memory_order_acquire)) {
        env.clock->SleepMs(50);
        progress.SetPos(RunningProgress(out));
        env.pump->Pump();
        std::this_thread::yield();
    }
    worker.join();
    // The prompt is restored only after the join, when the worker can no longer read m_pPrompt.
    // The message itself is shown on env.prompt.
    fwx.m_pPrompt = signaturePrompt;

    if (fwx.m_bSignatureError)
        ShowFwxSignatureError(*env.prompt);

    // The bar is held full for 500 ms and then reset to 0.
    progress.SetPos(100);
    env.clock->SleepMs(500);
    progress.SetPos(0);

    // The remainder keeps the dividend's sign, so -7 and -37 both give -7. Either one shows the
    // warning and returns true; the higher digits are not looked at here.
    if (out.m_nResult % 10 == -7) {
        env.prompt->Show(kFwxStructureWarning, "", PromptIcon::Warning, PromptButtons::Ok);
        return true;
    }
    return out.m_nResult == 0;
}

std::string FwxRefusalReason(const CGenerateFwxAlg& file)
{
    // Each table is indexed by -code - 2 in FieldReason. The file table's nulls stand where -6 and
    // -7 would fall, and both of those codes are handled before FieldReason is called.
    static const char* const kFileKeys[] = {"TITLE_", "STRUCTURE_", "PRODUCT_", "FW0_", nullptr, nullptr};
    static const char* const kNodeKeys[] = {"TARGET_", "VERSION_", "DATE_", "EEPROM_ERASE_", "FWA_", "FWX_"};
    static const char* const kContainerKeys[] = {"CHECKSUM_", "SIZE_", "BINARY_", "SIGNATURE_", nullptr, nullptr};

    const int result = file.m_nResult;
    const int fileCode = StepCode(result, 0);
    // Steps are checked from the file level downward, so the first failing step is named even when
    // later steps failed because of it.
    if (fileCode == -1)
        return fwx_text::kNotJson;
    // A file-level -2 is told apart by the tree's type: a tree that is not an object is reported
    // as such, and an object is reported as missing TITLE_.
    if (fileCode == -2 && !cJSON_IsObject(file.m_pJson))
        return fwx_text::kNotAnObject;
    if (fileCode == -6)
        return fwx_text::kWrongTitle;
    // The structure-version code -7 is not a refusal here; the node and the containers are
    // examined next.
    if (fileCode != 0 && fileCode != -7)
        return FieldReason(file, fileCode, kFileKeys, "");

    const CFwnAlg& node = file.m_cFwn;
    if (const int code = StepCode(result, 1); code != 0)
        return FieldReason(node, code, kNodeKeys, "FW0_/");
    if (const int code = StepCode(result, 2); code != 0)
        return FieldReason(node.m_cFwa, code, kContainerKeys, "FW0_/FWA_/");
    if (const int code = StepCode(result, 3); code != 0)
        return DecodeReason(node.m_cFwa, code, "FWA");
    if (const int code = StepCode(result, 4); code != 0)
        return FieldReason(node.m_cFwx, code, kContainerKeys, "FW0_/FWX_/");
    if (const int code = StepCode(result, 5); code != 0)
        return DecodeReason(node.m_cFwx, code, "FWX");
    // Empty when no digit is set, or when only the structure warning's -7 is set.
    return {};
}

std::string FwxRefusalText(const std::string& fileName, const std::string& reason)
{
    return Format(fwx_text::kFwxRefused, fileName.c_str(), reason.c_str());
}

bool ReadFwxText(const std::string& path, const std::string& fileName, const Env& env, std::string& text)
{
    // ReadInputFile refuses files above kFwxFileLimit. Each outcome other than Read shows its own
    // message and returns false.
    const FileReadResult read = ReadInputFile(path, kFwxFileLimit, text);
    switch (read.outcome) {
    case FileRead::Read:
        return true;
    case FileRead::CannotOpen:
        env.prompt->Show(common::FileFailedText(path), "", PromptIcon::None, PromptButtons::Ok);
        return false;
    case FileRead::NotRegular:
        env.prompt->Show(FwxRefusalText(fileName, fwx_text::kNotRegular), "", PromptIcon::Stop, PromptButtons::Ok);
        return false;
    case FileRead::TooLarge:
        env.prompt->Show(FwxRefusalText(fileName, Format(fwx_text::kTooLarge, static_cast<unsigned long long>(read.size),
                                                          static_cast<unsigned long long>(kFwxFileLimit))),
                         "", PromptIcon::Stop, PromptButtons::Ok);
        return false;
    }
    // Reached only for an outcome value that none of the cases above covers.
    return false;
}

#include "console/SkymontDlg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/AntennaCatalogue.h"
#include "base/Digest.h"
#include "base/FileWrite.h"
#include "console/BusyScope.h"
#include "console/ConsoleTexts.h"
#include "console/FileKind.h"
#include "base/Format.h"
#include "console/TargetProcessors.h"
#include "fwfiles/FwxFile.h"
#include "fwfiles/PackageReader.h"
#include "image/ImageSize.h"
#include "library/EEPROMLoader.h"

// "TARGET FILE": choosing a file, identifying its antenna type and target, loading it into a slot.

namespace {

constexpr size_t kVersionTextLength = 5;

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The contents of all firmware slots as a selection found them. A selection loads into the slots
// as it goes (the readers, the connect and the placement question all work on them), so one that
// is refused or abandoned puts them back: only a selection that runs to its end changes what
// UPLOAD can send.
class SlotsBackup {
public:
    explicit SlotsBackup(CFirmwareSlots& slots)
    {
        slots.ForEach([this](CFirmwareSlot& slot) {
            Saved saved;
            saved.path = slot.path;
            saved.version = slot.version;
            saved.file = slot.file;
            saved.sha256 = slot.sha256;
            saved.eraseAfterWrite = slot.loader.eraseAfterWrite;
            saved.imageText = slot.loader.imageText;
            saved.imageLength = slot.loader.imageLength;
            saved.checksum = slot.loader.checksum;
            saved.blockCount = slot.loader.blockCount;
            saved.image.assign(slot.loader.image.get(), slot.loader.image.get() + kImageCapacity);
            m_saved.push_back(std::move(saved));
        });
    }

    void Restore(CFirmwareSlots& slots) const
    {
        size_t n = 0;
        slots.ForEach([this, &n](CFirmwareSlot& slot) {
            const Saved& saved = m_saved[n++];
            slot.path = saved.path;
            slot.version = saved.version;
            slot.file = saved.file;
            slot.sha256 = saved.sha256;
            slot.loader.eraseAfterWrite = saved.eraseAfterWrite;
            slot.loader.imageText = saved.imageText;
            slot.loader.imageLength = saved.imageLength;
            slot.loader.checksum = saved.checksum;
            slot.loader.blockCount = saved.blockCount;
            std::memcpy(slot.loader.image.get(), saved.image.data(), saved.image.size());
        });
    }

private:
    struct Saved {
        std::string path;
        float version = 0.0f;
        std::string file;
        std::string sha256;
        int eraseAfterWrite = 0;
        std::string imageText;
        int imageLength = 0;
        uint16_t checksum = 0;
        int blockCount = 1;
        std::vector<uint8_t> image;
    };
    std::vector<Saved> m_saved;
};

} // namespace

void CSkymontDlg::OnTargetFile()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    m_view.SetLamp(LampId::Result, Lamp::Grey);
    ReadControls();
    SelectTargetFile();
    WriteControls();
}

int CSkymontDlg::GetAntTypeByCString(const std::string& path, int& type)
{
    const std::string name = Upper(FileNameOf(path));
    for (int t = 0; t < catalogue::kTypeCount; ++t)
        for (std::string_view token : catalogue::kFileNameTokens[t]) {
            if (token.empty())
                break;
            if (Contains(name, token)) {
                type = t;
                return 0;
            }
        }
    type = -1;
    return -1;
}

int CSkymontDlg::GetTargetPortConfig(const std::string& name, int& port, int& config, int type, int isDescriptor)
{
    if (type == 1 || type == 4) {
        port = 0;
        config = 0;
        return 0;
    }
    if (type == 0 && isDescriptor == 0) {
        if (Contains(name, "ACU_")) {
            port = 0;
            config = 0;
        } else if (Contains(name, "CTR_")) {
            port = 0;
            config = 1;
        } else {
            return -1;
        }
        return 0;
    }
    if (type == 2 && Contains(name, "DN_")) {
        port = 1;
        config = 0;
        return 0;
    }
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < 5; ++c) {
            const std::string_view token = targets::kTokens[p][c];
            if (token.empty())
                break;
            if (Contains(name, std::string(token) + "_")) {
                port = p;
                config = c;
                return 0;
            }
        }
    return -1;
}

void CSkymontDlg::SelectNextConfig()
{
    ++m_nConfig;
    if (m_nConfig >= catalogue::TargetCount(m_nDdxAntennaType, m_nTargetPort))
        m_nConfig = 0;
    RefreshSlotView();
    ShowTargetName();
}

void CSkymontDlg::ShowTargetName()
{
    // After a package the field names the choice: every processor of the plan, or one of them.
    if (m_plan && m_nPlanChoice == plan::kAllSteps && m_nImageKind != 2)
        m_view.SetTargetName(plan::kAllProcessors);
    else
        m_view.SetTargetName(targets::Name(m_nDdxAntennaType, m_nTargetPort, m_nConfig, m_nImageKind));
    m_view.SetTargetChoices(PlanChoices(), m_plan ? (m_nPlanChoice == plan::kAllSteps ? 0 : m_nPlanChoice + 1) : -1);
}

float CSkymontDlg::VersionFromFileName(const std::string& path)
{
    const size_t underscore = path.rfind('_');
    const std::string text = underscore == std::string::npos ? path.substr(0, 4) : path.substr(underscore + 1, 4);

    // The leading decimal number: blanks, a sign, digits with one point, an exponent.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    if (digits == 0)
        return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
                ++j;
            i = j;
        }
    }
    const double value = std::strtod(text.substr(start, i - start).c_str(), nullptr);
    return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

void CSkymontDlg::SelectTargetFile()
{
    const std::optional<std::string> chosen = m_env.prompt->ChooseFile(texts::OpenDialogFilter());
    if (!chosen)
        return;
    const std::string path = *chosen;
    m_strChosenFile = path;
    // Nothing the program writes (a trace, a report) may go into the file that is to be sent.
    ProtectInput(path, "the file chosen for upload");

    // Until this selection has run to its end, nothing of an earlier one may be uploaded: a file
    // that is refused or abandoned must never leave the previous file ready to go, nor anything of
    // itself in the slots.
    m_bSelectionRefused = true;
    m_strVersion.clear();
    // A package's plan belongs to the package: any other file, or a refused one, leaves none.
    m_plan.reset();
    m_nPlanChoice = plan::kAllSteps;
    m_view.SetTargetChoices({}, -1);
    const SlotsBackup before(m_slots);
    bool accepted = false;
    if (FileKindOf(path) == FileKind::Library) {
        m_nImageKind = 2;
        m_view.SetFirmwareIndicator(false);
        accepted = LoadLibraryFile(path);
    } else {
        m_nImageKind = 0;
        m_view.SetFirmwareIndicator(true);
        accepted = LoadFirmwareFile(path);
    }
    m_bSelectionRefused = !accepted;
    if (!accepted)
        m_plan.reset();
    if (!accepted) {
        before.Restore(m_slots);
        // Nothing is loaded now: the window names no target and no firmware, and neither UPLOAD
        // nor EXECUTE has a processor to act on.
        m_view.EnableUpload(false);
        m_view.EnableExecute(false);
        m_view.SetTargetName("");
        m_view.SetFirmwareIndicator(false);
        return;
    }
}

bool CSkymontDlg::LoadFirmwareFile(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const FileKind kind = FileKindOf(path);

    if (kind == FileKind::Fw) {
        const int found = GetAntTypeByCString(name, m_nDdxAntennaType);
        if (!CheckAntennaTypeSupported())
            return false;
        if (found == 0) {
            --m_nConfig;
            SelectNextConfig();
        }
        const int placed = GetTargetPortConfig(name, m_nTargetPort, m_nConfig, m_nDdxAntennaType, 0);
        if (placed == 0) {
            if (!CheckAntennaTypeSupported())
                return false;
            --m_nConfig;
            SelectNextConfig();
        }
    }

    bool loaded = true;
    if (kind == FileKind::Fw || kind == FileKind::Rom) {
        CFirmwareSlot& slot = m_slots.at(m_nImageKind, m_nTargetPort, m_nConfig);
        slot.path = path;
        m_strLoadStatus = slot.loader.LoadFirmwareFile(path, m_nConfig != 0 ? 1 : 0, m_nTargetPort);
        slot.file = path;
        slot.sha256 = slot.loader.fileSha256;
        slot.version = 0.0f;
        if (IsFwFilePath(path))
            slot.version = VersionFromFileName(path);
        if (slot.loader.imageText == "ERROR")
            return false;
    } else if (kind == FileKind::Fwx) {
        if (!LoadDescriptorFile(path, name))
            return false;
    } else if (kind == FileKind::Fwp) {
        if (!LoadPackageFile(path))
            return false;
    } else {
        // A file of no kind this console reads loads nothing; the checks below still run.
        m_env.prompt->Message(Format(texts::kUnknownFileKind, name.c_str()), "", PromptIcon::Stop);
        loaded = false;
    }

    // Final checks, for every kind of file.
    if (!CheckAntennaTypeKnown() || !CheckAntennaTypeSupported())
        return false;
    if (!ConfirmUsbPlacement())
        return false;

    const float v0 = m_slots.at(0, m_nTargetPort, m_nConfig).version;
    const float v1 = m_slots.at(1, m_nTargetPort, m_nConfig).version;
    m_strVersion = Format("%.2f", static_cast<double>(std::max(v0, v1))).substr(0, kVersionTextLength);
    RefreshSlotView();
    WriteControls();
    return loaded;
}

bool CSkymontDlg::LoadLibraryFile(const std::string& path)
{
    if (GetAntTypeByCString(path, m_nDdxAntennaType) == -1) {
        CheckAntennaTypeKnown();
        return false;
    }
    if (!CheckAntennaTypeSupported())
        return false;
    m_nConfig = -1;
    SelectNextConfig();
    m_nTargetPort = 0;
    if (!ConfirmUsbPlacement())
        return false;

    CEEPROMLoader& lib = *m_pLibrary;
    lib.env = m_env;
    switch (m_nDdxAntennaType) {
    case 0:
        lib.R7::CEEPROMLoader::LoadFile(path);
        break;
    case 2:
        lib.ANT_J::CEEPROMLoader::LoadFile(path);
        break;
    case 3:
        lib.ANT_L::CEEPROMLoader::LoadFile(path);
        break;
    default:
        lib.CEEPROMLoader::LoadFile(path);
        break;
    }
    // A library that was refused, declined or broken leaves no page loaded (and shows 0.00).
    const bool loaded = lib.Loaded();
    m_strLibraryFile = loaded ? FileNameOf(path) : std::string();
    m_strVersion = lib.m_strVersion.substr(0, kVersionTextLength);
    RefreshSlotView();
    WriteControls();
    return loaded;
}

bool CSkymontDlg::LoadDescriptorFile(const std::string& path, const std::string& name)
{
    std::string text;
    if (!ReadFwxText(path, name, m_env, text))
        return false; // the reader has said why
    CGenerateFwxAlg fwx;
    if (!ReadFwxFile(text, m_view.MainProgress(), m_env, fwx)) {
        m_env.prompt->Message(FwxRefusalText(name, FwxRefusalReason(fwx)), "", PromptIcon::Stop);
        return false;
    }

    m_nDdxAntennaType = -1;
    for (int t = 0; t < catalogue::kTypeCount; ++t)
        if (Contains(fwx.m_cProduct, std::string(catalogue::kFamilies[t].familyCode) + "_")) {
            m_nDdxAntennaType = t;
            break;
        }
    if (!CheckAntennaTypeSupported()) {
        m_nDdxAntennaType = -1;
        RefreshSlotView();
        return false;
    }
    if (GetTargetPortConfig(fwx.m_cFwn.m_cTarget, m_nTargetPort, m_nConfig, m_nDdxAntennaType, 1) == 0) {
        --m_nConfig;
        SelectNextConfig();
    }

    const std::string sha256 = Sha256Text(text.data(), text.size());
    const CFwParent* containers[2] = {&fwx.m_cFwn.m_cFwa, &fwx.m_cFwn.m_cFwx};
    for (int kind = 0; kind < 2; ++kind) {
        CFirmwareSlot& slot = m_slots.at(kind, m_nTargetPort, m_nConfig);
        slot.path = name;
        slot.file = path;
        slot.sha256 = sha256;
        slot.version = fwx.m_cFwn.m_fVersion != 0.0f ? fwx.m_cFwn.m_fVersion : VersionFromFileName(name);
        slot.loader.SetImage(containers[kind]->m_cBin, containers[kind]->m_nCheckSum, fwx.m_cFwn.m_nEepromErase);
    }
    // The file just selected loaded: the failure of an earlier firmware load no longer applies.
    m_strLoadStatus.clear();
    return true;
}

bool CSkymontDlg::UploadReady() const
{
    if (m_bSelectionRefused)
        return false;
    return !(m_strLoadStatus == "ERROR" && m_nImageKind != 2);
}

std::string CSkymontDlg::SlotVersionText(const CFirmwareSlot& slot)
{
    const float version = slot.version;
    return version == 0.0f ? std::string() : Format("%.2f", static_cast<double>(version)).substr(0, kVersionTextLength);
}

std::string CSkymontDlg::UploadVersions()
{
    if (!UploadReady() || m_nImageKind == 2 || m_nDdxAntennaType == 5)
        return {};
    const int port = std::clamp(m_nTargetPort, 0, CFirmwareSlots::kPorts - 1);
    const int config = std::clamp(m_nConfig, 0, CFirmwareSlots::kConfigs - 1);
    const CFirmwareSlot& old = m_slots.at(0, port, config);
    const CFirmwareSlot& fresh = m_slots.at(1, port, config);
    // Two different files wait for the two bootloader generations: each has its own version.
    if (old.path.empty() || fresh.path.empty() || old.path == fresh.path)
        return {};
    const std::string unknown(texts::kNoVersion);
    const std::string v0 = SlotVersionText(old);
    const std::string v1 = SlotVersionText(fresh);
    return (v0.empty() ? unknown : v0) + std::string(texts::kForOldBootloader) + ", " + (v1.empty() ? unknown : v1) +
           std::string(texts::kForNewBootloader);
}

std::string CSkymontDlg::UploadFileName()
{
    if (!UploadReady())
        return {};
    if (m_nImageKind == 2)
        return m_strLibraryFile;
    const int port = std::clamp(m_nTargetPort, 0, CFirmwareSlots::kPorts - 1);
    const int config = std::clamp(m_nConfig, 0, CFirmwareSlots::kConfigs - 1);
    const std::string old = FileNameOf(m_slots.at(0, port, config).path);
    const std::string fresh = FileNameOf(m_slots.at(1, port, config).path);
    // Antenna type 5 has asked the bootloader already: the image kind is the one UPLOAD sends.
    if (m_nDdxAntennaType == 5)
        return m_nImageKind == 1 ? fresh : old;
    if (old.empty() || old == fresh)
        return fresh.empty() ? old : fresh;
    if (fresh.empty())
        return old;
    return old + std::string(texts::kForOldBootloader) + ", " + fresh + std::string(texts::kForNewBootloader);
}

#include "console/SkymontDlg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/AntennaCatalogue.h"
#include "base/Digest.h"
#include "console/ConsoleTexts.h"
#include "console/Format.h"
#include "console/TargetProcessors.h"
#include "console/UploadRecorder.h"
#include "console/dialogs/CheckPortDlg.h"
#include "console/dialogs/UploadDlg.h"
#include "console/dialogs/UsbPlaceDlg.h"
#include "fwfiles/FwxFile.h"
#include "fwfiles/PackageReader.h"
#include "library/EEPROMLoader.h"
#include "link/SerialPort.h"

namespace {

constexpr int kLinkBaud = 57600;
constexpr int kExecuteBauds[2] = {19200, 57600};
constexpr size_t kVersionTextLength = 5;

// Marks the console busy for the length of one command. A command (or timer tick) that arrives
// while another one runs, or after the program was asked to quit, does not start.
} // namespace

class CSkymontDlg::BusyScope {
public:
    explicit BusyScope(CSkymontDlg& console)
        : m_console(console), m_entered(!console.m_bBusy && !console.m_bQuitRequested)
    {
        if (m_entered)
            m_console.m_bBusy = true;
    }
    ~BusyScope()
    {
        if (m_entered) {
            m_console.m_bBusy = false;
            m_console.EndCommand();
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    CSkymontDlg& m_console;
    bool m_entered;
};

namespace {

// The text after the last "\" or "/" (the whole text when there is none).
std::string FileNameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The text after the last "." of the file name (empty when there is none).
std::string ExtensionOf(const std::string& path)
{
    const std::string name = FileNameOf(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool EndsInFw(const std::string& path)
{
    return path.size() >= 2 && Upper(path.substr(path.size() - 2)) == "FW";
}

bool Contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// The console's model name for the port check, by antenna type (it keeps none of its own).
int PortCheckModelType(int antennaType)
{
    return ANT_L::CCheckPortDlg::ModelTypeOf(antennaType == 2 ? "Z60HD" : "L80");
}

} // namespace

CSkymontDlg::CSkymontDlg(ConsoleView& view, const Env& env)
    : m_view(view), m_env(env), m_pOwnLink(std::make_unique<CSerialPortPellor>())
{
    m_pLink = m_pOwnLink.get();
    Init();
}

CSkymontDlg::CSkymontDlg(ConsoleView& view, const Env& env, CSerialPort& link)
    : m_view(view), m_env(env), m_pLink(&link)
{
    Init();
}

CSkymontDlg::~CSkymontDlg() = default;

void CSkymontDlg::Init()
{
    m_pLibrary = std::make_unique<CEEPROMLoader>();
    m_pLibrary->m_pSerial = m_pLink;
    m_pLibrary->env = m_env;
    m_slots.ForEach([this](CFirmwareSlot& slot) {
        slot.loader.link = m_pLink;
        slot.loader.env = m_env;
    });
    m_pCurrentLoader = &m_slots.at(m_nImageKind, m_nTargetPort, m_nConfig).loader;
}

void CSkymontDlg::OnInitDialog()
{
    m_view.SetLamp(LampId::Device, Lamp::Grey);
    m_view.SetLamp(LampId::Result, Lamp::Grey);
    m_view.EnableUpload(false);
    m_view.EnableExecute(false);
    m_nConfig = 0;

    // "Skymont 6.80t17" without its build suffix, then "R".
    const std::string title(texts::kProgramTitle);
    const size_t suffix = title.rfind('t');
    m_strTitleBase = (suffix == std::string::npos ? title : title.substr(0, suffix)) + "R";

    m_slots.ForEach([this](CFirmwareSlot& slot) {
        slot.loader.progressControl = m_view.MainProgress();
        slot.loader.link = m_pLink;
        slot.loader.env = m_env;
    });
    m_pLibrary->m_pSerial = m_pLink;

    RefreshSlotView();
    m_view.SetTitle(m_strTitleBase + "[" + std::string(catalogue::kNoTypeTitle) + "]");
    WriteControls();
}

// ---------------------------------------------------------------------------------------------
// Commands

void CSkymontDlg::EndCommand()
{
    if (m_bCloseRequested && !m_bQuitRequested) {
        m_bCloseRequested = false;
        m_view.CloseConsole();
    }
}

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

void CSkymontDlg::OnConnect()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    Connect();
}

void CSkymontDlg::OnComPortChanged()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    ReadControls();
    m_bConnected = 1;
    WriteControls();
    Connect();
}

void CSkymontDlg::OnTimer(int id)
{
    if (id != kProbeTimer)
        return;
    BusyScope busy(*this);
    if (!busy)
        return;
    OnProbeTimer();
}

std::optional<uint32_t> CSkymontDlg::OnClose()
{
    if (m_bBusy) {
        m_bCloseRequested = true;
        return std::nullopt;
    }
    ReadControls();
    return AntTypeSetting();
}

void CSkymontDlg::ReadControls()
{
    m_nComPort = std::clamp(m_view.ComPortIndex(), 0, 19);
    m_bConnected = m_view.ConnectChecked() ? 1 : 0;
}

void CSkymontDlg::WriteControls()
{
    m_view.SetComPortIndex(m_nComPort);
    m_view.SetConnectChecked(m_bConnected != 0);
    m_view.SetLibIndicator(m_nImageKind == 2);
    m_view.SetVersionText(m_strVersion);
}

// ---------------------------------------------------------------------------------------------
// Console state

void CSkymontDlg::RefreshSlotView()
{
    if (m_nImageKind == 2)
        m_pCurrentLoader = &m_slots.at(0, 0, 0).loader;
    else
        m_pCurrentLoader = &m_slots
                                .at(std::clamp(m_nImageKind, 0, 1), std::clamp(m_nTargetPort, 0, 1),
                                    std::clamp(m_nConfig, 0, CFirmwareSlots::kConfigs - 1))
                                .loader;
    UpdateAntennaControls();
}

void CSkymontDlg::UpdateAntennaControls()
{
    const int type = m_nDdxAntennaType;
    if (type == 0 || type == 1 || type == 4 || type == 5)
        m_nTargetPort = 0;

    m_view.SetTitle(m_strTitleBase + "[" + std::string(catalogue::TitleName(type)) + "]");

    if (m_nPreselectedType == -1)
        m_nPreselectedType = m_nDdxAntennaType;
    else if (CheckAntennaTypeSupported())
        m_nPreselectedType = m_nDdxAntennaType;
    if (m_nPreselectedType != m_nDdxAntennaType) {
        m_env.prompt->Message(std::string(texts::kAntennaInfoChanged144));
        m_bQuitRequested = true;
        m_view.Quit();
    }
}

bool CSkymontDlg::CheckAntennaTypeSupported()
{
    if (m_nDdxAntennaType >= 0 && m_nDdxAntennaType < catalogue::kTypeCount)
        return true;
    std::string text(texts::kNotSupported142);
    for (const auto& family : catalogue::kFamilies)
        text += std::string(family.titleName) + " ";
    m_env.prompt->Message(text);
    m_view.EnableUpload(false);
    if (m_bConnected == 1) {
        m_bConnected = 0;
        ApplyLinkState();
    }
    return false;
}

bool CSkymontDlg::CheckAntennaTypeKnown()
{
    if (m_nDdxAntennaType < 0) {
        m_env.prompt->Message(std::string(texts::kAntennaInfoEmpty143));
        m_bConnected = 0;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// File selection and target identification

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
    m_view.SetTargetName(targets::Name(m_nDdxAntennaType, m_nTargetPort, m_nConfig, m_nImageKind));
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
    const std::optional<std::string> chosen = m_env.prompt->ChooseFile(std::string(texts::kFileFilter));
    if (!chosen)
        return;
    const std::string path = *chosen;
    m_strChosenFile = path;
    m_strChosenFileSha256 = m_env.history ? FileSha256(path).value_or("") : "";

    if (ExtensionOf(path) == "ilf") {
        m_nImageKind = 2;
        m_view.SetFirmwareIndicator(false);
        LoadLibraryFile(path);
        return;
    }
    m_nImageKind = 0;
    m_view.SetFirmwareIndicator(true);

    const std::string name = FileNameOf(path);
    const std::string ext = Upper(ExtensionOf(path));

    if (ext == "FW") {
        const int found = GetAntTypeByCString(name, m_nDdxAntennaType);
        if (!CheckAntennaTypeSupported())
            return;
        if (found == 0) {
            --m_nConfig;
            SelectNextConfig();
        }
        const int placed = GetTargetPortConfig(name, m_nTargetPort, m_nConfig, m_nDdxAntennaType, 0);
        if (placed == 0) {
            if (!CheckAntennaTypeSupported())
                return;
            --m_nConfig;
            SelectNextConfig();
        }
    }

    if (ext == "FW" || ext == "ROM") {
        CFirmwareSlot& slot = m_slots.at(m_nImageKind, m_nTargetPort, m_nConfig);
        slot.path = path;
        m_strLoadStatus = slot.loader.LoadFirmwareFile(path, m_nConfig != 0 ? 1 : 0, m_nTargetPort);
        slot.version = 0.0f;
        if (EndsInFw(path))
            slot.version = VersionFromFileName(path);
        if (slot.loader.imageText == "ERROR")
            return;
    } else if (ext == "FWX") {
        if (!LoadDescriptorFile(path, name))
            return;
    } else if (ext == "FWP") {
        if (!LoadPackageFile(path))
            return;
    }

    // Final checks, for every kind of file.
    if (!CheckAntennaTypeKnown() || !CheckAntennaTypeSupported())
        return;
    if (!ConfirmUsbPlacement())
        return;

    const float v0 = m_slots.at(0, m_nTargetPort, m_nConfig).version;
    const float v1 = m_slots.at(1, m_nTargetPort, m_nConfig).version;
    m_strVersion = Format("%.2f", static_cast<double>(std::max(v0, v1))).substr(0, kVersionTextLength);
    RefreshSlotView();
    WriteControls();
}

void CSkymontDlg::LoadLibraryFile(const std::string& path)
{
    if (GetAntTypeByCString(path, m_nDdxAntennaType) == -1) {
        CheckAntennaTypeKnown();
        return;
    }
    if (!CheckAntennaTypeSupported())
        return;
    m_nConfig = -1;
    SelectNextConfig();
    m_nTargetPort = 0;
    if (!ConfirmUsbPlacement())
        return;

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
    m_strVersion = lib.m_strVersion.substr(0, kVersionTextLength);
    RefreshSlotView();
    WriteControls();
}

bool CSkymontDlg::LoadDescriptorFile(const std::string& path, const std::string& name)
{
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // Say why nothing happens rather than dropping the selection silently.
            m_env.prompt->Show(CLoader::FileFailedText(path), "", PromptIcon::None, PromptButtons::Ok);
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    CGenerateFwxAlg fwx;
    if (!ReadFwxFile(text, m_view.MainProgress(), m_env, fwx))
        return false;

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

    const CFwParent* containers[2] = {&fwx.m_cFwn.m_cFwa, &fwx.m_cFwn.m_cFwx};
    for (int kind = 0; kind < 2; ++kind) {
        CFirmwareSlot& slot = m_slots.at(kind, m_nTargetPort, m_nConfig);
        slot.path = name;
        slot.version = fwx.m_cFwn.m_fVersion != 0.0f ? fwx.m_cFwn.m_fVersion : VersionFromFileName(name);
        slot.loader.SetImage(containers[kind]->m_cBin, containers[kind]->m_nCheckSum, fwx.m_cFwn.m_nEepromErase);
    }
    // The file just selected loaded: the failure of an earlier firmware load no longer applies.
    m_strLoadStatus.clear();
    return true;
}

bool CSkymontDlg::LoadPackageFile(const std::string& path)
{
    PackageOwner owner{m_slots, m_nDdxAntennaType, m_view.MainProgress(), m_view.PackageProgressLabel(), m_env};
    CGeneratePackageDlg reader(owner);
    if (reader.LoadPackage(path) != package::kLoaded)
        return false; // the reader has shown why; nothing was loaded
    m_strLoadStatus.clear();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Probe timer, upload and execute

void CSkymontDlg::OnProbeTimer()
{
    m_view.StopTimer(kProbeTimer);
    const bool ok = ProbeTarget();
    m_view.SetLamp(LampId::Device, ok ? Lamp::Cyan : Lamp::Grey);
    m_view.EnableUpload(ok);
    m_view.EnableExecute(ok);
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
}

bool CSkymontDlg::ProbeTarget()
{
    CLoader& loader = CurrentLoader();
    switch (m_nDdxAntennaType) {
    case 0:
        return loader.R7::CLoader::Handshake(m_nConfig);
    case 1:
    case 2:
    case 4:
        return loader.ANT_J::CLoader::Handshake(m_nConfig);
    case 3:
        return loader.ANT_L::CLoader::WakeTarget(m_nConfig) || loader.IdentifyBootloader(m_nConfig, 0) == 1;
    case 5: {
        const int answer = DetectImageVariant();
        if (answer < 0)
            return false;
        if (m_nImageKind != 2 && m_nImageKind != answer) {
            m_nImageKind = answer;
            WriteControls();
        }
        return true;
    }
    default:
        return false;
    }
}

int CSkymontDlg::DetectImageVariant()
{
    // Types 0-4 ask with a probe upload of one block of 0xFF on a loader of its own; a newer
    // bootloader accepts it.
    std::unique_ptr<CLoader> probeLoader;
    int probeFlag = 1;
    if (m_nDdxAntennaType != 5) {
        probeLoader = std::make_unique<CLoader>(m_pLink);
        probeLoader->link = m_pLink;
        probeLoader->env = m_env;
        probeLoader->SetImage(std::string(256, '\xFF'), 0xFF * 256, 0);
        probeLoader->blockCount = 2;
    }
    auto attempt = [&]() -> int {
        if (m_nDdxAntennaType == 5)
            return CurrentLoader().IdentifyBootloader(m_nConfig, m_nTargetPort);
        const uint8_t code =
            m_nDdxAntennaType == 0
                ? probeLoader->R7_X::CLoader::UploadImageProbed(m_nConfig, m_view.MainProgress(), &probeFlag)
                : probeLoader->ANT_L::CLoader::UploadImageProbed(m_nConfig, m_view.MainProgress(), &probeFlag);
        return code == 0xE0 ? 1 : 0;
    };

    int answer = attempt();
    for (int n = 1; n < 3; ++n) {
        m_env.clock->SleepMs(20);
        const int next = attempt();
        const bool differs = next != answer;
        answer = next;
        if (differs)
            break;
    }
    return answer;
}

void CSkymontDlg::OnUpload()
{
    BusyScope busy(*this);
    if (!busy)
        return;

    if (m_env.prompt->Show(std::string(texts::kUploadQuestion), std::string(texts::kUploadQuestionTitle),
                           PromptIcon::Warning, PromptButtons::OkCancel) != PromptAnswer::Ok)
        return;
    m_view.SetLamp(LampId::Result, Lamp::Grey);
    ReadControls();
    RefreshSlotView();
    WriteControls();
    if (m_bQuitRequested)
        return;

    if (m_strLoadStatus == "ERROR" && m_nImageKind != 2) {
        m_env.prompt->Message(std::string(texts::kFirmwareNotLoaded), "", PromptIcon::Stop);
        return;
    }

    CUploadDlg window(m_view);
    window.SetText(std::string(m_nImageKind == 2 ? texts::kLibraryUploading : texts::kProgramUploading));
    m_view.StopTimer(kProbeTimer);
    UploadRecorder record(*this);
    const uint8_t code = RunUpload(window.ProgressBar());

    const std::string outcome =
        m_nImageKind == 2 ? CEEPROMLoader::ResultMessage(code) : CLoader::ResultText(code, m_nImageKind);
    window.SetText(outcome);
    const bool success = code == 0xE0 || code == 0xE3 || code == 0xE6;
    record.Finish(code, outcome, success);
    m_env.clock->SleepMs(1000);
    m_view.SetLamp(LampId::Result, success ? Lamp::Cyan : Lamp::Red);

    RefreshSlotView();
    WriteControls();
    window.Destroy();
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
}

uint8_t CSkymontDlg::RunUpload(Progress* progress)
{
    m_view.StopTimer(kProbeTimer);
    ReadControls();
    m_env.clock->SleepMs(100);

    uint8_t code = 0xE9;
    const int kindBeforeProbe = m_nImageKind;
    if (ProbeTarget()) {
        m_env.clock->SleepMs(100);
        const int type = m_nDdxAntennaType;
        if (m_nImageKind == 2) {
            CEEPROMLoader& lib = *m_pLibrary;
            lib.m_pSerial = m_pLink;
            lib.env = m_env;
            switch (type) {
            case 0:
                code = lib.R7::CEEPROMLoader::UploadPages(progress);
                break;
            case 2:
                code = lib.ANT_J::CEEPROMLoader::UploadPages(progress);
                break;
            case 3:
                code = lib.ANT_L::CEEPROMLoader::UploadPages(progress);
                break;
            default:
                code = lib.CEEPROMLoader::UploadPages(progress);
                break;
            }
        } else if (type == 5) {
            // The image sent must be the one for the bootloader generation that just answered.
            if (m_nImageKind != kindBeforeProbe)
                RefreshSlotView();
            CLoader& loader = CurrentLoader();
            if (m_nImageKind == 1)
                code = loader.UploadImageRouted(m_nConfig, m_nTargetPort, progress);
            else
                code = loader.ANT_L::CLoader::UploadImageProbed(kRoutingTable[m_nTargetPort][m_nConfig], progress,
                                                                nullptr);
        } else {
            m_nImageKind = DetectImageVariant();
            RefreshSlotView();
            WriteControls();
            CLoader& loader = CurrentLoader();
            if (m_nImageKind == 0) {
                if (type == 0)
                    code = loader.R7::CLoader::UploadImage(m_nConfig, progress);
                else if (type == 1 || type == 2)
                    code = loader.ANT_J::CLoader::UploadImage(m_nConfig, progress);
                else
                    code = loader.ANT_L::CLoader::UploadImageProbed(m_nConfig, progress, nullptr);
            } else {
                if (type == 0)
                    code = loader.R7_X::CLoader::UploadImageProbed(m_nConfig, progress, nullptr);
                else
                    code = loader.UploadImageRouted(m_nConfig, m_nTargetPort, progress);
            }
        }
    }
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
    return code;
}

void CSkymontDlg::OnExecute()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    ReadControls();
    for (int baud : kExecuteBauds) {
        CLoader& loader = CurrentLoader();
        loader.ClosePort();
        m_env.clock->SleepMs(50);
        if (loader.OpenPort(m_nComPort + 1, baud)) {
            for (int n = 0; n < 3; ++n) {
                if (m_nDdxAntennaType == 0)
                    loader.R7::CLoader::SendExecute(m_nConfig);
                else
                    loader.CLoader::SendExecute(m_nConfig);
            }
            loader.ClosePort();
            m_bConnected = 0;
        }
    }
    WriteControls();
    m_view.SetLamp(LampId::Device, Lamp::Grey);
    m_env.prompt->Message(std::string(texts::kPowerCycle));
}

// ---------------------------------------------------------------------------------------------
// Connect

void CSkymontDlg::ApplyLinkState()
{
    if (m_bConnected == 0) {
        m_view.StopTimer(kProbeTimer);
        CurrentLoader().ClosePort();
        return;
    }
    if (CurrentLoader().OpenPort(m_nComPort + 1, kLinkBaud)) {
        SendPortSelect();
        m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
    } else {
        m_bConnected = 0;
        m_view.StopTimer(kProbeTimer);
    }
}

void CSkymontDlg::SendPortSelect()
{
    const std::string_view text = texts::kPortSelect[m_nTargetPort == 1 ? 1 : 0];
    m_pLink->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    m_env.clock->SleepMs(10);
    const uint8_t terminator = 0x00;
    m_pLink->Write(&terminator, 1);
    m_env.clock->SleepMs(70);
}

void CSkymontDlg::Connect()
{
    const int wasConnected = m_bConnected;
    CurrentLoader().ClosePort();
    ReadControls();

    if (!CheckAntennaTypeKnown() || !CheckAntennaTypeSupported()) {
        m_bConnected = 0;
    } else {
        ReadControls();
        ApplyLinkState();
        WriteControls();
        if (wasConnected != 1 && m_bConnected == 0)
            m_env.prompt->Message(Format(texts::kComPortOpenError, m_nComPort + 1));

        if ((m_nDdxAntennaType == 2 || m_nDdxAntennaType == 3) && m_bConnected == 1) {
            m_view.StopTimer(kProbeTimer);
            CurrentLoader().ClosePort();
            ANT_L::CCheckPortDlg check(*this, PortCheckModelType(m_nDdxAntennaType));
            if (m_view.RunModal(check) != DialogResult::Ok) {
                CurrentLoader().ClosePort();
                m_bConnected = 0;
            } else {
                m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
            }
        }
    }
    m_view.SetLamp(LampId::Device, Lamp::Grey);
    m_view.EnableUpload(false);
    m_view.EnableExecute(false);
    WriteControls();
}

bool CSkymontDlg::ConfirmUsbPlacement()
{
    const int type = m_nDdxAntennaType;
    if (type < 2 || type > 5)
        return true;
    CurrentLoader().ClosePort();
    ANT_L::CUsbPlaceDlg dialog(m_nTargetPort, m_view.ProgramBaseName());
    if (m_view.RunModal(dialog) != DialogResult::Ok) {
        m_bConnected = 0;
        m_nPreselectedType = -1;
        m_nDdxAntennaType = -1;
        RefreshSlotView();
        WriteControls();
        Connect();
        return false;
    }
    m_bConnected = 1;
    WriteControls();
    Connect();
    return true;
}

/*
 * Builds the console on a link it owns or borrows and wires every loader (the console slots, the
 * two step slots and the library) to that link and Env. The current loader is kept pointing at the
 * slot that the image kind, port and config name. RefreshSlotView re-aims it and re-checks the
 * antenna type, which quits the console when an unsupported type replaces the preselected one. A
 * close that arrives while a command runs is deferred to EndCommand.
 */
#include "console/SkymontDlg.h"

#include <algorithm>

#include "base/AntennaCatalogue.h"
#include "console/ConsoleTexts.h"
#include "library/EEPROMLoader.h"
#include "link/SerialPort.h"

// Start-up, the console's state and the window's controls.

CSkymontDlg::CSkymontDlg(ConsoleView& view, const Env& env)
    : m_view(view), m_env(env), m_pOwnLink(std::make_unique<CSerialPortPellor>(*env.prompt))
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
    for (CFirmwareSlot& slot : m_stepSlots) {
        slot.loader.link = m_pLink;
        slot.loader.env = m_env;
    }
    // The first loader is the slot of the default kind 1 (FW/X), port 0 and config 0, until
    // RefreshSlotView re-aims it.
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
    // For "Skymont 6.80t17" the last 't' starts the build suffix, which leaves "Skymont 6.80" and
    // then "Skymont 6.80R".
    const size_t suffix = title.rfind('t');
    m_strTitleBase = (suffix == std::string::npos ? title : title.substr(0, suffix)) + "R";

    m_slots.ForEach([this](CFirmwareSlot& slot) {
        slot.loader.progressControl = m_view.MainProgress();
        slot.loader.link = m_pLink;
        slot.loader.env = m_env;
    });
    for (CFirmwareSlot& slot : m_stepSlots) {
        slot.loader.progressControl = m_view.MainProgress();
        slot.loader.link = m_pLink;
        slot.loader.env = m_env;
    }
    m_pLibrary->m_pSerial = m_pLink;

    RefreshSlotView();
    m_view.SetTitle(m_strTitleBase + "[" + std::string(catalogue::kNoTypeTitle) + "]");
    WriteControls();
}

void CSkymontDlg::EndCommand()
{
    // A close that came while busy is carried out here, unless a quit is already under way.
    if (m_bCloseRequested && !m_bQuitRequested) {
        m_bCloseRequested = false;
        m_view.CloseConsole();
    }
}

std::optional<uint32_t> CSkymontDlg::OnClose()
{
    // The request is only remembered, and EndCommand closes the window once the command returns.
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
    // The library indicator lights only for image kind 2 and only when the last selection was not
    // refused.
    m_view.SetLibIndicator(m_nImageKind == 2 && !m_bSelectionRefused);
    m_view.SetVersionText(m_strVersion);
    const std::string uploadFile = UploadFileName();
    m_view.SetUploadFile(uploadFile.empty() ? std::string(texts::kNoFileToUpload) : uploadFile);
}

// ---------------------------------------------------------------------------------------------
// Console state

CFirmwareSlot& CSkymontDlg::CurrentSlot()
{
    // During a package run the current loader may be one of the step slots, so those are searched
    // before the console's own slots.
    for (CFirmwareSlot& slot : m_stepSlots)
        if (&slot.loader == m_pCurrentLoader)
            return slot;
    CFirmwareSlot* current = &m_slots.at(0, 0, 0);
    m_slots.ForEach([&](CFirmwareSlot& slot) {
        if (&slot.loader == m_pCurrentLoader)
            current = &slot;
    });
    return *current;
}

void CSkymontDlg::RefreshSlotView()
{
    // The library kind borrows slot [0][0][0]'s loader. Any other kind is clamped to 0 or 1 and
    // goes through SendingSlot.
    if (m_nImageKind == 2)
        m_pCurrentLoader = &m_slots.at(0, 0, 0).loader;
    else
        m_pCurrentLoader = &SendingSlot(std::clamp(m_nImageKind, 0, 1)).loader;
    UpdateAntennaControls();
}

CFirmwareSlot& CSkymontDlg::SendingSlot(int kind)
{
    // While a step runs, kind 1 maps to the FW/X step slot and any other kind to FW/A, and port
    // and config play no part.
    if (m_pRunStep)
        return m_stepSlots[kind == 1 ? 1 : 0];
    // Each index is clamped, so a config above kConfigs - 1 falls on the last config instead of
    // leaving the table.
    return m_slots.at(std::clamp(kind, 0, 1), std::clamp(m_nTargetPort, 0, 1),
                      std::clamp(m_nConfig, 0, CFirmwareSlots::kConfigs - 1));
}

void CSkymontDlg::UpdateAntennaControls()
{
    const int type = m_nDdxAntennaType;
    if (type == 0 || type == 1 || type == 4 || type == 5)
        m_nTargetPort = 0;

    m_view.SetTitle(m_strTitleBase + "[" + std::string(catalogue::TitleName(type)) + "]");

    // The first type seen becomes the preselected one, and a later type replaces it only when it
    // is supported. An unsupported change therefore leaves the two different and quits.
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
    // A type outside 0 to kTypeCount - 1 lists every family's title, disables UPLOAD and closes
    // the link if it was open.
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

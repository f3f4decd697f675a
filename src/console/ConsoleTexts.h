#pragma once
#include <string>
#include <string_view>

#include "base/CommonTexts.h"

// The console's own texts: the numbered string table and the fixed texts of its commands and
// dialogs. Each text is written here once; "%s" and "%d" are filled in where they are shown.
namespace texts {

// The program title; the window title drops its build suffix (from the last "t" on).
inline constexpr std::string_view kProgramTitle = "Skymont 6.80t17";

// Numbered strings.
inline constexpr std::string_view kPortNotAvailable117 =
    "%s COM%d port is not available. Please check the COM PORT or USB Connection.";
inline constexpr std::string_view kDetectingPort119 = "%s port is not available. Detecting the %s port.";
inline constexpr std::string_view kUsbCableQuestion133 = "Is the USB cable connected to the %s port on the ACU?  ";
inline constexpr std::string_view kCheckPower137 =
    "Please check USB cable conneection and Manually turn off/turn on the ACU power.";
inline constexpr std::string_view kNotSupported142 = common::kNotSupported142;
inline constexpr std::string_view kAntennaInfoEmpty143 =
    "The antenna information is empty.  \r\nPlease select a correct firmware file.";
inline constexpr std::string_view kAntennaInfoChanged144 =
    "Antenna information is different from the preselected file. \r\nPlease restart the program.";

// Commands.
inline constexpr std::string_view kFileFilter =
    "Firmwares and LIB (*.fw,*.fwx,*.ilf) |*.fw;*.fwx;*.ilf|Firmware File (*.fw)|*.fw|"
    "FirmwareX File (*.fwx)|*.fwx|LIB File (*.ilf)|*.ilf||";
// The Open dialog's list of types: every kind TARGET FILE takes (packages and ROM files too), the
// original entries in their order, the two kinds they lack each on its own, and all files ("*"
// rather than "*.*", which outside Windows would hide a file without an extension).
inline constexpr std::string_view kOpenDialogFirst =
    "Firmware, packages and libraries (*.fw *.fwx *.fwp *.ilf *.rom)|*.fw;*.fwx;*.fwp;*.ilf;*.rom|";
inline constexpr std::string_view kOpenDialogLast =
    "Package File (*.fwp)|*.fwp|ROM File (*.rom)|*.rom|All files (*.*)|*||";
inline std::string OpenDialogFilter()
{
    // kFileFilter without the "|" that closes its list.
    return std::string(kOpenDialogFirst) + std::string(kFileFilter.substr(0, kFileFilter.size() - 1)) +
           std::string(kOpenDialogLast);
}
inline constexpr std::string_view kComPortOpenError = "COMPORT OPEN ERROR : COM%d";
// The port would not open after the USB placement question's OK: the port and the system's reason.
inline constexpr std::string_view kPortCannotBeOpened = "COM%d cannot be opened: %s";
inline constexpr std::string_view kUploadQuestion =
    "This process will perform Uploading....\r\nAre you sure the program upgrading?";
inline constexpr std::string_view kUploadQuestionTitle = "Caution";
inline constexpr std::string_view kProgramUploading = "The program is uploading.....";
inline constexpr std::string_view kLibraryUploading = "The library is uploading.....";
// Under the upload window's busy bar, before the first packet: the step the upload is at.
inline constexpr std::string_view kStepFindingBootloader = "Finding the bootloader\u2026";
inline constexpr std::string_view kStepBootloaderGeneration = "Checking the bootloader generation\u2026";
inline constexpr std::string_view kPowerCycle = "Please manually turn off/turn on the ACU power.";
inline constexpr std::string_view kNothingToUpload =
    "No file is loaded: the last file selected was not loaded.\r\nSelect the file to upload with TARGET FILE.";
inline constexpr std::string_view kUnknownFileKind =
    "The file %s was not loaded: only .fw, ROM, .fwx, .fwp and .ilf files can be loaded.";

// A USB adapter pulled out: after an upload's outcome (its second line), and while idle.
inline constexpr std::string_view kPortGoneDuringUpload = "COM%d is gone: the line was dropped during the upload.";
inline constexpr std::string_view kPortGoneWhileIdle =
    "COM%d is gone: the adapter was removed or its line dropped. Tick CONNECT when it is back.";

// The file UPLOAD would send, as the window shows it.
inline constexpr std::string_view kNoFileToUpload = "no file loaded";
inline constexpr std::string_view kForOldBootloader = " (old bootloader)";
inline constexpr std::string_view kForNewBootloader = " (new bootloader)";
inline constexpr std::string_view kNoVersion = "no version";

// What the upload confirmation adds under its question: the file, its version, the target
// processor and the COM port ("%s" / "%d" filled in).
inline constexpr std::string_view kSendsFile = "File: %s";
inline constexpr std::string_view kSendsVersion = "Version: %s";
inline constexpr std::string_view kSendsTarget = "Target: %s on the %s Port";
inline constexpr std::string_view kSendsLibrary = "Target: %s";
inline constexpr std::string_view kSendsComPort = "COM port: COM%d";

// Packages: the upload confirmation's check box, the target field's "All processors", a
// processor the package does not carry, the end of a run.
inline constexpr std::string_view kPlanExecuteChoice = "EXECUTE the written processors after the last one";
inline constexpr std::string_view kTargetNotInPackage =
    "%s does not carry %s. It carries: %s.";
inline constexpr std::string_view kTargetNotInFamily = "The %s family has no processor \"%s\". It has: %s.";
inline constexpr std::string_view kPlanTargetSilent = "the target did not answer within %u s";
inline constexpr std::string_view kPlanPlacementCancelled =
    "the USB cable was not confirmed in the %s Port: the run stopped here";
inline constexpr std::string_view kPlanStopped = "the run was stopped";
inline constexpr std::string_view kPlanStoppedBeforeWrite = "stopped by the engineer before this processor was written";
inline constexpr std::string_view kPlanStopAfterStep = "Stop after this processor";
inline constexpr std::string_view kPlanCloseQuestion =
    "A package is being written. Stop the run once the processor being written now has ended, and then close?";

// Dialogs.
inline constexpr std::string_view kUploadWindowTitle = "Uploading....";
inline constexpr std::string_view kConfirmTitleSuffix = "-Confirm";
inline constexpr std::string_view kWaitingTitle = "%s-Waiting,%s Port.";

// The port-select texts written to the ACU after opening the link, by target port.
inline constexpr std::string_view kPortSelect[2] = {"S***{TX 9}z", "H***{SZ 4}q"};

} // namespace texts

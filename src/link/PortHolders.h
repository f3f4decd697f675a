#pragma once
#include <string>
#include <vector>

// Who holds a serial device that will not open because it is busy (Linux; on Windows nobody is
// named and the hint is empty). The kernel shows every open
// file of a process as a link in /proc/<pid>/fd; a user may read only the links of processes that
// run as that user (all of them as root), so a program of another user, such as ModemManager,
// may hold a port without being seen there.
struct PortHolder {
    int pid = 0;
    std::string name; // the program's name as /proc/<pid>/comm gives it
};

// The processes other than this one that have `devicePath` (or the device a link there leads to)
// open, in process-number order.
std::vector<PortHolder> ProgramsHoldingDevice(const std::string& devicePath, const std::string& procRoot = "/proc");

// Whether a process of that name runs (anyone may read /proc/<pid>/comm).
bool ProgramRunning(const std::string& name, const std::string& procRoot = "/proc");

// One sentence for a port that is busy: the programs that hold it ("It is held by ModemManager
// (process 812)."), or, when none can be seen but ModemManager runs, that ModemManager probes
// newly plugged adapters for a while. Empty when there is nothing to add.
std::string BusyPortHint(const std::string& devicePath, const std::string& procRoot = "/proc");

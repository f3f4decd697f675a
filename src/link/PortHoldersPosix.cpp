/*
 * Finds which other processes hold a serial device by reading the process tree under procRoot.
 * ProcessIds lists the process numbers, ProgramName reads a process's name, and
 * ProgramsHoldingDevice compares the target of each open-file link with the device's resolved
 * path. BusyPortHint turns those holders into one sentence, or falls back to asking whether
 * ModemManager runs. Every lookup that fails is skipped rather than reported.
 */
#include "link/PortHolders.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The process numbers listed under procRoot, ascending.
std::vector<int> ProcessIds(const std::string& procRoot)
{
    std::vector<int> pids;
    std::error_code ec;
    // An error on opening or stepping through the directory ends the listing with the numbers
    // gathered so far; entries whose names are not all digits are skipped.
    for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        pids.push_back(std::atoi(name.c_str()));
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string ProgramName(const std::string& procRoot, int pid)
{
    // A process that has ended, or a comm that cannot be read, leaves the name empty, which
    // BusyPortHint shows as "a program".
    std::ifstream comm(procRoot + "/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

std::vector<PortHolder> ProgramsHoldingDevice(const std::string& devicePath, const std::string& procRoot)
{
    std::vector<PortHolder> holders;
    std::error_code ec;
    // Resolving links first lets a path given through a link still match the descriptor's target;
    // a path that does not resolve yields no holders.
    const fs::path device = fs::canonical(devicePath, ec);
    if (ec)
        return holders;
    const int self = static_cast<int>(::getpid());
    for (int pid : ProcessIds(procRoot)) {
        if (pid == self)
            continue;
        std::error_code fdError;
        // A process that ended or whose fd directory may not be read sets fdError, which ends this
        // loop and skips that process.
        for (fs::directory_iterator it(procRoot + "/" + std::to_string(pid) + "/fd", fdError), end;
             !fdError && it != end; it.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(it->path(), linkError);
            if (!linkError && target == device) {
                holders.push_back({pid, ProgramName(procRoot, pid)});
                // One matching descriptor is enough, so a process holding the device several times
                // is listed once.
                break;
            }
        }
    }
    return holders;
}

bool ProgramRunning(const std::string& name, const std::string& procRoot)
{
    for (int pid : ProcessIds(procRoot))
        if (ProgramName(procRoot, pid) == name)
            return true;
    return false;
}

std::string BusyPortHint(const std::string& devicePath, const std::string& procRoot)
{
    const std::vector<PortHolder> holders = ProgramsHoldingDevice(devicePath, procRoot);
    if (!holders.empty()) {
        std::string text = "It is held by ";
        for (size_t i = 0; i < holders.size(); ++i) {
            if (i > 0)
                text += i + 1 == holders.size() ? " and " : ", ";
            text += (holders[i].name.empty() ? "a program" : holders[i].name) + " (process " +
                    std::to_string(holders[i].pid) + ")";
        }
        return text + ".";
    }
    if (ProgramRunning("ModemManager", procRoot))
        return "ModemManager is running and may hold it: it probes a newly plugged USB serial adapter for a "
               "few seconds. Wait and try again, or stop it (sudo systemctl stop ModemManager).";
    return "";
}

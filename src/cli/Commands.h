#pragma once
#include <string>
#include <vector>

// The commands of skymont-cli. Each returns the program's exit status: 0 success, 1 failure
// (2, a usage error, is decided by the option parser).

struct UploadOptions {
    std::string file;
    int comNumber = 0;    // n of COMn, 1-20
    std::vector<int> comNumbers; // upload: every port to upload on, at once when there are several
    bool yes = false;     // OK / Yes to every question
    bool execute = false; // EXECUTE after a successful upload
    int waitSeconds = 60; // how long the target may take to answer after connecting
    std::string trace;    // the wire trace file; empty: SKYMONT_TRACE's, and none when that is unset
    // --antenna and --target: what a file cannot say itself (a ROM file names neither), and the
    // processors of a package to write (empty: all of them).
    std::string antenna;
    std::string target;
    // upload: the battery level in percent below which it does not start, and --ignore-power.
    int minBattery = 25;
    bool ignorePower = false;
};

int RunPorts();
int RunInfo(const UploadOptions& options, bool json);
int RunUpload(const UploadOptions& options);
int RunExecute(const UploadOptions& options);
struct HistoryOptions {
    bool json = false;  // the records' JSON lines instead of a table
    int last = 0;       // only the last N uploads (0: all)
    std::string since;  // only uploads started on this local date "YYYY-MM-DD" or later (empty: any)
    std::string until;  // only uploads started on this local date or earlier (empty: any)
    std::string report; // write the report (HTML) to this file instead of listing
    std::string csv;    // write the export (CSV) to this file instead of listing
};
// Lists the upload history (a table, or the records' JSON lines), or writes its report and export.
int RunHistory(const HistoryOptions& options);

// "COM7", "com7" or "7" -> 7; 0 when the text names no port COM1-COM20.
int ParseComPort(const std::string& text);
// "COM7-COM12" (or "7-12") -> 7, 8, ... 12; empty when the text names no such range.
std::vector<int> ParseComRange(const std::string& text);

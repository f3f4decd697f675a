#pragma once
#include <string>

// The commands of skymont-cli. Each returns the program's exit status: 0 success, 1 failure
// (2, a usage error, is decided by the option parser).

struct UploadOptions {
    std::string file;
    int comNumber = 0;    // n of COMn, 1-20
    bool yes = false;     // OK / Yes to every question
    bool execute = false; // EXECUTE after a successful upload
    int waitSeconds = 60; // how long the target may take to answer after connecting
};

int RunPorts();
int RunInfo(const std::string& file, bool json);
int RunUpload(const UploadOptions& options);
int RunExecute(const UploadOptions& options);

// "COM7", "com7" or "7" -> 7; 0 when the text names no port COM1-COM20.
int ParseComPort(const std::string& text);

#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The one way the tool writes a file: the upload history's lines, the wire trace, reports and
// exports all open their file through OutputFile.
//
// Only a regular file is written, or a new one: a folder, a named pipe, a device, a terminal or a
// socket (or a symbolic link to one) is refused before it is opened, and checked again on the open
// file before a byte is written; no open ever blocks. Nor is a file written that is one this run
// reads: the upload history, the file chosen for upload, any other input named to ProtectInput.
// These are compared by the file's identity (device and inode, or volume and file index on
// Windows), so another name, a hard link or a symbolic link to such a file is refused as well.
// Every refusal is a sentence for a message that says why ("it is a named pipe, not a file").

// Names a file this run reads and no output may write: `what` says what it is, for the refusal
// ("the upload history"). The file's identity is looked up at each check, so a file that does not
// exist yet is protected from the moment it is created. Process-wide and thread-safe.
void ProtectInput(const std::string& path, const std::string& what);

class OutputFile {
public:
    enum class Mode {
        // Added to the end of the file, created when missing; what is there stays.
        Append,
        // Written into a new file beside the target and renamed over it by Finish(): the target is
        // either its old self or the whole new content, never a part of it.
        Replace,
    };

    OutputFile();
    ~OutputFile(); // a Replace that was not finished leaves the target as it was
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` as `mode` says. `own` names the protected input the file may be (the history
    // appends to the history); empty for none. False with `error` saying why.
    bool Open(const std::string& path, Mode mode, std::string& error, const std::string& own = {});
    bool IsOpen() const;
    const std::string& Path() const { return m_path; }

    // Writes all of `data`. When an input was named since the last write, the open file is first
    // checked again and refused (and closed) when it is one of them. False with `error` saying why.
    bool Write(const std::string& data, std::string& error);
    // Appends `line` as one piece that lines appended at the same time by other threads or
    // programs never mix with (Append only). When the file does not end in a newline (its last
    // line was cut off), that line is ended first, so `line` always begins a line of its own.
    bool WriteWhole(const std::string& line, std::string& error);
    // Closes the file; a Replace is renamed over its target. False with `error` saying why (the
    // target then stays as it was).
    bool Finish(std::string& error);

private:
    // Whether the file may be written now: open, and checked against the inputs named since.
    bool ReadyToWrite(std::string& error);
    bool CheckInputs(std::string& error);
    void Abandon();

    std::string m_path;   // as the caller named it
    std::string m_target; // the file that is written in the end (a symbolic link's target)
    std::string m_temp;   // the new file beside it (Replace)
    std::string m_own;
    Mode m_mode = Mode::Append;
    std::intptr_t m_file = -1; // a descriptor on POSIX systems, a handle on Windows
    bool m_created = false;    // this open created the file (Append)
    unsigned m_inputsSeen = 0; // the inputs' generation the file was checked against
};

// Writes `content` as the whole of the file at `path` (a report, an export): OutputFile's Replace.
bool WriteOutputFile(const std::string& path, const std::string& content, std::string& error);

// Appends `line` whole to the file at `path` (the upload history): OutputFile's Append. The file
// may be the protected input named by `path` itself, no other.
bool AppendWholeLine(const std::string& path, const std::string& line, std::string& error);

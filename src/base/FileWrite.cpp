// The one checked way out for every file the tool writes, on top of the system's part
// (FileWriteSystem.h): the run's protected inputs, and OutputFile's open, write and finish.
#include "base/FileWrite.h"
#include "base/FileWriteSystem.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct ProtectedInput {
    std::string path;
    std::string what;
};

struct Inputs {
    std::mutex mutex;
    std::vector<ProtectedInput> list;
    std::atomic<unsigned> generation{0};
};

Inputs& TheInputs()
{
    static Inputs inputs;
    return inputs;
}

// The protected input (other than `own`) that is the file of `identity`, for the refusal: "it is
// the upload history". Empty when it is none of them.
std::string InputIdentified(const output::Identity& identity, const std::string& own)
{
    Inputs& inputs = TheInputs();
    std::vector<ProtectedInput> list;
    {
        std::lock_guard<std::mutex> lock(inputs.mutex);
        list = inputs.list;
    }
    for (const ProtectedInput& input : list) {
        if (!own.empty() && input.path == own)
            continue;
        output::Identity other;
        if (output::IdentityOfPath(input.path, other) && other == identity)
            return "it is " + input.what + " (" + input.path + ")";
    }
    return {};
}

// The protected input (other than `own`) that `path` names, by the name made absolute and normal:
// for a path that leads to no file yet, which has no identity to compare. Empty when none.
std::string InputNamed(const std::string& path, const std::string& own)
{
    auto normal = [](const std::string& name) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(name), ec);
        return (ec ? std::filesystem::path(name) : absolute).lexically_normal();
    };
    Inputs& inputs = TheInputs();
    std::vector<ProtectedInput> list;
    {
        std::lock_guard<std::mutex> lock(inputs.mutex);
        list = inputs.list;
    }
    const std::filesystem::path wanted = normal(path);
    for (const ProtectedInput& input : list) {
        if (!own.empty() && input.path == own)
            continue;
        if (normal(input.path) == wanted)
            return "it is " + input.what + " (" + input.path + ")";
    }
    return {};
}

} // namespace

void ProtectInput(const std::string& path, const std::string& what)
{
    if (path.empty())
        return;
    Inputs& inputs = TheInputs();
    std::lock_guard<std::mutex> lock(inputs.mutex);
    for (const ProtectedInput& input : inputs.list)
        if (input.path == path)
            return;
    inputs.list.push_back({path, what});
    ++inputs.generation;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::IsOpen() const { return m_file != output::kNoFile; }

void OutputFile::Abandon()
{
    if (m_file != output::kNoFile) {
        std::string ignored;
        output::Close(m_file, ignored);
        m_file = output::kNoFile;
    }
    if (!m_temp.empty())
        output::Remove(m_temp);
    m_temp.clear();
}

bool OutputFile::Open(const std::string& path, Mode mode, std::string& error, const std::string& own)
{
    Abandon();
    m_path = path;
    m_mode = mode;
    m_own = own;
    m_created = false;
    m_inputsSeen = TheInputs().generation.load();
    // Refused by what is at the path before anything is opened: opening a device may already do
    // something to it (a serial line's control lines change when it is opened).
    if (!output::CheckBeforeOpen(path, error))
        return false;
    // An input that does not exist yet (its folder may not either) is told by its name, so the
    // refusal says what it is rather than that the folder is missing.
    output::Identity identity;
    error = output::IdentityOfPath(path, identity) ? InputIdentified(identity, own) : InputNamed(path, own);
    if (!error.empty())
        return false;
    if (mode == Mode::Append) {
        if (!output::OpenForAppend(path, m_file, m_created, error))
            return false;
        m_target = path;
        // A file created just now may be an input that was named before it existed.
        if (!CheckInputs(error)) {
            if (m_created)
                output::Remove(path);
            return false;
        }
        return true;
    }
    m_target = output::ReplaceTarget(path);
    return output::CreateBeside(m_target, m_temp, m_file, error);
}

bool OutputFile::CheckInputs(std::string& error)
{
    m_inputsSeen = TheInputs().generation.load();
    output::Identity identity;
    if (m_mode == Mode::Append ? output::IdentityOfFile(m_file, identity) : output::IdentityOfPath(m_target, identity)) {
        const std::string input = InputIdentified(identity, m_own);
        if (!input.empty()) {
            error = input;
            Abandon();
            return false;
        }
    }
    return true;
}

bool OutputFile::ReadyToWrite(std::string& error)
{
    if (m_file == output::kNoFile) {
        error = "it is not open";
        return false;
    }
    return TheInputs().generation.load() == m_inputsSeen || CheckInputs(error);
}

bool OutputFile::Write(const std::string& data, std::string& error)
{
    return ReadyToWrite(error) && output::WriteAll(m_file, data, error);
}

bool OutputFile::WriteWhole(const std::string& line, std::string& error)
{
    if (!ReadyToWrite(error))
        return false;
    const bool locked = output::LockAppends(m_file);
    // A line that an earlier append left without its end (it was cut off) is ended first: the new
    // line starts a line of its own and is read whole, the cut one stays a damaged line apart.
    const bool ok = output::WriteAll(m_file, output::EndsInsideALine(m_file) ? "\n" + line : line, error);
    if (locked)
        output::UnlockAppends(m_file);
    return ok;
}

bool OutputFile::Finish(std::string& error)
{
    if (m_file == output::kNoFile) {
        error = "it is not open";
        return false;
    }
    if (m_mode == Mode::Append) {
        const std::intptr_t file = std::exchange(m_file, output::kNoFile);
        return output::Close(file, error);
    }
    // The target is looked at once more just before it is replaced: it may have become a pipe,
    // a folder or an input meanwhile.
    if (!output::Settle(m_file, m_target, error)) {
        Abandon();
        return false;
    }
    const std::intptr_t file = std::exchange(m_file, output::kNoFile);
    if (!output::Close(file, error) || !output::CheckBeforeOpen(m_target, error) || !CheckInputs(error) ||
        !output::RenameOver(m_temp, m_target, error)) {
        Abandon();
        return false;
    }
    m_temp.clear();
    return true;
}

bool WriteOutputFile(const std::string& path, const std::string& content, std::string& error)
{
    OutputFile file;
    return file.Open(path, OutputFile::Mode::Replace, error) && file.Write(content, error) && file.Finish(error);
}

bool AppendWholeLine(const std::string& path, const std::string& line, std::string& error)
{
    OutputFile file;
    return file.Open(path, OutputFile::Mode::Append, error, path) && file.WriteWhole(line, error) &&
           file.Finish(error);
}

/*
 * Test doubles for the prompt, progress and event pump interfaces; each one records its calls into
 * public members that a test reads afterwards. RecordingPrompt answers message boxes and file
 * dialogs from queues the test fills beforehand. When a queue runs dry it falls back to OK or Yes,
 * or to no file. RecordingProgress keeps the latest range, position and visibility. It also keeps
 * lists of every range, position and note, and a text journal of every call except Show.
 * CountingPump only counts how often it is pumped.
 */
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/EventPump.h"
#include "base/Progress.h"
#include "base/Prompt.h"

// Records every message box in order and answers from a script (OK / Yes by default).
class RecordingPrompt : public Prompt {
public:
    struct Shown {
        std::string text;
        std::string title;
        PromptIcon icon;
        PromptButtons buttons;
        std::string detail; // lines shown under the text, apart from it
    };

    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override
    {
        // The detail starts empty here; ShowWithDetail fills it in after this push.
        shown.push_back({text, title, icon, buttons, ""});
        events.push_back(text);
        // Scripted answers are consumed one per message. With answers {No}, the first message gets
        // No, and a later Yes/No message falls back to Yes.
        if (!answers.empty()) {
            PromptAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }
    PromptAnswer ShowWithDetail(const std::string& text, const std::string& detail, const std::string& title,
                                PromptIcon icon, PromptButtons buttons) override
    {
        // Delegating to Show keeps the answer and the event order the same as for a plain message.
        // `events` gets only the text, never the detail.
        const PromptAnswer answer = Show(text, title, icon, buttons);
        shown.back().detail = detail;
        return answer;
    }
    void Beep() override
    {
        ++beeps;
        events.push_back("<beep>");
    }
    std::optional<std::string> ChooseFile(const std::string& filter) override
    {
        filters.push_back(filter);
        // `filters` is recorded even when no file is chosen. An empty queue and a queued nullopt
        // both mean the dialog was cancelled, so a test can script a cancel before a real choice.
        if (files.empty())
            return std::nullopt;
        auto f = files.front();
        files.pop_front();
        return f;
    }

    std::optional<std::string> ChooseSaveFile(const std::string& filter, const std::string& suggestedName) override
    {
        // Works like ChooseFile, except that the filter and the suggested name are recorded as a
        // pair.
        saveDialogs.push_back({filter, suggestedName});
        if (saveFiles.empty())
            return std::nullopt;
        auto f = saveFiles.front();
        saveFiles.pop_front();
        return f;
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> t;
        for (const auto& s : shown)
            t.push_back(s.text);
        return t;
    }

    std::vector<Shown> shown;
    std::vector<std::string> events;   // texts and "<beep>" in order
    std::deque<PromptAnswer> answers;  // scripted answers, used in order
    std::deque<std::optional<std::string>> files; // scripted file choices
    std::vector<std::string> filters;
    std::deque<std::optional<std::string>> saveFiles; // scripted choices of the save dialog
    std::vector<std::pair<std::string, std::string>> saveDialogs; // filter and suggested name of each
    int beeps = 0;
};

// Records a progress bar's range, positions and visibility, and every call in one journal.
class RecordingProgress : public Progress {
public:
    void SetRange(int lower, int upper) override
    {
        lo = lower;
        hi = upper;
        ranges.emplace_back(lower, upper);
        journal.push_back("range " + std::to_string(lower) + "-" + std::to_string(upper));
    }
    void SetPos(int position) override
    {
        pos = position;
        positions.push_back(position);
        journal.push_back("pos " + std::to_string(position));
    }
    // Visibility changes are not journalled, so the journal cannot show when the bar appeared.
    void Show(bool v) override { visible = v; }
    void SetNote(const std::string& note) override
    {
        notes.push_back(note);
        journal.push_back("note " + note);
    }
    void SetBusy(const std::string& step) override { journal.push_back("busy " + step); }
    void SetEnd(int position, const std::string& note) override
    {
        // SetEnd changes pos but does not add to `positions`, so that list holds only SetPos
        // calls.
        pos = position;
        journal.push_back("end " + std::to_string(position) + " " + note);
    }

    // These defaults (range 0-100, position 0, visible) stand until the first call changes them.
    int lo = 0, hi = 100, pos = 0;
    bool visible = true;
    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
    std::vector<std::string> notes;
    // "range 0-4", "pos 1", "note ...", "busy <step>", "end <position> <note>", in order.
    std::vector<std::string> journal;
};

class CountingPump : public EventPump {
public:
    void Pump() override { ++count; }
    int count = 0;
};

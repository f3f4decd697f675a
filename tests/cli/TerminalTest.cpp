// The command line's terminal: how questions are answered, and the progress line drawn in place
// on a console that may know no escapes and has a width to keep to.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"

#include "cli/Terminal.h"

namespace {

struct AnswerCase {
    const char* line;
    const char* choices;
    AnswerKeys keys;
    bool yes;
};

TEST(TerminalQuestion, FirstLettersAndEnterGiveTheDefaultButtonWordsStayAsTheyWere)
{
    const AnswerCase cases[] = {
        // Words (the Linux terminal): only ok / y / yes say OK, an empty line is Cancel.
        {"ok", "OK/Cancel", AnswerKeys::Words, true},
        {" YES \r", "Yes/No", AnswerKeys::Words, true},
        {"", "OK/Cancel", AnswerKeys::Words, false},
        {"o", "OK/Cancel", AnswerKeys::Words, false},
        // First letters (the Windows console): the buttons' letters, Enter is OK / Yes.
        {"", "OK/Cancel", AnswerKeys::FirstLetters, true},
        {"\r", "OK/Cancel", AnswerKeys::FirstLetters, true},
        {"o", "OK/Cancel", AnswerKeys::FirstLetters, true},
        {" O ", "OK/Cancel", AnswerKeys::FirstLetters, true},
        {"ok", "OK/Cancel", AnswerKeys::FirstLetters, true},
        {"c", "OK/Cancel", AnswerKeys::FirstLetters, false},
        {"Cancel", "OK/Cancel", AnswerKeys::FirstLetters, false},
        {"y", "OK/Cancel", AnswerKeys::FirstLetters, false},
        {"", "Yes/No", AnswerKeys::FirstLetters, true},
        {"y", "Yes/No", AnswerKeys::FirstLetters, true},
        {"yes", "Yes/No", AnswerKeys::FirstLetters, true},
        {"n", "Yes/No", AnswerKeys::FirstLetters, false},
        {"o", "Yes/No", AnswerKeys::FirstLetters, false},
        {"x", "Yes/No", AnswerKeys::FirstLetters, false},
    };
    for (const AnswerCase& c : cases)
        EXPECT_EQ(AnswerIsYes(c.line, c.choices, c.keys), c.yes)
            << "'" << c.line << "' to " << c.choices << (c.keys == AnswerKeys::Words ? " (words)" : " (letters)");

    EXPECT_EQ(QuestionText("OK/Cancel", AnswerKeys::Words), "OK/Cancel? ");
    EXPECT_EQ(QuestionText("OK/Cancel", AnswerKeys::FirstLetters), "OK/Cancel? (o = OK, c = Cancel, Enter = OK) ");
    EXPECT_EQ(QuestionText("Yes/No", AnswerKeys::FirstLetters), "Yes/No? (y = Yes, n = No, Enter = Yes) ");
}

// The USB cable's question needs a typed answer in a Windows console: a bare Enter asks again,
// and the question does not offer Enter. Elsewhere every question stays as it was.
TEST(TerminalQuestion, TheCableQuestionIsNotAnsweredByEnterAlone)
{
    EXPECT_EQ(QuestionText("OK/Cancel", AnswerKeys::FirstLetters, EnterKey::NotAnAnswer), "OK/Cancel? (o = OK, c = Cancel) ");
    EXPECT_EQ(QuestionText("OK/Cancel", AnswerKeys::Words, EnterKey::NotAnAnswer), "OK/Cancel? ");

    struct Case {
        const char* typed;
        AnswerKeys keys;
        EnterKey enter;
        bool yes;
        int asked; // how often the question was printed
    } cases[] = {
        {"\n \r\no\n", AnswerKeys::FirstLetters, EnterKey::NotAnAnswer, true, 3},
        {"\nc\n", AnswerKeys::FirstLetters, EnterKey::NotAnAnswer, false, 2},
        {"\nx\n", AnswerKeys::FirstLetters, EnterKey::NotAnAnswer, false, 2}, // typed, and not OK
        {"\n\n", AnswerKeys::FirstLetters, EnterKey::NotAnAnswer, false, 3},  // then the input ended
        {"", AnswerKeys::FirstLetters, EnterKey::NotAnAnswer, false, 1},
        {"\no\n", AnswerKeys::FirstLetters, EnterKey::DefaultButton, true, 1}, // other boxes: Enter is OK
        {"\nok\n", AnswerKeys::Words, EnterKey::NotAnAnswer, false, 1},        // words: an empty line is Cancel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
        std::istringstream in(c.typed);
        ::testing::internal::CaptureStderr();
        const bool yes = AskOnTerminal("OK/Cancel", c.keys, c.enter, in);
        const std::string shown = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(yes, c.yes);
        int asked = 0;
        for (size_t at = shown.find("OK/Cancel? "); at != std::string::npos; at = shown.find("OK/Cancel? ", at + 1))
            ++asked;
        EXPECT_EQ(asked, c.asked) << shown;
    }
}

// A port's output that keeps what reaches it.
class KeptOutput : public PortOutput {
public:
    void Message(const std::string& text) override { texts.push_back(text); }
    bool Ask(const std::string& text, const char*, EnterKey) override
    {
        texts.push_back(text);
        return true;
    }
    void Line(const std::string& text) override { texts.push_back(text); }
    Progress& Bar() override { return bar; }

    struct KeptBar : public NullProgress {
        void SetNote(const std::string& note) override { texts.push_back(note); }
        void SetBusy(const std::string& step) override { texts.push_back(step); }
        void SetEnd(int, const std::string& note) override { texts.push_back(note); }
        std::vector<std::string> texts;
    } bar;
    std::vector<std::string> texts;
};

// Words from a file (a package's header, an entry's processor, a file's name) reach the terminal
// with their control characters shown, on every path: a box, a dialog's text, the upload window's
// line and the progress bar's step and notes, alone or on the board of several ports. A box's own
// line ends stay.
TEST(TerminalText, NamesFromAFileNeverReachTheTerminalRaw)
{
    const std::string hostile = "L80\x1B]0;owned\x07 \xC2\x9B" "2J";
    const std::string shown = "L80\\x1B]0;owned\\x07 \\u009B2J";
    const std::string box = "Package " + hostile + ":  \r\nPlease select a correct firmware file.";
    const std::string boxShown = "Package " + shown + ":  \r\nPlease select a correct firmware file.";

    for (const bool board : {false, true}) {
        SCOPED_TRACE(board ? "several ports" : "one port");
        Transcript transcript;
        KeptOutput output;
        TerminalPrompt prompt(Answering::AllYes, "", transcript, board ? &output : nullptr);
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        TerminalView view(prompt, transcript, SystemClock()); // its bar on the captured output: lines
        prompt.Show(box, "", PromptIcon::None, PromptButtons::Ok);
        EXPECT_EQ(prompt.Show(box, "", PromptIcon::None, PromptButtons::YesNo), PromptAnswer::Yes);
        view.SetUploadText("Writing " + hostile);
        Progress* bar = view.UploadProgress();
        bar->SetBusy("Checking " + hostile);
        bar->SetRange(0, 10);
        bar->SetNote("note " + hostile);
        bar->SetPos(10);
        bar->SetEnd(10, "end " + hostile);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> reached = output.texts;
        reached.insert(reached.end(), output.bar.texts.begin(), output.bar.texts.end());
        if (!board) {
            reached = {err, out};
            EXPECT_NE(err.find(boxShown + "\n"), std::string::npos) << err;
            for (const char* word : {"Writing ", "Checking ", "note ", "end "})
                EXPECT_NE(out.find(word + shown), std::string::npos) << word << out;
        } else {
            EXPECT_EQ(output.texts, (std::vector<std::string>{boxShown, boxShown, "Writing " + shown}));
            EXPECT_EQ(output.bar.texts,
                      (std::vector<std::string>{"Checking " + shown, "note " + shown, "end " + shown}));
        }
        for (const std::string& text : reached) {
            EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
            EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
            EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        }
        // What the console showed is kept as it was, for the JSON that quotes it.
        EXPECT_EQ(transcript.front(), box);
    }
}

bool ValidUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

TEST(TerminalBar, FitsTheWidthWithWholeCharacters)
{
    const std::string name = "Übertragung nach COM7 für Jösé Żółć, 1 block resent, about 0:06 left, 12 blocks";
    // Unknown width: the whole bar and text, as on a Linux terminal.
    EXPECT_EQ(BarLine(50, "50 %", 0), "[" + std::string(20, '#') + std::string(20, '.') + "] 50 %");
    EXPECT_EQ(BarLine(50, name, 0).size(), 43 + name.size());
    for (int columns : {80, 60, 40, 20, 14, 8}) {
        const std::string line = BarLine(75, name, columns);
        EXPECT_LE(TextColumns(line), static_cast<size_t>(columns - 1)) << columns << ": " << line;
        EXPECT_TRUE(ValidUtf8(line)) << columns << ": " << line;
        if (columns >= 14) {
            // The bar keeps at least a quarter of its width; the text ends in "…" where it was cut.
            EXPECT_EQ(line.rfind("[##", 0), 0u) << line;
            EXPECT_NE(line.find("] "), std::string::npos) << line;
            if (columns > 14)
                EXPECT_EQ(line.substr(line.size() - 3), "\u2026") << line;
        } else {
            EXPECT_EQ(line, std::string("75 %").substr(0, static_cast<size_t>(columns - 1)));
        }
    }
    // A short text fits the full bar on 80 columns, uncut.
    EXPECT_EQ(BarLine(100, "100 %, written in 0:02", 80), "[" + std::string(40, '#') + "] 100 %, written in 0:02");
}

// What a console shows after the bytes: "\r" goes to the line's start, "\n" to a new line, every
// other character (UTF-8) takes one column. Fails the test on an escape or a line that reaches
// the last column (the console would wrap it).
std::vector<std::string> Screen(const std::string& bytes, size_t columns)
{
    std::vector<std::vector<std::string>> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < bytes.size();) {
        const char c = bytes[i];
        if (c == '\x1b') {
            ADD_FAILURE() << "an escape at byte " << i;
            ++i;
            continue;
        }
        if (c == '\r') {
            column = 0;
            ++i;
            continue;
        }
        if (c == '\n') {
            lines.emplace_back();
            column = 0;
            ++i;
            continue;
        }
        size_t length = 1;
        while (i + length < bytes.size() && (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80)
            ++length;
        auto& line = lines.back();
        if (line.size() <= column)
            line.resize(column + 1, " ");
        line[column++] = bytes.substr(i, length);
        EXPECT_LT(column, columns) << "the line reached the console's last column";
        i += length;
    }
    std::vector<std::string> shown;
    for (const auto& cells : lines) {
        std::string text;
        for (const std::string& cell : cells)
            text += cell;
        shown.push_back(text.substr(0, text.find_last_not_of(' ') + 1));
    }
    return shown;
}

TEST(TerminalBar, RedrawnInPlaceWithoutEscapesOnANarrowConsole)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        TerminalProgress bar(out, true, LineDrawing{false, 80});
        // A step longer than the bar's first line: the bar must blank what the step left.
        bar.SetBusy("Checking the bootloader generation of the processor on COM7 \u2026 (Jösé)");
        bar.SetRange(0, 8);
        for (int block = 1; block <= 6; ++block) {
            bar.SetNote(block < 4 ? "about 0:10 left on the port of Jösé Żółć, 1 block resent, 2 blocks to go"
                                  : "75 %");
            bar.SetPos(block);
        }
        bar.SetEnd(8, "100 %, written in 0:02");
    }
    std::rewind(out);
    std::string bytes;
    for (int c; (c = std::fgetc(out)) != EOF;)
        bytes.push_back(static_cast<char>(c));
    std::fclose(out);

    EXPECT_NE(bytes.find('\r', 1), std::string::npos) << "not redrawn in place";
    const std::vector<std::string> screen = Screen(bytes, 80);
    ASSERT_EQ(screen.size(), 2u) << bytes; // one line drawn in place, ended by a new line
    EXPECT_EQ(screen[0], "[" + std::string(40, '#') + "] 100 %, written in 0:02") << bytes;
    EXPECT_EQ(screen[1], "");
}

} // namespace

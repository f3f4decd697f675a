// The terminal on Linux: escapes clear the line drawn in place, text goes out byte for byte, and
// a question is answered in words.
#include "cli/Terminal.h"

AnswerKeys TerminalAnswerKeys() { return AnswerKeys::Words; }

LineDrawing PrepareLineDrawing(std::FILE*) { return LineDrawing{true, 0}; }

void WriteText(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

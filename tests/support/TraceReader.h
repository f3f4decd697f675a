#pragma once
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

// Reads a wire trace back into its events, the way a support engineer's script would: fixed
// columns for time, milliseconds since the port's previous line, port and request, then ">" or "<"
// with the bytes in hex (continued on lines that start with blanks), or the operation's text.
namespace tracefile {

struct Event {
    std::string time;      // HH:MM:SS.mmm
    double sinceMs = 0;
    std::string port;
    std::string request;
    std::string what;      // ">", "<", or the operation ("purge", "open 57600 baud, ...")
    std::vector<uint8_t> bytes;
    std::string note;      // what follows the bytes
};

inline std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

inline bool IsHexByte(const std::string& token)
{
    return token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
           std::isxdigit(static_cast<unsigned char>(token[1]));
}

// Appends the hex bytes at the start of text to bytes; returns the rest of the text.
inline std::string TakeBytes(const std::string& text, std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    for (;;) {
        const size_t begin = text.find_first_not_of(' ', at);
        if (begin == std::string::npos)
            return {};
        const size_t end = text.find(' ', begin);
        const std::string token = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!IsHexByte(token))
            return Trim(text.substr(begin));
        bytes.push_back(static_cast<uint8_t>(std::stoi(token, nullptr, 16)));
        if (end == std::string::npos)
            return {};
        at = end;
    }
}

// The events of a trace; the header lines (starting with '#') go into headers. A line that fits
// none of the forms is kept in `unreadable`.
inline std::vector<Event> Read(const std::string& text, std::vector<std::string>* headers = nullptr,
                               std::vector<std::string>* unreadable = nullptr)
{
    constexpr size_t kMs = 14, kPort = 24, kRequest = 32, kWhat = 56;
    std::vector<Event> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        if (line[0] == '#') {
            if (headers)
                headers->push_back(line);
            continue;
        }
        if (line[0] == ' ') {
            if (events.empty() || !TakeBytes(line, events.back().bytes).empty()) {
                if (unreadable)
                    unreadable->push_back(line);
            }
            continue;
        }
        if (line.size() <= kWhat) {
            if (unreadable)
                unreadable->push_back(line);
            continue;
        }
        Event e;
        e.time = Trim(line.substr(0, 12));
        e.sinceMs = std::stod(line.substr(kMs, 8));
        e.port = Trim(line.substr(kPort, 6));
        e.request = Trim(line.substr(kRequest, 22));
        const std::string rest = line.substr(kWhat);
        if (rest[0] == '>' || rest[0] == '<') {
            e.what = rest.substr(0, 1);
            e.note = TakeBytes(rest.substr(1), e.bytes);
        } else {
            e.what = rest;
        }
        events.push_back(std::move(e));
    }
    return events;
}

} // namespace tracefile

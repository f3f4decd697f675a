#include "GifWriter.h"

#include <algorithm>

namespace gifwriter {
namespace {

void PutWord(std::vector<uint8_t>& out, int value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// Packs variable-width codes least significant bit first into 255-byte sub-blocks.
class CodeStream {
public:
    void Put(unsigned code, int width)
    {
        m_bits |= static_cast<uint64_t>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (m_count > 0)
            m_bytes.push_back(static_cast<uint8_t>(m_bits & 0xFF));
        std::vector<uint8_t> out;
        for (size_t at = 0; at < m_bytes.size(); at += 255) {
            const size_t n = std::min<size_t>(255, m_bytes.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), m_bytes.begin() + static_cast<long>(at), m_bytes.begin() + static_cast<long>(at + n));
        }
        out.push_back(0); // block terminator
        return out;
    }

private:
    uint64_t m_bits = 0;
    int m_count = 0;
    std::vector<uint8_t> m_bytes;
};

} // namespace

std::vector<uint8_t> EncodeImageData(const std::vector<uint8_t>& indices, int minCodeSize)
{
    const unsigned clear = 1u << minCodeSize;
    const unsigned end = clear + 1;
    const int width = minCodeSize + 1;
    // A decoder adds one table entry per code after the first that follows a clear code. Sending a
    // clear code again before the table reaches the next power of two keeps every code at `width`
    // bits; one entry of margin covers decoders that widen their codes one entry early.
    const size_t run = (1u << width) - (end + 1) - 1;

    CodeStream codes;
    size_t sinceClear = run;
    for (uint8_t index : indices) {
        if (sinceClear == run) {
            codes.Put(clear, width);
            sinceClear = 0;
        }
        codes.Put(index & (clear - 1), width);
        ++sinceClear;
    }
    codes.Put(end, width);

    std::vector<uint8_t> out{static_cast<uint8_t>(minCodeSize)};
    const std::vector<uint8_t> blocks = codes.Finish();
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

std::vector<uint8_t> Encode(int width, int height, const std::vector<Rgb>& palette, const std::vector<Frame>& frames)
{
    int bits = 2; // GIF needs a minimum code size of at least 2
    while ((1 << bits) < static_cast<int>(palette.size()) && bits < 8)
        ++bits;

    std::vector<uint8_t> out;
    const std::string header = "GIF89a";
    out.insert(out.end(), header.begin(), header.end());
    PutWord(out, width);
    PutWord(out, height);
    out.push_back(static_cast<uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1))); // global table
    out.push_back(0); // background colour index
    out.push_back(0); // pixel aspect ratio: not given
    for (int i = 0; i < (1 << bits); ++i) {
        const Rgb c = i < static_cast<int>(palette.size()) ? palette[static_cast<size_t>(i)] : Rgb{0, 0, 0};
        out.insert(out.end(), {c.r, c.g, c.b});
    }

    // NETSCAPE2.0 application extension: loop count 0 = forever.
    const std::string app = "NETSCAPE2.0";
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    out.insert(out.end(), app.begin(), app.end());
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});

    for (const Frame& frame : frames) {
        // Graphic control extension: no transparency, the frame stays until the next one.
        out.insert(out.end(), {0x21, 0xF9, 0x04, 0x04});
        PutWord(out, frame.delayCs);
        out.insert(out.end(), {0x00, 0x00});
        // Image descriptor covering the whole screen, no local table, not interlaced.
        out.push_back(0x2C);
        PutWord(out, 0);
        PutWord(out, 0);
        PutWord(out, width);
        PutWord(out, height);
        out.push_back(0x00);
        const std::vector<uint8_t> data = EncodeImageData(frame.indices, bits);
        out.insert(out.end(), data.begin(), data.end());
    }
    out.push_back(0x3B); // trailer
    return out;
}

} // namespace gifwriter

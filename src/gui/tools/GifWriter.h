#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A minimal GIF89a writer for the console's small animations: one global colour table of up to
// 256 colours, frames of palette indices with a per-frame delay, and the NETSCAPE2.0 extension so
// that players loop the animation forever. The image data uses LZW codes without compression (a
// clear code before the code table could grow), which every GIF reader decodes.
namespace gifwriter {

struct Rgb {
    uint8_t r, g, b;
};

struct Frame {
    std::vector<uint8_t> indices; // width * height palette indices, row by row
    int delayCs = 10;             // display time in hundredths of a second
};

// The bytes of a looping GIF file. The palette is padded to a power of two (at least 4 entries).
std::vector<uint8_t> Encode(int width, int height, const std::vector<Rgb>& palette, const std::vector<Frame>& frames);

// The LZW-coded image data of one frame (minimum code size byte, sub-blocks, terminator).
std::vector<uint8_t> EncodeImageData(const std::vector<uint8_t>& indices, int minCodeSize);

} // namespace gifwriter

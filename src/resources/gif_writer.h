// GIF89a output for our own pictures: still or animated, one colour table for every frame.
// Each frame after the first is written as the smallest rectangle that changed and is shown
// over the frames before it, so an animation that moves a small part of a banner stays small.
#pragma once

#include <cstdint>
#include <vector>

namespace veq::resources {

// One frame: width * height pixels of 0x00RRGGBB, top row first, and how long it stays.
struct GifFrame {
  std::vector<std::uint32_t> pixels;
  int delay_centiseconds = 0;
};

// The GIF of frames of one size; more than one frame makes an animation that loops forever.
// A picture of more than 256 colours keeps its 256 most frequent ones and shows every other
// pixel in the nearest of them. Empty when the frames do not match the size or there are none.
std::vector<std::uint8_t> WriteGif(int width, int height, const std::vector<GifFrame>& frames);

} // namespace veq::resources

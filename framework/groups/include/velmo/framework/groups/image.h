// Images that the image group keeps as resources: straight RGBA, four bytes a pixel, rows
// from the top left, alpha not premultiplied. Decoding goes through gdk-pixbuf; no GTK.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velmo/result.h"

namespace velmo::framework::groups {

struct Image {
  std::vector<std::uint8_t> rgba;  // size is always 4 * width * height
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Takes the pixels as given; refuses a length that is not 4 * width * height.
Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
// Decodes an encoded image (PNG, JPEG, ICO, ... whatever gdk-pixbuf reads).
Result<Image> image_from_bytes(std::span<const std::uint8_t> bytes);
Result<Image> image_from_path(const std::string& path);

}  // namespace velmo::framework::groups

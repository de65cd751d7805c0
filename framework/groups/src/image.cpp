#include "velmo/framework/groups/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <limits>

#include "velmo/glib/owned.h"

namespace velmo::framework::groups {
namespace {

std::string error_text(const char* what, const GError* error) {
  std::string out = what;
  if (error != nullptr && error->message != nullptr) out += std::string(": ") + error->message;
  return out;
}

// Copies a pixbuf's rows into straight RGBA; a pixbuf without alpha becomes opaque.
Result<Image> from_pixbuf(GdkPixbuf* pixbuf) {
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    return make_error("image: unsupported pixel format");
  }
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  if (w <= 0 || h <= 0 || channels != (alpha ? 4 : 3)) return make_error("image: unsupported pixel format");
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  Image image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  std::uint8_t* dst = image.rgba.data();
  for (int y = 0; y < h; ++y) {
    const guint8* row = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
    if (alpha) {
      std::memcpy(dst, row, static_cast<size_t>(w) * 4);
      dst += static_cast<size_t>(w) * 4;
      continue;
    }
    for (int x = 0; x < w; ++x) {
      *dst++ = row[x * 3];
      *dst++ = row[x * 3 + 1];
      *dst++ = row[x * 3 + 2];
      *dst++ = 0xFF;
    }
  }
  return image;
}

}  // namespace

Result<Image> image_from_rgba(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  // 4 * width * height may not fit in 64 bits; compare without multiplying past it.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || pixels * 4 != rgba.size()) {
    return make_error("image: the pixel data does not match the size");
  }
  return Image{std::move(rgba), width, height};
}

Result<Image> image_from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return make_error("image: no data");
  const glib::Object<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* raw = nullptr;
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw);
  // The loader is closed exactly once on every path; after a failed write its own error
  // is the one worth reporting.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw : nullptr);
  const glib::ErrorPtr error(raw);
  if (!written || !closed) return make_error(error_text("image: cannot decode", error.get()));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (pixbuf == nullptr) return make_error("image: cannot decode");
  return from_pixbuf(pixbuf);
}

Result<Image> image_from_path(const std::string& path) {
  GError* raw = nullptr;
  const glib::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &raw));
  const glib::ErrorPtr error(raw);
  if (!pixbuf) return make_error(error_text("image: cannot read", error.get()));
  return from_pixbuf(pixbuf.get());
}

}  // namespace velmo::framework::groups

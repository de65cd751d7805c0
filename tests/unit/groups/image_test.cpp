// Image resources: raw pixels and decoding through gdk-pixbuf.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <glib/gstdio.h>

#include "velmo/framework/groups/image.h"

namespace {

using namespace velmo::framework::groups;

// A 2 x 1 PNG: one opaque red pixel, one half-transparent green one.
const std::vector<std::uint8_t> kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x08, 0x1b, 0x00, 0x10, 0x79, 0x03, 0x7e, 0x7d, 0x63, 0xce, 0xd7,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::vector<std::uint8_t> kPngPixels = {0xff, 0x00, 0x00, 0xff, 0x00, 0xff, 0x00, 0x80};

TEST(ImageTest, FromRgbaChecksTheLength) {
  auto ok = image_from_rgba(std::vector<std::uint8_t>(2 * 3 * 4, 7), 2, 3);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->width, 2u);
  EXPECT_EQ(ok->height, 3u);
  EXPECT_FALSE(image_from_rgba(std::vector<std::uint8_t>(23), 2, 3).ok());
  EXPECT_FALSE(image_from_rgba({}, 0x80000000u, 0x80000000u).ok());  // no wrap-around
  EXPECT_TRUE(image_from_rgba({}, 0, 0).ok());
}

TEST(ImageTest, DecodesBytesAndFilesToStraightRgba) {
  auto from_bytes = image_from_bytes(kPng);
  ASSERT_TRUE(from_bytes.ok()) << from_bytes.error().message;
  EXPECT_EQ(from_bytes->width, 2u);
  EXPECT_EQ(from_bytes->height, 1u);
  EXPECT_EQ(from_bytes->rgba, kPngPixels);

  g_autofree gchar* dir = g_dir_make_tmp("velmo-image-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  const std::string path = std::string(dir) + "/two.png";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kPng.data()),
                                              static_cast<std::streamsize>(kPng.size()));
  auto from_path = image_from_path(path);
  ASSERT_TRUE(from_path.ok()) << from_path.error().message;
  EXPECT_EQ(from_path->rgba, kPngPixels);
  std::remove(path.c_str());
  g_rmdir(dir);
}

TEST(ImageTest, RefusesWhatIsNotAnImage) {
  const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  EXPECT_FALSE(image_from_bytes(junk).ok());
  EXPECT_FALSE(image_from_bytes({}).ok());
  const std::vector<std::uint8_t> truncated(kPng.begin(), kPng.begin() + 40);
  EXPECT_FALSE(image_from_bytes(truncated).ok());
  EXPECT_FALSE(image_from_path("/nonexistent/velmo.png").ok());
}

}  // namespace

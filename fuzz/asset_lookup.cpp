// The asset lookup: a perfect-hash table built from any set of names finds each name's own
// bytes and nothing else; a request path resolves as the lookup rules say (decoded with an
// independent UTF-8 reader) in a table built here, in the table the build step made from a
// fixture folder, and in the program's own table, where every request resolves.
//
// Input: a request path, then NUL-separated asset names for a table of their own.
#include <brotli/encode.h>

#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "check.h"
#include "phf_build.h"
#include "utf8_reference.h"
#include "velmo/assets/asset_table.h"
#include "velmo/framework/assets.h"

namespace velmo::assets {
const AssetTable& fixture_asset_table();  // generated from tests/unit/config/fixture-frontend/
}

namespace {

using namespace velmo::assets;
using velmo::framework::AssetSource;
using Files = std::map<std::string, std::string>;

constexpr std::size_t kMaxNames = 48;

std::vector<std::uint8_t> compress(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 64;
  std::vector<std::uint8_t> out(size);
  FUZZ_CHECK(BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                   reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The key that a request path resolves to among the files, or "" for none.
std::string reference_resolve(const Files& files, std::string_view request) {
  if (!request.empty() && request.back() == '/') request.remove_suffix(1);
  std::string bytes;
  for (std::size_t i = 0; i < request.size(); ++i) {
    auto hex = [&](std::size_t k) { return k < request.size() && std::isxdigit(static_cast<unsigned char>(request[k])); };
    if (request[i] == '%' && hex(i + 1) && hex(i + 2)) {
      bytes += static_cast<char>(std::stoi(std::string(request.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      bytes += request[i];
    }
  }
  std::string path = velmo::fuzz::repair_utf8(bytes);
  path = path.empty() ? "index.html" : path.substr(1);
  for (const std::string& name : {path, path + ".html", path + "/index.html", std::string("index.html")})
    if (files.count("/" + name)) return "/" + name;
  return "";
}

void check_resolve(const AssetSource& source, const Files& files, std::string_view request) {
  const auto got = velmo::framework::resolve_asset(source, request);
  const std::string want = reference_resolve(files, request);
  FUZZ_CHECK(got.has_value() == !want.empty());
  if (!got) return;
  FUZZ_CHECK(got->key == want);
  FUZZ_CHECK(std::string(got->bytes.begin(), got->bytes.end()) == files.at(want));
}

// Every file of a table, read back through its own lookup.
Files files_of(const AssetTable& table) {
  Files files;
  for (const auto& [key, stream] : table.list_assets()) {
    const auto bytes = brotli_decompress(stream);
    FUZZ_CHECK(bytes.has_value());
    FUZZ_CHECK(files.emplace(key, std::string(bytes->begin(), bytes->end())).second);
  }
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  std::string_view rest = velmo::fuzz::text_of(data, size);
  const std::size_t nul = rest.find('\0');
  const std::string_view request = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);

  // A table of the input's names, each holding its name backwards.
  Files files;
  while (!rest.empty() && files.size() < kMaxNames) {
    const std::size_t end = rest.find('\0');
    const std::string key = asset_key(rest.substr(0, end));
    files.emplace(key, std::string(key.rbegin(), key.rend()));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  std::vector<std::string> keys;
  for (const auto& [key, content] : files) keys.push_back(key);
  const auto layout = build_phf(keys);
  FUZZ_CHECK(layout.has_value());

  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<AssetEntry> entries;
  for (std::size_t index : layout->order) streams.push_back(compress(files.at(keys[index])));
  for (std::size_t slot = 0; slot < layout->order.size(); ++slot)
    entries.push_back({keys[layout->order[slot]], streams[slot]});
  const AssetTable table{{layout->key, layout->displacements, entries}, {}, {}};

  for (const auto& [key, content] : files) {
    const auto got = table.get_asset(key);
    FUZZ_CHECK(got.has_value() && std::string(got->begin(), got->end()) == content);
  }
  FUZZ_CHECK((table.files.find(request) != nullptr) == (files.count(std::string(request)) == 1));
  check_resolve(*asset_source(table), files, request);

  static const Files fixture = files_of(fixture_asset_table());
  static const auto fixture_source = asset_source(fixture_asset_table());
  check_resolve(*fixture_source, fixture, request);
  FUZZ_CHECK((fixture_asset_table().files.find(request) != nullptr) == (fixture.count(std::string(request)) == 1));

  static const Files embedded = files_of(embedded_asset_table());
  static const auto embedded_source = embedded_assets();
  check_resolve(*embedded_source, embedded, request);
  FUZZ_CHECK(velmo::framework::resolve_asset(*embedded_source, request).has_value());
  return 0;
}

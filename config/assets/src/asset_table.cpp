#include "velmo/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

#include "velmo/assets/siphash.h"

namespace velmo::assets {

std::optional<std::size_t> phf_slot(std::uint64_t key, std::span<const Displacement> displacements,
                                    std::size_t entry_count, std::string_view text) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const Hash128 h = siphash13_128(0, key, text);
  const auto g = static_cast<std::uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(h.h1);
  const auto f2 = static_cast<std::uint32_t>(h.h2);
  const Displacement& d = displacements[g % displacements.size()];
  // Wrapping u32 arithmetic, as the generator computed it.
  const std::uint32_t mixed = d.d2 + f1 * d.d1 + f2;
  return static_cast<std::size_t>(mixed % static_cast<std::uint32_t>(entry_count));
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  struct DecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
  };
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> dec(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!dec) return std::nullopt;

  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 1));
  std::size_t written = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  while (true) {
    std::uint8_t* next_out = out.data() + written;
    std::size_t avail_out = out.size() - written;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(dec.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get_asset(std::string_view key) const {
  const AssetEntry* e = files.find(key);
  if (e == nullptr) return std::nullopt;
  return brotli_decompress(e->data);
}

std::vector<std::pair<std::string, std::span<const std::uint8_t>>> AssetTable::list_assets() const {
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> all;
  all.reserve(files.entries.size());
  for (const AssetEntry& e : files.entries) all.emplace_back(std::string(e.key), e.data);
  return all;
}

std::vector<std::string> AssetTable::asset_csp_hashes(std::string_view key) const {
  std::vector<std::string> hashes(global_csp_hashes.begin(), global_csp_hashes.end());
  if (const CspEntry* page = page_csp_hashes.find(key)) hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  return hashes;
}

std::string asset_key(std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return "/" + std::string(name);
}

namespace {

// Holds the table's views; the bytes they point at must outlive the source (the embedded
// table's are static data).
class TableSource final : public framework::AssetSource {
 public:
  explicit TableSource(const AssetTable& table) : table_(table) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override { return table_.get_asset(key); }
  std::vector<std::pair<std::string, std::span<const std::uint8_t>>> list() const override { return table_.list_assets(); }
  std::vector<std::string> csp_hashes(std::string_view key) const override { return table_.asset_csp_hashes(key); }

 private:
  AssetTable table_;
};

}  // namespace

std::unique_ptr<framework::AssetSource> asset_source(const AssetTable& table) {
  return std::make_unique<TableSource>(table);
}

std::unique_ptr<framework::AssetSource> embedded_assets() { return asset_source(embedded_asset_table()); }

}  // namespace velmo::assets

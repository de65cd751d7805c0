#include "main/update_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Runs of 32 where the processor has the instructions, chosen when the program runs.
#if defined(__x86_64__) && defined(__GNUC__)
#define VELMO_AVX2_RUNS 1
#include <immintrin.h>
#endif

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "main/update_slot.h"
#include "velmo/codesign/codesign.h"
#include "velmo/fatal.h"
#include "velmo/fd/fd.h"
#include "velmo/process/process.h"
#include "velmo/temp_folder.h"

namespace velmo::shell {
namespace update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBadName = "bad installer name";
constexpr const char* kUnsupportedKind = "unsupported installer kind";
constexpr const char* kPoisoned = "state poisoned";
constexpr const char* kNoDownload = "no download in progress";
constexpr const char* kBadBase64 = "bad base64";
constexpr const char* kIncomplete = "incomplete download";
constexpr const char* kSizeMismatch = "size mismatch";
constexpr const char* kSignatureInvalid = "installer signature invalid";
constexpr const char* kStartFailed = "Failed to start installer: ";
// There is no command interpreter that runs these here; said after the signature passed, so
// the page still learns whether the file was genuine.
constexpr const char* kNoWindowsInstaller = "a Windows installer cannot run on this system";

constexpr std::string_view kSuffixes[] = {".exe", ".msi", ".appimage", ".deb"};

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void exit_after_installer(framework::App app) {
  std::this_thread::sleep_for(INSTALLER_EXIT_DELAY);
  if (!app.exit(0)) {
    // The loop takes no more requests: end now, as the exit request would have.
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

Result<void> start_installer(const fs::path& path) {
  switch (start_way_for(path)) {
    case StartWay::CommandInterpreter:
      return make_error(kNoWindowsInstaller);
    case StartWay::Itself:
      return process::spawn_detached(path.string(), {}, false);
    case StartWay::FileOpener:
      return process::spawn_detached("xdg-open", {path.string()}, false);
  }
  return make_error(kNoWindowsInstaller);
}

// An installer moved into a fresh private folder of its own, made for one install, before
// it is checked: begin and chunk reach the file only by its old name, so what is verified
// is what is started and nothing writes it afterwards. Unless kept, it goes back under its
// old name, so a refused install leaves the download as it was.
class SealedInstaller {
 public:
  static Result<SealedInstaller> move_in(const fs::path& file) {
    std::string folder = (file.parent_path() / "install-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return make_error(errno_text(errno));
    SealedInstaller sealed(file, fs::path(folder) / file.filename());
    if (::rename(file.c_str(), sealed.path_.c_str()) != 0) {
      const int err = errno;
      ::rmdir(folder.c_str());
      sealed.from_.clear();
      return make_error(errno_text(err));
    }
    // Read-only too, for whoever else might open it by its new name.
    struct stat st {};
    if (::stat(sealed.path_.c_str(), &st) == 0) {
      sealed.mode_ = st.st_mode & 07777;
      ::chmod(sealed.path_.c_str(), sealed.mode_ & ~0222u);
    }
    return sealed;
  }
  SealedInstaller(SealedInstaller&& o) noexcept
      : from_(std::exchange(o.from_, {})), path_(std::move(o.path_)), mode_(o.mode_) {}
  SealedInstaller& operator=(SealedInstaller&&) = delete;
  ~SealedInstaller() {
    if (from_.empty()) return;
    ::chmod(path_.c_str(), mode_);
    if (::rename(path_.c_str(), from_.c_str()) == 0) ::rmdir(path_.parent_path().c_str());
  }
  const fs::path& path() const { return path_; }
  void keep() { from_.clear(); }

 private:
  SealedInstaller(fs::path from, fs::path path) : from_(std::move(from)), path_(std::move(path)) {}
  fs::path from_;  // empty once kept
  fs::path path_;
  mode_t mode_ = 0600;
};

}  // namespace

Result<std::string> sanitize_installer_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  std::string kept;
  for (char c : last) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    if (keep) kept.push_back(c);
  }
  const auto first = kept.find_first_not_of('.');
  if (first == std::string::npos) return make_error(kBadName);
  const auto end = kept.find_last_not_of('.');
  kept = kept.substr(first, end - first + 1);
  if (kept.size() > INSTALLER_NAME_MAX) return make_error(kBadName);
  return kept;
}

bool has_installer_suffix(std::string_view name) {
  const std::string lower = ascii_lower(name);
  for (auto s : kSuffixes)
    if (lower.ends_with(s)) return true;
  return false;
}

namespace {

// One entry per byte: its 6-bit value for the alphabet, otherwise a class with bit 6 or 7
// set, so a single OR over a run tells whether the run holds only symbols.
constexpr std::uint8_t kSkip = 0x40, kEnd = 0x80, kBad = 0xff;

constexpr std::array<std::uint8_t, 256> kBase64Table = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kBad);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  for (unsigned char c : {'\t', '\n', '\r', ' '}) t[c] = kSkip;
  t['='] = kEnd;
  return t;
}();

// Four symbols as their 24 bits, or a value with bit 24 or above set when one is not a symbol.
inline std::uint32_t quad(const unsigned char* p) {
  const std::uint32_t a = kBase64Table[p[0]], b = kBase64Table[p[1]], c = kBase64Table[p[2]],
                      d = kBase64Table[p[3]];
  return (a << 18 | b << 12 | c << 6 | d) | ((a | b | c | d) & 0xc0u) << 24;
}

inline void store_be(std::uint8_t* o, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(o, &v, sizeof v);
}

inline void store_be(std::uint8_t* o, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(o, &v, sizeof v);
}

inline void put3(std::uint8_t* o, std::uint32_t v) {
  o[0] = static_cast<std::uint8_t>(v >> 16);
  o[1] = static_cast<std::uint8_t>(v >> 8);
  o[2] = static_cast<std::uint8_t>(v);
}

#if defined(__SSE2__)
// The table's classes and values for a whole vector of bytes at once. V is a vector of
// signed chars: bytes from 0x80 up are negative and fall in no range. symbol: -1 where the
// byte is one of the alphabet.
// Vectors by reference: a 32-byte vector passed by value would change the calling convention
// between code built with and without the wider instructions.
template <class V>
[[gnu::always_inline]] inline void symbol_values(const V& x, V& value, V& symbol) {
  const V upper = (x >= 'A') & (x <= 'Z'), lower = (x >= 'a') & (x <= 'z'), digit = (x >= '0') & (x <= '9');
  const V plus = x == '+', slash = x == '/';
  symbol = upper | lower | digit | plus | slash;
  // What each class adds to the byte to give its value.
  value = x + ((upper & -'A') | (lower & (26 - 'a')) | (digit & (52 - '0')) | (plus & (62 - '+')) | (slash & (63 - '/')));
}

using Bytes16 = signed char __attribute__((vector_size(16)));

// Runs of sixteen symbols to twelve bytes each, up to the first run that holds another byte;
// gives the text bytes used. Vector classes, since two loads per byte are what bound the
// table path. Stores only what it accepts: o may lie in the text still to be read.
std::size_t symbol_runs(const unsigned char* in, std::size_t n, std::uint8_t* o) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16, o += 12) {
    const Bytes16 x = Bytes16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    Bytes16 values, symbol;
    symbol_values(x, values, symbol);
    if (_mm_movemask_epi8(__m128i(symbol)) != 0xffff) break;
    const __m128i v = __m128i(values);
    // Pairs of values to 12 bits per 16-bit lane (the first value is the low byte), then
    // pairs of those to 24 bits per 32-bit lane.
    const __m128i twelve = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0xff)), 6), _mm_srli_epi16(v, 8));
    const __m128i four = _mm_madd_epi16(twelve, _mm_set1_epi32(0x00011000));
    alignas(16) std::uint32_t q[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), four);
    store_be(o, std::uint64_t{q[0]} << 40 | std::uint64_t{q[1]} << 16 | q[2] >> 8);
    store_be(o + 8, q[2] << 24 | q[3]);
  }
  return i;
}
#endif

#if defined(VELMO_AVX2_RUNS)
using Bytes32 = signed char __attribute__((vector_size(32)));

// As symbol_runs, thirty-two symbols to twenty-four bytes at a time; stores exactly those.
__attribute__((target("avx2"))) std::size_t symbol_runs_avx2(const unsigned char* in, std::size_t n,
                                                             std::uint8_t* o) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32, o += 24) {
    const Bytes32 x = Bytes32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    Bytes32 values, symbol;
    symbol_values(x, values, symbol);
    const __m256i v = __m256i(values);
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(__m256i(symbol))) != 0xffffffffu) break;
    // (first << 6) | second per 16-bit lane, then 24 bits per 32-bit lane, then the three
    // bytes of each lane most significant first, packed into the low 24 bytes.
    const __m256i twelve = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    const __m256i four = _mm256_madd_epi16(twelve, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_shuffle_epi8(
        four, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14,
                               13, 12, -1, -1, -1, -1));
    const __m256i packed = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(packed));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(packed, 1));
  }
  return i;
}

// Asked on first use, not while static objects are built, when the answer may not be ready.
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2") != 0;
  return yes;
}
#endif

}  // namespace

Result<std::span<const std::uint8_t>> decode_chunk_base64(std::string& text) {
  // Runs of 32 or 16 symbols, then groups of four, decode straight to bytes; a group that
  // holds a skipped byte, "=" or a stray byte goes one byte at a time until a group is whole
  // again. In place: three bytes go out for four read, so every byte is written at or
  // before the place being read, after what was there has been read. A chunk needs no
  // memory of its own, which for large chunks would be fresh pages every time.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  auto* const out = reinterpret_cast<std::uint8_t*>(text.data());
  std::uint8_t* o = out;
  std::size_t i = 0;
  std::uint32_t bits = 0;
  int held = 0;  // symbols in bits, 0 to 3
  while (i < n) {
#if defined(VELMO_AVX2_RUNS)
    if (has_avx2()) {
      const std::size_t whole = symbol_runs_avx2(in + i, n - i, o);
      i += whole;
      o += whole / 4 * 3;
    }
#endif
#if defined(__SSE2__)
    // Also what a run of 32 leaves: the tail, or the clean half of a rejected run.
    const std::size_t whole = symbol_runs(in + i, n - i, o);
    i += whole;
    o += whole / 4 * 3;
#endif
    while (i + 4 <= n) {
      const std::uint32_t q = quad(in + i);
      if (q >> 24) break;
      put3(o, q);
      i += 4;
      o += 3;
    }
    if (i == n) break;
    // One byte at a time, at least one, until a group is whole again or the text ends.
    do {
      const std::uint8_t v = kBase64Table[in[i++]];
      if (v < 64) {
        bits = bits << 6 | v;
        if (++held == 4) {
          put3(o, bits);
          o += 3;
          held = 0;
          bits = 0;
        }
      } else if (v == kEnd) {
        i = n;
      } else if (v != kSkip) {
        return make_error(kBadBase64);
      }
    } while (held != 0 && i < n);
  }
  // Bits that make no whole byte are dropped.
  if (held == 2) {
    *o++ = static_cast<std::uint8_t>(bits >> 4);
  } else if (held == 3) {
    *o++ = static_cast<std::uint8_t>(bits >> 10);
    *o++ = static_cast<std::uint8_t>(bits >> 2);
  }
  return std::span<const std::uint8_t>(out, static_cast<std::size_t>(o - out));
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  const double x = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  return static_cast<std::int32_t>(std::min(std::round(x), 100.0));
}

nlohmann::ordered_json update_progress(std::uint64_t received, std::uint64_t total) {
  return {{"received", received}, {"total", total}, {"percent", update_percent(received, total)}};
}

StartWay start_way_for(const fs::path& installer) {
  const std::string lower = ascii_lower(installer.filename().string());
  if (lower.ends_with(".exe") || lower.ends_with(".msi")) return StartWay::CommandInterpreter;
  if (lower.ends_with(".appimage")) return StartWay::Itself;
  return StartWay::FileOpener;
}

Result<fs::path> prepare_update_folder(const fs::path& temp_root) {
  const fs::path folder = temp_root / kUpdateFolder;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return make_error(errno_text(errno));
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return make_error(errno_text(errno));
  if (!S_ISDIR(st.st_mode)) return make_error(folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid()) return make_error(folder.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return make_error(errno_text(errno));
  return folder;
}

void update_install_with(framework::Call call, const Verifier& verify) {
  auto app = framework::arg_app(call);
  if (!app) return call.reject(app.error().message);
  auto slot = framework::arg_state<UpdateSlot>(call);
  if (!slot) return call.reject(slot.error().message);

  PendingDownload copy;
  {
    UpdateSlotLock lock(**slot);
    if (lock.poisoned()) return call.reject(kPoisoned);
    if (!lock.pending()) return call.reject(kNoDownload);
    copy = *lock.pending();
  }

  std::error_code ec;
  const auto size = fs::file_size(copy.installed.value_or(copy.path), ec);
  if (ec || size == 0 || size != copy.received) return call.reject(kIncomplete);
  if (copy.total != 0 && copy.total != copy.received) return call.reject(kSizeMismatch);

  std::optional<SealedInstaller> sealed;
  if (!copy.installed) {
    auto moved = SealedInstaller::move_in(copy.path);
    if (!moved) return call.reject(kStartFailed + moved.error().message);
    sealed.emplace(std::move(*moved));
  }
  const fs::path installer = sealed ? sealed->path() : *copy.installed;
  if (!verify(installer)) return call.reject(kSignatureInvalid);
  if (auto started = start_installer(installer); !started)
    return call.reject(kStartFailed + started.error().message);

  if (sealed) {
    sealed->keep();
    UpdateSlotLock lock(**slot);
    if (lock.pending() && lock.pending()->path == copy.path && !lock.pending()->installed)
      lock.pending()->installed = installer;
  }
  try {
    std::thread(exit_after_installer, *app).detach();
  } catch (const std::system_error& e) {
    fatal_stop("failed to start the exit thread", e.what());
  }
  call.resolve(installer.string());
}

}  // namespace update

void velmo_update_begin(framework::Call call) {
  using namespace update;
  auto slot = framework::arg_state<UpdateSlot>(call);
  if (!slot) return call.reject(slot.error().message);
  auto filename = framework::take_arg_text(call, "filename");
  if (!filename) return call.reject(filename.error().message);
  auto total = framework::arg_opt_u64(call, "total");
  if (!total) return call.reject(total.error().message);

  auto name = sanitize_installer_name(*filename);
  if (!name) return call.reject(name.error().message);
  if (!has_installer_suffix(*name)) return call.reject(kUnsupportedKind);

  const auto temp_root = temp_folder();
  if (!temp_root) return call.reject(temp_root.error().message);
  auto folder = prepare_update_folder(*temp_root);
  if (!folder) return call.reject(folder.error().message);

  const auto path = *folder / *name;
  // O_NOFOLLOW: a link planted under the installer's name is refused, not written through.
  fd::Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return call.reject(errno_text(errno));
  if (auto closed = file.close(); !closed) return call.reject(closed.error().message);

  {
    UpdateSlotLock lock(**slot);
    if (lock.poisoned()) return call.reject(kPoisoned);
    lock.pending() = PendingDownload{path, total->value_or(0), 0};
  }
  call.resolve(path.string());
}

void velmo_update_chunk(framework::Call call) {
  using namespace update;
  auto app = framework::arg_app(call);
  if (!app) return call.reject(app.error().message);
  auto slot = framework::arg_state<UpdateSlot>(call);
  if (!slot) return call.reject(slot.error().message);
  auto data = framework::take_arg_text(call, "data");  // decoded in place, in the call's own string
  if (!data) return call.reject(data.error().message);

  auto bytes = decode_chunk_base64(*data);
  if (!bytes) return call.reject(bytes.error().message);

  std::uint64_t received = 0, total = 0;
  {
    UpdateSlotLock lock(**slot);
    if (lock.poisoned()) return call.reject(kPoisoned);
    if (!lock.pending()) return call.reject(kNoDownload);
    PendingDownload& pending = *lock.pending();
    fd::Fd file(::open(pending.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return call.reject(errno_text(errno));
    if (auto wrote = fd::write_all(file.get(), bytes->data(), bytes->size()); !wrote)
      return call.reject(wrote.error().message);
    if (auto closed = file.close(); !closed) return call.reject(closed.error().message);
    pending.received += bytes->size();
    received = pending.received;
    total = pending.total;
  }

  (void)app->emit(kProgressEvent, update_progress(received, total));  // a lost event fails nothing
  call.resolve(received);
}

void velmo_update_install(framework::Call call) {
  update::update_install_with(std::move(call),
                              [](const std::filesystem::path& p) { return codesign::verify_installer(p); });
}

}  // namespace velmo::shell

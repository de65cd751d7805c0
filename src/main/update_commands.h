// The update commands: the page delivers an installer in Base64 pieces into the private
// "velmo-update" folder under the temporary folder, then asks for it to be verified and started.
//
// Thread: the main thread, one call at a time. Each entry owns its call and sends exactly one
// reply before it returns. The slot's lock is still taken for every access to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmo/framework/framework.h"
#include "velmo/result.h"

namespace velmo::shell {

void velmo_update_begin(framework::Call call);
void velmo_update_chunk(framework::Call call);
void velmo_update_install(framework::Call call);

namespace update {

inline constexpr std::size_t INSTALLER_NAME_MAX = 128;
inline constexpr const char* kUpdateFolder = "velmo-update";
inline constexpr const char* kProgressEvent = "velmo://update-progress";
inline constexpr std::chrono::milliseconds INSTALLER_EXIT_DELAY{900};

// The last path piece of filename, reduced to [A-Za-z0-9._-] and stripped of outer dots, or
// "bad installer name". The result can hold no separator and cannot be "." or "..".
Result<std::string> sanitize_installer_name(std::string_view filename);

// Whether the ASCII-lower-cased name ends with one of the accepted installer suffixes.
bool has_installer_suffix(std::string_view name);

// The chunk's bytes, or "bad base64". Blanks are skipped, the first "=" ends the text, and
// bits left over at the end are dropped. Decodes in place: the bytes are the start of
// text's own storage, valid while text is neither changed nor gone; after "bad base64"
// text holds no chunk any more.
Result<std::span<const std::uint8_t>> decode_chunk_base64(std::string& text);

// -1 without a total; otherwise received/total as a whole percentage, halves away from zero,
// at most 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// The event's payload: {received, total, percent}, in that order.
nlohmann::ordered_json update_progress(std::uint64_t received, std::uint64_t total);

// How an installer is started, by its lower-cased file name.
enum class StartWay { CommandInterpreter, Itself, FileOpener };
StartWay start_way_for(const std::filesystem::path& installer);

// The private update folder under temp_root (which exists): created 0700 when missing;
// refused when it is a link, not a folder, or belongs to another user, so nobody else can
// swap a verified installer.
Result<std::filesystem::path> prepare_update_folder(const std::filesystem::path& temp_root);

// The code-signature check that install runs: success only for an installer it may start.
using Verifier = std::function<Result<void>(const std::filesystem::path& installer)>;

// velmo_update_install with the given check; the entry uses the installed program's trust.
// The installer is moved into a fresh folder of its own before it is checked, and started
// from there; the reply is that path. A refused install puts it back under its name.
void update_install_with(framework::Call call, const Verifier& verify);

}  // namespace update
}  // namespace velmo::shell

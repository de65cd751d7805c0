// The program's built-in configuration and the application context built from it.
// No file, environment or registry is read: every value here is a constant of the build.
#pragma once

#include <cstdint>
#include <memory>

#include "velmo/framework/context.h"
#include "velmo/result.h"

namespace velmo::appconfig {

// The configuration as built in: product "Velmo-orvanta" 1.0.0, identifier
// "io.velmo.desktop.orvanta", no publisher, no declared window, the global page API on,
// no content-security policy, prototypes not frozen, the default runtime install mode.
framework::BuiltinConfig builtin_config();

// The product facts for a configuration; fails when its version is not a semantic version.
Result<framework::ProductInfo> product_info_for(const framework::BuiltinConfig& config);

// 16 x 16 RGBA emblem, constant data: the four corner pixels fully transparent, their
// edge neighbours partly, all others opaque.
inline constexpr std::uint32_t kIconSize = 16;
framework::IconImage default_window_icon();

// Builds the whole context from this configuration, in this order: configuration, asset
// table, product facts, access-control tables, assembly (with the framework's page API
// script as the one page script while the global page API is on). A value that does not parse is
// a fatal stop on the calling thread (one line on standard error, the process ends).
framework::AppContext build_app_context_from(framework::BuiltinConfig config,
                                             std::unique_ptr<framework::AssetSource> assets);

// build_app_context_from(builtin_config(), assets).
framework::AppContext build_app_context(std::unique_ptr<framework::AssetSource> assets);

// The body of the context thread: the finished context is the thread's result.
framework::AppContext context_thread_main(std::unique_ptr<framework::AssetSource> assets);

}  // namespace velmo::appconfig

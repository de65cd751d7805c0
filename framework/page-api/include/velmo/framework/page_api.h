// The page API as pages see it, apart from the engine that carries its calls.
#pragma once

#include <string>

namespace velmo::framework {

// The page API script, injected into the top frame of every page before the page's own
// scripts: the global object window.__SHELL__ with core.invoke and event.listen/unlisten/emit.
const std::string& page_api_script();

}  // namespace velmo::framework

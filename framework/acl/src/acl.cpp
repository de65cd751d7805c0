#include "velmo/framework/acl.h"

namespace velmo::framework {

std::string refusal_text(std::string_view command) {
  return "command " + std::string(command) + " is not allowed here";
}

Result<void> admit_command(const AccessControl&, std::string_view command, std::string_view,
                           std::string_view, const Caller&) {
  return Result<void>::failure(refusal_text(command));
}

}  // namespace velmo::framework

#include "main/dispatch.h"

namespace velmo::shell {

// The program's commands join this table with their handlers; until then none is handled.
bool dispatch_page_command(framework::Call&) { return false; }

}  // namespace velmo::shell

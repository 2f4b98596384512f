#pragma once

// Every text the user sees, in one place. The program speaks Japanese.

namespace nimbra::strings {
}  // namespace nimbra::strings

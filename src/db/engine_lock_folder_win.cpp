#include "db/engine_lock_folder.h"

namespace vorn::db {

// Windows keeps the engine's default folder.
void UseOwnEngineLockFolder(const std::string&) {}

}  // namespace vorn::db

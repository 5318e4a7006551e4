#include "db/engine_lock_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace vorn::db {

void UseOwnEngineLockFolder(const std::string& database_folder) {
  const char* set = std::getenv("FIREBIRD_LOCK");
  if (set != nullptr && *set != '\0') return;
  const std::string folder = database_folder + "lock";
  // A folder that cannot be made leaves the engine its default: no worse
  // than before, and the first attachment's error says why.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
  setenv("FIREBIRD_LOCK", folder.c_str(), 1);
}

}  // namespace vorn::db

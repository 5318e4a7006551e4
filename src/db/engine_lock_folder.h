#ifndef VORN_DB_ENGINE_LOCK_FOLDER_H_
#define VORN_DB_ENGINE_LOCK_FOLDER_H_

#include <string>

// Where the embedded engine keeps its lock files. One implementation per
// platform (engine_lock_folder_posix.cpp, engine_lock_folder_win.cpp). Call
// from one thread, before the process's first attachment: it changes the
// process environment, which the engine reads once.
namespace vorn::db {

// Gives the embedded engine a lock folder beside its database,
// `database_folder` (ending in its delimiter) + "lock", made if missing,
// unless FIREBIRD_LOCK names one already. The engine's default folder is
// shared with a Firebird server installed on the machine, which makes it
// its group's alone, so an account outside that group could open the
// database one day and not the next. Everything that opens one database
// file through the engine this way shares the folder. Only on Linux;
// Windows keeps the engine's default.
void UseOwnEngineLockFolder(const std::string& database_folder);

}  // namespace vorn::db

#endif  // VORN_DB_ENGINE_LOCK_FOLDER_H_

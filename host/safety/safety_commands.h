#pragma once
// Registers the commands of the data's safety net: `take_snapshot`, `list_snapshots`,
// `restore_snapshot` (synchronous), and `backup_data`, `restore_backup` (on the worker pool,
// announcing their progress with the events "backup-progress" and "restore-progress").
#include "safety/data_folder_commands.h"
#include "safety/database_copy.h"

namespace pivoine {

class EventHub;
class Router;
class WorkerPool;

// `gate` runs the database copies between two statements of the SQL store.
void register_safety_commands(Router& router, EventHub& events, WorkerPool& pool, ReleaseDataFolder release_folder,
                              commands::StatementGate gate);

}  // namespace pivoine

#pragma once
// Registers the commands of the notebook files, each on the worker pool:
//   export_notebook   {dataFolder, folder, fileName, notebook, pupil, years, pictures: [{member, source}]}
//                     → {file, missing}
//   read_notebook     {dataFolder, archivePath} → {staging, manifest, years, pictures}
//   place_notebook_pictures {dataFolder, staging, pictures: [name]}: the photos the years
//                     name move into "pictures", before the database takes the import
//   settle_notebook_import {dataFolder, staging, keep: [name]}: the import ends, keeping
//                     the photos the database names (none when it did not take it)
//   list_notebook_imports {dataFolder} → [{staging, pictures: [name]}]: imports not yet
//                     settled, which a start settles before any import can begin
// Failures meant for the teacher are answered in French; their causes go to the log.

namespace pivoine {

class Router;
class WorkerPool;

void register_notebook_commands(Router& router, WorkerPool& pool);

}  // namespace pivoine

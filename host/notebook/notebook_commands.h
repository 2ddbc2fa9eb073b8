#pragma once
// Registers the commands of the notebook files, each on the worker pool:
//   export_notebook   {dataFolder, folder, fileName, notebook, pupil, years, pictures: [{member, source}]}
//                     → {file, missing}
//   read_notebook     {dataFolder, archivePath} → {staging, manifest, years, pictures}
//   place_notebook_pictures {dataFolder, staging}: once the database holds the import
//   discard_notebook_import {dataFolder, staging}: when it does not
//   settle_notebook_imports {dataFolder}: at start, the photos of an import cut off moved in
// Failures meant for the teacher are answered in French.

namespace pivoine {

class Router;
class WorkerPool;

void register_notebook_commands(Router& router, WorkerPool& pool);

}  // namespace pivoine

#pragma once
// ResetLauncherForTests: the one way back to a fresh process for the
// launcher's process-wide objects, so that a test binary can run one
// start-up chain after another in a single process.
//
// It returns to their first state:
//   - NetWorkConfig: the loaded channel settings, the selected record and the
//     composed addresses (the next use loads and logs again);
//   - UpdateDllManager::Instance(): versions, IsNeedDllUpdate, the stored
//     callback, the download's progress and whatever else the check keeps;
//   - App::Hotfix(): empty, as on the first read (ModuleStarted() is false);
//   - ResourceUpdate::Instance(): no checks begun, no listeners, nothing held;
//   - App::Instance(): none.
// A module the old loader had loaded stays mapped for the rest of the process
// (objects of a test may still point into its code); it is only no longer
// the loader's.
//
// For tests only: the app never calls it. Call it between runs, with no
// Engine alive and no launcher task running (the objects are rebuilt in
// place, so references to them stay valid). Main thread only.

void ResetLauncherForTests();

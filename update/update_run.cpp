// update_run.cpp - the run state of the update commands and their statistics display.
#include "update/update_run.h"

#include "console/progress.h"
#include "update/pending_headers.h"

UpdateRun update_run;

void ResetUpdateRun() { update_run = UpdateRun{}; }

void ShowPackStatistics() {
  ShowStatistics(0, static_cast<int32_t>(update_run.files_added), static_cast<int32_t>(update_run.dirs_added),
                 static_cast<int32_t>(1 + packing.volumes_written),
                 static_cast<int64_t>(packing.total_unpacked), static_cast<int64_t>(packing.total_packed));
}

// farm_forms.h - what each form of capture-farm does; each returns the exit
// status and prints its own messages.
#pragma once

#include "tools/capture-farm/farm_options.h"
#include "tools/common/exit_status.h"

// Submits the stretches that have no complete part and a join job after them;
// with --wait, waits for the join and returns its status.
int SubmitFarm(const FarmOptions& options);

// Prints every stretch's state and what the cluster still holds.
int ShowFarmStatus(const FarmOptions& options);

// Checks every part and, only when all are complete, joins them into the film.
int JoinFarm(const FarmOptions& options);

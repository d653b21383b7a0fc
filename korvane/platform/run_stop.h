// A request to end the running inversion early, set from another thread (the workbench's Stop
// button through korvaneRequestStop) and read by the driver between two generations.
#pragma once

namespace korvane {

bool stopRequested();
void clearStopRequest();

}  // namespace korvane

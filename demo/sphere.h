// Positions on the sphere of the Earth's mean radius: good enough to place made-up cases and
// tracks at a chosen distance.
#pragma once

#include "demo/cli.h"

namespace demo {

// The point at a distance (metres) and bearing (degrees from north) from a start.
Position Destination(const Position& start, double bearingDegrees, double distanceMetres);

}  // namespace demo

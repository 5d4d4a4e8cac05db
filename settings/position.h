// A place on Earth in decimal degrees, as the receiver, the typed entry and the case feed give it.
#pragma once

struct Position {
  double latitude = 0.0;
  double longitude = 0.0;
};

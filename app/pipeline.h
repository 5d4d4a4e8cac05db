// The joint between the receiver and the alert: what happens once a position is accepted.
#pragma once

// Runs on the user-interface thread, after the accepted position has been stored in AppSettings.
void OnPositionAccepted();

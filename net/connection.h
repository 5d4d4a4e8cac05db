// The internet connection: whether the network answers for the probe address, and how HTTP
// traffic leaves the machine (directly or through a proxy).
#pragma once

#include <string>

enum : int { INTERNET_OPEN_TYPE_DIRECT = 1, INTERNET_OPEN_TYPE_PROXY = 3 };

struct InternetAccessRecord {
  int accessType = 0;
  std::string proxyName;  // empty for direct access
};
extern InternetAccessRecord InternetAccess;

bool ConnectInternet();

// The program's addresses; each can be replaced by an environment variable
// (QIRN_PROBE_URL, QIRN_FEED_URL, QIRN_MAP_URL).
std::string ProbeUrl();
std::string FeedUrl();
std::string MapServiceUrl();

// The internet connection: whether the network answers for the probe address, and how HTTP
// traffic leaves the machine (directly or through a proxy).
#pragma once

#include <string>

enum : int { INTERNET_OPEN_TYPE_DIRECT = 1, INTERNET_OPEN_TYPE_PROXY = 3 };

// How HTTP traffic leaves the machine.
struct InternetAccess {
  int accessType = 0;
  std::string proxyName;  // empty for direct access
};

// True when the probe address answers (directly or through the proxy that applies to it) within
// 25 s; access then records the proxy, or direct access. False at once when the address cannot
// be resolved or is refused, or when the program is asked to end meanwhile; access is then left
// as it was. From the first call on, every transfer (the probe, the feed, the map)
// is abandoned as soon as the program is asked to end.
bool ConnectInternet(InternetAccess* access);

// The program's addresses; each can be replaced by an environment variable
// (QIRN_PROBE_URL, QIRN_FEED_URL, QIRN_MAP_URL).
std::string ProbeUrl();
std::string FeedUrl();
std::string MapServiceUrl();

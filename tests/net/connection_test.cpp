// The internet connection: whether the probe address answers, and how traffic leaves.
#include "net/connection.h"

#include <chrono>

#include "platform/wm.h"
#include "tests/net/net_fixture.h"

namespace {

using namespace std::chrono_literals;

class ConnectionTest : public NetFixture {};

// The stale proxy entry set first must be replaced, not kept: with no proxy in the environment the
// access becomes direct with an empty name, and the service sees a single HEAD of its root.
TEST_F(ConnectionTest, DirectWhenNoProxyApplies) {
  StartService();
  run_.access = {INTERNET_OPEN_TYPE_PROXY, "http://stale:1"};
  EXPECT_TRUE(ConnectInternet(&run_.access));
  EXPECT_EQ(run_.access.accessType, INTERNET_OPEN_TYPE_DIRECT);
  EXPECT_EQ(run_.access.proxyName, "");
  const auto seen = service_.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[0].target, "/");
  EXPECT_FALSE(wm::IsWaitCursorShown());
}

// The proxy answers every path, so the probe succeeds only by going through it, and the access
// then records the proxy type with the proxy's own address as its name.
TEST_F(ConnectionTest, ProxyIsRecordedWithItsName) {
  LoopbackServer proxy;
  proxy.server().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  proxy.Start();
  StartService();
  environment_.UseHttpProxy(proxy.Url());
  EXPECT_TRUE(ConnectInternet(&run_.access));
  EXPECT_EQ(run_.access.accessType, INTERNET_OPEN_TYPE_PROXY);
  EXPECT_EQ(run_.access.proxyName, proxy.Url());
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  // A request sent through an HTTP proxy carries the full address as its target, so the proxy sees
  // the service's URL rather than "/", and the service itself sees nothing.
  EXPECT_EQ(seen[0].target, service_.Url("/"));
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(ConnectionTest, NoNetworkAnswersFalseAtOnceAndKeepsTheLastAccess) {
  // Port 1 on loopback refuses at once and the .invalid domain never resolves, so both probes fail
  // quickly; the 10 s bound tells that apart from waiting out a timeout.
  for (const char* probe : {"http://127.0.0.1:1/", "http://no-such-host.invalid/"}) {
    SCOPED_TRACE(probe);
    ScopedEnv env("QIRN_PROBE_URL", probe);
    run_.access = {INTERNET_OPEN_TYPE_PROXY, "http://earlier:8080"};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ConnectInternet(&run_.access));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // not the 25 s of a silent network
    EXPECT_EQ(run_.access.accessType, INTERNET_OPEN_TYPE_PROXY);
    EXPECT_EQ(run_.access.proxyName, "http://earlier:8080");
    EXPECT_FALSE(wm::IsWaitCursorShown());
  }
}

TEST_F(ConnectionTest, AddressesComeFromTheEnvironmentOrTheProgram) {
  struct Case {
    const char* variable;
    std::string (*address)();
  };
  for (const Case& c : {Case{"QIRN_PROBE_URL", &ProbeUrl}, Case{"QIRN_FEED_URL", &FeedUrl},
                        Case{"QIRN_MAP_URL", &MapServiceUrl}}) {
    SCOPED_TRACE(c.variable);
    unsetenv(c.variable);
    EXPECT_EQ(c.address().rfind("http://", 0), 0u);
    ScopedEnv env(c.variable, "http://127.0.0.1:9/x");
    EXPECT_EQ(c.address(), "http://127.0.0.1:9/x");
  }
}

}  // namespace

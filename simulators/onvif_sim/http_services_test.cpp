// The HTTP server and the services in this process, under many clients at
// once: the threads share the nonce cache and the open searches.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "simulators/onvif_sim/http_server.h"
#include "simulators/onvif_sim/services.h"
#include "simulators/onvif_sim/testing/sim_process.h"
#include "simulators/onvif_sim/utc_time.h"

namespace onvif_sim {
namespace {

using testing::PostSoap;

// Eight threads each run ten rounds of four requests: start a search, fetch its results, end it,
// and one call with a wrong password that must get a 400. The threads only count failures; the
// main thread checks the count once all have joined.
TEST(HttpServices, ServesManyClientsAtOnce) {
  ServiceContext context;
  context.config.user = "op";
  context.config.password = "pw";
  context.config.recordings.resize(2);
  // 08:00 to 09:00 UTC on 2026-12-18, so the search from midnight of that day covers the whole
  // range.
  context.config.recordings[0].data = {{1797580800, 1797584400}};
  context.httpBase = "http://127.0.0.1:1";
  context.rtspBase = "rtsp://127.0.0.1:2";
  TokenChecker tokens;
  SearchSessions searches;
  Services services(tokens, searches);
  HttpServer server([&](const HttpRequest& r) {
    // Each request works on its own copy, since deviceNow is written while other connection
    // threads read the shared context.
    auto c = context;
    c.deviceNow = Now();
    return services.Handle(r.body, c).response;
  });
  // Port 0 takes any free port, which the clients then get from server.Port().
  ASSERT_TRUE(server.Start("127.0.0.1", 0));

  const std::string search = "xmlns=\"http://www.onvif.org/ver10/search/wsdl\"";
  std::atomic<int> failures{0};
  // The token's search, as one request of the given operation.
  auto withToken = [&](const std::string& operation, const std::string& token) {
    return "<" + operation + " " + search + "><SearchToken>" + token + "</SearchToken></" +
           operation + ">";
  };
  std::vector<std::thread> clients;
  clients.reserve(8);
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        const auto found = PostSoap(server.Port(), "/",
                                    "<FindEvents " + search +
                                        "><StartPoint>2026-12-18T00:00:00Z</StartPoint>"
                                        "<IncludeStartState>true</IncludeStartState></FindEvents>",
                                    "op", "pw");
        const auto at = found.body.find("SearchToken>");
        if (found.status != 200 || at == std::string::npos) {
          ++failures;
          continue;
        }
        // "SearchToken>" is 12 characters long, so the token runs from at + 12 to the next "<".
        // Searching without the leading "<" also finds a tag with a namespace prefix.
        const auto token = found.body.substr(at + 12, found.body.find('<', at) - at - 12);
        const auto page =
            PostSoap(server.Port(), "/", withToken("GetEventSearchResults", token), "op", "pw");
        const auto end = PostSoap(server.Port(), "/", withToken("EndSearch", token), "op", "pw");
        const auto refused = PostSoap(
            server.Port(), "/",
            "<GetRecordings xmlns=\"http://www.onvif.org/ver10/recording/wsdl\"/>", "op", "wrong");
        if (page.status != 200 || page.body.find("Completed") == std::string::npos ||
            end.status != 200 || refused.status != 400) {
          ++failures;
        }
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(failures, 0);
  // Every round that got a token also sent EndSearch, so no search may be left open.
  EXPECT_EQ(searches.Open(Now()), 0u);
  server.Stop();
}

}  // namespace
}  // namespace onvif_sim

// The SOAP services of onvif-sim, run as a process, over HTTP.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "devices/protocol/socket.h"
#include "platform/utc_text.h"
#include "simulators/onvif_sim/http_digest.h"
#include "simulators/onvif_sim/soap.h"
#include "simulators/onvif_sim/testing/sim_process.h"
#include "simulators/onvif_sim/utc_time.h"
#include "simulators/onvif_sim/ws_security.h"

namespace onvif_sim {
namespace {

using testing::PostSoap;
using testing::SimProcess;
using testing::SoapResponse;

// The service tests start from this text, and their expected values are worked out from it.
// Recording 1 has a span that runs past midnight, 230000-010000, so it ends on the 19th, while
// 240000 for recording 2 means midnight at the end of the 18th. The ampersand in the second source
// name checks that replies escape it.
constexpr const char* kConfig = R"([NVR]
user = op
password = s3cret
clock_offset = 3600
search_page = 3
control = @FOLDER@/control
recordings = 2
source1 = Door
source2 = Yard & Gate
data = 1, 20261218, 080000-090000
data = 1, 20261218, 230000-010000
data = 2, 20261218, 000000-240000
event = 1, 20261218, 081000-081500, motion
event = 2, 20261218, 235900-000100, alarm
)";

// Spliced into an operation's start tag, so the operation and its unprefixed children fall in that
// service's namespace.
constexpr const char* kDevice = "xmlns=\"http://www.onvif.org/ver10/device/wsdl\"";
constexpr const char* kSearch = "xmlns=\"http://www.onvif.org/ver10/search/wsdl\"";

// Elements found by local name along a path, whatever the prefixes.
struct Xml {
  // The document keeps its own copy of the text, so a reply's temporary body may be passed in.
  explicit Xml(const std::string& text) { ok = doc.load_string(text.c_str()); }
  pugi::xml_node Body() const { return Child(doc.document_element(), "Body"); }
  // Walks down one child per name, starting inside Body: {"Fault", "Code"} ends on the Code of the
  // Fault in Body. The node is a handle into doc and must not outlive this Xml.
  pugi::xml_node At(std::initializer_list<const char*> path) const {
    auto n = Body();
    for (const char* p : path) n = Child(n, p);
    return n;
  }
  // Looks at direct children only and keeps document order, which the tests rely on when they
  // index the result. A null parent has no first child, so it gives an empty vector.
  std::vector<pugi::xml_node> All(pugi::xml_node parent, const char* name) const {
    std::vector<pugi::xml_node> out;
    for (auto c = parent.first_child(); c; c = c.next_sibling()) {
      if (LocalName(c.name()) == name) out.push_back(c);
    }
    return out;
  }
  // Reads the outer Subcode. A more exact code nested in a second Subcode needs its own path, as
  // in the InvalidToken check. A missing node yields an empty string, not null.
  std::string FaultSubcode() const {
    return At({"Fault", "Code", "Subcode", "Value"}).text().get();
  }
  pugi::xml_document doc;
  bool ok = false;
};

// Each test gets its own fixture object and so its own process. A changed clock, a refused login
// or an open search in one test can't reach the next.
class Services : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim_.Start(kConfig)); }
  // The program ends cleanly on SIGTERM: no crash, no leak.
  void TearDown() override { EXPECT_EQ(sim_.Stop(), 0); }

  // With the device clock's offset, as a client that read it would.
  SoapResponse Call(const std::string& body, const std::string& password = "s3cret",
                    const std::string& user = "op", std::int64_t shift = 3600) {
    // The parameters here run password, then user, so a test can change the password alone, while
    // PostSoap wants the user first. Keep the swap in mind when passing both. Operations of every
    // service go to this one path.
    return PostSoap(sim_.Port(), "/onvif/device_service", body, user, password, shift);
  }
  std::string Control(const std::string& command) {
    // Must be the same path as the control key in kConfig.
    return SimProcess::Control(sim_.Folder() + "/control", command);
  }

  SimProcess sim_;
};

TEST_F(Services, TellsItsClockWithoutLogin) {
  // Posted without user or password, unlike Call, since this is the one operation that must answer
  // without a token.
  const auto r = PostSoap(sim_.Port(), "/onvif/device_service",
                          std::string("<GetSystemDateAndTime ") + kDevice + "/>");
  ASSERT_EQ(r.status, 200) << r.body;
  Xml x(r.body);
  const auto utc = x.At({"GetSystemDateAndTimeResponse", "SystemDateAndTime", "UTCDateTime"});
  const auto time = Child(utc, "Time");
  const auto date = Child(utc, "Date");
  char text[32];
  // The reply holds the date and time as separate plain numbers. Padding them, so that 8:5:3
  // becomes 08:05:03, rebuilds the text form that the parser reads.
  std::snprintf(
      text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ",
      std::atoi(ChildText(date, "Year").c_str()), std::atoi(ChildText(date, "Month").c_str()),
      std::atoi(ChildText(date, "Day").c_str()), std::atoi(ChildText(time, "Hour").c_str()),
      std::atoi(ChildText(time, "Minute").c_str()), std::atoi(ChildText(time, "Second").c_str()));
  const auto device = platform::ParseUtcDateTime(text);
  ASSERT_TRUE(device) << text;
  // The device runs an hour ahead of the host. The margin of 5 covers the time between the device
  // reading its clock and Now() being called here.
  EXPECT_NEAR(static_cast<double>(*device - Now()), 3600, 5);

  // Changes the offset in the running process; the next reply must already show it.
  ASSERT_EQ(Control("clock_offset -120"), "ok");
  Xml later(PostSoap(sim_.Port(), "/onvif/device_service",
                     std::string("<GetSystemDateAndTime ") + kDevice + "/>")
                .body);
  const auto minute = std::atoi(ChildText(Child(later.At({"GetSystemDateAndTimeResponse",
                                                          "SystemDateAndTime", "UTCDateTime"}),
                                                "Time"),
                                          "Minute")
                                    .c_str());
  // With the host at 08:00:00 the device should say 07:58, so 58 is expected. The minute is enough
  // to tell this from the old offset, since a whole hour would have left it at 0.
  const auto expected = static_cast<int>(((Now() - 120) / 60) % 60);
  EXPECT_TRUE(minute == expected || minute == (expected + 1) % 60) << minute;
}

TEST_F(Services, RefusesEveryLoginThatIsNotRight) {
  const std::string body = std::string("<GetServices ") + kDevice +
                           "><IncludeCapability>false</IncludeCapability></GetServices>";
  // Proves the body and the right login work, so the refusals below can only come from what each
  // row changes.
  ASSERT_EQ(Call(body).status, 200);
  // Apart from the row with no token, each row changes one thing from the good login of op, s3cret
  // and 3600. In the last row user and password are right, but Created lies 3600 seconds behind
  // the device clock.
  const struct {
    const char* what;
    std::string user, password;
    std::int64_t shift;
  } refused[] = {
      {"wrong password", "op", "s3creT", 3600},
      {"wrong user", "admin", "s3cret", 3600},
      {"no token", "", "", 0},
      {"Created by the host clock, an hour off the device's", "op", "s3cret", 0},
  };
  for (const auto& c : refused) {
    const auto r = Call(body, c.password, c.user, c.shift);
    EXPECT_EQ(r.status, 400) << c.what;
    // The subcode matters because status 400 also answers other mistakes, such as an unknown
    // recording.
    EXPECT_EQ(Xml(r.body).FaultSubcode(), "ter:NotAuthorized") << c.what;
  }
  // While this is set, even the right login is refused; setting it back to 0 restores it without a
  // restart.
  ASSERT_EQ(Control("refuse_login 1"), "ok");
  EXPECT_EQ(Call(body).status, 400);
  ASSERT_EQ(Control("refuse_login 0"), "ok");
  EXPECT_EQ(Call(body).status, 200);
  // Only the first call and the last one count. The four rows and the call made under refuse_login
  // add nothing, and no replay was started.
  EXPECT_EQ(Control("stats"), "authenticated 2 replays 0 dropped 0");
}

TEST_F(Services, AdvertisesItsServicesAndRecordings) {
  Xml services(Call(std::string("<GetServices ") + kDevice +
                    "><IncludeCapability>true</IncludeCapability></GetServices>")
                   .body);
  std::map<std::string, std::string> addresses;
  // Keyed by namespace so that the order of the services doesn't matter. A service that is missing
  // reads as an empty address below and fails the comparison.
  for (auto s : services.All(services.At({"GetServicesResponse"}), "Service")) {
    addresses[ChildText(s, "Namespace")] = ChildText(s, "XAddr");
  }
  // The port is known only once the process runs, so the expected addresses are built from it.
  const std::string base = "http://127.0.0.1:" + std::to_string(sim_.Port());
  EXPECT_EQ(addresses["http://www.onvif.org/ver10/device/wsdl"], base + "/onvif/device_service");
  EXPECT_EQ(addresses["http://www.onvif.org/ver10/recording/wsdl"],
            base + "/onvif/recording_service");
  EXPECT_EQ(addresses["http://www.onvif.org/ver10/search/wsdl"], base + "/onvif/search_service");
  EXPECT_EQ(addresses["http://www.onvif.org/ver10/replay/wsdl"], base + "/onvif/replay_service");

  Xml caps(Call(std::string("<GetCapabilities ") + kDevice +
                "><Category>All</Category></GetCapabilities>")
               .body);
  EXPECT_EQ(ChildText(caps.At({"GetCapabilitiesResponse", "Capabilities", "Extension", "Replay"}),
                      "XAddr"),
            base + "/onvif/replay_service");

  // Sent to the device service's path, yet it must be answered: the namespace of the operation
  // selects the service, not the URL.
  Xml recordings(Call("<GetRecordings xmlns=\"http://www.onvif.org/ver10/recording/wsdl\"/>").body);
  const auto items = recordings.All(recordings.At({"GetRecordingsResponse"}), "RecordingItem");
  // Fatal on a mismatch, because the next lines index both items.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(ChildText(items[0], "RecordingToken"), "Recording1");
  // The reply has to carry the ampersand as an entity or it would not parse; the parser turns it
  // back into the plain character.
  EXPECT_EQ(ChildText(Child(Child(items[1], "Configuration"), "Source"), "Name"), "Yard & Gate");

  // Stream and Transport switch to the schema namespace for themselves and their children.
  // RecordingToken stands outside them and is back in the replay namespace.
  Xml uri(Call("<GetReplayUri xmlns=\"http://www.onvif.org/ver10/replay/wsdl\"><StreamSetup>"
               "<Stream xmlns=\"http://www.onvif.org/ver10/schema\">RTP-Unicast</Stream>"
               "<Transport xmlns=\"http://www.onvif.org/ver10/schema\"><Protocol>RTSP</Protocol>"
               "</Transport></StreamSetup><RecordingToken>Recording2</RecordingToken>"
               "</GetReplayUri>")
              .body);
  EXPECT_EQ(ChildText(uri.At({"GetReplayUriResponse"}), "Uri"),
            "rtsp://127.0.0.1:" + std::to_string(sim_.RtspPort()) + "/recording/Recording2");
  // Tokens count from 1 and the configuration has two recordings, so Recording3 is the first that
  // doesn't exist.
  const auto unknown = Call(
      "<GetReplayUri xmlns=\"http://www.onvif.org/ver10/replay/wsdl\"><RecordingToken>Recording3"
      "</RecordingToken></GetReplayUri>");
  EXPECT_EQ(unknown.status, 400);
}

TEST_F(Services, SummarisesAndDescribesRecordings) {
  Xml summary(Call(std::string("<GetRecordingSummary ") + kSearch + "/>").body);
  const auto s = summary.At({"GetRecordingSummaryResponse", "Summary"});
  // The earliest start over both recordings: recording 2 begins at midnight, recording 1 only at
  // 08:00. The clock offset doesn't move recorded times.
  EXPECT_EQ(ChildText(s, "DataFrom"), "2026-12-18T00:00:00Z");
  // The latest end comes from recording 1, whose last span runs to 01:00 on the 19th, an hour
  // after recording 2 stops.
  EXPECT_EQ(ChildText(s, "DataUntil"), "2026-12-19T01:00:00Z");
  EXPECT_EQ(ChildText(s, "NumberRecordings"), "2");

  Xml info(Call(std::string("<GetRecordingInformation ") + kSearch +
                "><RecordingToken>Recording1</RecordingToken></GetRecordingInformation>")
               .body);
  const auto i = info.At({"GetRecordingInformationResponse", "RecordingInformation"});
  // Here the range covers recording 1 alone, from the start of its first span to the end of its
  // last; the gap from 09:00 to 23:00 doesn't show.
  EXPECT_EQ(ChildText(i, "EarliestRecording"), "2026-12-18T08:00:00Z");
  EXPECT_EQ(ChildText(i, "LatestRecording"), "2026-12-19T01:00:00Z");
  EXPECT_EQ(ChildText(Child(i, "Source"), "Name"), "Door");
  EXPECT_EQ(ChildText(Child(i, "Track"), "TrackType"), "Video");

  Xml found(Call(std::string("<FindRecordings ") + kSearch +
                 "><Scope><IncludedRecordings>Recording2</IncludedRecordings></Scope>"
                 "<KeepAliveTime>PT10S</KeepAliveTime></FindRecordings>")
                .body);
  const std::string token = ChildText(found.At({"FindRecordingsResponse"}), "SearchToken");
  // Stops here because the results request below is built from this token.
  ASSERT_FALSE(token.empty());
  Xml results(Call(std::string("<GetRecordingSearchResults ") + kSearch + "><SearchToken>" + token +
                   "</SearchToken></GetRecordingSearchResults>")
                  .body);
  const auto list = results.At({"GetRecordingSearchResultsResponse", "ResultList"});
  // The single match fits in a page of three, so the first answer already ends the search.
  EXPECT_EQ(ChildText(list, "SearchState"), "Completed");
  const auto infos = results.All(list, "RecordingInformation");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(ChildText(infos[0], "RecordingToken"), "Recording2");
}

TEST_F(Services, FindsEventsPageByPageUntilTheSearchEnds) {
  // The scope keeps out recording 2, whose alarm at 23:59 lies inside the time range. The end
  // point at midnight cuts off the change at 01:00, when recording 1's last span ends.
  Xml found(Call(std::string("<FindEvents ") + kSearch +
                 "><StartPoint>2026-12-18T08:00:00Z</StartPoint>"
                 "<EndPoint>2026-12-19T00:00:00Z</EndPoint><Scope><IncludedRecordings>Recording1"
                 "</IncludedRecordings></Scope><SearchFilter/>"
                 "<IncludeStartState>false</IncludeStartState>"
                 "<KeepAliveTime>PT10S</KeepAliveTime></FindEvents>")
                .body);
  const std::string token = ChildText(found.At({"FindEventsResponse"}), "SearchToken");
  ASSERT_FALSE(token.empty());
  // The same request is sent for every page, so the position is kept by the search session.
  // MaxResults of 10 is above search_page, which therefore sets the page size.
  const std::string next = std::string("<GetEventSearchResults ") + kSearch + "><SearchToken>" +
                           token +
                           "</SearchToken><MaxResults>10</MaxResults>"
                           "<WaitTime>PT1S</WaitTime></GetEventSearchResults>";
  // Data 08:00 and 09:00 (two topics each), motion 08:10 and 08:15, data
  // again at 23:00: 8 changes, three a page.
  std::vector<std::string> seen;
  std::vector<std::string> states;
  // Eight changes come as 3, 3 and 2. The fixed count also keeps the test from looping forever on
  // a search that never completes.
  for (int page = 0; page < 3; ++page) {
    Xml r(Call(next).body);
    const auto list = r.At({"GetEventSearchResultsResponse", "ResultList"});
    states.push_back(ChildText(list, "SearchState"));
    for (auto result : r.All(list, "Result")) {
      // Two Message elements are nested: the outer one belongs to the notification, the inner one
      // holds the ONVIF data.
      const auto message = Child(Child(Child(result, "Event"), "Message"), "Message");
      seen.push_back(ChildText(result, "Time") + " " + ChildText(Child(result, "Event"), "Topic") +
                     " " + Child(Child(message, "Data"), "SimpleItem").attribute("Value").value());
    }
  }
  // The last page carries its two results and Completed together, with no empty page after it.
  EXPECT_EQ(states, (std::vector<std::string>{"Searching", "Searching", "Completed"}));
  ASSERT_EQ(seen.size(), 8u);
  // Positions 0 and 1 are the two topics at 08:00, 2 and 3 the motion, 4 and 5 the changes at
  // 09:00, 6 and 7 those at 23:00. Within a pair the track's state comes first.
  EXPECT_EQ(seen[0], "2026-12-18T08:00:00Z tns1:RecordingHistory/Track/State true");
  EXPECT_EQ(seen[2], "2026-12-18T08:10:00Z tns1:VideoSource/MotionAlarm true");
  EXPECT_EQ(seen[3], "2026-12-18T08:15:00Z tns1:VideoSource/MotionAlarm false");
  EXPECT_EQ(seen[4], "2026-12-18T09:00:00Z tns1:RecordingHistory/Track/State false");
  EXPECT_EQ(seen[7], "2026-12-18T23:00:00Z tns1:RecordingHistory/Recording/State true");

  const auto end = Call(std::string("<EndSearch ") + kSearch + "><SearchToken>" + token +
                        "</SearchToken></EndSearch>");
  EXPECT_EQ(end.status, 200);
  // The request that fetched the pages now names a search that has ended.
  const auto gone = Call(next);
  EXPECT_EQ(gone.status, 400);
  // InvalidToken sits in the nested Subcode, below the one FaultSubcode reads. The std::string on
  // the other side makes this compare text rather than pointers.
  EXPECT_EQ(Xml(gone.body).At({"Fault", "Code", "Subcode", "Subcode", "Value"}).text().get(),
            std::string("ter:InvalidToken"));
}

TEST_F(Services, AnswersMistakesWithFaults) {
  // The login is right, so the fault is about the operation itself. An unsupported operation
  // answers 500, whereas a refused login answers 400.
  const auto unknown = Call(std::string("<GetHostname ") + kDevice + "/>");
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(Xml(unknown.body).FaultSubcode(), "ter:ActionNotSupported");
  // The right name in the wrong service is not the operation either.
  EXPECT_EQ(Call(std::string("<GetRecordings ") + kDevice + "/>").status, 500);

  const auto old = PostSoap(sim_.Port(), "/onvif/device_service", "");
  EXPECT_EQ(old.status, 400);
  // PostSoap takes only the operation, so a request with an envelope of the older SOAP version has
  // to be written by hand over a plain socket.
  auto s = protocol::ConnectTcp("127.0.0.1", sim_.Port(), 2000);
  const std::string soap11 =
      "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
      "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></e:Body>"
      "</e:Envelope>";
  // Connection: close makes the server end the connection after its reply, which is what ends the
  // read loop below.
  const std::string request =
      "POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nConnection: "
      "close\r\nContent-Length: " +
      std::to_string(soap11.size()) + "\r\n\r\n" + soap11;
  ASSERT_TRUE(protocol::SendAll(s.Fd(), request.data(), request.size()));
  std::string reply;
  char chunk[4096];
  long n;
  // The reply may arrive in several pieces. Each is appended by its length, as the buffer has no
  // terminating null.
  while ((n = protocol::ReceiveSome(s.Fd(), chunk, sizeof chunk)) > 0)
    reply.append(chunk, static_cast<std::size_t>(n));
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
  EXPECT_NE(reply.find("env:VersionMismatch"), std::string::npos);
}

TEST_F(Services, GoesOfflineAndComesBackOnTheSamePorts) {
  // Needs no login, so only reachability decides the outcome.
  const std::string body = std::string("<GetSystemDateAndTime ") + kDevice + "/>";
  ASSERT_EQ(Control("online 0"), "ok");
  // Status 0 means that no HTTP reply came. The process itself keeps running and still takes
  // control commands, or it could not be brought back.
  EXPECT_EQ(PostSoap(sim_.Port(), "/", body).status, 0);
  EXPECT_FALSE(protocol::ConnectTcp("127.0.0.1", sim_.RtspPort(), 1000).Valid());
  ASSERT_EQ(Control("online 1"), "ok");
  EXPECT_EQ(PostSoap(sim_.Port(), "/", body).status, 200);
  EXPECT_TRUE(protocol::ConnectTcp("127.0.0.1", sim_.RtspPort(), 1000).Valid());
}

TEST(WsSecurity, DigestIsBase64OfSha1OfNonceCreatedAndPassword) {
  std::string nonce;
  // Raw bytes 0 to 15, the first of them a null, so the functions must go by the string's length
  // and not stop at a terminator.
  for (char c = 0; c < 16; ++c) nonce += c;
  EXPECT_EQ(EncodeBase64(nonce), "AAECAwQFBgcICQoLDA0ODw==");
  EXPECT_EQ(DecodeBase64("AAECAwQFBgcICQoLDA0ODw=="), nonce);
  // Takes the decoded nonce, not its Base64 text.
  EXPECT_EQ(PasswordDigest(nonce, "2026-12-18T08:00:00Z", "secret"),
            "6iUiqF69PfG0LLh8zME1quMUGqg=");
  // Three characters are no whole group of four, so the result is false rather than a partial
  // decoding.
  EXPECT_FALSE(DecodeBase64("abc"));
}

TEST(WsSecurity, AcceptsEachNonceOnceWithinTheWindow) {
  // This is 2026-12-18T08:00:00Z. Time is passed in, so the test doesn't depend on the host clock.
  const std::int64_t now = 1797580800;
  UsernameToken t;
  t.user = "op";
  t.passwordType =
      "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
      "#PasswordDigest";
  t.nonce = EncodeBase64("0123456789abcdef");
  t.created = platform::UtcDateTimeText(now - 10);
  // The digest covers the raw nonce and exactly the Created text that the token carries, so
  // created must be set first.
  t.password = PasswordDigest("0123456789abcdef", t.created, "pw");
  TokenChecker checker;
  // Comes first on purpose: at 410 seconds old the token is refused, yet the next line accepts it,
  // so a stale attempt must not use up the nonce.
  EXPECT_FALSE(checker.Accept(t, "op", "pw", now + 400));  // stale
  EXPECT_TRUE(checker.Accept(t, "op", "pw", now));
  // Nothing differs from the accepted call, so only the remembered nonce can refuse it.
  EXPECT_FALSE(checker.Accept(t, "op", "pw", now));  // replayed
  auto text = t;
  text.passwordType.replace(text.passwordType.find("#PasswordDigest"), 15, "#PasswordText");
  // A fresh nonce rules out a replay, and the plain password is right, so the password type alone
  // causes the refusal.
  text.nonce = EncodeBase64("fedcba9876543210");
  text.password = "pw";
  EXPECT_FALSE(checker.Accept(text, "op", "pw", now));
}

TEST(HttpDigest, AcceptsAnAnswerToItsOwnLiveNonceOnly) {
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  DigestChecker checker;
  const std::int64_t now = 1797580800;
  const auto challenge = checker.Challenge(now);
  // The 7 skips nonce=" including its quote; the value then runs up to the next quote.
  const auto at = challenge.find("nonce=\"") + 7;
  const auto nonce = challenge.substr(at, challenge.find('"', at) - at);
  // Builds the header a client would send for a POST. Realm, nonce, count and cnonce appear both
  // in the header and in the hashes, so a change to one place must be made in the other.
  auto answer = [&](const std::string& n, const std::string& password, const std::string& uri) {
    const auto ha1 = Md5Hex("op:onvif-sim:" + password);
    const auto ha2 = Md5Hex("POST:" + uri);
    return "Digest username=\"op\", realm=\"onvif-sim\", nonce=\"" + n + "\", uri=\"" + uri +
           "\", qop=auth, nc=00000001, cnonce=\"abc\", response=\"" +
           Md5Hex(ha1 + ":" + n + ":00000001:abc:auth:" + ha2) + "\"";
  };
  const std::string uri = "/onvif/device_service";
  EXPECT_TRUE(checker.Verify(answer(nonce, "pw", uri), "POST", uri, "op", "pw", now));
  EXPECT_FALSE(checker.Verify(answer(nonce, "pW", uri), "POST", uri, "op", "pw", now));
  // The response is computed correctly for 0123, so it fails only because the checker never issued
  // that nonce.
  EXPECT_FALSE(checker.Verify(answer("0123", "pw", uri), "POST", uri, "op", "pw", now));
  // Header and hash agree on the URI, but the request was for another path.
  EXPECT_FALSE(checker.Verify(answer(nonce, "pw", uri), "POST", "/other", "op", "pw", now));
  // The same answer that passed above, now 301 seconds after the challenge.
  EXPECT_FALSE(checker.Verify(answer(nonce, "pw", uri), "POST", uri, "op", "pw", now + 301));
}

}  // namespace
}  // namespace onvif_sim

/*
 * Tests the SOAP client and the XML and WS-Security helpers it relies on, against a local HTTP
 * server whose handler each test supplies. TokenCheck plays a recorder that verifies the token by
 * itself, so a request passes only if user, password digest, time and content type are all right.
 * Other tests return canned answers to see how the client sorts faults, broken replies and missing
 * servers. Most requests go through Ask, which keeps them identical, so that only the client's
 * settings and the server's behaviour differ.
 */
#include "devices/onvif/soap_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "devices/onvif/testing/http_server.h"
#include "devices/onvif/ws_security.h"
#include "devices/onvif/xml_names.h"
#include "platform/sync.h"
#include "platform/utc_text.h"

namespace onvif {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpServer;

// The prefixes differ on purpose from those the client sends (env and x, not s and tds), so an
// answer is read only if elements are matched by local name. The body goes in unescaped.
std::string Answer(const std::string& body) {
  return "<?xml version=\"1.0\"?><env:Envelope xmlns:env=\"http://www.w3.org/2003/05/"
         "soap-envelope\" xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\"><env:Body>" +
         body + "</env:Body></env:Envelope>";
}

// The specific code sits in a Subcode below the general env:Sender, so the client has to go down
// one level to find it.
std::string FaultAnswer(const std::string& subcode, const std::string& reason) {
  return Answer("<env:Fault><env:Code><env:Value>env:Sender</env:Value><env:Subcode><env:Value>" +
                subcode +
                "</env:Value></env:Subcode></env:Code><env:Reason><env:Text xml:lang=\"en\">" +
                reason + "</env:Text></env:Reason></env:Fault>");
}

TEST(XmlNames, ElementsAreFoundWhateverTheirPrefix) {
  for (const char* xml : {"<a:Root xmlns:a='u'><a:Source>x</a:Source></a:Root>",
                          "<Root xmlns='u'><Source> x </Source></Root>",
                          "<q1:Root xmlns:q1='u' xmlns:q2='u'><q2:Other/><q2:Source>x</q2:Source>"
                          "</q1:Root>"}) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(xml));
    pugi::xml_node root = Child(doc, "Root");
    EXPECT_EQ(Text(Child(root, "Source")), "x") << xml;
    EXPECT_EQ(Text(Descendant(doc, "Source")), "x") << xml;
  }
  pugi::xml_document doc;
  // The two T elements directly below R count although their namespaces differ; the one inside S
  // does not.
  ASSERT_TRUE(doc.load_string("<a:R xmlns:a='u'><a:T/><b:T xmlns:b='v'/><a:S><a:T/></a:S></a:R>"));
  EXPECT_EQ(Children(Child(doc, "R"), "T").size(), 2u);  // children only, not grandchildren
  EXPECT_EQ(Escape("a<&>\"'"), "a&lt;&amp;&gt;&quot;&apos;");
  // The literal is split because "\xA9e" would be read as one longer hex escape. The é takes bytes
  // 5 and 6, so a cut at 5 has to fall back to 4 bytes, while a cut at 6 keeps it whole.
  EXPECT_EQ(CutUtf8("Entr\xC3\xA9"
                    "e",
                    5),
            "Entr");  // not half of the é
  EXPECT_EQ(CutUtf8("Entr\xC3\xA9"
                    "e",
                    6),
            "Entr\xC3\xA9");
  // A text exactly as long as the limit is left alone.
  EXPECT_EQ(CutUtf8("abc", 3), "abc");
}

TEST(WsSecurity, PasswordDigestOfThePublishedExample) {
  // 24 characters with two of padding decode to 16 bytes. The digest is made from these raw bytes,
  // not from their Base64 text.
  auto nonce = DecodeBase64("LKqI6G/AikKCQrN0zqZFlg==");
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->size(), 16u);
  EXPECT_EQ(PasswordDigest(*nonce, "2010-09-16T07:50:45Z", "userpassword"),
            "tuOSpGlFlIXsozq4HFNeeGeFLEI=");
  EXPECT_EQ(Base64(*nonce), "LKqI6G/AikKCQrN0zqZFlg==");
  // Malformed input must give no value at all: a length that is not a multiple of four, nothing
  // but padding, or too much padding.
  EXPECT_FALSE(DecodeBase64("abc"));
  EXPECT_FALSE(DecodeBase64("===="));
  EXPECT_FALSE(DecodeBase64("a==="));
  EXPECT_EQ(DecodeBase64("YQ=="), (std::vector<std::uint8_t>{'a'}));
  EXPECT_EQ(DecodeBase64(""), std::vector<std::uint8_t>{});
}

// A recorder that checks the UsernameToken as a real one does.
struct TokenCheck {
  std::string user = "admin";
  std::string password = "secret";
  std::int64_t clockOffset = 0;  // recorder minus local
  // The counter is atomic and the list has a mutex because the handler may run on the server's
  // thread while the test looks on.
  std::atomic<int> accepted{0};
  platform::Mutex mutex;
  std::vector<std::string> nonces GUARDED_BY(mutex);

  HttpResponse operator()(const HttpRequest& request) {
    pugi::xml_document doc;
    if (!doc.load_buffer(request.body.data(), request.body.size())) {
      ADD_FAILURE() << "unreadable request: " << request.body;
      return {400, ""};
    }
    pugi::xml_node token = Descendant(doc, "UsernameToken");
    // A missing element reads as empty text, so a request without a token fails the comparisons
    // below instead of needing a check of its own.
    auto nonce = DecodeBase64(Text(Child(token, "Nonce")));
    const std::string created = Text(Child(token, "Created"));
    auto createdTime = platform::ParseUtcDateTime(created);
    // The recorder's own time. Created may differ from it by up to 5 seconds, which leaves room
    // for a slow run but not for an uncorrected clock.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)) + clockOffset;
    if (!nonce || !createdTime || Text(Child(token, "Username")) != user ||
        PasswordDigest(*nonce, created, password) != Text(Child(token, "Password")) ||
        std::llabs(*createdTime - now) > 5 ||
        request.headers.at("content-type").find("application/soap+xml") != 0) {
      // Sent with 400 instead of 401, so the client can recognise the refusal only by the fault's
      // subcode.
      return {400, FaultAnswer("ter:NotAuthorized", "Sender not authorized")};
    }
    {
      platform::LockGuard lock(mutex);
      // Only accepted requests get here, so the list and the counter grow together.
      nonces.push_back(Base64(*nonce));
    }
    ++accepted;
    return {200, Answer("<x:GetDeviceInformationResponse><x:Model>M1</x:Model>"
                        "</x:GetDeviceInformationResponse>")};
  }
};

SoapReply Ask(SoapClient& client, const HttpServer& server) {
  return client.Call(server.Url("/onvif/device_service"),
                     "http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation",
                     "<tds:GetDeviceInformation/>");
}

TEST(SoapClient, SignedRequestsAreAcceptedAndTheAnswerIsRead) {
  TokenCheck check;
  // Captured by reference: the atomic and the mutex make TokenCheck impossible to copy, and the
  // test reads its counters afterwards.
  HttpServer server([&](const HttpRequest& r) { return check(r); });
  // The fields are user, password, pin, connect timeout and total timeout in milliseconds.
  SoapClient client({"admin", "secret", "", 2000, 2000});
  for (int i = 0; i < 3; ++i) {
    SoapReply reply = Ask(client, server);
    ASSERT_EQ(reply.status, SoapReply::Status::kOk) << reply.fault;
    EXPECT_EQ(LocalName(reply.body.name()), "GetDeviceInformationResponse");
    EXPECT_EQ(Text(Child(reply.body, "Model")), "M1");
  }
  EXPECT_EQ(check.accepted, 3);
  // Every request carries a nonce of its own.
  platform::LockGuard lock(check.mutex);
  // std::unique finds only neighbouring duplicates, so the nonces are sorted first. If it removes
  // nothing, they all differ.
  std::sort(check.nonces.begin(), check.nonces.end());
  EXPECT_EQ(std::unique(check.nonces.begin(), check.nonces.end()), check.nonces.end());
}

TEST(SoapClient, CreatedFollowsTheRecordersClock) {
  TokenCheck check;
  check.clockOffset = std::int64_t{-3} * 3600;  // the recorder runs three hours behind
  HttpServer server([&](const HttpRequest& r) { return check(r); });
  SoapClient client({"admin", "secret", "", 2000, 2000});
  // Before the offset is known the token is 10800 seconds ahead of the recorder, far beyond the 5
  // allowed. The same client passes once the offset is set, without being built again.
  EXPECT_EQ(Ask(client, server).status, SoapReply::Status::kRefused);
  client.SetClockOffset(check.clockOffset);
  EXPECT_EQ(Ask(client, server).status, SoapReply::Status::kOk);
}

TEST(SoapClient, WrongPasswordIsARefusal) {
  TokenCheck check;
  HttpServer server([&](const HttpRequest& r) { return check(r); });
  // The user is right, so the refusal comes from the password digest alone.
  SoapClient client({"admin", "wrong", "", 2000, 2000});
  SoapReply reply = Ask(client, server);
  EXPECT_EQ(reply.status, SoapReply::Status::kRefused);
  EXPECT_NE(reply.fault.find("NotAuthorized"), std::string::npos);
}

TEST(SoapClient, HttpDigestIsAnsweredWhenAsked) {
  TokenCheck check;
  HttpServer server([&](const HttpRequest& r) { return check(r); });
  // The server now asks for HTTP digest as well, and TokenCheck still verifies the token inside
  // the request.
  server.RequireDigest("admin", "secret");
  SoapClient good({"admin", "secret", "", 2000, 2000});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Ask(good, server).status, SoapReply::Status::kOk);
  EXPECT_EQ(check.accepted, 3);
  // One challenge; later requests carry the digest at once.
  EXPECT_EQ(server.requests(), 4);
  SoapClient bad({"admin", "other", "", 2000, 2000});
  // The repeated request is answered with 401 again, which the client reports instead of trying
  // once more.
  EXPECT_EQ(Ask(bad, server).status, SoapReply::Status::kRefused);
}

TEST(SoapClient, FaultsBrokenAnswersAndSilence) {
  std::string answer;
  int status = 200;
  // The handler reads status and answer by reference, so each step below changes what the same
  // server sends next.
  HttpServer server([&](const HttpRequest&) { return HttpResponse{status, answer}; });
  SoapClient client({"admin", "secret", "", 2000, 2000});

  // A fault arriving with a 500 is still read for its text, and as nothing in it speaks of
  // authorisation it is not a refusal.
  status = 500;
  answer = FaultAnswer("ter:InvalidArgVal", "No such recording");
  SoapReply fault = Ask(client, server);
  EXPECT_EQ(fault.status, SoapReply::Status::kFault);
  EXPECT_NE(fault.fault.find("No such recording"), std::string::npos);

  status = 200;
  // Three ways to a bad reply: well-formed XML that is no envelope, text that does not parse, and
  // a proper envelope under a 404.
  answer = "<not-soap/>";
  EXPECT_EQ(Ask(client, server).status, SoapReply::Status::kBadReply);
  answer = "<<<";
  EXPECT_EQ(Ask(client, server).status, SoapReply::Status::kBadReply);
  status = 404;
  answer = Answer("<x:R/>");
  EXPECT_EQ(Ask(client, server).status, SoapReply::Status::kBadReply);

  // Nothing is expected to listen on port 1, and the short timeouts limit the wait if the
  // connection attempt hangs.
  SoapClient nowhere({"admin", "secret", "", 500, 500});
  SoapReply unreachable = nowhere.Call("http://127.0.0.1:1/onvif", "a", "<tds:X/>");
  EXPECT_EQ(unreachable.status, SoapReply::Status::kUnreachable);
}

TEST(SoapClient, HttpsTrustsASelfSignedCertificateOnlyByItsFingerprint) {
  TokenCheck check;
  HttpServer server([&](const HttpRequest& r) { return check(r); }, true);
  ASSERT_EQ(server.Url("/").rfind("https://", 0), 0u);
  const std::string pin = server.CertificateSha256();
  std::string other = pin;
  // Still hex of the same length, but wrong in its first digit: "3F..." becomes "AF...".
  other[0] = other[0] == 'A' ? 'B' : 'A';
  struct Case {
    std::string trusted;
    SoapReply::Status status;
  } cases[] = {
      {"", SoapReply::Status::kUnreachable},  // no authority signed it
      {other, SoapReply::Status::kUnreachable},
      {pin, SoapReply::Status::kOk},
  };
  for (const Case& c : cases) {
    SoapClient client({"admin", "secret", c.trusted, 2000, 2000});
    EXPECT_EQ(Ask(client, server).status, c.status) << c.trusted;
  }
  // Only the client with the right pin gets as far as sending a request.
  EXPECT_EQ(check.accepted, 1);
}

TEST(SoapClient, OnlyHttpSchemesAreUsed) {
  SoapClient client({"admin", "secret", "", 500, 500});
  // The constructor allows curl http and https only, so the transfer fails before any file is
  // opened. That error is not a TLS one or a timeout, so it counts as unreachable.
  EXPECT_EQ(client.Call("file:///etc/passwd", "a", "<tds:X/>").status,
            SoapReply::Status::kUnreachable);
}

}  // namespace
}  // namespace onvif

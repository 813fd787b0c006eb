#include "offsite/sigv4.h"

#include <gtest/gtest.h>

namespace offsite {
namespace {

// The published examples of the signing process.
TEST(SigV4, SignsThePublishedExamples) {
  RequestToSign get;
  get.method = "GET";
  get.path = "/test.txt";
  get.headers = {
      {"Host", "examplebucket.s3.amazonaws.com"},
      {"Range", "bytes=0-9"},
      {"x-amz-content-sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"x-amz-date", "20130524T000000Z"}};
  get.payloadSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  get.amzDate = "20130524T000000Z";
  const SigningKey s3Key{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                         "us-east-1", "s3"};
  EXPECT_EQ(Authorization(get, s3Key),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
            "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");

  RequestToSign vanilla;
  vanilla.method = "GET";
  vanilla.path = "/";
  vanilla.headers = {{"host", "example.amazonaws.com"}, {"x-amz-date", "20150830T123600Z"}};
  vanilla.payloadSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  vanilla.amzDate = "20150830T123600Z";
  const SigningKey serviceKey{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                              "us-east-1", "service"};
  EXPECT_NE(Authorization(vanilla, serviceKey)
                .find("Signature=5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"),
            std::string::npos);
}

TEST(SigV4, CanonicalFormsEncodeAndSort) {
  struct Case {
    std::string text;
    bool keepSlash;
    std::string encoded;
  };
  for (const Case& c : std::vector<Case>{
           {"host/_VIDEO_BACKUP_/20261218/a b/1-2-0.mp4", true,
            "host/_VIDEO_BACKUP_/20261218/a%20b/1-2-0.mp4"},
           {"a/b", false, "a%2Fb"},
           {"~x.y-z_", false, "~x.y-z_"},
           {"+=&?\xC3\xA9", true, "%2B%3D%26%3F%C3%A9"},
       }) {
    EXPECT_EQ(UriEncode(c.text, c.keepSlash), c.encoded) << c.text;
  }
  // Sorted by encoded name; an empty value keeps its '='.
  EXPECT_EQ(CanonicalQuery({{"uploads", ""}, {"prefix", "a/b c"}, {"list-type", "2"}}),
            "list-type=2&prefix=a%2Fb%20c&uploads=");

  RequestToSign request;
  request.method = "PUT";
  request.path = "/bucket/a b";
  request.query = {{"partNumber", "1"}, {"uploadId", "x"}};
  request.headers = {
      {"X-Amz-Date", "20261218T000000Z"}, {"Host", "h:1"}, {"x-amz-meta-note", "  two   words "}};
  request.payloadSha256 = "UNSIGNED-PAYLOAD";
  EXPECT_EQ(CanonicalRequest(request),
            "PUT\n/bucket/a%20b\npartNumber=1&uploadId=x\n"
            "host:h:1\nx-amz-date:20261218T000000Z\nx-amz-meta-note:two words\n\n"
            "host;x-amz-date;x-amz-meta-note\nUNSIGNED-PAYLOAD");
}

}  // namespace
}  // namespace offsite

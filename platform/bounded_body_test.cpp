/*
 * Checks that a body keeps whole pieces up to its limit, and that the first piece too many sets a
 * lasting refusal.
 */
#include "platform/bounded_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(BoundedBodyTest, KeepsUpToTheLimitAndRefusesWhatPassesIt) {
  struct Case {
    std::size_t limit;
    std::vector<std::string> pieces;
    bool exceeded;
    std::string kept;
  };
  // A piece is taken whole or not at all: with a limit of 10, "0123" stays and the 7 characters
  // after it are refused together. Reaching exactly 10 is not exceeding.
  for (const Case& c : std::vector<Case>{
           {10, {"0123", "456789"}, false, "0123456789"},
           {10, {"0123", "4567890"}, true, "0123"},
           {10, {"0123456789A", "B"}, true, ""},
           {0, {""}, false, ""},
           {0, {"x"}, true, ""},
           // Nothing more is taken once it passed, not even what would fit.
           {4, {"12345", "1"}, true, ""},
       }) {
    BoundedBody body(c.limit);
    for (const std::string& piece : c.pieces) body.Append(piece.data(), piece.size());
    EXPECT_EQ(body.Exceeded(), c.exceeded) << c.limit << " " << c.pieces[0];
    EXPECT_EQ(body.Text(), c.kept) << c.limit << " " << c.pieces[0];
  }
}

TEST(BoundedBodyTest, TheCurlWriteFunctionTakesLessThanOfferedOncePast) {
  BoundedBody body(6);
  char data[] = "abcd";
  EXPECT_EQ(BoundedBody::CurlWrite(data, 1, 4, &body), 4u);
  // Offers 2 * 2 bytes on top of 4; 8 would pass the limit of 6.
  EXPECT_EQ(BoundedBody::CurlWrite(data, 2, 2, &body), 0u);
  EXPECT_EQ(body.Text(), "abcd");
  EXPECT_EQ(body.Problem(), "the answer is larger than 6 bytes");
}

}  // namespace
}  // namespace platform

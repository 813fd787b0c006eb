/*
 * Text rules that work byte by byte and ask no locale. The blank test drives Trim, the ASCII fold
 * drives Lower and the comparison, and SplitHeaderLine joins the two. Trim returns a view into the
 * caller's bytes, so they must outlive it.
 */
#include "platform/text.h"

namespace platform {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::optional<HeaderField> SplitHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = Trim(line.substr(0, colon));
  // A name made only of blanks, as in " : value", is empty by now.
  if (name.empty()) return std::nullopt;
  // With the colon last, colon + 1 equals the size, which substr accepts, so "X-Empty:" gets an
  // empty value.
  return HeaderField{Lower(name), std::string(Trim(line.substr(colon + 1)))};
}

}  // namespace platform

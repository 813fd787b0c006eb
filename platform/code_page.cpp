#include "platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <mutex>

namespace platform {
namespace {

constexpr const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The code set of the process locale (LANG, LC_ALL, LC_CTYPE), read once
// without changing the locale of the process. The plain C locale counts as
// UTF-8, as on most systems that run without a locale.
const std::string& SystemCodeSet() {
  static const std::string codeSet = [] {
    std::string name = "UTF-8";
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr)) {
      const char* set = nl_langinfo_l(CODESET, locale);
      if (set != nullptr && *set != '\0' && strcasecmp(set, "ANSI_X3.4-1968") != 0) name = set;
      freelocale(locale);
    }
    return name;
  }();
  return codeSet;
}

// text from one code set to another; a sequence that is invalid, cut off or
// has no counterpart becomes replacement, one input byte at a time. An
// unknown code set counts as UTF-8.
std::string Convert(std::string_view text, const char* from, const char* to,
                    std::string_view replacement) {
  std::string out;
  if (text.empty()) return out;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
  const auto failed = reinterpret_cast<iconv_t>(-1);
  iconv_t cd = iconv_open(to, from);
  if (cd == failed) cd = iconv_open(to, "UTF-8");
  if (cd == failed) cd = iconv_open("UTF-8", from);
  if (cd == failed) return std::string(text);
  std::string input(text);
  char* in = input.data();
  std::size_t inLeft = input.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof(buffer);
    std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (result == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      out += replacement;
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buffer;
  std::size_t outLeft = sizeof(buffer);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  iconv_close(cd);
  return out;
}

}  // namespace

bool SystemCodePageIsUtf8() {
  static const bool utf8 = strcasecmp(SystemCodeSet().c_str(), "UTF-8") == 0 ||
                           strcasecmp(SystemCodeSet().c_str(), "UTF8") == 0;
  return utf8;
}

std::string SystemCodePageToUtf8(std::string_view text) {
  return CodePageToUtf8(text, SystemCodeSet().c_str());
}

std::string CodePageToUtf8(std::string_view text, const char* codeSet) {
  return Convert(text, codeSet, "UTF-8", kReplacement);
}

std::string Utf8ToSystemCodePage(std::string_view text) {
  return Utf8ToCodePage(text, SystemCodeSet().c_str());
}

std::string Utf8ToCodePage(std::string_view text, const char* codeSet) {
  // Transliteration gives one '?' for a character the code set lacks.
  return Convert(text, "UTF-8", (std::string(codeSet) + "//TRANSLIT").c_str(), "?");
}

}  // namespace platform

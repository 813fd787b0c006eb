#include "storage/directory_name.h"

#include <gtest/gtest.h>

namespace storage {
namespace {

TEST(SafeDirectoryName, KeepsOrdinaryNamesAndReplacesWhatWindowsRefuses) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Shop", "Shop"},
      {"CH01", "CH01"},
      {"Front door (2)", "Front door (2)"},
      {"Cam\xe9ra", "Cam\xe9ra"},  // code-page bytes stay
      {"..\\..\\Windows", ".._.._Windows"},
      {"../../etc", ".._.._etc"},
      {"a:b*c?d\"e<f>g|h", "a_b_c_d_e_f_g_h"},
      {std::string("tab\there\nnul\0x", 14), "tab_here_nul_x"},
      {"name. . ", "name"},
      {"trailing.", "trailing"},
      {".hidden", ".hidden"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"   ", "_"},
      {"...", "_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeDirectoryName(c.in), c.out) << "input: " << c.in;
  }
}

TEST(SafeDirectoryName, NeverYieldsASeparatorOrAParentReference) {
  for (int a = 0; a < 256; ++a) {
    for (const char* suffix : {"", ".", "..", "\\.."}) {
      const std::string name = std::string(1, static_cast<char>(a)) + suffix;
      const std::string safe = SafeDirectoryName(name);
      EXPECT_EQ(safe.find_first_of("\\/:"), std::string::npos) << a;
      EXPECT_NE(safe, ".");
      EXPECT_NE(safe, "..");
      EXPECT_FALSE(safe.empty());
    }
  }
}

}  // namespace
}  // namespace storage

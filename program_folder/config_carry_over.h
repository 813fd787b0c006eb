// The configuration database follows a change of language: it lives in the
// language folder, so a new language would otherwise start from an empty
// one (no drives, no plans, no progress). When the chosen language folder
// has none yet, the one of another language folder of the program folder
// (the last written, if several) is copied in. Copied, never moved, so that
// switching back finds the old folder's database as it was.
#pragma once

#include <string>

namespace program_folder {

enum class CarryOverOutcome {
  kNotNeeded,  // the language folder has its database, or no other has one
  kCarried,    // copied from `from`
  kFailed,     // a copy was due but could not be made: error
};

struct CarryOver {
  CarryOverOutcome outcome = CarryOverOutcome::kNotNeeded;
  std::string from;  // Windows-form, the database copied
  std::string to;
  std::string error;
  // One line for the log or a terminal; empty for kNotNeeded.
  std::string Describe() const;
};

// For the language folder of Resources() (set up). The first call of the
// process does the work; later ones report its outcome again, so the
// program that opens its log afterwards still says what happened.
CarryOver CarryOverConfigDatabase();

}  // namespace program_folder

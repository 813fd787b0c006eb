// How a store operation of the configuration database ends: every one is a
// call of Guarded, so a SqliteException becomes 0 and the connection is
// closed by its destructor, which also rolls back a transaction left open.
#pragma once

#include "persistence/sqlite_db.h"

namespace persistence {

template <typename Body>
int Guarded(Body&& body) {
  try {
    return body();
  } catch (const SqliteException&) {
    return 0;
  }
}

}  // namespace persistence

// The interface the host sees: the single backup object and the host's
// callback. The host obtains the object through CStowage::GetInstance and
// never deletes it; the library destroys it in ReleaseInstance.
#pragma once

#include <cstdint>

#include "recolta/host_device_record.h"

#define RECOLTA_EXPORT __attribute__((visibility("default")))

// The host's window, an id of the process-wide window registry; 0 is none.
using RecoltaWindow = std::uintptr_t;

// Supplied and owned by the host; called on the user-interface thread.
class RECOLTA_EXPORT CStowageImp {
 public:
  // Slot 0: the configuration window's Close button was pressed and the window
  // has just been hidden. closed is always 1.
  virtual int OnConfigWindowClosed(int closed) = 0;
};

class RECOLTA_EXPORT CStowage {
 public:
  CStowage();
  CStowage(const CStowage& other);
  CStowage& operator=(const CStowage& other);

  // Slot 0: refreshes and shows the configuration window. Returns 0.
  virtual int ShowConfigWindow(int unused1, int unused2) = 0;
  // Slot 1: hands the host's recorders (stride 6004 bytes) to the engine.
  // Returns 0.
  virtual int AddDevices(const HostDeviceRecord* records, int count) = 0;

  // The single instance, created and started by the first successful call;
  // null for a null host or when start-up fails.
  static CStowage* GetInstance(CStowageImp* host, RecoltaWindow parent);
  // Stops and destroys the instance. Always 1.
  static int ReleaseInstance();
};

// A run-time library for the loader's tests. It posts through the layer, so
// a test can see that it shares the program's window registry.
#include "platform/window_messages.h"

extern "C" {

int RecoltaTestAdd(int a, int b) {
  return a + b;
}

int RecoltaTestPost(platform::HWND hwnd, platform::UINT message) {
  return platform::PostMessage(hwnd, message, 7, 8);
}

}  // extern "C"

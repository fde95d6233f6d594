// The module's entry routine. The lead-byte set is fixed by the module's start-up before the
// system calls this, so there is nothing left to do on any notification.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}

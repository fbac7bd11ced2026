// Starts a program the way the desktop starts a windowed one: with no standard streams.
//   start_without_streams.exe PROGRAM.exe
// Exits 0 while the program keeps running after a few seconds, 3 when it ended by then.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // all three handles left null
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(argv[1], command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process))
    return 1;
  CloseHandle(process.hThread);
  const bool ended = WaitForSingleObject(process.hProcess, 5000) == WAIT_OBJECT_0;
  CloseHandle(process.hProcess);
  return ended ? 3 : 0;
}

// Windows error codes as the text of a fatal message.
#pragma once

#include <windows.h>

#include <string>

namespace kelvara::shell::win32 {

// "0x80070002": every HRESULT is shown this way, so it can be looked up whatever the system's language.
std::string hex(HRESULT code);

// "0x80070002 (The system cannot find the file specified.)", or just the code when the system has no
// text for it.
std::string describe(HRESULT code);

// The calling thread's last Win32 error, described as above.
std::string describe_last_error();

}  // namespace kelvara::shell::win32

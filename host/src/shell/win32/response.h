// A content server answer in the form WebView2 takes: a status, its reason phrase and one block of header
// lines.
#pragma once

#include "content/content_server.h"

#include <string>

namespace kelvara::shell::win32 {

// The standard phrase for the statuses the content server gives, "OK" for any other success and
// "Error" for any other failure.
std::wstring reason_phrase(int status);

// "Name: value" lines joined by CRLF, in the content server's order, ending with the body's length.
std::wstring response_headers(const content::Response& response);

}  // namespace kelvara::shell::win32

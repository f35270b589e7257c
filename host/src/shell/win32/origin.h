// The application origin as the web view sees it: which addresses belong to it, and a content server
// answer in the form the view takes (a status, its reason phrase and one block of header lines).
#pragma once

#include "content/content_server.h"

#include <string>
#include <string_view>

namespace kelvara::shell::win32 {

// True for the origin itself and any address under it ("http://kelvara.localhost/a.png?x"),
// false for another host that merely starts the same ("http://kelvara.localhost.example/").
bool is_in_origin(std::string_view origin, std::string_view address);

// The standard phrase for the statuses the content server gives, "OK" for any other success and
// "Error" for any other failure.
std::wstring reason_phrase(int status);

// "Name: value" lines joined by CRLF, in the content server's order, ending with the body's length.
std::wstring response_headers(const content::Response& response);

}  // namespace kelvara::shell::win32

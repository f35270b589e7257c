/*
 * Turns a content server response's status and headers into the wide strings the web view's
 * response is built from.
 */
#include "shell/win32/response.h"

#include "shell/win32/text.h"

namespace kelvara::shell::win32 {

std::wstring reason_phrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 206: return L"Partial Content";
        case 404: return L"Not Found";
        case 416: return L"Range Not Satisfiable";
        case 500: return L"Internal Server Error";
        // An unlisted 204 gives OK, an unlisted 403 gives Error.
        default: return status < 400 ? L"OK" : L"Error";
    }
}

std::wstring response_headers(const content::Response& response) {
    std::string lines;
    for (const auto& [name, value] : response.headers) {
        lines += name;
        lines += ": ";
        lines += value;
        lines += "\r\n";
    }
    // The last line has no CRLF; an empty body gives Content-Length: 0.
    lines += "Content-Length: " + std::to_string(response.body.size());
    return widen(lines);
}

}  // namespace kelvara::shell::win32

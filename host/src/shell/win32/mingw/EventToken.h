// WebView2.h includes "EventToken.h"; mingw-w64 ships that header as eventtoken.h, and a Linux file
// system tells the two apart. Only the mingw-w64 build puts this folder on its include path.
#include <eventtoken.h>

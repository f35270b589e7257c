// find-window CLASS: exit status 0 while a top-level window of that Win32 class exists, 1 otherwise. Under Wine
// a window's X11 properties carry no trace of its Win32 class, so the tests ask Windows itself.
#include <windows.h>

#include <span>

int main(int argc, char** argv) {
    const std::span<char*> args(argv, static_cast<std::size_t>(argc));
    return args.size() == 2 && FindWindowA(args[1], nullptr) != nullptr ? 0 : 1;
}

// The 32x32 application icon packed into the executable (host/icons/32x32.png).
#pragma once

#include <span>

extern "C" const unsigned char kelvara_app_icon_png[];
extern "C" const unsigned char kelvara_app_icon_png_end[];

namespace kelvara {

inline std::span<const unsigned char> app_icon_png() { return {kelvara_app_icon_png, kelvara_app_icon_png_end}; }

}  // namespace kelvara

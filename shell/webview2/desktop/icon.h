// The program's icon, drawn: a rounded plate with a mark, in a variant for light and one for dark
// surroundings (the taskbar's theme).
#pragma once

#include <windows.h>

namespace shell::webview2 {

// A new icon of `size` pixels; the caller destroys it (DestroyIcon).
HICON drawIcon(int size, bool dark);

}  // namespace shell::webview2

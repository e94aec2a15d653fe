// The window procedure of a window class whose windows each belong to an object: the object,
// handed to CreateWindowExW as its last argument, is bound to its window at WM_NCCREATE, so
// that every message of the window's making after that one reaches it (only WM_GETMINMAXINFO
// comes before). The object unbinds itself when it lets go of the window (unbind), or it is
// unbound at WM_NCDESTROY, the window's last message.
#pragma once

#include <windows.h>

namespace shell::webview2 {

template <class T, LRESULT (T::*handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(creation ? creation->lpCreateParams : nullptr));
  }
  auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  return (self->*handle)(window, message, wParam, lParam);
}

// From here on the window's messages reach no object.
inline void unbind(HWND window) {
  if (window) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

}  // namespace shell::webview2

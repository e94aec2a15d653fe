#include "shell/webview2/desktop/icon.h"

#include <algorithm>

namespace shell::webview2 {

HICON drawIcon(int size, bool dark) {
  const COLORREF plate = dark ? RGB(0xe8, 0xb0, 0x3a) : RGB(0xb7, 0x83, 0x16);
  const COLORREF ink = dark ? RGB(0x11, 0x14, 0x18) : RGB(0xff, 0xff, 0xff);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ReleaseDC(nullptr, screen);
  const int r = std::max(2, size / 2);

  // The mask: black where the plate is (opaque), white around it.
  HGDIOBJ old = SelectObject(dc, mask);
  RECT all{0, 0, size, size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  RoundRect(dc, 0, 0, size, size, r, r);

  // The colours: black around the plate (so the mask's white shows the background), the plate,
  // and the mark, a bold "M"-like stroke that reads at 16 pixels.
  SelectObject(dc, colour);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HBRUSH plateBrush = CreateSolidBrush(plate);
  HPEN platePen = CreatePen(PS_SOLID, 1, plate);
  SelectObject(dc, plateBrush);
  SelectObject(dc, platePen);
  RoundRect(dc, 0, 0, size, size, r, r);
  const int width = std::max(2, size / 9);
  const LOGBRUSH inkBrush{BS_SOLID, ink, 0};
  HPEN inkPen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, width,
                             &inkBrush, 0, nullptr);
  SelectObject(dc, inkPen);
  const int m = size * 26 / 100;
  POINT stroke[] = {
      {m, size - m}, {m, m}, {size / 2, size * 58 / 100}, {size - m, m}, {size - m, size - m}};
  Polyline(dc, stroke, 5);
  SelectObject(dc, old);
  DeleteObject(inkPen);
  DeleteObject(platePen);
  DeleteObject(plateBrush);
  DeleteDC(dc);

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace shell::webview2

"""Whether a program's window is on the screen, asked of the X server directly (libX11 through
ctypes): a look costs a few round trips instead of two programs started, so that looking every
10 ms while a program starts takes next to nothing from the machine the program starts on."""

import ctypes
import ctypes.util

_ANY_PROPERTY_TYPE = 0
_IS_VIEWABLE = 2


class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window may go between listing it and asking after it: Xlib's default handler would end the
# benchmark on that error; this one ignores it (the call then reports failure).
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)


def _library():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowProperty.argtypes = [
        ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
        ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
        ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(_WindowAttributes)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
    x11.XSetErrorHandler.restype = ctypes.c_void_p
    x11.XSetErrorHandler(_ignore_errors)
    return x11


class Screen:
    """A connection to the X display `name` (":5")."""

    def __init__(self, name):
        self._x = _library()
        self._display = self._x.XOpenDisplay(name.encode())
        if not self._display:
            raise OSError("cannot open the X display %s" % name)
        atom = lambda n: self._x.XInternAtom(self._display, n, 0)
        self._client_list = atom(b"_NET_CLIENT_LIST")
        self._pid = atom(b"_NET_WM_PID")
        self._name = atom(b"_NET_WM_NAME")
        self._root = self._x.XDefaultRootWindow(self._display)

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _property(self, window, atom, size):
        """The property's items (32-bit ones as integers, 8-bit ones as bytes), or None."""
        kind, form = ctypes.c_ulong(), ctypes.c_int()
        count, rest, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self._x.XGetWindowProperty(self._display, window, atom, 0, size, 0,
                                      _ANY_PROPERTY_TYPE, ctypes.byref(kind), ctypes.byref(form),
                                      ctypes.byref(count), ctypes.byref(rest),
                                      ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if form.value == 32:  # Xlib hands 32-bit items over as longs
                return list((ctypes.c_ulong * count.value).from_address(data.value))
            if form.value == 8:
                return ctypes.string_at(data.value, count.value)
            return None
        finally:
            self._x.XFree(data)

    def shows(self, pid, title, min_width=200):
        """Whether a window of the process `pid` named exactly `title`, at least `min_width`
        pixels wide, is managed by the window manager and viewable."""
        for window in self._property(self._root, self._client_list, 4096) or ():
            if (self._property(window, self._pid, 1) or [None])[0] != pid:
                continue
            if (self._property(window, self._name, 1024) or b"").decode(errors="replace") != title:
                continue
            attributes = _WindowAttributes()
            if (self._x.XGetWindowAttributes(self._display, window, ctypes.byref(attributes))
                    and attributes.map_state == _IS_VIEWABLE and attributes.width >= min_width):
                return True
        return False

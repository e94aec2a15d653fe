"""An xdg-activation token from a Wayland compositor, as a launcher gets one for the program it
starts: one short connection that speaks the Wayland wire protocol itself (requests and events
are 32-bit words: the object, the size and opcode, the arguments; strings with their length and
a nul, padded to 4 bytes), so the tests need no Wayland bindings.

    wayland_token.py SOCKET      prints the token"""

import socket
import struct
import sys


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 2

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, payload=b""):
        self.sock.sendall(struct.pack("=II", obj, (8 + len(payload)) << 16 | opcode) + payload)

    def event(self):
        """The next event: (object, opcode, its arguments' bytes)."""
        while True:
            if len(self.buffer) >= 8:
                obj, word = struct.unpack_from("=II", self.buffer)
                size = word >> 16
                if len(self.buffer) >= size:
                    payload = self.buffer[8:size]
                    self.buffer = self.buffer[size:]
                    return obj, word & 0xffff, payload
            data = self.sock.recv(4096)
            if not data:
                raise EOFError("the compositor closed the connection")
            self.buffer += data

    def roundtrip(self, on_event):
        """Sends wl_display.sync and hands every event to `on_event` until its callback comes."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("=I", callback))
        while True:
            obj, opcode, payload = self.event()
            if obj == callback:
                return
            if obj == 1 and opcode == 0:
                raise RuntimeError("protocol error: %r" % payload)
            on_event(obj, opcode, payload)


def read_string(payload, at):
    (length,) = struct.unpack_from("=I", payload, at)
    text = payload[at + 4:at + 4 + length - 1].decode()
    return text, at + 4 + length + (-length % 4)


def activation_token(path):
    """A token of the compositor at the socket `path`, asked for with no seat, serial or
    surface (a compositor may refuse such a token's activation; sway grants it)."""
    wayland = Connection(path)
    registry = wayland.new_id()
    wayland.send(1, 1, struct.pack("=I", registry))  # wl_display.get_registry
    globals_ = {}

    def on_global(obj, opcode, payload):
        if obj == registry and opcode == 0:
            (name,) = struct.unpack_from("=I", payload)
            interface, at = read_string(payload, 4)
            globals_[interface] = name
    wayland.roundtrip(on_global)
    if "xdg_activation_v1" not in globals_:
        raise RuntimeError("the compositor has no xdg_activation_v1")
    activation = wayland.new_id()
    wayland.send(registry, 0, struct.pack("=I", globals_["xdg_activation_v1"]) +
                 _string("xdg_activation_v1") + struct.pack("=II", 1, activation))  # bind
    token = wayland.new_id()
    wayland.send(activation, 1, struct.pack("=I", token))  # get_activation_token
    wayland.send(token, 3)  # commit
    got = []

    def on_done(obj, opcode, payload):
        if obj == token and opcode == 0:
            got.append(read_string(payload, 0)[0])
    while not got:
        wayland.roundtrip(on_done)
    wayland.sock.close()
    return got[0]


if __name__ == "__main__":
    print(activation_token(sys.argv[1]))

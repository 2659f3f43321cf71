"""What a program sends the X server for one move of the pointer: bench/run's
steps and drag latency.

- `Pointer`: the pointer moved and pressed through XTEST, as a user's hand
  does it, and the damage that the program's drawing makes on its window
  (DAMAGE, every rectangle as it is drawn), with the time each one reached
  this side;
- `Requests`: every request that one program sends (RECORD), counted by kind,
  with the pixels of its image uploads.

python3-xlib alone; the X server needs XTEST, DAMAGE and RECORD, which Xvfb
has.
"""

import collections
import select
import struct
import threading
import time

import Xlib.display
from Xlib import X
from Xlib.ext import damage, record, xtest

CORE_PUT_IMAGE = 72
SHM_PUT_IMAGE = 3  # the minor code of MIT-SHM's ShmPutImage


class Pointer:
    """The pointer on the display, and the damage on `window` (a top-level
    window's number)."""

    def __init__(self, display_name, window):
        self.display = Xlib.display.Display(display_name)
        self.display.damage_query_version()
        self.window = self.display.create_resource_object("window", window)
        self.damage = self.window.damage_create(damage.DamageReportRawRectangles)
        self.notify = self.display.extension_event.DamageNotify
        self.display.sync()
        self.drop()

    def close(self):
        self.display.damage_destroy(self.damage)
        self.display.close()

    def move(self, x, y):
        """Moves the pointer; returns the time the move left for the server."""
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        self.display.flush()
        return time.monotonic()

    def press(self, button=1):
        xtest.fake_input(self.display, X.ButtonPress, button)
        self.display.sync()

    def release(self, button=1):
        xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()

    def drop(self):
        """Forgets the damage that has come so far."""
        self.display.sync()
        while self.display.pending_events():
            self.display.next_event()

    def frame(self, first_within, quiet):
        """The damage of the frame that the last move makes: (x, y, w, h,
        time it came) per rectangle, from the first one (which may take up to
        `first_within` seconds) until none has come for `quiet` seconds;
        empty where nothing came."""
        rects = []
        end = time.monotonic() + first_within
        while True:
            while self.display.pending_events():
                event = self.display.next_event()
                if event.type == self.notify:
                    a = event.area
                    rects.append((a.x, a.y, a.width, a.height, time.monotonic()))
                    end = rects[-1][4] + quiet
            left = end - time.monotonic()
            if left <= 0:
                return rects
            select.select([self.display], [], [], left)


class Requests(threading.Thread):
    """Counts the requests of the client that owns `window` from start() to
    stop(), by kind ("PutImage", "MIT-SHM 3", ...), and the pixels of its
    image uploads."""

    def __init__(self, display_name, window):
        super().__init__(daemon=True)
        self.control = Xlib.display.Display(display_name)
        self.data = Xlib.display.Display(display_name)
        self.names = {}
        for name in self.control.list_extensions():
            info = self.control.query_extension(name)
            if info is not None and info.present:
                self.names[info.major_opcode] = name
        self.context = self.control.record_create_context(0, [window], [{
            "core_requests": (0, 127), "core_replies": (0, 0),
            "ext_requests": (128, 255, 0, 255), "ext_replies": (0, 0, 0, 0),
            "delivered_events": (0, 0), "device_events": (0, 0), "errors": (0, 0),
            "client_started": False, "client_died": False}])
        self.control.sync()
        self.counts = collections.Counter()
        self.upload_pixels = 0
        self.started = threading.Event()

    def start(self):
        super().start()
        if not self.started.wait(10):
            raise RuntimeError("RECORD did not start")

    def run(self):
        self.data.record_enable_context(self.context, self._got)

    def stop(self):
        self.control.record_disable_context(self.context)
        self.control.sync()
        self.join(10)
        self.control.record_free_context(self.context)
        self.control.sync()
        self.control.close()
        self.data.close()

    def _got(self, reply):
        if reply.category == record.StartOfData:
            self.started.set()
        if reply.category != record.FromClient:
            return
        data = bytes(reply.data)
        order = ">" if reply.client_swapped else "<"
        i = 0
        while i + 4 <= len(data):
            major, minor = data[i], data[i + 1]
            (length,) = struct.unpack_from(order + "H", data, i + 2)
            if length == 0:  # BIG-REQUESTS
                (length,) = struct.unpack_from(order + "I", data, i + 4)
            request = data[i:i + 4 * length]
            if major < 128:
                kind = str(major) if major != CORE_PUT_IMAGE else "PutImage"
                if major == CORE_PUT_IMAGE:
                    w, h = struct.unpack_from(order + "HH", request, 12)
                    self.upload_pixels += w * h
            else:
                kind = f"{self.names.get(major, major)} {minor}"
                if self.names.get(major) == "MIT-SHM" and minor == SHM_PUT_IMAGE:
                    w, h = struct.unpack_from(order + "HH", request, 20)
                    self.upload_pixels += w * h
            self.counts[kind] += 1
            i += 4 * max(length, 1)

    def uploads(self):
        return self.counts["PutImage"] + self.counts[f"MIT-SHM {SHM_PUT_IMAGE}"]

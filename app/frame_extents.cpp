#include "app/frame_extents.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace QuelbrinUnit {

namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

struct Atoms {
  explicit Atoms(xcb_connection_t* c)
      : state(Atom(c, "_NET_WM_STATE")),
        frameExtents(Atom(c, "_NET_FRAME_EXTENTS")),
        maximizedVert(Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT")),
        maximizedHorz(Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")),
        fullscreen(Atom(c, "_NET_WM_STATE_FULLSCREEN")),
        hidden(Atom(c, "_NET_WM_STATE_HIDDEN")) {}
  xcb_atom_t state, frameExtents, maximizedVert, maximizedHorz, fullscreen, hidden;
};

PropertyReply Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                       xcb_atom_t type) {
  return PropertyReply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
}

}  // namespace

std::optional<WindowManagerReport> ReportIn(const QWidget& window, const QByteArray& eventType,
                                            void* message) {
  if (eventType != "xcb_generic_event_t") return std::nullopt;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return std::nullopt;
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  xcb_connection_t* c = x11->connection();
  static const Atoms atoms(c);
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
  const auto id = static_cast<xcb_window_t>(window.winId());
  if (notify->window != id) return std::nullopt;

  if (notify->atom == atoms.state) {
    WindowManagerReport report{WindowManagerReport::Kind::State, false, false, QMargins()};
    const PropertyReply reply = Property(c, id, atoms.state, XCB_ATOM_ATOM);
    if (reply && reply->format == 32) {
      const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
      const int count = xcb_get_property_value_length(reply.get()) / 4;
      for (int i = 0; i < count; ++i) {
        report.maximized |= states[i] == atoms.maximizedVert ||
                            states[i] == atoms.maximizedHorz || states[i] == atoms.fullscreen;
        report.hidden |= states[i] == atoms.hidden;
      }
    }
    return report;
  }
  if (notify->atom == atoms.frameExtents) {
    const PropertyReply reply = Property(c, id, atoms.frameExtents, XCB_ATOM_CARDINAL);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
      return std::nullopt;
    // Left, right, top, bottom.
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return WindowManagerReport{WindowManagerReport::Kind::Frame, false, false,
                               QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]),
                                        static_cast<int>(v[1]), static_cast<int>(v[3]))};
  }
  return std::nullopt;
}

}  // namespace QuelbrinUnit

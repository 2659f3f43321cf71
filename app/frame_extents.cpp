#include "app/frame_extents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <algorithm>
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
        hidden(Atom(c, "_NET_WM_STATE_HIDDEN")),
        supported(Atom(c, "_NET_SUPPORTED")),
        requestFrameExtents(Atom(c, "_NET_REQUEST_FRAME_EXTENTS")),
        workArea(Atom(c, "_NET_WORKAREA")),
        currentDesktop(Atom(c, "_NET_CURRENT_DESKTOP")) {}
  xcb_atom_t state, frameExtents, maximizedVert, maximizedHorz, fullscreen, hidden, supported,
      requestFrameExtents, workArea, currentDesktop;
};

xcb_connection_t* Connection() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

const Atoms& AtomsOf(xcb_connection_t* c) {
  static const Atoms atoms(c);
  return atoms;
}

PropertyReply Property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                       xcb_atom_t type) {
  return PropertyReply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
}

xcb_window_t Root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The frame that the property holds (left, right, top, bottom), in device
// pixels.
std::optional<QMargins> NativeFrameIn(const PropertyReply& reply) {
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
    return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

// The same in the window's own pixels, as Qt gives its geometry on a scaled
// screen.
std::optional<QMargins> FrameIn(const PropertyReply& reply, const QWidget& window) {
  const auto frame = NativeFrameIn(reply);
  if (!frame) return std::nullopt;
  const qreal ratio = window.devicePixelRatioF();
  const auto scaled = [ratio](int pixels) { return qRound(pixels / ratio); };
  return QMargins(scaled(frame->left()), scaled(frame->top()), scaled(frame->right()),
                  scaled(frame->bottom()));
}

}  // namespace

std::optional<WindowManagerReport> ReportIn(const QWidget& window, const QByteArray& eventType,
                                            void* message) {
  if (eventType != "xcb_generic_event_t") return std::nullopt;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  xcb_connection_t* c = Connection();
  if (c == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  switch (event->response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window != id) return std::nullopt;
      return WindowManagerReport{WindowManagerReport::Kind::Mapped, false, false, QMargins()};
    case XCB_UNMAP_NOTIFY:
      if (reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window != id)
        return std::nullopt;
      return WindowManagerReport{WindowManagerReport::Kind::Unmapped, false, false, QMargins()};
    case XCB_PROPERTY_NOTIFY:
      break;
    default:
      return std::nullopt;
  }
  const Atoms& atoms = AtomsOf(c);
  const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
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
    const auto frame = FrameIn(Property(c, id, atoms.frameExtents, XCB_ATOM_CARDINAL), window);
    if (!frame) return std::nullopt;
    return WindowManagerReport{WindowManagerReport::Kind::Frame, false, false, *frame};
  }
  return std::nullopt;
}

std::optional<QMargins> AskFrame(const QWidget& window, int limitMs) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return std::nullopt;
  const Atoms& atoms = AtomsOf(c);
  const xcb_window_t root = Root(c);
  const PropertyReply offered = Property(c, root, atoms.supported, XCB_ATOM_ATOM);
  if (!offered || offered->format != 32) return std::nullopt;
  const auto* begin = static_cast<const xcb_atom_t*>(xcb_get_property_value(offered.get()));
  const auto* end = begin + xcb_get_property_value_length(offered.get()) / 4;
  if (std::find(begin, end, atoms.requestFrameExtents) == end) return std::nullopt;

  const auto id = static_cast<xcb_window_t>(window.winId());
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = id;
  request.type = atoms.requestFrameExtents;
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  // The answer is a property on the window; its change event would come
  // only after the mapping that it has to come before.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (auto frame = FrameIn(Property(c, id, atoms.frameExtents, XCB_ATOM_CARDINAL), window))
      return frame;
    if (waited.elapsed() >= limitMs) return std::nullopt;
    QThread::msleep(2);
  }
}

std::optional<QMargins> NativeFrame(const QWidget& window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return std::nullopt;
  return NativeFrameIn(Property(c, static_cast<xcb_window_t>(window.winId()),
                                AtomsOf(c).frameExtents, XCB_ATOM_CARDINAL));
}

std::optional<QRect> NativeWorkArea() {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return std::nullopt;
  const Atoms& atoms = AtomsOf(c);
  const xcb_window_t root = Root(c);
  std::uint32_t desktop = 0;
  if (const PropertyReply current = Property(c, root, atoms.currentDesktop, XCB_ATOM_CARDINAL);
      current && current->format == 32 && xcb_get_property_value_length(current.get()) == 4)
    desktop = *static_cast<const std::uint32_t*>(xcb_get_property_value(current.get()));
  // Four numbers a desktop: left, top, width, height.
  const PropertyReply areas = Property(c, root, atoms.workArea, XCB_ATOM_CARDINAL);
  if (!areas || areas->format != 32) return std::nullopt;
  const auto count = static_cast<std::uint32_t>(xcb_get_property_value_length(areas.get()) / 16);
  if (count == 0) return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(areas.get())) +
                  4 * (desktop < count ? desktop : 0);
  const QRect area(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                   static_cast<int>(v[3]));
  if (area.isEmpty()) return std::nullopt;
  return area;
}

std::optional<QSize> NativeSizeAsked(const QWidget& window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return std::nullopt;
  // WM_SIZE_HINTS: flags, then x, y, width, height, ...; the size counts
  // where the program or the user gave it.
  constexpr std::uint32_t kUserSize = 1U << 1, kProgramSize = 1U << 3;
  const PropertyReply hints = Property(c, static_cast<xcb_window_t>(window.winId()),
                                       XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
  if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.get()) < 5 * 4)
    return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()));
  if ((v[0] & (kUserSize | kProgramSize)) == 0 || v[3] == 0 || v[4] == 0) return std::nullopt;
  return QSize(static_cast<int>(v[3]), static_cast<int>(v[4]));
}

void MoveNative(const QWidget& window, const QPoint& topLeft) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return;
  const std::uint32_t values[] = {static_cast<std::uint32_t>(topLeft.x()),
                                  static_cast<std::uint32_t>(topLeft.y())};
  xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(c);
}

}  // namespace QuelbrinUnit

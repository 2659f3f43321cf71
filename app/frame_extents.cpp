/*
 * Talks to the X server through xcb about one widget's native window: its state, frame, requested
 * size and position, and the work area. Most functions borrow Qt's connection, read a property in
 * a blocking round trip and return an empty result where Qt is not on X11 or the reply has the
 * wrong shape. ReportIn turns raw events into reports, reading the changed property again because
 * the event carries no value. FrameQuestion works in two steps on a connection of its own: the
 * constructor sends the question without waiting, and Answer later collects the frame within a
 * time limit. Both connections share one set of atoms.
 */
#include "app/frame_extents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <poll.h>
#include <xcb/xcb.h>
// Last: Xlib's macros (None, Bool, Status) would clash with Qt's headers.
#include <X11/Xlib.h>

namespace QuelbrinUnit {

namespace {

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;

// The atoms that the window manager's reports name, asked for all at once
// and answered in one round trip.
struct Atoms {
  explicit Atoms(xcb_connection_t* c) {
    const std::pair<xcb_atom_t*, const char*> wanted[] = {
        {&state, "_NET_WM_STATE"},
        {&frameExtents, "_NET_FRAME_EXTENTS"},
        {&maximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT"},
        {&maximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
        {&fullscreen, "_NET_WM_STATE_FULLSCREEN"},
        {&hidden, "_NET_WM_STATE_HIDDEN"},
        {&supported, "_NET_SUPPORTED"},
        {&requestFrameExtents, "_NET_REQUEST_FRAME_EXTENTS"},
        {&workArea, "_NET_WORKAREA"},
        {&currentDesktop, "_NET_CURRENT_DESKTOP"},
    };
    xcb_intern_atom_cookie_t cookies[std::size(wanted)];
    // Sends every request before the loop below waits for the first reply; waiting inside this
    // loop would cost ten round trips instead of one.
    for (std::size_t i = 0; i < std::size(wanted); ++i)
      cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(wanted[i].second)),
                                   wanted[i].second);
    for (std::size_t i = 0; i < std::size(wanted); ++i) {
      // A failed request gives a null reply, and its atom then stays XCB_ATOM_NONE.
      const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
          xcb_intern_atom_reply(c, cookies[i], nullptr));
      *wanted[i].first = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
  }
  xcb_atom_t state = XCB_ATOM_NONE, frameExtents = XCB_ATOM_NONE, maximizedVert = XCB_ATOM_NONE,
             maximizedHorz = XCB_ATOM_NONE, fullscreen = XCB_ATOM_NONE, hidden = XCB_ATOM_NONE,
             supported = XCB_ATOM_NONE, requestFrameExtents = XCB_ATOM_NONE,
             workArea = XCB_ATOM_NONE, currentDesktop = XCB_ATOM_NONE;
};

// Null when Qt runs on a platform other than X11, so callers check before use. The connection
// belongs to Qt and must not be disconnected here.
xcb_connection_t* Connection() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The name of the display Qt is on, whatever told Qt which one (DISPLAY, or
// its -display argument); empty where Qt opened it without Xlib, and then
// DISPLAY's, as Qt's own would be.
QByteArray QtDisplayName() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  return display ? QByteArray(DisplayString(display)) : QByteArray();
}

// Filled from the connection of the first call, which must not be null; later arguments are
// ignored. Atoms belong to the server, not to a connection, so the same values hold on
// FrameQuestion's own connection to Qt's display.
const Atoms& AtomsOf(xcb_connection_t* c) {
  static const Atoms atoms(c);
  return atoms;
}

// Blocks for the reply, which is null on an error. The limit of 1024 counts 32-bit units, so at
// most 4096 bytes come back. A property that is not set still gives a reply, with format 0 and no
// value, which is why callers check format and length and not just the pointer.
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
  // The property's order differs from QMargins' left, top, right, bottom, hence v[2] before v[1]:
  // 4, 4, 30, 6 becomes left 4, top 30, right 4, bottom 6.
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

// The same in the window's own pixels, as Qt gives its geometry on a scaled
// screen.
std::optional<QMargins> FrameIn(const PropertyReply& reply, const QWidget& window) {
  const auto frame = NativeFrameIn(reply);
  if (!frame) return std::nullopt;
  const qreal ratio = window.devicePixelRatioF();
  // Each side is rounded on its own: at a ratio of 1.5, 30 device pixels become 20 and 5 become 3.
  const auto scaled = [ratio](int pixels) { return qRound(pixels / ratio); };
  return QMargins(scaled(frame->left()), scaled(frame->top()), scaled(frame->right()),
                  scaled(frame->bottom()));
}

// The window manager's state of a window as it now stands on the server.
WindowManagerReport StateOf(xcb_connection_t* c, xcb_window_t id) {
  const Atoms& atoms = AtomsOf(c);
  // Both flags start false and stay so where the property is missing, so a window without any
  // state counts as neither maximized nor hidden.
  WindowManagerReport report{WindowManagerReport::Kind::State, false, false, QMargins()};
  const PropertyReply reply = Property(c, id, atoms.state, XCB_ATOM_ATOM);
  if (reply && reply->format == 32) {
    const auto* states = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) {
      // One direction is enough: a window maximized only vertically is reported as maximized, and
      // so is a fullscreen one.
      report.maximized |= states[i] == atoms.maximizedVert ||
                          states[i] == atoms.maximizedHorz || states[i] == atoms.fullscreen;
      report.hidden |= states[i] == atoms.hidden;
    }
  }
  return report;
}

}  // namespace

// Asks the server at the moment of the call, at the price of a round trip; false where there is no
// X11 connection.
bool NativeHeld(const QWidget& window) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return false;
  const WindowManagerReport state = StateOf(c, static_cast<xcb_window_t>(window.winId()));
  return state.maximized || state.hidden;
}

std::optional<WindowManagerReport> ReportIn(const QWidget& window, const QByteArray& eventType,
                                            void* message) {
  // The cast below is valid only for this event type; under another name the message points to
  // something else.
  if (eventType != "xcb_generic_event_t") return std::nullopt;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  xcb_connection_t* c = Connection();
  if (c == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // The top bit marks an event sent by another client through SendEvent. Masking it off treats
  // such events like the server's own: 0x93 becomes 0x13, which is XCB_MAP_NOTIFY.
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

  // The event names the atom but not its value, so the state is read afresh and may already be
  // newer than this event.
  if (notify->atom == atoms.state) return StateOf(c, id);
  if (notify->atom == atoms.frameExtents) {
    const auto frame = FrameIn(Property(c, id, atoms.frameExtents, XCB_ATOM_CARDINAL), window);
    if (!frame) return std::nullopt;
    return WindowManagerReport{WindowManagerReport::Kind::Frame, false, false, *frame};
  }
  return std::nullopt;
}

// Owns the second connection and closes it when destroyed. The cookie is valid on that connection
// only, so its reply has to be fetched there before the close.
struct FrameQuestion::Asked {
  xcb_connection_t* own = nullptr;
  xcb_window_t id = XCB_WINDOW_NONE;
  xcb_get_property_cookie_t offered{};
  ~Asked() {
    if (own != nullptr) xcb_disconnect(own);
  }
};

FrameQuestion::FrameQuestion(const QWidget& window) {
  xcb_connection_t* qt = Connection();
  if (qt == nullptr) return;
  const Atoms& atoms = AtomsOf(qt);
  // Qt's own display: asked anywhere else, the question would go unanswered
  // and the window show only after the wait, its frame not known beforehand.
  const QByteArray display = QtDisplayName();
  xcb_connection_t* own = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
  // xcb_connect returns an object even when it fails, and that object must still be released with
  // xcb_disconnect. Leaving asked_ empty makes Answer return nothing.
  if (xcb_connection_has_error(own)) {
    xcb_disconnect(own);
    return;
  }
  auto asked = std::make_unique<Asked>();
  asked->own = own;
  asked->id = static_cast<xcb_window_t>(window.winId());
  // Heard before the question goes, on the same connection: the answer's
  // change event cannot come before this connection listens for it.
  const std::uint32_t propertyChanges = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // The server keeps an event mask for each client, so this leaves the events that Qt selected on
  // the same window untouched.
  xcb_change_window_attributes(own, asked->id, XCB_CW_EVENT_MASK, &propertyChanges);
  const xcb_window_t root = Root(own);
  // Whether the window manager offers to answer is read with the answer:
  // asking one that does not costs nothing, as nobody hears the question.
  asked->offered = xcb_get_property(own, 0, root, atoms.supported, XCB_ATOM_ATOM, 0, 1024);
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = asked->id;
  request.type = atoms.requestFrameExtents;
  // Sent to the root with the substructure masks, because the window manager listens there; the
  // window itself is named inside the message.
  xcb_send_event(own, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&request));
  // xcb only queues requests; without the flush the question could sit in the buffer while the
  // program goes on starting.
  xcb_flush(own);
  asked_ = std::move(asked);
}

// Defined here, where Asked is a complete type, because destroying asked_ needs its destructor.
FrameQuestion::~FrameQuestion() = default;

std::optional<QMargins> FrameQuestion::Answer(const QWidget& window, int limitMs) {
  if (!asked_) return std::nullopt;
  // Taking the question out makes it good for one answer: a second call returns nothing. The
  // connection closes on whichever return is taken.
  const std::unique_ptr<Asked> asked = std::move(asked_);
  xcb_connection_t* own = asked->own;
  const Atoms& atoms = AtomsOf(Connection());
  const PropertyReply offered(xcb_get_property_reply(own, asked->offered, nullptr));
  if (!offered || offered->format != 32) return std::nullopt;
  const auto* begin = static_cast<const xcb_atom_t*>(xcb_get_property_value(offered.get()));
  const auto* end = begin + xcb_get_property_value_length(offered.get()) / 4;
  // Without the offer no answer would come, so this returns at once instead of using up the time
  // limit.
  if (std::find(begin, end, atoms.requestFrameExtents) == end) return std::nullopt;

  // Already answered while the program went on with its start, or the
  // change event of the answer is still to come.
  if (auto frame = FrameIn(Property(own, asked->id, atoms.frameExtents, XCB_ATOM_CARDINAL), window))
    return frame;
  // The limit covers only the waiting from here on, not the round trips above.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    // The queue is emptied before poll, since xcb may have read the event off the socket while
    // fetching a reply above; poll would then see nothing to read and sleep through the answer.
    while (xcb_generic_event_t* event = xcb_poll_for_event(own)) {
      const bool answered =
          (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
          reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == atoms.frameExtents;
      std::free(event);
      // The window needs no comparing, as this connection selected property changes on one window
      // only.
      if (answered)
        return FrameIn(Property(own, asked->id, atoms.frameExtents, XCB_ATOM_CARDINAL), window);
    }
    // A broken connection also yields no events, and its socket may keep poll from sleeping, so
    // without this check the loop could spin until the limit.
    if (xcb_connection_has_error(own)) return std::nullopt;
    // Unrelated events do not restart the wait: with a limit of 200 and 150 ms gone, poll gets 50.
    // A timeout or an interrupting signal comes back here as well.
    const qint64 left = limitMs - waited.elapsed();
    if (left <= 0) return std::nullopt;
    pollfd readable{xcb_get_file_descriptor(own), POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
  }
}

// Stays in device pixels, unlike the frames from ReportIn and Answer, which are divided by the
// window's ratio.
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
  // Sixteen bytes make one desktop's area. With four areas and desktop 2 the numbers start at
  // index 8; a desktop number beyond the list falls back to the first area.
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
  // Five 32-bit values must be there, because v[4], the height, is the last one read.
  if (!hints || hints->format != 32 || xcb_get_property_value_length(hints.get()) < 5 * 4)
    return std::nullopt;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(hints.get()));
  // Either flag is enough: flags of 8 with 800 and 600 in v[3] and v[4] give 800 by 600. A zero
  // side counts as no size.
  if ((v[0] & (kUserSize | kProgramSize)) == 0 || v[3] == 0 || v[4] == 0) return std::nullopt;
  return QSize(static_cast<int>(v[3]), static_cast<int>(v[4]));
}

void MoveNative(const QWidget& window, const QPoint& topLeft) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return;
  // The values must follow the order of the mask bits, x before y. A negative coordinate survives
  // the cast, as the server reads the same bits as signed.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(topLeft.x()),
                                  static_cast<std::uint32_t>(topLeft.y())};
  xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  xcb_flush(c);
}

}  // namespace QuelbrinUnit

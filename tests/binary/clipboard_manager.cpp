// A clipboard manager of the test's own, as a desktop runs one: it owns the
// CLIPBOARD_MANAGER selection, and when a program that owns the clipboard
// ends and asks it to keep the contents (SAVE_TARGETS), it fetches the
// clipboard's text, prints it as "saved: TEXT" and tells the program it is
// done. It prints "ready" once it owns the selection and ends after the first
// handover, or after 60 seconds.
//
//     clipboard_manager      (on $DISPLAY)

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <unistd.h>

namespace {

struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The next event of the given type for the window; others are dropped.
Reply<xcb_generic_event_t> Await(xcb_connection_t* c, std::uint8_t type) {
  while (Reply<xcb_generic_event_t> event{xcb_wait_for_event(c)}) {
    if ((event->response_type & 0x7F) == type) return event;
  }
  return nullptr;
}

int Fail(const char* what) {
  std::fprintf(stderr, "clipboard_manager: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  alarm(60);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return Fail("no display");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t manager = Atom(c, "CLIPBOARD_MANAGER");
  const xcb_atom_t saveTargets = Atom(c, "SAVE_TARGETS");
  const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
  const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
  const xcb_atom_t saved = Atom(c, "CLIPBOARD_MANAGER_SAVED");

  xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
  const Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
  if (!owner || owner->owner != window) return Fail("could not own CLIPBOARD_MANAGER");
  std::printf("ready\n");
  std::fflush(stdout);

  for (;;) {
    const auto event = Await(c, XCB_SELECTION_REQUEST);
    if (!event) return Fail("lost the display");
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request->time;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.property = XCB_ATOM_NONE;
    const bool handover = request->selection == manager && request->target == saveTargets;
    if (handover) {
      xcb_convert_selection(c, window, clipboard, utf8, saved, request->time);
      xcb_flush(c);
      const auto notified = Await(c, XCB_SELECTION_NOTIFY);
      if (!notified) return Fail("lost the display");
      if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property ==
          saved) {
        const Reply<xcb_get_property_reply_t> text(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, saved, utf8, 0, 1024), nullptr));
        if (text) {
          std::printf("saved: %.*s\n", xcb_get_property_value_length(text.get()),
                      static_cast<const char*>(xcb_get_property_value(text.get())));
          std::fflush(stdout);
          answer.property = request->property;
        }
      }
    }
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
    xcb_flush(c);
    if (handover) break;
  }
  xcb_disconnect(c);
  return 0;
}

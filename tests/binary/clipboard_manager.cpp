// A clipboard manager of the test's own, as a desktop runs one: it owns the
// CLIPBOARD_MANAGER selection, and when a program that owns the clipboard
// ends and asks it to keep the contents (SAVE_TARGETS), it fetches the
// clipboard's text, takes the clipboard over, prints "saved: TEXT" and tells
// the program it is done; from then on it serves that text to whoever pastes,
// until another program copies. It prints "ready" once it owns the selection,
// and keeps every program's hand-over that comes, for 120 seconds at most.
//
//     clipboard_manager          (on $DISPLAY)
//     clipboard_manager --hold   prints "asked" at each hand-over and fetches
//                                the clipboard only once a line comes on its
//                                input: the program's end is held inside its
//                                hand-over until then

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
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

// The next event of the given type; others are dropped.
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

int main(int argc, char** argv) {
  const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
  alarm(120);
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return Fail("no display");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const xcb_atom_t manager = Atom(c, "CLIPBOARD_MANAGER");
  const xcb_atom_t saveTargets = Atom(c, "SAVE_TARGETS");
  const xcb_atom_t clipboard = Atom(c, "CLIPBOARD");
  const xcb_atom_t targets = Atom(c, "TARGETS");
  const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
  const xcb_atom_t saved = Atom(c, "CLIPBOARD_MANAGER_SAVED");

  xcb_set_selection_owner(c, window, manager, XCB_CURRENT_TIME);
  const Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, manager), nullptr));
  if (!owner || owner->owner != window) return Fail("could not own CLIPBOARD_MANAGER");
  std::printf("ready\n");
  std::fflush(stdout);

  std::string kept;
  for (;;) {
    const auto event = Await(c, XCB_SELECTION_REQUEST);
    if (!event) return Fail("lost the display");
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
    // Obsolete requestors name no property: the target stands for it.
    const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property
                                                                    : request->target;
    xcb_selection_notify_event_t answer{};
    answer.response_type = XCB_SELECTION_NOTIFY;
    answer.time = request->time;
    answer.requestor = request->requestor;
    answer.selection = request->selection;
    answer.target = request->target;
    answer.property = XCB_ATOM_NONE;
    if (request->selection == manager && request->target == saveTargets) {
      if (hold) {
        std::printf("asked\n");
        std::fflush(stdout);
        char line[16];
        if (std::fgets(line, sizeof line, stdin) == nullptr) return Fail("no word to go on");
      }
      xcb_convert_selection(c, window, clipboard, utf8, saved, request->time);
      xcb_flush(c);
      const auto notified = Await(c, XCB_SELECTION_NOTIFY);
      if (!notified) return Fail("lost the display");
      if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property ==
          saved) {
        const Reply<xcb_get_property_reply_t> text(xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, saved, utf8, 0, 1024), nullptr));
        if (text) {
          kept.assign(static_cast<const char*>(xcb_get_property_value(text.get())),
                      xcb_get_property_value_length(text.get()));
          // Ours before the program hears that it may go, so that a paste
          // right after its end finds the text.
          xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
          std::printf("saved: %s\n", kept.c_str());
          std::fflush(stdout);
          answer.property = request->property;
        }
      }
    } else if (request->selection == clipboard && request->target == targets) {
      const xcb_atom_t offered[] = {targets, utf8, XCB_ATOM_STRING};
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                          XCB_ATOM_ATOM, 32, 3, offered);
      answer.property = property;
    } else if (request->selection == clipboard &&
               (request->target == utf8 || request->target == XCB_ATOM_STRING)) {
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                          request->target, 8, static_cast<std::uint32_t>(kept.size()),
                          kept.data());
      answer.property = property;
    }
    xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&answer));
    xcb_flush(c);
  }
}

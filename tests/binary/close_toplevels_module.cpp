// A weston module for the Wayland test: on the first real-time signal above
// SIGRTMIN, weston asks every toplevel window to close, exactly as a click on
// the window's close box in a desktop compositor does (xdg_toplevel.close).
// The headless backend has no input devices, so nothing else could ask the
// window to close. weston 14 ends itself on SIGUSR2, so the signal is one
// that weston leaves alone.
//
//   weston --backend=headless-backend.so --modules=/path/to/this.so
//   kill -s RTMIN+1 <weston pid>

#include <libweston/libweston.h>
#include <libweston/version.h>
// Since weston 11 the desktop API is part of libweston itself.
#if WESTON_VERSION_MAJOR >= 11
#include <libweston/desktop.h>
#else
#include <libweston-desktop/libweston-desktop.h>
#endif

#include <csignal>

namespace {

int CloseToplevels(int, void* data) {
  auto* compositor = static_cast<weston_compositor*>(data);
  int asked = 0;
  weston_layer* layer;
  wl_list_for_each(layer, &compositor->layer_list, link) {
    weston_view* view;
    wl_list_for_each(view, &layer->view_list.link, layer_link.link) {
      if (!weston_surface_is_desktop_surface(view->surface)) continue;
      weston_desktop_surface* window = weston_surface_get_desktop_surface(view->surface);
      const char* title = weston_desktop_surface_get_title(window);
      const char* app_id = weston_desktop_surface_get_app_id(window);
      weston_log("close-toplevels: asking \"%s\" (app id \"%s\") to close\n", title ? title : "",
                 app_id ? app_id : "");
      weston_desktop_surface_close(window);
      ++asked;
    }
  }
  weston_log("close-toplevels: asked %d window(s)\n", asked);
  return 0;
}

}  // namespace

extern "C" WL_EXPORT int wet_module_init(weston_compositor* compositor, int*, char*[]) {
  wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
  if (wl_event_loop_add_signal(loop, SIGRTMIN + 1, CloseToplevels, compositor) == nullptr) {
    return -1;
  }
  weston_log("close-toplevels: SIGRTMIN+1 closes every toplevel\n");
  return 0;
}

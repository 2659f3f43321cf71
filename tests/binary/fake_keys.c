// Presses keys in a KWin session as a keyboard would, through KWin's
// fake-input protocol: each argument a Linux key code, pressed and released
// in turn. Exits 0 once KWin has had every key, 1 where the session offers
// no fake input.
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

static struct org_kde_kwin_fake_input* fake_input = NULL;

static void global(void* data, struct wl_registry* registry, uint32_t name,
                   const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener listener = {global, global_remove};

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fprintf(stderr, "fake_keys: no Wayland display\n");
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, NULL);
  wl_display_roundtrip(display);
  if (fake_input == NULL) {
    fprintf(stderr, "fake_keys: the compositor offers no fake input\n");
    return 1;
  }
  org_kde_kwin_fake_input_authenticate(fake_input, "Quelbriner tests", "keys for the tests");
  for (int i = 1; i < argc; ++i) {
    const uint32_t key = (uint32_t)strtoul(argv[i], NULL, 10);
    org_kde_kwin_fake_input_keyboard_key(fake_input, key, WL_KEYBOARD_KEY_STATE_PRESSED);
    org_kde_kwin_fake_input_keyboard_key(fake_input, key, WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
  }
  org_kde_kwin_fake_input_destroy(fake_input);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}

// The test's window into GNOME Shell: it exports over the session bus what
// the shell knows of the windows (their frame and buffer rectangles, the size
// that their picture is drawn at, the application that the window tracker
// finds), asks a window to close,
// presses keys through a virtual keyboard, and takes a screenshot.
// The shell's own modules come in as arguments, so the same body serves the
// shell's older scripts and its ES modules.
function testInterface({Gio, GLib, Meta, Shell, Clutter, Main, global}) {
  const xml = `<node><interface name="org.quelbriner.Test">
    <method name="Windows"><arg type="s" direction="out"/></method>
    <method name="Close"><arg type="s" direction="in"/></method>
    <method name="Key"><arg type="u" direction="in"/></method>
    <method name="Screenshot"><arg type="s" direction="in"/></method>
    <method name="HideOverview"><arg type="b" direction="out"/></method>
    <method name="Getenv"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
  </interface></node>`;
  let keyboard = null;
  const windows = () => global.get_window_actors().map(a => a.get_meta_window());
  const rect = r => [r.x, r.y, r.width, r.height];
  // The size of the surface whose picture the window actor draws. The shell
  // moves a window's rectangles as soon as it resizes it, but draws its new
  // size only once the client's buffer of that size has come: until then a
  // screenshot shows the old picture, or the new one scaled to the old size
  // (Xwayland's buffer of a window framed by mutter-x11-frames).
  const drawn = w => {
    const surface = w.get_compositor_private()?.get_first_child();
    return surface ? [surface.width, surface.height] : null;
  };
  const object = {
    Windows() {
      const tracker = Shell.WindowTracker.get_default();
      const focus = global.display.get_focus_window();
      return JSON.stringify(windows().map(w => {
        const app = tracker.get_window_app(w);
        const icon = app ? app.get_app_info()?.get_icon() : null;
        return {
          title: w.get_title(), wmClass: w.get_wm_class(),
          wayland: w.get_client_type() === Meta.WindowClientType.WAYLAND,
          frame: rect(w.get_frame_rect()), buffer: rect(w.get_buffer_rect()), drawn: drawn(w),
          focused: w === focus,
          appId: app ? app.get_id() : null, appName: app ? app.get_name() : null,
          appIcon: icon ? icon.to_string() : null,
          scale: global.display.get_monitor_scale(w.get_monitor()),
        };
      }));
    },
    // Whether the shell has started and left its overview, which it leaves
    // once asked after the start.
    HideOverview() {
      if (Main.layoutManager._startingUp) return false;
      if (Main.overview.visible) Main.overview.hide();
      return !Main.overview.visible && !Main.overview.animationInProgress;
    },
    Getenv(name) {
      return GLib.getenv(name) ?? '';
    },
    Close(title) {
      for (const w of windows())
        if (w.get_title() === title) w.delete(global.get_current_time());
    },
    Key(keyval) {
      if (keyboard === null)
        keyboard = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
      keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.PRESSED);
      keyboard.notify_keyval(GLib.get_monotonic_time(), keyval, Clutter.KeyState.RELEASED);
    },
    ScreenshotAsync([path], invocation) {
      const stream = Gio.File.new_for_path(path).replace(null, false,
          Gio.FileCreateFlags.NONE, null);
      new Shell.Screenshot().screenshot(false, stream, (shooter, result) => {
        try {
          shooter.screenshot_finish(result);
          stream.close(null);
          invocation.return_value(null);
        } catch (e) {
          invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, `${e}`);
        }
      });
    },
  };
  let exported = null, owner = 0;
  return {
    enable() {
      exported = Gio.DBusExportedObject.wrapJSObject(xml, object);
      exported.export(Gio.DBus.session, '/org/quelbriner/Test');
      owner = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.quelbriner.Test',
          Gio.BusNameOwnerFlags.NONE, null, null);
    },
    disable() {
      Gio.bus_unown_name(owner);
      exported.unexport();
      exported = null;
    },
  };
}

// The test's window into KWin, loaded over D-Bus for one question and
// unloaded again: it reports what KWin knows of the windows to the test's
// own D-Bus service, and with CLOSE set, asks the program's window to close.
// KWin 6 calls a window what KWin 5 called a client.
const CLOSE = false;
const all = workspace.windowList ? workspace.windowList() : workspace.clientList();
const active = workspace.activeWindow !== undefined ? workspace.activeWindow
                                                    : workspace.activeClient;
const rect = r => [r.x, r.y, r.width, r.height];
const windows = all.filter(w => w.caption === "Quelbriner").map(w => ({
  title: w.caption, resourceClass: w.resourceClass, desktopFile: w.desktopFileName,
  // KWin 5's scripts have no client geometry; the buffer of a window whose
  // frame KWin draws is its client area.
  frame: rect(w.frameGeometry), client: rect(w.clientGeometry || w.bufferGeometry),
  focused: w === active,
}));
if (CLOSE) all.filter(w => w.caption === "Quelbriner").forEach(w => w.closeWindow());
callDBus("org.quelbriner.Test", "/org/quelbriner/Test", "org.quelbriner.Test", "Report",
         JSON.stringify(windows));

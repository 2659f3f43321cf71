#include "app/drawn_frame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

// Only Qt's private headers tell what its Wayland frame is made of; Qt
// versions whose frames cast no shadow need none of it.
#if QUELBRINER_WAYLAND_FRAMES
#include <QtWaylandClient/private/qwaylandabstractdecoration_p.h>
#include <QtWaylandClient/private/qwaylandwindow_p.h>
#endif

namespace QuelbrinUnit {

QMargins DrawnFrameShadow(const QWidget& window) {
#if QUELBRINER_WAYLAND_FRAMES
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return {};
  const QWindow* handle = window.windowHandle();
  if (handle == nullptr) return {};
  const auto* native = dynamic_cast<const QtWaylandClient::QWaylandWindow*>(handle->handle());
  if (native == nullptr) return {};
  const QtWaylandClient::QWaylandAbstractDecoration* decoration = native->decoration();
  if (decoration == nullptr || handle->frameMargins().isNull()) return {};
  return decoration->margins(QtWaylandClient::QWaylandAbstractDecoration::ShadowsOnly);
#else
  Q_UNUSED(window);
  return {};
#endif
}

}  // namespace QuelbrinUnit

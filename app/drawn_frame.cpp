#include "app/drawn_frame.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QVersionNumber>

namespace QuelbrinUnit {

bool DrawnFrameMayHoldShadow() {
  // The Qt that runs the program, which may be newer than the one it was
  // built with.
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) &&
         QLibraryInfo::version() >= QVersionNumber(6, 8);
}

}  // namespace QuelbrinUnit

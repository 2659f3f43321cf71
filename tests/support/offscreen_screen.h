#pragma once

// Qt's offscreen platform on a screen of 1280x1024 at 96 dpi, on which the
// window's stored place fits as on the desktops it is made for (the
// platform's own screen is 800x800); another platform where one is asked
// for. The returned file describes the screen and must outlive the
// application object.

#include <QByteArray>
#include <QTemporaryFile>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace support {

inline std::unique_ptr<QTemporaryFile> UseOffscreenScreen() {
  auto screens = std::make_unique<QTemporaryFile>();
  if (screens->open()) {
    screens->write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280,
                      "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens->flush();
  }
  const QByteArray platform = "offscreen:configfile=" + screens->fileName().toLocal8Bit();
  const char* asked = std::getenv("QT_QPA_PLATFORM");
  if (asked == nullptr || std::string_view(asked) == "offscreen")
    setenv("QT_QPA_PLATFORM", platform.constData(), 1);
  return screens;
}

}  // namespace support

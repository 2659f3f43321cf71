#pragma once

// Pictures compared pixel by pixel, for GoogleTest: a failure names the
// first pixel that differs, its place and both colours, and how many differ,
// where GoogleTest alone would print the bytes of two QImage objects. The
// colours are compared as shown, without alpha: a widget that paints every
// pixel of its own is grabbed without an alpha channel, a plain Qt control
// with one.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRegion>
#include <functional>
#include <ostream>
#include <string>

namespace support {

inline std::string ColourText(QRgb rgb) {
  return QColor(rgb).name().toStdString();
}

// Whether `seen` shows what `expected` shows, but where `skip` says a pixel
// (in the pictures' own pixels) is left out of the comparison.
inline ::testing::AssertionResult SamePixels(const QImage& seen, const QImage& expected,
                                             const std::function<bool(QPoint)>& skip = {}) {
  if (seen.size() != expected.size())
    return ::testing::AssertionFailure()
           << "a picture of " << seen.width() << "x" << seen.height() << " pixels, expected "
           << expected.width() << "x" << expected.height();
  const QImage a = seen.convertToFormat(QImage::Format_RGB32);
  const QImage b = expected.convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  QPoint first;
  QRgb firstSeen = 0, firstExpected = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (qRgb(qRed(rowA[x]), qGreen(rowA[x]), qBlue(rowA[x])) ==
          qRgb(qRed(rowB[x]), qGreen(rowB[x]), qBlue(rowB[x])))
        continue;
      if (skip && skip(QPoint(x, y))) continue;
      if (differing++ == 0) {
        first = QPoint(x, y);
        firstSeen = rowA[x];
        firstExpected = rowB[x];
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << differing << " of " << a.width() * a.height() << " pixels differ; the first at ("
         << first.x() << ", " << first.y() << "): " << ColourText(firstSeen) << ", expected "
         << ColourText(firstExpected);
}

}  // namespace support

// What GoogleTest prints of a picture that appears in an assertion of its
// own (EXPECT_EQ of two QImages): its size and format, not its bytes.
inline void PrintTo(const QImage& image, std::ostream* out) {
  *out << "a picture of " << image.width() << "x" << image.height() << " pixels (format "
       << static_cast<int>(image.format()) << ")";
}

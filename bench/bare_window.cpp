// The yardstick for start-up time, memory and the cost of a drag: a plain Qt
// window with the same 28 widgets as Quelbriner's, under the same names, in
// the same places, stacking order, fonts and colours, and nothing else: no
// scroll area, no icon, no bindings, no accessible texts. It carries the same
// bench probe as the measured program.

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>
#include <cmath>
#include <string>
#include <vector>

#include "bench/probe.h"

namespace {

enum class Kind { Group, ScrollBar, Edit, Panel, Label };

struct Definition {
  Kind kind;
  std::string name;  // the program's name for the control, so bench/run finds it
  int parent;  // index of an earlier row; -1: the window
  QRect geometry;  // at a text height of 13 pixels, as the program's
  std::string text;
  QRgb colour;  // panels and the label's background
};

// One colour group: three channels at `value`, its texts and its colours.
void AddGroup(std::vector<Definition>& rows, const std::string& role, int left, int value) {
  const int group = static_cast<int>(rows.size());
  const std::string g = role == "Vordergrund" ? "V" : "H";
  const std::string decimal = std::to_string(value);
  const std::string hex = value == 0 ? "00" : "FF";
  rows.push_back({Kind::Group, "group" + role, -1, {left, 0, 289, 281}, role, 0});
  // In the program's order, which is also the stacking order where they touch.
  const char* channels[] = {"Rot", "Gruen", "Blau"};
  for (int i = 0; i < 3; ++i)
    rows.push_back({Kind::ScrollBar, "sb" + (channels[i] + g), group, {56 + 72 * i, 16, 17, 169},
                    "", 0});
  for (int i = 0; i < 3; ++i)
    rows.push_back({Kind::Edit, "txt" + (channels[i] + g), group, {8 + 72 * i, 192, 65, 21},
                    decimal, 0});
  rows.push_back({Kind::Panel, "pnlRot" + g, group, {8, 16, 49, 169}, "", qRgb(value, 0, 0)});
  rows.push_back({Kind::Panel, "pnlGruen" + g, group, {80, 16, 49, 169}, "", qRgb(0, value, 0)});
  rows.push_back({Kind::Panel, "pnlBlau" + g, group, {152, 16, 49, 169}, "", qRgb(0, 0, value)});
  rows.push_back({Kind::Panel, "pnl" + role, group, {224, 16, 57, 201}, "",
                  qRgb(value, value, value)});
  rows.push_back({Kind::Edit, "txt" + role, group, {8, 224, 273, 21},
                  "rgb(" + decimal + "," + decimal + "," + decimal + ");", 0});
  rows.push_back({Kind::Edit, "txt" + role + "Hex", group, {8, 248, 273, 21},
                  "#" + hex + hex + hex + ";", 0});
}

int Scale(int edge, int textHeight) {
  return static_cast<int>(std::lround(static_cast<double>(edge) * textHeight / 13));
}

QFont PixelFont(const QString& family, int pixels, bool bold) {
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

void Fill(QWidget* widget, QRgb colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  bench::Probe probe;

  std::vector<Definition> rows;
  AddGroup(rows, "Vordergrund", 0, 0);
  AddGroup(rows, "Hintergrund", 288, 255);
  const int preview = static_cast<int>(rows.size());
  rows.push_back({Kind::Panel, "pnlErgebnis", -1, {0, 280, 577, 113}, "", qRgb(255, 255, 255)});
  rows.push_back({Kind::Label, "lblVordergrund", preview, {88, 32, 388, 75}, "Vordergrund",
                  qRgb(255, 255, 255)});

  QWidget window;
  window.setWindowTitle(QStringLiteral("Bare"));
  const QFont font = PixelFont(QStringLiteral("MS Sans Serif"), 11, false);
  window.setFont(font);
  const int textHeight = QFontMetrics(font).height();
  std::vector<QWidget*> made;
  for (const Definition& d : rows) {
    QWidget* parent = d.parent < 0 ? &window : made[static_cast<std::size_t>(d.parent)];
    QWidget* w = nullptr;
    switch (d.kind) {
      case Kind::Group: w = new QGroupBox(QString::fromStdString(d.text), parent); break;
      case Kind::ScrollBar: {
        auto* bar = new QScrollBar(Qt::Vertical, parent);
        bar->setRange(0, 255);
        bar->setPageStep(1);
        bar->setFocusPolicy(Qt::StrongFocus);  // tab stops, as the program's are
        bar->setValue(d.name.back() == 'V' ? 0 : 255);
        w = bar;
        break;
      }
      case Kind::Edit: w = new QLineEdit(QString::fromStdString(d.text), parent); break;
      case Kind::Panel:
        w = new QWidget(parent);
        Fill(w, d.colour);
        break;
      case Kind::Label: {
        auto* label = new QLabel(QString::fromStdString(d.text), parent);
        label->setFont(PixelFont(QStringLiteral("Arial"), Scale(64, textHeight), true));
        Fill(label, d.colour);
        w = label;
        break;
      }
    }
    w->setObjectName(QString::fromStdString(d.name));
    const QRect& g = d.geometry;
    const int left = Scale(g.left(), textHeight);
    const int top = Scale(g.top(), textHeight);
    w->move(left, top);
    if (d.kind == Kind::Label)
      w->adjustSize();
    else if (d.kind == Kind::Edit)
      w->resize(Scale(g.left() + g.width(), textHeight) - left, textHeight + 8);
    else
      w->resize(Scale(g.left() + g.width(), textHeight) - left,
                Scale(g.top() + g.height(), textHeight) - top);
    made.push_back(w);
  }
  window.move(432, 194);
  window.resize(589, 433);
  window.show();
  return QApplication::exec();
}

// Preloaded into the program (LD_PRELOAD), this stands in for Qt's scroll
// area constructor and runs out of memory there: the main window, a scroll
// area, cannot be made, as when memory runs out while the program starts.

#include <QScrollArea>

#include <new>

QScrollArea::QScrollArea(QWidget* parent) : QAbstractScrollArea((throw std::bad_alloc(), parent)) {}

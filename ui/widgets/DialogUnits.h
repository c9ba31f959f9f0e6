#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace ordalis::ui {

// Converts dialog units to pixels for a dialog font, as the dialog templates are laid out: a
// horizontal unit is a quarter of the font's average letter width, a vertical unit an eighth
// of its height, each rounded to the nearest pixel.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}

    int X(int units) const;
    int Y(int units) const;
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const;
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

  private:
    int baseX_ = 6;
    int baseY_ = 13;
};

}  // namespace ordalis::ui

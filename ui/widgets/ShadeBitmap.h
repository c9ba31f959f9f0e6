#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <vector>

class QPainter;

namespace ordalis::ui {

// A device-independent bitmap kept in memory: a palette of 2, 16 or 256 entries (none for 24
// bits per pixel) and pixel rows padded to a multiple of 4 bytes, row 0 at the bottom.
class ShadeBitmap {
  public:
    ShadeBitmap() = default;

    // Discards earlier contents; the depth is raised to 1, 4, 8 or 24 bits per pixel. Pixels and
    // palette start at 0 (black). False, leaving the bitmap empty, for a size below 1 x 1.
    bool Create(int width, int height, int bitsPerPixel);
    void Copy(const ShadeBitmap& other) { *this = other; }

    bool IsEmpty() const { return pixels_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    QSize Size() const { return {width_, height_}; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    int RowBytes() const { return rowBytes_; }
    int PaletteSize() const { return static_cast<int>(palette_.size()); }

    // Out-of-range indexes are ignored (setters) or give black (getters).
    void SetPaletteEntry(int index, const QColor& colour);
    QColor PaletteEntry(int index) const;
    // Every entry's channels become (percent * colour + (100 - percent) * channel) / 100.
    void BlendPalette(const QColor& colour, int percent);

    // The pixel at a column of a row (row 0 = bottom): a palette index, or 0xRRGGBB at 24 bits.
    void SetPixel(int column, int row, std::uint32_t value);
    std::uint32_t Pixel(int column, int row) const;
    QColor PixelColour(int column, int row) const;

    // The picture top row first, for painting; a null image when empty.
    QImage ToImage() const;
    // Draws the whole bitmap with its top-left corner at the point.
    void Draw(QPainter& painter, QPoint topLeft) const;

  private:
    std::size_t BitOffset(int column, int row) const;

    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 0;
    int rowBytes_ = 0;
    std::vector<QRgb> palette_;
    std::vector<std::uint8_t> pixels_;
    // The last picture made by ToImage; cleared by every change.
    mutable QImage image_;
};

// The three system colours a shaded face is computed from.
struct ShadeColours {
    QColor shadow;
    QColor face;
    QColor highlight;
};

// The faces of a shaded button: four faces of the button's size and two dotted focus lines.
struct ShadeFaces {
    ShadeBitmap normal;
    ShadeBitmap pressed;
    ShadeBitmap disabled;
    ShadeBitmap hover;
    ShadeBitmap focusHorizontal;
    ShadeBitmap focusVertical;
};

// The 256-entry gradient: shadow to face over entries 0..128, face to highlight over 128..255.
void FillShadePalette(ShadeBitmap& bitmap, const ShadeColours& colours);
// The noiseless relief index of a pixel (row 0 = bottom) of a face of the given size: brightest
// top left, darkest bottom right, within 8..247.
int ReliefValue(int column, int row, int width, int height);
// The next grain of -8..+8: (r / 2047) - 8 with r the next std::rand() value scaled to 0..32767.
int NextShadeGrain();
// Every pixel becomes its relief value plus the next grain, rows from the bottom, each row left
// to right.
void FillRelief(ShadeBitmap& bitmap);
// Dotted: pixel n along the line (from the left, or from the bottom) is entry 0 when n is even
// and entry 255 when n is odd.
void FillFocusLine(ShadeBitmap& bitmap);
// All six faces for a button of the size, with the focus rectangle inset by the margin.
ShadeFaces BuildShadeFaces(QSize size, const ShadeColours& colours, int focusMargin);

}  // namespace ordalis::ui

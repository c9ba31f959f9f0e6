/*
 * Draws shaded button faces on small bitmaps that keep pixel values apart from their colours. At 8
 * bits and below a pixel is an index into the palette, so a face is tinted by blending the palette
 * while its pixels stay as they are; at 24 bits a pixel holds its colour itself. ToImage converts
 * to a QImage and caches it, and changes to pixels or palette drop that cache. BuildShadeFaces
 * sets up the palettes first, then fills the relief, and derives the other faces from the normal
 * one.
 */
#include "ui/widgets/ShadeBitmap.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace ordalis::ui {

namespace {

// Rounds up to the next depth the class stores: 2 becomes 4, 5 becomes 8, and 16 becomes 24.
int SupportedDepth(int bitsPerPixel) {
    if (bitsPerPixel <= 1) {
        return 1;
    }
    if (bitsPerPixel <= 4) {
        return 4;
    }
    return bitsPerPixel <= 8 ? 8 : 24;
}

// Gives percent parts of the target and the rest of the old channel: Blend(255, 100, 20) is (5100
// + 8000) / 100 = 131.
int Blend(int target, int channel, int percent) {
    return (percent * target + (100 - percent) * channel) / 100;
}

}  // namespace

bool ShadeBitmap::Create(int width, int height, int bitsPerPixel) {
    *this = ShadeBitmap();
    // The object has been reset by now, so a refused size leaves an empty bitmap and not the
    // previous picture.
    if (width < 1 || height < 1) {
        return false;
    }
    width_ = width;
    height_ = height;
    bitsPerPixel_ = SupportedDepth(bitsPerPixel);
    // Rows are padded to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, or 15 bytes,
    // and take 16.
    rowBytes_ = ((width_ * bitsPerPixel_ + 31) / 32) * 4;
    if (bitsPerPixel_ <= 8) {
        // One entry for each value a pixel can hold, so 2, 16 or 256; at 24 bits the palette stays
        // empty.
        palette_.assign(std::size_t{1} << bitsPerPixel_, qRgb(0, 0, 0));
    }
    pixels_.assign(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(height_), 0);
    return true;
}

void ShadeBitmap::SetPaletteEntry(int index, const QColor& colour) {
    if (index >= 0 && index < PaletteSize()) {
        palette_[static_cast<std::size_t>(index)] = colour.rgb();
        image_ = QImage();
    }
}

QColor ShadeBitmap::PaletteEntry(int index) const {
    if (index < 0 || index >= PaletteSize()) {
        return QColor(0, 0, 0);
    }
    return QColor(palette_[static_cast<std::size_t>(index)]);
}

// Recolours the whole picture without touching a pixel. At 24 bits there are no entries, so the
// picture does not change.
void ShadeBitmap::BlendPalette(const QColor& colour, int percent) {
    const int p = std::clamp(percent, 0, 100);
    for (QRgb& entry : palette_) {
        entry = qRgb(Blend(colour.red(), qRed(entry), p), Blend(colour.green(), qGreen(entry), p),
                     Blend(colour.blue(), qBlue(entry), p));
    }
    image_ = QImage();
}

// Counts in bits from the start of the buffer: at 4 bits with rows of 4 bytes, column 3 of row 1
// is at 32 + 12 = 44, which is the low half of byte 5.
std::size_t ShadeBitmap::BitOffset(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes_) * 8U +
           static_cast<std::size_t>(column) * static_cast<std::size_t>(bitsPerPixel_);
}

void ShadeBitmap::SetPixel(int column, int row, std::uint32_t value) {
    if (column < 0 || column >= width_ || row < 0 || row >= height_) {
        return;
    }
    image_ = QImage();
    const std::size_t bit = BitOffset(column, row);
    std::uint8_t* byte = &pixels_[bit / 8];
    if (bitsPerPixel_ == 24) {
        // Stored blue, green, red, as device-independent bitmaps keep them.
        byte[0] = static_cast<std::uint8_t>(value & 0xFFU);
        byte[1] = static_cast<std::uint8_t>((value >> 8) & 0xFFU);
        byte[2] = static_cast<std::uint8_t>((value >> 16) & 0xFFU);
        return;
    }
    if (bitsPerPixel_ == 8) {
        *byte = static_cast<std::uint8_t>(value & 0xFFU);
        return;
    }
    // 1 and 4 bits: the leftmost pixel sits in the most significant bits of its byte.
    const unsigned mask = (1U << bitsPerPixel_) - 1U;
    // At 4 bits an even column gets shift 4 and an odd one shift 0; at 1 bit column 0 gets shift
    // 7. The neighbours in the same byte are kept by the mask.
    const unsigned shift = 8U - static_cast<unsigned>(bitsPerPixel_) - (bit % 8);
    *byte = static_cast<std::uint8_t>((*byte & ~(mask << shift)) | ((value & mask) << shift));
}

// Reads outside the bitmap give 0, which PixelColour turns into palette entry 0 at the indexed
// depths.
std::uint32_t ShadeBitmap::Pixel(int column, int row) const {
    if (column < 0 || column >= width_ || row < 0 || row >= height_) {
        return 0;
    }
    const std::size_t bit = BitOffset(column, row);
    const std::uint8_t* byte = &pixels_[bit / 8];
    if (bitsPerPixel_ == 24) {
        return std::uint32_t{byte[0]} | (std::uint32_t{byte[1]} << 8) |
               (std::uint32_t{byte[2]} << 16);
    }
    if (bitsPerPixel_ == 8) {
        return *byte;
    }
    const unsigned mask = (1U << bitsPerPixel_) - 1U;
    const unsigned shift = 8U - static_cast<unsigned>(bitsPerPixel_) - (bit % 8);
    return (*byte >> shift) & mask;
}

QColor ShadeBitmap::PixelColour(int column, int row) const {
    const std::uint32_t value = Pixel(column, row);
    if (bitsPerPixel_ == 24) {
        return QColor(static_cast<int>(value >> 16) & 0xFF, static_cast<int>(value >> 8) & 0xFF,
                      static_cast<int>(value) & 0xFF);
    }
    return PaletteEntry(static_cast<int>(value));
}

QImage ShadeBitmap::ToImage() const {
    if (IsEmpty() || !image_.isNull()) {
        return image_;
    }
    QImage image(width_, height_, QImage::Format_RGB32);
    for (int row = 0; row < height_; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(height_ - 1 - row));
        for (int column = 0; column < width_; ++column) {
            line[column] = PixelColour(column, row).rgb();
        }
    }
    image_ = image;
    return image;
}

void ShadeBitmap::Draw(QPainter& painter, QPoint topLeft) const {
    if (!IsEmpty()) {
        painter.drawImage(topLeft, ToImage());
    }
}

// Makes a ramp from shadow at entry 0 through the face colour around the middle to highlight at
// 255, with weights in 128ths: entry 64 lies halfway between shadow and face. In a smaller palette
// the entries beyond its end are ignored.
void FillShadePalette(ShadeBitmap& bitmap, const ShadeColours& colours) {
    const auto mix = [](const QColor& from, const QColor& to, int weightOfTo) {
        const auto channel = [weightOfTo](int a, int b) {
            return (a * (128 - weightOfTo) + b * weightOfTo) / 128;
        };
        return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                      channel(from.blue(), to.blue()));
    };
    for (int i = 0; i <= 128; ++i) {
        bitmap.SetPaletteEntry(i, mix(colours.shadow, colours.face, i));
    }
    // Entry 128 is written twice; the face-to-highlight value is the one that stays.
    for (int k = 1; k <= 128; ++k) {
        bitmap.SetPaletteEntry(127 + k, mix(colours.face, colours.highlight, k));
    }
}

// Adds a cubed slope per direction, which stays flat in the middle and bends sharply near the
// edges. At 100 x 100 the centre gives 128, column 0 of row 99 is limited to 247 and column 99 of
// row 0 to 8. As row 0 is drawn at the bottom, the light falls from the upper left.
int ReliefValue(int column, int row, int width, int height) {
    if (width < 1 || height < 1) {
        return 128;
    }
    const int a = (255 * row) / height - 127;
    const int b = (255 * (width - column)) / width - 127;
    // Integer division truncates toward zero, as the relief wants for negative cubes.
    const int cubeA = (a * a * a) / 16384;
    const int cubeB = (b * b * b) / 16384;
    // The limits leave room for a grain of -8 to 8, so the sum stays within 0 to 255.
    return std::clamp(((cubeA + cubeB) * 120) / 128 + 128, 8, 247);
}

int NextShadeGrain() {
    // The grain is defined on a 15-bit generator (0..32767); a wider std::rand() is scaled
    // down to that range, keeping its high bits.
    const int fifteenBits = std::rand() / (RAND_MAX / 32768 + 1);
    // 32767 / 2047 is 16, so the grain runs from -8 to 8, with 8 coming up only for the few values
    // from 32752 on.
    return fifteenBits / 2047 - 8;
}

void FillRelief(ShadeBitmap& bitmap) {
    for (int row = 0; row < bitmap.Height(); ++row) {
        for (int column = 0; column < bitmap.Width(); ++column) {
            const int grain = NextShadeGrain();
            const int value = ReliefValue(column, row, bitmap.Width(), bitmap.Height()) + grain;
            bitmap.SetPixel(column, row, static_cast<std::uint32_t>(std::clamp(value, 0, 255)));
        }
    }
}

void FillFocusLine(ShadeBitmap& bitmap) {
    for (int row = 0; row < bitmap.Height(); ++row) {
        for (int column = 0; column < bitmap.Width(); ++column) {
            // Alternates the two ends of the ramp, shadow and highlight, so the line shows as
            // dots.
            bitmap.SetPixel(column, row, (column + row) % 2 == 0 ? 0U : 255U);
        }
    }
}

ShadeFaces BuildShadeFaces(QSize size, const ShadeColours& colours, int focusMargin) {
    const int w = size.width();
    const int h = size.height();
    ShadeFaces faces;
    // The focus lines are one pixel thick and stay inside the margin: with a width of 100 and a
    // margin of 3 the horizontal one is 93 long. Buttons too small for the margin still get one
    // pixel.
    faces.focusHorizontal.Create(std::max(w - 2 * focusMargin - 1, 1), 1, 8);
    faces.focusVertical.Create(1, std::max(h - 2 * focusMargin, 1), 8);
    faces.normal.Create(w, h, 8);
    for (ShadeBitmap* bitmap : {&faces.focusHorizontal, &faces.focusVertical, &faces.normal}) {
        FillShadePalette(*bitmap, colours);
    }
    faces.normal.BlendPalette(Qt::white, 5);
    FillFocusLine(faces.focusHorizontal);
    FillFocusLine(faces.focusVertical);
    FillRelief(faces.normal);

    // Copied and not filled anew: the grain is random, and a fresh fill would give each face
    // different specks.
    faces.disabled.Copy(faces.normal);
    faces.hover.Copy(faces.normal);
    faces.hover.BlendPalette(colours.highlight, 20);
    // Taken after the highlight blend, so the pressed face starts with the hover colours.
    faces.pressed.Copy(faces.hover);
    return faces;
}

}  // namespace ordalis::ui

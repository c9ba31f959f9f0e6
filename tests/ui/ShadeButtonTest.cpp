/*
 * Exercises the shading bitmap, the dialog font mapping and the shaded button by comparing exact
 * pixel values. The first tests need no window: they check pixel storage, palette arithmetic,
 * relief and focus lines against hand-worked numbers. The later ones share a fixture that shows a
 * host window with one shaded button and one plain button, drives it with pointer, mouse and key
 * events, then grabs the widget and probes single pixels. Those probes rely on a palette of
 * mutually distinct colours and an unsmoothed caption font. State left by one step often carries
 * into the next, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/app/Artwork.h"
#include "ui/widgets/DialogFonts.h"
#include "ui/widgets/ShadeBitmap.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::ui {
namespace {

// Gives colours as text such as "134,134,134", so a failed comparison prints readable channel
// values. Alpha is left out and takes no part in comparisons made this way.
std::string Rgb(const QColor& colour) {
    return std::to_string(colour.red()) + "," + std::to_string(colour.green()) + "," +
           std::to_string(colour.blue());
}

// ---------------------------------------------------------------------------------------------
// The bitmap and the shading arithmetic, without a window.

TEST(ShadeBitmap, DepthRowPaddingAndPixelsRoundTrip) {
    // One requested depth and the layout it must produce. The asked depth is rounded up to a
    // supported one: 0 gives 1 bit, 3 gives 4 bits and 16 gives 24 bits.
    struct Case {
        int askedBits;
        int bits;
        int paletteSize;
        int rowBytesForWidth5;
        std::uint32_t value;  // a pixel value at the depth's limit
    };
    // Rows are padded to a multiple of four bytes. Five pixels at 4 bits need 20 bits, so 3 bytes
    // grow to 4; at 24 bits they need 15 bytes, which grow to 16. A 24-bit bitmap has no palette,
    // hence the size of 0.
    const Case cases[] = {
        {0, 1, 2, 4, 1},     {1, 1, 2, 4, 1},           {3, 4, 16, 4, 15},
        {8, 8, 256, 8, 255}, {16, 24, 0, 16, 0x123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("asked " + std::to_string(c.askedBits) + " bits");
        ShadeBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(5, 3, c.askedBits));
        EXPECT_EQ(bitmap.BitsPerPixel(), c.bits);
        EXPECT_EQ(bitmap.PaletteSize(), c.paletteSize);
        EXPECT_EQ(bitmap.RowBytes(), c.rowBytesForWidth5);
        // Neighbours must not disturb each other inside a packed byte.
        bitmap.SetPixel(1, 0, c.value);
        // Writing 0 after its neighbour was set shows that a write replaces just its own bits. At
        // 1 and 4 bits a wrong mask would wipe or shift pixel 1.
        bitmap.SetPixel(2, 0, 0);
        // The last pixel of the top row also depends on the row stride, so a wrong padding would
        // show up here or spill into another row.
        bitmap.SetPixel(4, 2, c.value);
        EXPECT_EQ(bitmap.Pixel(1, 0), c.value);
        EXPECT_EQ(bitmap.Pixel(2, 0), 0U);
        EXPECT_EQ(bitmap.Pixel(0, 0), 0U);
        EXPECT_EQ(bitmap.Pixel(4, 2), c.value);
    }

    // Row 0 is the bottom row of the picture.
    ShadeBitmap bitmap;
    ASSERT_TRUE(bitmap.Create(2, 3, 8));
    // With three rows, bitmap row 0 must come out as image row 2. Image row 0 was never written,
    // so it shows palette entry 0, which is still black.
    bitmap.SetPaletteEntry(7, QColor(10, 20, 30));
    bitmap.SetPixel(0, 0, 7);
    const QImage image = bitmap.ToImage();
    EXPECT_EQ(image.pixelColor(0, 2), QColor(10, 20, 30));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));

    ShadeBitmap copy;
    // The copy must carry the palette as well as the pixels, because the colour is looked up
    // through entry 7.
    copy.Copy(bitmap);
    EXPECT_EQ(copy.PixelColour(0, 0), QColor(10, 20, 30));
    // A width of zero is refused through the return value.
    EXPECT_FALSE(ShadeBitmap().Create(0, 4, 8));
}

// Checks the palettes in three stages: the plain gradient, the tint toward white for the normal
// face and the further blend for the hover face. Fractions are cut off at each stage, and the next
// stage starts from the cut value. For grey entry 0, 128 + 5 % of 127 gives 134, and 134 + 20 % of
// 121 gives 158.
TEST(ShadeBitmap, PaletteGradientTintsAndHoverBlend) {
    struct Case {
        const char* what;
        ShadeColours colours;
        int entry;
        QColor before;      // the gradient alone
        QColor normalFace;  // after 5 % toward white
        QColor hoverFace;   // normal face, then 20 % toward the highlight
    };
    // In the grey set the three channels are equal, which keeps the arithmetic easy to follow. In
    // the tinted set they rise and fall independently, so a swapped channel or a blend that can
    // only brighten fails.
    const ShadeColours grey{QColor(128, 128, 128), QColor(192, 192, 192), QColor(255, 255, 255)};
    const ShadeColours tinted{QColor(0, 0, 100), QColor(100, 50, 0), QColor(200, 250, 50)};
    // The two halves of the gradient count differently. Entries 0 to 127 go from shadow to face in
    // steps of 1/128, so entry 127 is 128 + 64 * 127 / 128 = 191. Entries 128 to 255 go from face
    // to highlight and start one step in, so entry 255 reaches the highlight exactly. That is why
    // the tinted entry 128 has green 51 and not 50: 50 + 200 / 128, cut off.
    const Case cases[] = {
        {"entry 0 is the shadow", grey, 0, QColor(128, 128, 128), QColor(134, 134, 134),
         QColor(158, 158, 158)},
        {"entry 64 is halfway to the face", grey, 64, QColor(160, 160, 160), QColor(164, 164, 164),
         QColor(182, 182, 182)},
        {"entry 127 is just below the face", grey, 127, QColor(191, 191, 191),
         QColor(194, 194, 194), QColor(206, 206, 206)},
        {"entry 128 keeps the face-to-highlight value", grey, 128, QColor(192, 192, 192),
         QColor(195, 195, 195), QColor(207, 207, 207)},
        {"entry 255 is the highlight", grey, 255, QColor(255, 255, 255), QColor(255, 255, 255),
         QColor(255, 255, 255)},
        {"channels are mixed separately", tinted, 64, QColor(50, 25, 50), QColor(60, 36, 60),
         QColor(88, 78, 58)},
        {"entry 192 is halfway to the highlight", tinted, 192, QColor(150, 151, 25),
         QColor(155, 156, 36), QColor(164, 174, 38)},
        {"entry 128 of a coloured gradient", tinted, 128, QColor(100, 51, 0), QColor(107, 61, 12),
         QColor(125, 98, 19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShadeBitmap gradient;
        ASSERT_TRUE(gradient.Create(4, 4, 8));
        FillShadePalette(gradient, c.colours);
        EXPECT_EQ(Rgb(gradient.PaletteEntry(c.entry)), Rgb(c.before));

        // The palettes do not depend on the button size, so a small one will do. Disabled shares
        // the normal palette and pressed shares the hover palette; the faces differ by palette
        // while their pixels are the same.
        const ShadeFaces faces = BuildShadeFaces(QSize(20, 10), c.colours, 4);
        EXPECT_EQ(Rgb(faces.normal.PaletteEntry(c.entry)), Rgb(c.normalFace));
        EXPECT_EQ(Rgb(faces.disabled.PaletteEntry(c.entry)), Rgb(c.normalFace));
        EXPECT_EQ(Rgb(faces.hover.PaletteEntry(c.entry)), Rgb(c.hoverFace));
        EXPECT_EQ(Rgb(faces.pressed.PaletteEntry(c.entry)), Rgb(c.hoverFace));
        // The focus lines keep the untinted gradient.
        EXPECT_EQ(Rgb(faces.focusHorizontal.PaletteEntry(c.entry)), Rgb(c.before));
    }
}

// Checks the relief formula alone first, then the pixels of built faces, which are that relief
// plus random grain.
TEST(ShadeBitmap, ReliefShapeAndGrain) {
    struct Case {
        const char* what;
        int column;
        int row;  // 0 = bottom
        int value;
    };
    // Large enough for the clamped corners and the flat middle to appear in one face.
    const int w = 100;
    const int h = 30;
    const Case cases[] = {
        {"top left is clamped bright", 0, h - 1, 247},
        {"bottom right is clamped dark", w - 1, 0, 8},
        {"the middle is flat face", w / 2, h / 2, 128},
        {"bottom left: bright column, dark row cancel out", 0, 0, 130},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReliefValue(c.column, c.row, w, h), c.value) << c.what;
    }
    // Brighter toward the top and toward the left, everywhere.
    for (int row = 0; row < h; ++row) {
        // Comparing each pixel with its lower and left neighbours proves the slope across the
        // whole face, which the four sample points could not.
        for (int column = 0; column < w; ++column) {
            const int here = ReliefValue(column, row, w, h);
            // The limits 8 and 247 leave room for the grain of up to 8 either way, so the sum
            // stays within 0 to 255 and remains a valid palette index.
            ASSERT_GE(here, 8);
            ASSERT_LE(here, 247);
            if (row > 0) {
                ASSERT_GE(here, ReliefValue(column, row - 1, w, h)) << column << "," << row;
            }
            if (column > 0) {
                ASSERT_LE(here, ReliefValue(column - 1, row, w, h)) << column << "," << row;
            }
        }
    }

    // The grain comes from std::rand() scaled to 15 bits, rows from the bottom, each left to right.
    const ShadeColours colours{QColor(128, 128, 128), QColor(192, 192, 192), Qt::white};
    // Seeding before the build and again after it lets the test replay the same random sequence.
    // This works only while the build draws one number per pixel in the order given above and
    // draws none before the pixels; an extra call would shift the values that follow.
    std::srand(2024);
    const ShadeFaces faces = BuildShadeFaces(QSize(w, h), colours, 4);
    std::srand(2024);
    int lowest = 0;
    int highest = 0;
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            // The first division brings std::rand() to 0..32767 whatever RAND_MAX is: for
            // 2147483647 the divisor is 65535 + 1 = 65536, and for 32767 it is 1. Dividing by 2047
            // then gives 0..16, and subtracting 8 centres it on zero.
            const int grain = (std::rand() / (RAND_MAX / 32768 + 1)) / 2047 - 8;
            const int pixel = static_cast<int>(faces.normal.Pixel(column, row));
            // The comparison is exact, with no tolerance, so a change of the formula or of the
            // drawing order fails at the first pixel it affects.
            ASSERT_EQ(pixel, ReliefValue(column, row, w, h) + grain) << column << "," << row;
            lowest = std::min(lowest, grain);
            highest = std::max(highest, grain);
            // Every face of the button shares the same pixels.
            ASSERT_EQ(faces.hover.Pixel(column, row), faces.normal.Pixel(column, row));
            ASSERT_EQ(faces.pressed.Pixel(column, row), faces.normal.Pixel(column, row));
            ASSERT_EQ(faces.disabled.Pixel(column, row), faces.normal.Pixel(column, row));
        }
    }
    // The grain spans -8..+8; +8 needs one of the top 16 of 32768 values, so it may not occur.
    EXPECT_EQ(lowest, -8);
    EXPECT_GE(highest, 7);
    EXPECT_LE(highest, 8);
}

// Checks size and dot pattern of the two focus lines. With a margin of 4 the horizontal line is 73
// - 2 * 4 - 1 = 64 pixels long and the vertical one 23 - 2 * 4 = 15. For the 5x5 button both
// results are negative and are raised to 1.
TEST(ShadeBitmap, FocusLinesAreDotted) {
    struct Case {
        QSize button;
        QSize horizontal;
        QSize vertical;
    };
    const Case cases[] = {
        {QSize(73, 23), QSize(64, 1), QSize(1, 15)},
        {QSize(5, 5), QSize(1, 1), QSize(1, 1)},  // never smaller than one pixel
    };
    const ShadeColours colours{QColor(10, 20, 30), QColor(100, 100, 100), QColor(240, 230, 220)};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.button.width()) + "x" + std::to_string(c.button.height()));
        const ShadeFaces faces = BuildShadeFaces(c.button, colours, 4);
        EXPECT_EQ(faces.focusHorizontal.Size(), c.horizontal);
        EXPECT_EQ(faces.focusVertical.Size(), c.vertical);
        EXPECT_EQ(faces.normal.Size(), c.button);
        // Dots start with the shadow colour at index 0 and then alternate. In the vertical line
        // index 0 is the bottom pixel, because bitmap rows count upward.
        for (int n = 0; n < c.horizontal.width(); ++n) {
            EXPECT_EQ(faces.focusHorizontal.PixelColour(n, 0),
                      n % 2 == 0 ? colours.shadow : colours.highlight)
                << "pixel " << n;
        }
        for (int n = 0; n < c.vertical.height(); ++n) {
            EXPECT_EQ(faces.focusVertical.PixelColour(0, n),
                      n % 2 == 0 ? colours.shadow : colours.highlight)
                << "row " << n;
        }
    }
}

// Asks for dialog faces by name and checks that the font returned is installed and keeps the
// requested pixel height, weight and styles. A weight of 0 stands for the normal weight, and an
// unknown face still has to yield a usable family.
TEST(DialogFont, MapsWindowsFacesToInstalledFonts) {
    struct Case {
        const char* face;
        int height;
        int weight;
        int expectedWeight;
    };
    const Case cases[] = {
        {"MS Shell Dlg", 12, 600, 600},
        {"Arial", 16, 600, 600},
        {"Arial", 14, 700, 700},
        {"No Such Face Anywhere", 13, 0, QFont::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        const QFont font = DialogFont(QString::fromLatin1(c.face), c.height, c.weight, true, true);
        // Which family is chosen depends on the machine, so the test asks only that it is
        // installed.
        EXPECT_TRUE(QFontDatabase::hasFamily(font.family())) << font.family().toStdString();
        EXPECT_EQ(font.pixelSize(), c.height);
        EXPECT_EQ(font.weight(), c.expectedWeight);
        EXPECT_TRUE(font.italic());
        EXPECT_TRUE(font.underline());
        EXPECT_FALSE(font.styleStrategy() & QFont::NoAntialias);
    }
    // The exact substitute for Arial is checked only where that family is installed; elsewhere
    // this step is skipped.
    if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"))) {
        EXPECT_EQ(DialogFontFamily(QStringLiteral("Arial")), QStringLiteral("Liberation Sans"));
    }
}

// ---------------------------------------------------------------------------------------------
// The button on the X server.

// Colours chosen so that no pixel of a face (tinted 5 % toward white) can equal an edge, focus
// or caption colour: the tests can then tell every part of the drawing by its exact colour.
const QColor kShadow(96, 96, 96);        // Dark: face shadow, sunken outer edge
const QColor kFace(200, 200, 200);       // Button
const QColor kHighlight(255, 255, 200);  // Light: face highlight, raised inner edge
const QColor kMidlight(230, 225, 220);   // raised outer edge
const QColor kDarkShadow(20, 30, 40);    // Shadow: raised outer edge, sunken inner edge
const QColor kGreyText(0, 128, 0);       // disabled caption
// The caption colours differ from each other, from the disabled caption and from the edge colours,
// so counting exact matches tells which caption was drawn.
const QColor kText(0, 0, 255);
const QColor kHoverText(255, 0, 0);

// Colours set without a group apply to the active, inactive and disabled groups alike. The
// disabled caption is set for its own group, so it appears only while the button is disabled.
QPalette TestPalette() {
    QPalette colours;
    colours.setColor(QPalette::Dark, kShadow);
    colours.setColor(QPalette::Button, kFace);
    colours.setColor(QPalette::Light, kHighlight);
    colours.setColor(QPalette::Midlight, kMidlight);
    colours.setColor(QPalette::Shadow, kDarkShadow);
    colours.setColor(QPalette::Window, QColor(180, 190, 200));
    colours.setColor(QPalette::Disabled, QPalette::ButtonText, kGreyText);
    return colours;
}

// Grabbing paints the widget at once into an image, so a state change can be checked without
// waiting for the screen to update. The tests index the image with widget coordinates, which needs
// a device pixel ratio of 1.
QImage Shot(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts exact matches only. The area is first cut to the image, so a rectangle that lies partly
// or fully outside is allowed; the latter gives 0, because the loops then have nothing to visit.
int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            count += image.pixelColor(x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// A pixel of a face as it appears on screen (the face's row 0 is the bottom).
QColor FacePixel(const ShadeBitmap& face, int x, int y) {
    return face.PixelColour(x, face.Height() - 1 - y);
}

// Shows a fresh host window with the button under test for each test and offers helpers for focus
// and coordinates. The host owns its child widgets, so the plain pointers to them are valid only
// until TearDown destroys it.
class ShadeButtonWindow : public testing::Test {
  protected:
    static constexpr QRect kButtonGeometry{20, 20, 140, 40};

    void SetUp() override {
        QCursor::setPos(0, 0);  // the real pointer stays off our window unless a test moves it
        // The palette is set on the host before the button exists, so the button can inherit it by
        // the time its faces are built from the colours.
        host_ = std::make_unique<QWidget>();
        host_->setObjectName(QStringLiteral("shadeHost"));
        host_->setAccessibleName(QStringLiteral("Shade button host"));
        host_->setPalette(TestPalette());
        host_->setGeometry(200, 200, 320, 160);

        button_ = new ShadeButton(host_.get());
        button_->setObjectName(QStringLiteral("shadeButton"));
        button_->setText(QStringLiteral("&Start"));
        button_->setGeometry(kButtonGeometry);
        // Unsmoothed glyphs, so caption pixels carry the caption colour exactly.
        QFont caption(DialogFontFamily(QStringLiteral("MS Shell Dlg")));
        caption.setPixelSize(18);
        caption.setBold(true);
        caption.setStyleStrategy(QFont::NoAntialias);
        button_->setFont(caption);
        // A fixed seed makes the grain of the faces built here repeatable from run to run.
        std::srand(99);
        button_->BuildFaces();
        button_->SetTextColor(kText);
        button_->SetHoverTextColor(kHoverText);

        other_ = new QPushButton(QStringLiteral("Other"), host_.get());
        other_->setObjectName(QStringLiteral("otherButton"));
        other_->setAccessibleName(QStringLiteral("Other"));
        other_->setGeometry(200, 20, 80, 30);

        host_->show();
        // Pointer and mouse tests need a window that is really on the screen. If it does not
        // appear in time, the fatal failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host_.get()));
    }

    // Destroying the host also destroys the buttons, including those a test added to it.
    void TearDown() override { host_.reset(); }

    // Focus needs an active window; without a window manager Qt is told directly.
    void ActivateHost() {
        host_->activateWindow();
        if (!QTest::qWaitForWindowActive(host_.get(), 2000)) {
            QApplication::setActiveWindow(host_.get());
        }
        // A fatal check in a helper leaves only the helper. The calling test goes on, and its
        // focus checks would then fail too.
        ASSERT_TRUE(host_->isActiveWindow());
    }

    // The native window handle exists only after the host has been shown, which SetUp takes care
    // of.
    QWindow* Window() const { return host_->windowHandle(); }
    // Mouse events are sent to the host's window, so that Qt finds the target widget as it would
    // for real input. Positions therefore have to be given in host coordinates.
    QPoint InWindow(QPoint inButton) const { return button_->mapTo(host_.get(), inButton); }
    // The caption rectangle spans the button's height; leave out the two-pixel edges.
    QRect CaptionArea() const { return button_->CaptionRect().adjusted(-2, 2, 2, -2); }

    std::unique_ptr<QWidget> host_;
    ShadeButton* button_ = nullptr;
    QPushButton* other_ = nullptr;
};

// Puts the button into each state in turn and checks the two edge pixels at the top left corner
// and the focus lines, then compares a plain spot with the face bitmaps. The window must be
// active, or the focused case could not gain focus.
TEST_F(ShadeButtonWindow, EdgesFocusLinesAndFaceFollowTheState) {
    ActivateHost();
    struct Case {
        const char* what;
        std::function<void(ShadeButton&)> setUp;
        QColor corner;       // pixel 0,0: the outer edge
        QColor innerCorner;  // pixel 1,1
        bool focusLines;
    };
    const Case cases[] = {
        {"normal: raised edge", [](ShadeButton&) {}, kMidlight, kHighlight, false},
        {"default: sunken edge, then raised", [](ShadeButton& b) { b.setDefault(true); }, kShadow,
         kMidlight, false},
        {"pressed: sunken edge", [](ShadeButton& b) { b.setDown(true); }, kShadow, kDarkShadow,
         false},
        {"focused: dotted focus lines", [](ShadeButton& b) { b.setFocus(); }, kMidlight, kHighlight,
         true},
        {"disabled: raised edge and no focus lines",
         [](ShadeButton& b) {
             // Focus is given first because a disabled widget does not accept it. The case thus
             // shows that disabling removes the focus lines.
             b.setFocus();
             b.setEnabled(false);
         },
         kMidlight, kHighlight, false},
    };
    const int m = button_->FocusMargin();
    const int w = button_->width();
    const int h = button_->height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the same state: enabled, raised, not default and with the focus on
        // the other button. Without this the settings of one case would leak into the next.
        button_->setEnabled(true);
        button_->setDown(false);
        button_->setDefault(false);
        other_->setFocus();
        c.setUp(*button_);
        const QImage image = Shot(button_);
        EXPECT_EQ(Rgb(image.pixelColor(0, 0)), Rgb(c.corner));
        EXPECT_EQ(Rgb(image.pixelColor(1, 1)), Rgb(c.innerCorner));

        // For the 140x40 button with a margin of 4, the top line covers x 5 to 135 at y 4. The
        // left line is in column 4 and starts at y 5, so the two do not overlap.
        const QRect topFocusRow(m + 1, m, w - 2 * m - 1, 1);
        const QRect leftFocusColumn(m, m + 1, 1, h - 2 * m);
        if (c.focusLines) {
            for (int n = 0; n < topFocusRow.width(); ++n) {
                const QColor dot = n % 2 == 0 ? kShadow : kHighlight;
                ASSERT_EQ(Rgb(image.pixelColor(m + 1 + n, m)), Rgb(dot)) << "top dot " << n;
                // The right-hand vertical line is drawn over the bottom line's last dot.
                if (n + 1 < topFocusRow.width()) {
                    ASSERT_EQ(Rgb(image.pixelColor(m + 1 + n, h - m - 1)), Rgb(dot))
                        << "bottom dot " << n;
                }
            }
            // The vertical line counts its dots from the bottom.
            const int rows = h - 2 * m;
            // With 32 rows, the topmost dot has index 31 from the bottom, which is odd and so
            // takes the highlight colour. The last row is left out of the check.
            for (int n = 0; n < rows - 1; ++n) {
                const QColor dot = (rows - 1 - n) % 2 == 0 ? kShadow : kHighlight;
                ASSERT_EQ(Rgb(image.pixelColor(m, m + 1 + n)), Rgb(dot)) << "left dot " << n;
                ASSERT_EQ(Rgb(image.pixelColor(w - m - 1, m + 1 + n)), Rgb(dot))
                    << "right dot " << n;
            }
        } else {
            // The tint lifts the darkest face colour from 96 to 103, so a shadow-coloured pixel
            // here could come only from a focus line.
            EXPECT_EQ(CountColour(image, topFocusRow, kShadow), 0);
            EXPECT_EQ(CountColour(image, leftFocusColumn, kShadow), 0);
        }
    }

    // Away from the edges and the caption, the screen shows the faces' own pixels: the pressed
    // face shifted by the border.
    button_->setEnabled(true);
    button_->setDown(false);
    // For the 140x40 button this is (128, 32): inside the focus frame and to the right of the
    // caption.
    const QPoint spot(w - 12, h - 8);
    EXPECT_EQ(Shot(button_).pixelColor(spot),
              FacePixel(button_->Faces().normal, spot.x(), spot.y()));
    // The pressed face is drawn one pixel right and down, so the screen shows at this spot the
    // face pixel that lies one up and one left.
    button_->setDown(true);
    EXPECT_EQ(Shot(button_).pixelColor(spot),
              FacePixel(button_->Faces().pressed, spot.x() - 1, spot.y() - 1));
}

// Tells the normal and the disabled caption apart by counting exact colours. The enabled counts
// come first and show that neither the grey nor the highlight colour occurs in the caption area by
// itself.
TEST_F(ShadeButtonWindow, DisabledCaptionIsEmbossed) {
    const QImage enabled = Shot(button_);
    EXPECT_GT(CountColour(enabled, CaptionArea(), kText), 20);
    EXPECT_EQ(CountColour(enabled, CaptionArea(), kGreyText), 0);
    EXPECT_EQ(CountColour(enabled, CaptionArea(), kHighlight), 0);

    button_->setEnabled(false);
    const QImage disabled = Shot(button_);
    EXPECT_EQ(CountColour(disabled, CaptionArea(), kText), 0);
    EXPECT_GT(CountColour(disabled, CaptionArea(), kGreyText), 20);
    EXPECT_GT(CountColour(disabled, CaptionArea(), kHighlight), 0);
    // The highlight copy lies one pixel below and right of the grey one.
    bool offsetFound = false;
    // Both loops start at 1 because each pixel is compared with its upper left neighbour. One
    // matching pair is enough to end the search.
    for (int y = 1; y < disabled.height() && !offsetFound; ++y) {
        for (int x = 1; x < disabled.width() && !offsetFound; ++x) {
            offsetFound = disabled.pixelColor(x, y) == kHighlight &&
                          disabled.pixelColor(x - 1, y - 1) == kGreyText;
        }
    }
    EXPECT_TRUE(offsetFound);
}

// Moves the real pointer, so enter and leave events come from the window system. Leaving is tried
// two ways, onto the host and out of the window, since these reach the button by different routes.
TEST_F(ShadeButtonWindow, RealPointerHoverSwitchesCaptionColourAndFace) {
    struct Step {
        const char* what;
        QPoint global;
        bool hovered;
    };
    const QPoint inside = button_->mapToGlobal(button_->rect().center());
    const QPoint hostOnly = host_->mapToGlobal(QPoint(100, 130));
    const Step steps[] = {
        {"enter the button", inside, true},
        {"move to the host beside it", hostOnly, false},
        {"enter again", inside, true},
        {"leave the window altogether", QPoint(0, 0), false},
    };
    const QPoint spot(button_->width() - 12, button_->height() - 8);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QCursor::setPos(step.global);
        // Pointer events arrive some time after the move, so the test polls for the hover state
        // for up to three seconds before it looks at the pixels.
        EXPECT_TRUE(QTest::qWaitFor([&] { return button_->IsHovered() == step.hovered; }, 3000));
        const QImage image = Shot(button_);
        EXPECT_EQ(CountColour(image, CaptionArea(), kHoverText) > 0, step.hovered);
        EXPECT_EQ(CountColour(image, CaptionArea(), kText) > 0, !step.hovered);
        // Both faces have the same pixel indexes and differ in palette, so the colour at one spot
        // shows which was drawn.
        const ShadeBitmap& face = step.hovered ? button_->Faces().hover : button_->Faces().normal;
        EXPECT_EQ(image.pixelColor(spot), FacePixel(face, spot.x(), spot.y()));
    }
}

// Follows one press through leaving and re-entering the button. The steps form a single gesture:
// the moves count as drags only because the button is still held from the first step.
TEST_F(ShadeButtonWindow, PressDragOffAndReleaseDoesNotClick) {
    QSignalSpy clicks(button_, &QAbstractButton::clicked);
    const QPoint on = InWindow(button_->rect().center());
    // This point is inside the host but below both buttons, so the release lands on neither.
    const QPoint off(250, 130);
    struct Step {
        const char* what;
        std::function<void()> act;
        bool down;
    };
    const Step steps[] = {
        {"press on it", [&] { QTest::mousePress(Window(), Qt::LeftButton, {}, on); }, true},
        {"drag off", [&] { QTest::mouseMove(Window(), off); }, false},
        {"drag back on", [&] { QTest::mouseMove(Window(), on); }, true},
        {"drag off again", [&] { QTest::mouseMove(Window(), off); }, false},
        {"release off it", [&] { QTest::mouseRelease(Window(), Qt::LeftButton, {}, off); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(button_->isDown(), step.down);
        EXPECT_FALSE(button_->IsHovered());  // a press clears hover until the next plain move
        // Shown pushed (sunken) exactly while the pointer is over it, raised otherwise.
        EXPECT_EQ(Rgb(Shot(button_).pixelColor(0, 0)), Rgb(step.down ? kShadow : kMidlight));
    }
    EXPECT_EQ(clicks.count(), 0);

    // A plain click on the same spot shows that the missing click above was due to the release
    // position and that the button still works afterwards.
    QTest::mouseClick(Window(), Qt::LeftButton, {}, on);
    EXPECT_EQ(clicks.count(), 1);
}

// Counts the double-click events a widget receives.
class DoubleClickCounter : public QObject {
  public:
    using QObject::QObject;
    int count = 0;

  protected:
    // Only counts and passes the event on; returning true here would keep it from the button and
    // spoil the click count.
    bool eventFilter(QObject* watched, QEvent* event) override {
        count += event->type() == QEvent::MouseButtonDblClick ? 1 : 0;
        return QObject::eventFilter(watched, event);
    }
};

// Two quick clicks must count as two, whichever way the second press is reported.
TEST_F(ShadeButtonWindow, DoubleClickGivesTwoClicks) {
    QSignalSpy clicks(button_, &QAbstractButton::clicked);
    // The counter is destroyed at the end of the test body, before TearDown deletes the button
    // that is its parent, so it is not deleted twice.
    DoubleClickCounter counter(button_);
    button_->installEventFilter(&counter);

    // As the X server reports it: press, release, press (Qt adds the double click), release.
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, InWindow(button_->rect().center()));
    EXPECT_EQ(counter.count, 1);
    // A total of 2 shows that the added double click event does not produce a third click.
    EXPECT_EQ(clicks.count(), 2);

    // As a system that sends the double click in place of the second press reports it.
    const QPointF at = button_->rect().center();
    const QPointF global = button_->mapToGlobal(at);
    // The last argument gives the buttons held after the event, so a release passes none. Sending
    // straight to the widget bypasses Qt's own double click detection.
    const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
        QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(button_, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // Here the double click has to act as the second press, or the release after it would produce
    // no click and the total would stay at 3.
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(clicks.count(), 4);
}

TEST_F(ShadeButtonWindow, KeyboardAndAccessibility) {
    QSignalSpy clicks(button_, &QAbstractButton::clicked);
    EXPECT_EQ(button_->focusPolicy(), Qt::StrongFocus);
    // The key goes directly to the button, so this step needs neither focus nor an active window.
    QTest::keyClick(button_, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);

    // The mnemonic works as a window shortcut and therefore needs an active window. The focus is
    // moved away so that the shortcut alone can be what triggers the button.
    ActivateHost();
    other_->setFocus();
    // The caption's mnemonic: the button animates its press before it clicks.
    QTest::keyClick(host_.get(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks.count() == 2; }, 3000));

    // A tip also serves as the accessible description, while the accessible name is the caption
    // without its mnemonic mark.
    button_->SetTipText(QStringLiteral("Start the scanning operation"));
    EXPECT_EQ(button_->toolTip(), QStringLiteral("Start the scanning operation"));
    EXPECT_EQ(button_->accessibleDescription(), QStringLiteral("Start the scanning operation"));
    EXPECT_EQ(button_->accessibleName(), QStringLiteral("Start"));
    button_->setText(QStringLiteral("Stop &Scan"));
    // Painting gives the button the chance to take over the new caption as its accessible name, so
    // the name is read only after a grab.
    Shot(button_);
    EXPECT_EQ(button_->accessibleName(), QStringLiteral("Stop Scan"));
    // A name set from outside wins: later caption changes must not replace it.
    button_->setAccessibleName(QStringLiteral("Owner's name"));
    button_->setText(QStringLiteral("&Again"));
    Shot(button_);
    EXPECT_EQ(button_->accessibleName(), QStringLiteral("Owner's name"));
}

TEST_F(ShadeButtonWindow, IconsFollowTheState) {
    const auto solid = [](const QColor& colour) {
        QPixmap pixmap(16, 16);
        pixmap.fill(colour);
        return pixmap;
    };
    const QColor normal(0, 0, 250);
    const QColor hover(0, 250, 0);
    // The empty second pixmap is the disabled picture, so the button has to derive one from the
    // normal icon. The last argument is the horizontal offset.
    button_->SetFacePixmaps(solid(normal), QPixmap(), solid(hover), 6);
    const QRect icon = button_->IconRect();
    // With a margin of 4 and a height of 40 the icon is at (10, 12): 4 + 6 across and (40 - 16) /
    // 2 down.
    EXPECT_EQ(icon, QRect(button_->FocusMargin() + 6, (button_->height() - 16) / 2, 16, 16));
    // The caption gives up the icon's width (the offset is not counted).
    EXPECT_EQ(button_->CaptionRect().left(), button_->FocusMargin() + 2 + 16);

    struct Case {
        const char* what;
        std::function<void()> setUp;
        QPoint probe;
        std::function<bool(const QColor&)> expected;
    };
    const auto is = [](const QColor& wanted) {
        // The colour is captured by value because the returned function outlives the call that
        // made it.
        return [wanted](const QColor& seen) { return seen == wanted; };
    };
    // The pointer stays on the button after the hover case, so the later cases run with it there;
    // pressed still shows the normal icon. The disabled check accepts any colour with little
    // difference between blue and red, where the normal icon has 250.
    const Case cases[] = {
        {"normal icon", [] {}, icon.topLeft(), is(normal)},
        {"hover icon",
         [&] {
             QCursor::setPos(button_->mapToGlobal(button_->rect().center()));
             // The fatal check leaves only this function, so the pixel check still runs after a
             // timeout.
             ASSERT_TRUE(QTest::qWaitFor([&] { return button_->IsHovered(); }, 3000));
         },
         icon.topLeft(), is(hover)},
        {"pressed: one pixel right and down", [&] { button_->setDown(true); }, icon.topLeft(),
         [&](const QColor& seen) { return seen != normal; }},
        {"pressed: the icon itself", [&] { button_->setDown(true); }, icon.topLeft() + QPoint(1, 1),
         is(normal)},
        {"disabled: greyed normal icon", [&] { button_->setEnabled(false); }, icon.center(),
         [&](const QColor& seen) { return seen != normal && seen.blue() - seen.red() < 100; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        button_->setEnabled(true);
        button_->setDown(false);
        c.setUp();
        const QColor seen = Shot(button_).pixelColor(c.probe);
        EXPECT_TRUE(c.expected(seen)) << Rgb(seen);
    }

    // Artwork may be missing while it is drawn; the button then simply has no icon.
    button_->SetFaceIcons(kArtStart, kArtStartDisabled, kArtStartHover, 12);
    // The result is tied to whether the artwork can be loaded, so the test holds with and without
    // the picture.
    EXPECT_EQ(button_->IconRect().isEmpty(), ArtworkPixmap(kArtStart).isNull());
    // An id of 0 means no picture. The grab that follows makes sure that painting works without an
    // icon.
    button_->SetFaceIcons(0, 0, 0, 12);
    EXPECT_TRUE(button_->IconRect().isEmpty());
    Shot(button_);
}

// Resizing a visible button rebuilds its faces at once, without a call to BuildFaces. The focus
// line becomes 90 - 8 - 1 = 81 pixels long.
TEST_F(ShadeButtonWindow, FacesFollowAResizeAndFontIsRecorded) {
    button_->resize(90, 30);
    EXPECT_EQ(button_->Faces().normal.Size(), QSize(90, 30));
    EXPECT_EQ(button_->Faces().focusHorizontal.Size(), QSize(90 - 2 * 4 - 1, 1));

    // SetUp gave the button an ordinary widget font, which does not count as a face font.
    EXPECT_FALSE(button_->HasFaceFont());
    EXPECT_TRUE(button_->SetFaceFont(QStringLiteral("Arial"), 16, 600));
    EXPECT_TRUE(button_->HasFaceFont());
    EXPECT_EQ(button_->CaptionFont().pixelSize(), 16);
    EXPECT_EQ(button_->CaptionFont().weight(), 600);
}

// Checks that a click or the space bar toggles the check box kind and that the tip follows the
// check state: the first text for unchecked, the second for checked.
TEST_F(ShadeButtonWindow, CheckBoxAndRadioKindsKeepTheirCheckState) {
    button_->SetKind(ShadeButtonKind::CheckBox);
    button_->SetTipText(QStringLiteral("Off tip"), QStringLiteral("On tip"));
    QTest::mouseClick(Window(), Qt::LeftButton, {}, InWindow(button_->rect().center()));
    EXPECT_TRUE(button_->isChecked());
    EXPECT_EQ(button_->toolTip(), QStringLiteral("On tip"));
    // Checked shows the pressed face, without a border for a button that is not push-like.
    const QImage checked = Shot(button_);
    // Unlike a push button held down, the checked box shows the pressed face unshifted, so screen
    // and face coordinates agree even in the corner.
    EXPECT_EQ(checked.pixelColor(0, 0), FacePixel(button_->Faces().pressed, 0, 0));
    QTest::keyClick(button_, Qt::Key_Space);
    EXPECT_FALSE(button_->isChecked());
    EXPECT_EQ(button_->toolTip(), QStringLiteral("Off tip"));

    // Radio kinds of one parent uncheck each other; a push button never checks.
    auto* second = new ShadeButton(host_.get());
    second->setObjectName(QStringLiteral("secondRadio"));
    button_->SetKind(ShadeButtonKind::RadioButton);
    second->SetKind(ShadeButtonKind::RadioButton);
    button_->setChecked(true);
    second->setChecked(true);
    EXPECT_FALSE(button_->isChecked());
    auto* push = new ShadeButton(host_.get());
    push->setObjectName(QStringLiteral("plainPush"));
    push->setChecked(true);
    EXPECT_FALSE(push->isChecked());
}

}  // namespace
}  // namespace ordalis::ui

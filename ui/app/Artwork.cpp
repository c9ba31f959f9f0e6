/*
 * Turns a resource number into a picture. The number is looked up in a fixed table, the file named
 * there is read from the Qt resources by a fresh QSvgRenderer, and the result is a size, a pixmap,
 * an icon or a drawing on the caller's painter. Nothing rendered is kept, so each call parses its
 * SVG again. An unknown number or an SVG that does not load gives an empty result, or paints
 * nothing, instead of raising an error.
 */
#include "ui/app/Artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <map>

namespace ordalis::ui {

namespace {

// Resource number to file under res/art/.
const std::map<int, const char*>& ArtworkFiles() {
    // Built on the first call and kept for the rest of the run. The numbers have gaps (166 is
    // followed by 172), hence a map and not an array. An ArtworkId without a row here is treated
    // like an unknown number.
    static const std::map<int, const char*> files = {
        {kArtWindowIcon, "window-icon.svg"},
        {kArtBanner, "banner.svg"},
        {kArtRowIcon, "row-host.svg"},
        {kArtSettings, "settings.svg"},
        {kArtSettingsDisabled, "settings-disabled.svg"},
        {kArtSettingsHover, "settings-hover.svg"},
        {kArtStart, "start.svg"},
        {kArtStartDisabled, "start-disabled.svg"},
        {kArtStartHover, "start-hover.svg"},
        {kArtStop, "stop.svg"},
        {kArtStopDisabled, "stop-disabled.svg"},
        {kArtStopHover, "stop-hover.svg"},
        {kArtCancel, "cancel.svg"},
        {kArtCancelDisabled, "cancel-disabled.svg"},
        {kArtCancelHover, "cancel-hover.svg"},
        {kArtExport, "export.svg"},
        {kArtExportDisabled, "export-disabled.svg"},
        {kArtExportHover, "export-hover.svg"},
        {kArtSave, "save.svg"},
        {kArtSaveHover, "save-hover.svg"},
        {kArtSaveDisabled, "save-disabled.svg"},
        {kArtTestEmail, "test-email.svg"},
        {kArtTestEmailDisabled, "test-email-disabled.svg"},
        {kArtTestEmailHover, "test-email-hover.svg"},
        {kArtSettingsBanner, "settings-banner.svg"},
        {kArtAboutPicture, "about-picture.svg"},
        {kArtMenuCopy, "menu-copy.svg"},
        {kArtMenuRescan, "menu-rescan.svg"},
        {kArtMenuWebsite, "menu-website.svg"},
        {kArtOpenDb, "open-db.svg"},
        {kArtOpenDbDisabled, "open-db-disabled.svg"},
        {kArtOpenDbHover, "open-db-hover.svg"},
        {kArtBrowse, "browse.svg"},
        {kArtBrowseDisabled, "browse-disabled.svg"},
        {kArtBrowseHover, "browse-hover.svg"},
        {kArtAboutBanner, "about-banner.svg"},
        {kArtLowerBand, "band-lower.svg"},
        {kArtUpperBand, "band-upper.svg"},
        {kArtInputBackgroundTop, "input-background-top.svg"},
        {kArtInputBackgroundBottom, "input-background-bottom.svg"},
        {kArtInputStart, "input-start.svg"},
        {kArtInputStartDisabled, "input-start-disabled.svg"},
        {kArtInputStartHover, "input-start-hover.svg"},
        {kArtMenuTools, "menu-tools.svg"},
        {kArtMenuShares, "menu-shares.svg"},
    };
    return files;
}

// An empty string stands for an unknown number; ArtworkSize, ArtworkPixmap and PaintArtworkBanner
// test for it before they build a renderer. For example, 128 gives ":/art/window-icon.svg".
QString ArtworkPath(int id) {
    const auto found = ArtworkFiles().find(id);
    return found == ArtworkFiles().end() ? QString() : QStringLiteral(":/art/") + found->second;
}

}  // namespace

QSize ArtworkSize(int id) {
    const QString path = ArtworkPath(id);
    if (path.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(path);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

QPixmap ArtworkPixmap(int id, QSize size) {
    const QString path = ArtworkPath(id);
    if (path.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return {};
    }
    // QSize::isEmpty is true as soon as one side is zero or negative, so a size with only its
    // width set also falls back to the natural size.
    if (size.isEmpty()) {
        size = renderer.defaultSize();
    }
    // The pixmap is made in device pixels while the drawing below stays in logical ones: a 24x24
    // picture at ratio 2 gets 48x48 pixels but is still painted into a 24x24 rectangle. Without an
    // application object there is no ratio to ask for, so 1 is used.
    const qreal ratio = qApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it is cleared before the SVG is painted; the parts
    // the picture leaves bare then stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

void PaintArtworkBanner(QPainter& painter, int id, const QRectF& box) {
    const QString path = ArtworkPath(id);
    if (path.isEmpty()) {
        return;
    }
    QSvgRenderer renderer(path);
    const QRectF view = renderer.viewBoxF();
    // The empty view box must be ruled out here, since the scale below divides by its height.
    if (!renderer.isValid() || view.isEmpty() || box.isEmpty()) {
        return;
    }
    // Only the height sets the scale. A 600x60 view box in a 1000x90 box gives 1.5, so the picture
    // is 900 wide and 100 remain for the ground to fill.
    const qreal scale = box.height() / view.height();
    const QString ground = QStringLiteral("ground");
    const QString left = QStringLiteral("left");
    const QString right = QStringLiteral("right");
    if (!renderer.elementExists(ground) || !renderer.elementExists(left) ||
        !renderer.elementExists(right)) {
        renderer.render(&painter, QRectF(box.topLeft(), view.size() * scale));
        return;
    }
    // Each part's place in the picture, moved to the box: the edges keep their distance from
    // the box's edges, and the ground takes up whatever width the box adds.
    const auto placed = [&](const QRectF& part, qreal leftEdge, qreal extraWidth) {
        // The view box need not start at 0,0, so its origin is taken off before scaling. Only the
        // width receives the extra; adding it before the scaling would enlarge it too.
        return QRectF(leftEdge + (part.x() - view.x()) * scale,
                      box.y() + (part.y() - view.y()) * scale, part.width() * scale + extraWidth,
                      part.height() * scale);
    };
    // In a box narrower than the scaled picture the difference would be negative. Held at 0, it
    // leaves the parts at their normal distances, and the picture runs past the box's right edge
    // instead of being squeezed.
    const qreal extra = std::max(0.0, box.width() - view.width() * scale);
    // The ground goes first because the edge parts lie on top of it. The left part comes last, so
    // it covers the right one where a narrow box makes them meet.
    renderer.render(&painter, ground, placed(renderer.boundsOnElement(ground), box.x(), extra));
    renderer.render(&painter, right, placed(renderer.boundsOnElement(right), box.x() + extra, 0.0));
    renderer.render(&painter, left, placed(renderer.boundsOnElement(left), box.x(), 0.0));
}

QIcon ArtworkIcon(int id) {
    const QPixmap pixmap = ArtworkPixmap(id);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

}  // namespace ordalis::ui

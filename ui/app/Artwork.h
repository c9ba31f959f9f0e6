#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QPainter;

namespace ordalis::ui {

// The program's own pictures, by the resource numbers the dialogs use. Each is an SVG under
// res/art/, compiled in as a Qt resource and rendered at the size asked for.
enum ArtworkId : int {
    kArtWindowIcon = 128,
    kArtBanner = 131,
    kArtRowIcon = 151,
    kArtSettings = 152,
    kArtSettingsDisabled = 153,
    kArtSettingsHover = 154,
    kArtStart = 155,
    kArtStartDisabled = 156,
    kArtStartHover = 157,
    kArtStop = 158,
    kArtStopDisabled = 159,
    kArtStopHover = 160,
    kArtCancel = 161,
    kArtCancelDisabled = 162,
    kArtCancelHover = 163,
    kArtExport = 164,
    kArtExportDisabled = 165,
    kArtExportHover = 166,
    kArtSave = 172,
    kArtSaveHover = 173,
    kArtAboutPicture = 178,
    kArtMenuCopy = 196,
    kArtMenuRescan = 197,
    kArtMenuWebsite = 199,
    kArtOpenDb = 200,
    kArtOpenDbDisabled = 201,
    kArtOpenDbHover = 202,
    kArtSaveDisabled = 205,
    kArtTestEmail = 207,
    kArtTestEmailDisabled = 208,
    kArtTestEmailHover = 209,
    kArtBrowse = 210,
    kArtBrowseDisabled = 211,
    kArtBrowseHover = 212,
    kArtAboutBanner = 213,
    kArtLowerBand = 214,
    kArtUpperBand = 215,
    kArtSettingsBanner = 216,
    kArtInputBackgroundTop = 219,
    kArtInputBackgroundBottom = 220,
    kArtInputStart = 221,
    kArtInputStartDisabled = 222,
    kArtInputStartHover = 223,
    kArtMenuTools = 224,
    kArtMenuShares = 227,
};

// The picture's natural size (its SVG view box); an empty size for an unknown id.
QSize ArtworkSize(int id);
// The picture rendered at the size (its natural size when the size is empty), sharp on
// high-density screens; a null pixmap for an unknown id.
QPixmap ArtworkPixmap(int id, QSize size = {});
// An icon of the picture; a null icon for an unknown id.
QIcon ArtworkIcon(int id);
// Paints a banner picture over the whole box, scaled to the box's height and kept in
// proportion: its part "ground" stretched across the width, its part "left" at the left edge
// and its part "right" at the right edge. A picture without these parts is painted whole at the
// left edge.
void PaintArtworkBanner(QPainter& painter, int id, const QRectF& box);

}  // namespace ordalis::ui

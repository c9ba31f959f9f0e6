/*
 * Checks the pictures and the user guide that are built into the program as Qt resources. The
 * artwork tests take ids and expected sizes from two tables, render each picture to an image and
 * measure its pixels: how much is opaque, how colourful it is and how light. The guide tests
 * compare the resource pages with what UserGuideUrl and UserGuidePagePath find or extract, and
 * scan the HTML text for links, ids and required markup. Tests that depend on an environment
 * variable set it through ScopedEnvironment, with temporary folders for the files.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ui/app/Artwork.h"
#include "ui/app/UserGuide.h"

namespace ordalis::ui {
namespace {

// One expected picture; the name only labels failures.
struct ArtworkCase {
    int id;
    const char* name;
    QSize size;
};

// Every picture the windows ask for, with the natural size their layouts are built around.
const std::vector<ArtworkCase>& AllArtwork() {
    // A picture added here is covered by the size and opacity checks, and it raises the number of
    // SVG files that the resource folder must hold.
    static const std::vector<ArtworkCase> cases = {
        {kArtWindowIcon, "window icon", {64, 64}},
        {kArtBanner, "banner", {760, 90}},
        {kArtRowIcon, "row icon", {24, 24}},
        {kArtSettings, "settings", {24, 24}},
        {kArtSettingsDisabled, "settings disabled", {24, 24}},
        {kArtSettingsHover, "settings hover", {24, 24}},
        {kArtStart, "start", {24, 24}},
        {kArtStartDisabled, "start disabled", {24, 24}},
        {kArtStartHover, "start hover", {24, 24}},
        {kArtStop, "stop", {24, 24}},
        {kArtStopDisabled, "stop disabled", {24, 24}},
        {kArtStopHover, "stop hover", {24, 24}},
        {kArtCancel, "cancel", {24, 24}},
        {kArtCancelDisabled, "cancel disabled", {24, 24}},
        {kArtCancelHover, "cancel hover", {24, 24}},
        {kArtExport, "export", {24, 24}},
        {kArtExportDisabled, "export disabled", {24, 24}},
        {kArtExportHover, "export hover", {24, 24}},
        {kArtAboutPicture, "about picture", {64, 64}},
        {kArtMenuCopy, "menu copy", {13, 13}},
        {kArtMenuRescan, "menu rescan", {13, 13}},
        {kArtMenuWebsite, "menu website", {13, 13}},
        {kArtOpenDb, "open db", {24, 24}},
        {kArtOpenDbDisabled, "open db disabled", {24, 24}},
        {kArtOpenDbHover, "open db hover", {24, 24}},
        {kArtBrowse, "browse", {24, 24}},
        {kArtBrowseDisabled, "browse disabled", {24, 24}},
        {kArtBrowseHover, "browse hover", {24, 24}},
        {kArtAboutBanner, "about banner", {360, 80}},
        {kArtLowerBand, "lower band", {1920, 200}},
        {kArtUpperBand, "upper band", {1920, 6}},
        {kArtInputBackgroundTop, "input background top", {460, 88}},
        {kArtInputBackgroundBottom, "input background bottom", {460, 142}},
        {kArtInputStart, "input start", {24, 24}},
        {kArtInputStartDisabled, "input start disabled", {24, 24}},
        {kArtInputStartHover, "input start hover", {24, 24}},
        {kArtMenuTools, "menu tools", {13, 13}},
        {kArtMenuShares, "menu shares", {13, 13}},
    };
    return cases;
}

// The three ids that draw one button in its different states, compared with each other by the
// tests on colour and lightness.
struct ButtonFaces {
    const char* name;
    int normal;
    int disabled;
    int hover;
};

// The same ids also stand in AllArtwork, which checks their sizes; a new button needs its row here
// as well to have its faces compared.
const std::vector<ButtonFaces>& AllButtonFaces() {
    static const std::vector<ButtonFaces> faces = {
        {"settings", kArtSettings, kArtSettingsDisabled, kArtSettingsHover},
        {"start", kArtStart, kArtStartDisabled, kArtStartHover},
        {"stop", kArtStop, kArtStopDisabled, kArtStopHover},
        {"cancel", kArtCancel, kArtCancelDisabled, kArtCancelHover},
        {"export", kArtExport, kArtExportDisabled, kArtExportHover},
        {"open db", kArtOpenDb, kArtOpenDbDisabled, kArtOpenDbHover},
        {"browse", kArtBrowse, kArtBrowseDisabled, kArtBrowseHover},
        {"input start", kArtInputStart, kArtInputStartDisabled, kArtInputStartHover},
    };
    return faces;
}

// Sizes are compared as text such as "760x90", so a failed check prints both sizes readably.
std::string SizeText(QSize size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// One fixed pixel format for every render lets two images be compared directly and their channels
// be read without premultiplied alpha.
QImage Render(int id, QSize size = {}) {
    return ArtworkPixmap(id, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Percentage of fully opaque pixels, rounded down. A 24x24 picture has 576 pixels, so 58 opaque
// ones give 10 while 57 give 9. The image must not be empty, as its area is the divisor.
int OpaqueShare(const QImage& image) {
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            opaque += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
        }
    }
    return opaque * 100 / (image.width() * image.height());
}

// The largest channel spread (max - min of r, g, b) over the opaque pixels.
int LargestColourSpread(const QImage& image) {
    // An image without opaque pixels keeps this zero and so looks perfectly grey; a check for grey
    // needs an opacity check beside it.
    int spread = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Partly transparent edge pixels are left out, as their colour is less exact once
            // alpha is divided out.
            if (qAlpha(pixel) != 255) {
                continue;
            }
            // A grey (90, 90, 90) has a spread of 0, an orange (200, 120, 40) one of 160.
            const int high = std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            const int low = std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
            spread = std::max(spread, high - low);
        }
    }
    return spread;
}

TEST(Artwork, EveryIdRendersAtItsNaturalSize) {
    for (const ArtworkCase& art : AllArtwork()) {
        SCOPED_TRACE(art.name);
        EXPECT_EQ(SizeText(ArtworkSize(art.id)), SizeText(art.size));
        const QPixmap pixmap = ArtworkPixmap(art.id);
        // Stops the test here, because OpaqueShare would divide by zero on a null picture.
        ASSERT_FALSE(pixmap.isNull());
        // The device-independent size divides out the pixel ratio, so the comparison also holds on
        // a high-density screen.
        EXPECT_EQ(SizeText(pixmap.deviceIndependentSize().toSize()), SizeText(art.size));
        EXPECT_FALSE(ArtworkIcon(art.id).isNull());
        // A picture that draws nothing (a broken path, a wrong view box) renders transparent.
        EXPECT_GE(OpaqueShare(Render(art.id)), 10) << "mostly transparent";
    }
    // An unknown id has to give a null pixmap and an empty size.
    EXPECT_TRUE(ArtworkPixmap(9999).isNull());
    EXPECT_TRUE(ArtworkSize(9999).isEmpty());
}

// Covers requests below and above the natural size: the 64x64 window icon is drawn from 16x16 up
// to 256x256, and the 13x13 menu picture at twice its size.
TEST(Artwork, RendersAtOtherSizes) {
    const struct {
        int id;
        QSize size;
    } cases[] = {
        {kArtWindowIcon, {16, 16}}, {kArtWindowIcon, {32, 32}}, {kArtWindowIcon, {256, 256}},
        {kArtRowIcon, {48, 48}},    {kArtMenuCopy, {26, 26}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.id << " at " << row.size.width());
        const QPixmap pixmap = ArtworkPixmap(row.id, row.size);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(SizeText(pixmap.deviceIndependentSize().toSize()), SizeText(row.size));
        // The share is relative to the area, so the same limit of 10 percent serves every size.
        EXPECT_GE(OpaqueShare(Render(row.id, row.size)), 10);
    }
}

TEST(Artwork, DisabledFacesAreGreyAndTheOthersInColour) {
    // Channels of a grey pixel may differ by up to 3, as in (120, 121, 123). Coloured faces must
    // exceed 40 somewhere, so a spread from 4 to 40 passes as neither.
    constexpr int kTolerance = 3;
    for (const ButtonFaces& faces : AllButtonFaces()) {
        SCOPED_TRACE(faces.name);
        // Twice the natural size samples the anti-aliased edges more densely.
        const QImage disabled = Render(faces.disabled, QSize(48, 48));
        // Without this, a blank disabled face would pass the grey check with a spread of 0.
        EXPECT_GE(OpaqueShare(disabled), 10);
        EXPECT_LE(LargestColourSpread(disabled), kTolerance) << "disabled face has colour";
        EXPECT_GT(LargestColourSpread(Render(faces.normal, QSize(48, 48))), 40)
            << "normal face is grey";
        EXPECT_GT(LargestColourSpread(Render(faces.hover, QSize(48, 48))), 40)
            << "hover face is grey";
    }
}

TEST(Artwork, HoverFacesDifferFromNormalOnesAndDisabledOnesAreLighter) {
    for (const ButtonFaces& faces : AllButtonFaces()) {
        SCOPED_TRACE(faces.name);
        const QImage normal = Render(faces.normal);
        const QImage hover = Render(faces.hover);
        const QImage disabled = Render(faces.disabled);
        // One differing pixel is enough, since the images share size and format.
        EXPECT_TRUE(normal != hover) << "hover face is the normal face";
        // Mean lightness over the opaque pixels: the disabled face is paler than the normal one.
        auto meanLightness = [](const QImage& image) {
            long long sum = 0;
            long long count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    if (qAlpha(pixel) == 255) {
                        sum += QColor(pixel).lightness();
                        ++count;
                    }
                }
            }
            // A face without opaque pixels counts as 0, the darkest value, which avoids a division
            // by zero and makes a blank disabled face fail the comparison below.
            return count == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(count);
        };
        EXPECT_GT(meanLightness(disabled), meanLightness(normal));
    }
}

// Pictures drawn ahead of the windows that use them (no id yet) obey the same rules: every
// file is a valid SVG, and every "-disabled" face is grey beside its coloured companions.
TEST(Artwork, EveryPictureFileIsValidAndEveryDisabledFileGrey) {
    const QString folder = QStringLiteral(":/art/");
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files);
    // Guards the loop below as well: a missing resource folder gives an empty list, and the loop
    // would then check nothing.
    EXPECT_GE(files.size(), static_cast<qsizetype>(AllArtwork().size()));
    // Draws by file name because some pictures have no id. The image is cleared first, since a new
    // QImage holds undefined pixels.
    auto render = [&folder](const QString& name) {
        QSvgRenderer renderer(folder + name);
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    };
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QSvgRenderer(folder + name).isValid());
        // Other files need only be valid here; the coloured faces are measured through their
        // disabled companion.
        if (!name.endsWith(QStringLiteral("-disabled.svg"))) {
            continue;
        }
        // sizeof counts the terminating null, hence the minus one: the 13 characters of the suffix
        // are cut, turning "start-disabled.svg" into "start".
        const QString base = name.chopped(static_cast<qsizetype>(sizeof "-disabled.svg") - 1);
        // Both companions must exist before they are rendered; a missing file would leave a blank
        // image and report a misleading lack of colour.
        ASSERT_TRUE(files.contains(base + QStringLiteral(".svg")));
        ASSERT_TRUE(files.contains(base + QStringLiteral("-hover.svg")));
        EXPECT_LE(LargestColourSpread(render(name)), 3) << "disabled face has colour";
        EXPECT_GT(LargestColourSpread(render(base + QStringLiteral(".svg"))), 40);
        EXPECT_GT(LargestColourSpread(render(base + QStringLiteral("-hover.svg"))), 40);
    }
}

// The window fills the row right of the banner with the banner's last column and draws its
// white Help and About links there, so that column is one dark colour.
TEST(Artwork, BannerEndsInOneDarkColour) {
    const QImage banner = Render(kArtBanner);
    ASSERT_FALSE(banner.isNull());
    // The reference is the middle of the last column; every pixel in the checked area is compared
    // with it, including the rest of that column.
    const QRgb edge = banner.pixel(banner.width() - 1, banner.height() / 2);
    // At the smallest window width the links lie on the banner's last 100 columns.
    const int flatFrom = banner.width() * 620 / 760;
    for (int x = flatFrom; x < banner.width(); ++x) {
        for (int y = 0; y < banner.height(); ++y) {
            const QRgb pixel = banner.pixel(x, y);
            // Assertions end the test at the first bad pixel instead of reporting thousands of
            // them.
            ASSERT_EQ(qAlpha(pixel), 255) << x << "," << y;
            // The three channel differences are added, so one step in each of red, green and blue
            // is just allowed, while two steps in two channels are not.
            ASSERT_LE(std::abs(qRed(pixel) - qRed(edge)) + std::abs(qGreen(pixel) - qGreen(edge)) +
                          std::abs(qBlue(pixel) - qBlue(edge)),
                      3)
                << x << "," << y;
        }
    }
    // Lightness runs from 0 to 255, so white text keeps a clear contrast below 100.
    EXPECT_LT(QColor(edge).lightness(), 100);
}

// Bands are drawn from the left and cut at the window's width: every column looks the same.
TEST(Artwork, BandsLookTheSameAtAnyWidth) {
    for (const int id : {kArtUpperBand, kArtLowerBand}) {
        SCOPED_TRACE(id);
        const QImage band = Render(id);
        ASSERT_FALSE(band.isNull());
        // The fixed columns need a band wider than 1000 pixels. At 1920 they are compared with
        // column 960, and the last one sampled is 1919.
        for (const int x : {0, 1, 380, 759, 1000, band.width() - 1}) {
            for (int y = 0; y < band.height(); ++y) {
                // Compared row by row, so a band may change from top to bottom but not from left
                // to right.
                EXPECT_EQ(band.pixel(x, y), band.pixel(band.width() / 2, y))
                    << "column " << x << " row " << y;
            }
        }
    }
}

// Black captions are drawn over the scan input dialog's backgrounds: they stay light.
TEST(Artwork, InputBackgroundsAreLight) {
    for (const int id : {kArtInputBackgroundTop, kArtInputBackgroundBottom}) {
        SCOPED_TRACE(id);
        const QImage image = Render(id);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // QColor built from a pixel value ignores alpha, so the lightness matches what is
                // seen only where the picture is opaque.
                darkest = std::min(darkest, QColor(image.pixel(x, y)).lightness());
            }
        }
        // The share is rounded down, so a single pixel that is not fully opaque already gives 99.
        EXPECT_EQ(OpaqueShare(image), 100);
        // Only the thin accent line may be darker than the caption area.
        EXPECT_GT(darkest, 110);
    }
}

// --- User guide ----------------------------------------------------------------------------

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnvironment {
  public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // string literals.
    ScopedEnvironment(const char* name, const QByteArray& value) : name_(name) {
        // qgetenv gives an empty value both for an empty variable and for an unset one, so the
        // difference is recorded separately.
        if (qEnvironmentVariableIsSet(name)) {
            old_ = qgetenv(name);
        }
        qputenv(name, value);
    }
    ~ScopedEnvironment() {
        if (old_) {
            qputenv(name_, *old_);
        } else {
            qunsetenv(name_);
        }
    }
    // A copy would restore the variable a second time, possibly while the original is still meant
    // to be in force.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    // Empty when the variable was not set before; the destructor then removes it instead of
    // leaving it empty.
    std::optional<QByteArray> old_;
};

// An entry may be a page name or a page with a "#section" behind it, so tests split it before they
// look for a file.
const QStringList& LinkedPages() {
    static const QStringList pages = {
        QString::fromLatin1(kGuideOverview),    QString::fromLatin1(kGuideInput),
        QString::fromLatin1(kGuideSettings),    QString::fromLatin1(kGuideEmailSettings),
        QString::fromLatin1(kGuideResults),     QString::fromLatin1(kGuideRemoteShutdown),
        QString::fromLatin1(kGuideCommandLine),
    };
    return pages;
}

std::string Text(const QString& text) {
    return text.toStdString();
}

// "input.html#list-file" gives "input.html"; a name without "#" comes back whole.
QString PageFile(const QString& page) {
    return page.section(u'#', 0, 0);
}

// Bare file names of everything in the guide, including style sheets and pictures, so a link
// target can be looked up in the list directly.
QStringList GuideResourceFiles() {
    return QDir(QStringLiteral(":/guide")).entryList(QDir::Files);
}

QStringList GuideHtmlPages() {
    return QDir(QStringLiteral(":/guide")).entryList({QStringLiteral("*.html")}, QDir::Files);
}

// An empty result can also mean that the file could not be opened, so equal results alone do not
// prove that the files exist.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString ResourceText(const QString& name) {
    return QString::fromUtf8(ReadAll(QStringLiteral(":/guide/") + name));
}

// The target folder must not hold these names yet, as QFile::copy does not overwrite. A failed
// assertion leaves only this function: the failure is recorded, but the calling test goes on.
void CopyGuideResources(const QString& folder) {
    for (const QString& name : GuideResourceFiles()) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/guide/") + name, folder + u'/' + name))
            << name.toStdString();
    }
}

// The closing quote is part of the search, so "list" is not found in id="list-file". The attribute
// must be written with double quotes.
bool HasId(const QString& html, const QString& id) {
    return html.contains(QStringLiteral("id=\"") + id + u'"');
}

TEST(UserGuide, ResourcesHoldEveryLinkedPage) {
    EXPECT_GE(GuideHtmlPages().size(), 5);
    for (const QString& page : LinkedPages()) {
        SCOPED_TRACE(page.toStdString());
        const QString html = ResourceText(PageFile(page));
        ASSERT_FALSE(html.isEmpty());
        if (page.contains(u'#')) {
            // section(u'#', 1) is everything behind the first "#", here the id that the page must
            // define.
            EXPECT_TRUE(HasId(html, page.section(u'#', 1))) << "section missing";
        }
    }
}

TEST(UserGuide, EnvironmentFolderComesFirst) {
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    CopyGuideResources(copy.path());
    // Declared after the folder, so it is destroyed first and the variable no longer names the
    // folder when that is removed.
    const ScopedEnvironment guideFolder("ORDALIS_GUIDE_DIR", copy.path().toUtf8());
    // value(0) gives an empty string for an empty list, so the check fails cleanly instead of
    // reading out of range.
    EXPECT_EQ(Text(UserGuideSearchFolders().value(0)), Text(copy.path()));
    for (const QString& page : LinkedPages()) {
        SCOPED_TRACE(page.toStdString());
        const QUrl url(UserGuideUrl(page));
        ASSERT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        // Both sides are made absolute by QFileInfo, so they are compared in the same form.
        EXPECT_EQ(Text(QFileInfo(url.toLocalFile()).absolutePath()),
                  Text(QFileInfo(copy.path()).absoluteFilePath()));
        EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
        // The section has to arrive as the URL's fragment, and a page without one must have none.
        EXPECT_EQ(Text(url.fragment()),
                  Text(page.contains(u'#') ? page.section(u'#', 1) : QString()));
    }
}

TEST(UserGuide, FirstFolderHoldingThePageWins) {
    QTemporaryDir empty;
    QTemporaryDir partial;
    QTemporaryDir full;
    ASSERT_TRUE(empty.isValid() && partial.isValid() && full.isValid());
    ASSERT_TRUE(QFile::copy(QStringLiteral(":/guide/input.html"), partial.filePath("input.html")));
    CopyGuideResources(full.path());
    // An empty name and a folder without pages come first and must be passed over. The partial
    // folder holds only input.html, so that page comes from there although the full folder has it
    // too, while settings.html is found one folder later.
    const QStringList folders = {QString(), empty.path(), partial.path(), full.path()};
    // The section is not part of the file path, so the result ends in "input.html".
    EXPECT_EQ(Text(UserGuidePagePath(QStringLiteral("input.html#list-file"), folders)),
              Text(QFileInfo(partial.filePath("input.html")).absoluteFilePath()));
    EXPECT_EQ(Text(UserGuidePagePath(QStringLiteral("settings.html"), folders)),
              Text(QFileInfo(full.filePath("settings.html")).absoluteFilePath()));
}

TEST(UserGuide, ExtractsTheGuideWhenNoFolderHoldsIt) {
    QTemporaryDir cache;
    QTemporaryDir empty;
    ASSERT_TRUE(cache.isValid() && empty.isValid());
    // Sends the extracted copy into a temporary folder, so the test neither uses nor changes the
    // user's own cache.
    const ScopedEnvironment cacheHome("XDG_CACHE_HOME", cache.path().toUtf8());
    for (const QString& page : LinkedPages()) {
        SCOPED_TRACE(page.toStdString());
        const QString path = UserGuidePagePath(page, {empty.path()});
        ASSERT_FALSE(path.isEmpty());
        // The slash keeps a sibling whose name merely begins like the cache folder from matching.
        EXPECT_TRUE(path.startsWith(cache.path() + u'/')) << path.toStdString();
        EXPECT_TRUE(ReadAll(path) == ReadAll(QStringLiteral(":/guide/") + PageFile(page)))
            << "copy differs";
    }
    // An empty folder list leads to extraction as well; the page's path then tells where the whole
    // copy lies.
    const QString folder =
        QFileInfo(UserGuidePagePath(QStringLiteral("index.html"), {})).absolutePath();
    // Every permission bit except the owner's. A file with mode 0600 leaves 0 under this mask,
    // while 0644 leaves the read bits of group and others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The pages' style sheet and picture come along, so the copy looks like the original.
    for (const QString& name : GuideResourceFiles()) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo file(folder + u'/' + name);
        ASSERT_TRUE(file.isFile());
        EXPECT_TRUE(ReadAll(file.absoluteFilePath()) == ReadAll(QStringLiteral(":/guide/") + name))
            << "copy differs";
        EXPECT_EQ((file.permissions() & others).toInt(), 0) << "file open to others";
    }
    EXPECT_EQ((QFileInfo(folder).permissions() & others).toInt(), 0) << "folder open to others";

    // A page edited on disk is put back the next time.
    const QString index = folder + QStringLiteral("/index.html");
    {
        // The inner block closes the file, so "stale" is on disk before the guide is asked for
        // again.
        QFile changed(index);
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
        changed.write("stale");
    }
    // The path must stay the same, which shows that the damaged copy was replaced in place and not
    // extracted elsewhere.
    EXPECT_EQ(Text(UserGuidePagePath(QStringLiteral("index.html"), {})), Text(index));
    EXPECT_TRUE(ReadAll(index) == ReadAll(QStringLiteral(":/guide/index.html"))) << "not restored";
}

TEST(UserGuide, RefusesNamesOutsideTheGuide) {
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    // Should a name be accepted after all, extraction would still use the temporary cache.
    const ScopedEnvironment cacheHome("XDG_CACHE_HOME", cache.path().toUtf8());
    // Covers an empty name, a section without a page, an unknown page, a step up, a subfolder, an
    // absolute path and the two dot names. "guide/index.html" is refused even though index.html
    // itself is a page.
    const char* const refused[] = {
        "",   "#email", "missing.html", "../index.html", "guide/index.html", "/etc/passwd",
        "..", "."};
    for (const char* page : refused) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(UserGuideUrl(QString::fromLatin1(page)).isEmpty());
    }
}

// Links, pictures and style sheets of every page lead to files of the guide, and every
// "#section" to an id of its page; the guide needs nothing from outside.
TEST(UserGuide, EveryLocalLinkLeadsToAPageOfTheGuide) {
    // Captures the value of href and src attributes in double quotes. Empty values match too, so
    // that the check in the loop can report them.
    static const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    const QStringList files = GuideResourceFiles();
    for (const QString& page : GuideHtmlPages()) {
        const QString html = ResourceText(page);
        int links = 0;
        for (const QRegularExpressionMatch& match : reference.globalMatch(html)) {
            const QString target = match.captured(1);
            SCOPED_TRACE((page + QStringLiteral(" -> ") + target).toStdString());
            ++links;
            ASSERT_FALSE(target.isEmpty());
            // A colon follows the scheme in "https:", "mailto:" and "data:", so one test rules
            // them all out.
            EXPECT_FALSE(target.contains(u':')) << "outside resource";
            // "#section" alone refers to the page it stands on; "input.html#list-file" gives
            // "input.html".
            const QString file = target.startsWith(u'#') ? page : target.section(u'#', 0, 0);
            ASSERT_TRUE(files.contains(file)) << "missing file";
            if (target.contains(u'#')) {
                EXPECT_TRUE(HasId(ResourceText(file), target.section(u'#', 1))) << "missing id";
            }
        }
        // Navigation that links to each page, the current one included, gives at least as many
        // references as there are pages. The count also includes style sheets and pictures.
        EXPECT_GE(links, GuideHtmlPages().size()) << page.toStdString() << ": no page navigation";
    }
}

TEST(UserGuide, PagesAreAccessibleAndSelfContained) {
    static const QRegularExpression image(QStringLiteral("<img\\b[^>]*>"));
    // At least one character is required between the quotes, so an empty alt text fails like a
    // missing one.
    static const QRegularExpression alt(QStringLiteral("\\balt=\"[^\"]+\""));
    static const QRegularExpression heading(QStringLiteral("<h1>"));
    for (const QString& page : GuideHtmlPages()) {
        SCOPED_TRACE(page.toStdString());
        const QString html = ResourceText(page);
        // These are plain text searches: the markup must be written exactly so, including
        // attribute order and spacing.
        EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"en\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        EXPECT_TRUE(html.contains(QStringLiteral("<title>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<link rel=\"stylesheet\" href=\"style.css\">")));
        EXPECT_EQ(html.count(heading), 1) << "one main heading";
        EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        for (const QRegularExpressionMatch& match : image.globalMatch(html)) {
            EXPECT_TRUE(alt.match(match.captured(0)).hasMatch()) << match.captured(0).toStdString();
        }
        // For input.html the text must hold href="input.html" aria-current="page", so each page
        // marks its own link.
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"") + page +
                                  QStringLiteral("\" aria-current=\"page\"")))
            << "navigation marks the current page";
    }
    // A style sheet can load files through url( as well, which the search for href and src in the
    // pages does not see.
    EXPECT_FALSE(ResourceText(QStringLiteral("style.css")).contains(QStringLiteral("url(")));
}

}  // namespace
}  // namespace ordalis::ui

/*
 * Builds the About box entirely in its constructor: a banner across the top, below it a picture
 * beside the product's texts and link, and an OK button that closes the box. The layout fixes the
 * dialog at the size its content asks for, and the banner then spreads over the resulting width.
 * The version, registry date, mailbox and web address come from constants in the build namespace.
 */
#include "ui/dialogs/AboutDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "BuildConfig.h"
#include "ProgramFacts.h"
#include "ui/app/Artwork.h"
#include "ui/widgets/DialogFonts.h"
#include "ui/widgets/HyperLink.h"

namespace ordalis::ui {

namespace {

// The banner artwork over the dialog's whole width, however wide its texts make it.
class AboutBanner : public QWidget {
  public:
    // The natural width is only a minimum, while the height is fixed. As PaintArtworkBanner scales
    // by height, a wider dialog lengthens the banner's ground and leaves its edge parts at their
    // natural size.
    explicit AboutBanner(QWidget* parent) : QWidget(parent) {
        const QSize natural = ArtworkSize(kArtAboutBanner);
        setMinimumWidth(natural.width());
        setFixedHeight(natural.height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // A plain QWidget without a layout has no size hint of its own, so the dialog's layout takes
    // the banner's from here.
    QSize sizeHint() const override { return ArtworkSize(kArtAboutBanner); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        PaintArtworkBanner(painter, kArtAboutBanner, QRectF(rect()));
    }
};

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("About Ordalis"));
    setAccessibleName(QStringLiteral("About Ordalis"));
    const QFont font = DialogFont(QStringLiteral("MS Shell Dlg"), 12, 400);
    setFont(font);

    auto* layout = new QVBoxLayout(this);
    // The sides and top have no margin so that the banner touches the dialog's edges; the body and
    // the button row bring their own side margins of 18 instead.
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(10);

    auto* banner = new AboutBanner(this);
    banner->setObjectName(QStringLiteral("aboutBanner"));
    banner->setAccessibleName(QStringLiteral("Brevant Ordalis"));
    layout->addWidget(banner);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(18, 4, 18, 0);
    body->setSpacing(16);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("aboutPicture"));
    picture->setPixmap(ArtworkPixmap(kArtAboutPicture));
    picture->setAlignment(Qt::AlignTop);
    picture->setAccessibleName(QStringLiteral("Ordalis emblem"));
    body->addWidget(picture);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* heading = new QLabel(QStringLiteral("Product Information"), this);
    heading->setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 14, 700));
    texts->addWidget(heading);
    const auto addLine = [&](const QString& text) {
        auto* label = new QLabel(text, this);
        // Left to itself, a QLabel guesses whether its text is rich text; plain text shows any
        // markup characters as they are.
        label->setTextFormat(Qt::PlainText);
        // Lets the user select and copy a line, such as the version or the mailbox.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(label);
    };
    addLine(QStringLiteral("Brevant Ordalis %1").arg(QString::fromLatin1(build::kVersion)));
    addLine(
        QStringLiteral("LAN device scanner: addresses, MAC addresses, manufacturers and "
                       "host names"));
    addLine(QStringLiteral("Manufacturer list: IEEE registries of %1")
                .arg(QString::fromLatin1(build::kManufacturerRegistryDate)));
    addLine(QStringLiteral("Brevant \u2022 %1").arg(QString::fromLatin1(build::kDefaultMailbox)));

    auto* site = new HyperLink(this);
    site->setObjectName(QStringLiteral("productLink"));
    site->setText(QString::fromLatin1(build::kProductUrl));
    site->SetUrl(QString::fromLatin1(build::kProductUrl));
    site->SetNormalColor(QColor(0, 0, 255));
    site->SetHoverColor(QColor(255, 0, 0));
    site->SetTipEnabled(true);
    site->SetTipText(QStringLiteral("Visit the Ordalis web page"));
    site->setAccessibleName(QStringLiteral("Ordalis web page"));
    texts->addWidget(site);
    // Takes up the spare height, so the lines stay together at the top when the picture is taller
    // than they are.
    texts->addStretch();
    body->addLayout(texts, 1);
    layout->addLayout(body);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setContentsMargins(18, 0, 18, 0);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("aboutOk"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Holds the dialog at its layout's size hint: the user cannot resize it, and longer texts or
    // larger fonts make it grow.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Fills the whole dialog with the palette's window colour in place of the base class's painting.
// The child widgets paint themselves on top afterwards.
void AboutDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
}

}  // namespace ordalis::ui

#include "ui/widgets/DialogFonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

namespace ordalis::ui {

namespace {

bool IsShellFace(const QString& faceName) {
    static const QStringList shellFaces = {
        QStringLiteral("MS Shell Dlg"),  QStringLiteral("MS Shell Dlg 2"),
        QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"),
        QStringLiteral("Segoe UI"),
    };
    return shellFaces.contains(faceName, Qt::CaseInsensitive);
}

// The first installed family of the list, else the desktop's general font family.
QString FirstInstalled(const QStringList& candidates) {
    for (const QString& family : candidates) {
        if (QFontDatabase::hasFamily(family)) {
            return family;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// Liberation Sans first: its widths are nearest the dialog faces the layout was made for.
QStringList SansCandidates() {
    return {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Noto Sans"), QStringLiteral("FreeSans")};
}

}  // namespace

QString DialogFontFamily(const QString& faceName) {
    if (IsShellFace(faceName) || faceName.isEmpty()) {
        return FirstInstalled(SansCandidates());
    }
    if (faceName.compare(QStringLiteral("Arial"), Qt::CaseInsensitive) == 0) {
        QStringList candidates = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")};
        candidates.append(SansCandidates());
        return FirstInstalled(candidates);
    }
    if (QFontDatabase::hasFamily(faceName)) {
        return faceName;
    }
    return FirstInstalled(SansCandidates());
}

QFont DialogFont(const QString& faceName, int pixelHeight, int weight, bool italic,
                 bool underline) {
    QFont font(DialogFontFamily(faceName));
    font.setStyleHint(QFont::SansSerif, QFont::PreferAntialias);
    font.setPixelSize(std::max(pixelHeight, 1));
    // A weight of 0 is the dialogs' "don't care", which is the normal weight.
    const int qtWeight = weight <= 0 ? int{QFont::Normal} : std::clamp(weight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(qtWeight));
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

}  // namespace ordalis::ui

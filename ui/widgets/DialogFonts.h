#pragma once

#include <QFont>
#include <QString>

namespace ordalis::ui {

// The dialogs name Windows font faces; this maps them to fonts this system has: the dialog
// shell faces ("MS Shell Dlg", "MS Sans Serif", "Tahoma", "Segoe UI") to the desktop's sans-serif
// user-interface font, "Arial" to a metric-compatible sans (Liberation Sans, Arimo) or else the
// same sans-serif. The height is in pixels, the weight on the 100..900 scale (0 means normal),
// and the text is antialiased.
QFont DialogFont(const QString& faceName, int pixelHeight, int weight, bool italic = false,
                 bool underline = false);

// The family DialogFont picks for a face name, for tests and for owners that size by it.
QString DialogFontFamily(const QString& faceName);

}  // namespace ordalis::ui

#pragma once

#include <QDialog>

namespace ordalis::ui {

// The About box: the product, its version and the maker's contact, with a link to the
// product's web page.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ordalis::ui

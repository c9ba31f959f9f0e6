/*
 * Drives the scan input dialog and its address control of four fields as a user would, with
 * clicks, keys and drops, and checks what is shown, returned and written to the settings file. A
 * typical dialog test saves an input, opens the dialog, which fills itself from that input,
 * changes fields, presses Start Scan and compares the results with a fresh load of the file.
 * Several tests reopen one dialog object, so an opening must also wipe what the last one left.
 * Name lookups may run off the GUI thread; one fixture holds their answers back at a gate to show
 * that the window stays usable and that late answers change nothing. The address control is tested
 * alone at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/Address.h"
#include "platform/Thread.h"
#include "store/Settings.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"
#include "ui/dialogs/HostLookups.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/widgets/HyperLink.h"
#include "ui/widgets/IpAddressEdit.h"

namespace ordalis::ui {
namespace {

using test::RecordingRoutes;
using test::TempHome;

// These texts are compared character by character with what the dialog reports, so a reworded
// message must be changed in both places.
constexpr char kMissingHost[] = "Specify valid host name or IP address for scanning operation.";
constexpr char kRangeReversed[] = "'End Host Address' must be greater than 'Start Host Address'";
constexpr char kMissingListFile[] =
    "Specified 'IP List File' does not exist. Please verify the file path and make sure it is "
    "not used by other application";
constexpr char kLookupFailed[] =
    "Failed to find the IP adddress for the specified hostname.\n\nPlease make sure you have "
    "specified valid hostname.";

// The one name that the test lookups can resolve; other names fail.
constexpr char kKnownHost[] = "server1.lab";
const AddressNumber kKnownHostAddress = AddressToNumber("10.9.8.7");

enum class Type { SingleHost, Network, File };

// Object names by which Child finds the radio buttons. The return after the switch is reached only
// by a value outside the enum.
const char* RadioName(Type type) {
    switch (type) {
        case Type::SingleHost:
            return "singleHostRadio";
        case Type::Network:
            return "networkRadio";
        case Type::File:
            return "fileRadio";
    }
    return "";
}

const char* CaptionName(Type type) {
    switch (type) {
        case Type::SingleHost:
            return "singleHostCaption";
        case Type::Network:
            return "networkCaption";
        case Type::File:
            return "fileCaption";
    }
    return "";
}

// Takes the text by value and removes the marks that flag mnemonic letters, so captions compare as
// the user reads them.
QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Makes the window the active one, so that focus, Tab and mnemonics behave as for a user.
bool Activate(QWidget* window) {
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Each test gets its own settings file (ORDALIS_HOME) holding a known saved input.
class InputDialog : public testing::Test {
  protected:
    void SetUp() override {
        network_.firstHost = AddressToNumber("10.0.0.1");
        network_.lastHost = AddressToNumber("10.0.0.254");
        // The defaults come first and the load goes on top of them; Reloaded keeps the same order.
        SetDefaultSettings(settings_, network_, "workstation");
        ASSERT_TRUE(LoadSettings(settings_, network_, routes_));
        ASSERT_TRUE(routes_.Messages().empty());
    }

    void TearDown() override {
        // The dialog was built with settings_, routes_ and a lookup that captures this fixture, so
        // it goes while they still exist. It is null if no dialog was opened.
        if (dialog_ != nullptr) {
            dialog_->close();
        }
        dialog_.reset();
    }

    // Saves an input, as an earlier scan would have.
    void Save(std::int32_t type, const char* start, const char* end, const std::string& host) {
        // SaveScanInput returns 1 on success, and the dialog opened next shows what was saved
        // here. A failed assertion leaves just this helper, not the test that called it.
        ASSERT_EQ(SaveScanInput(settings_, type, AddressToNumber(start), AddressToNumber(end), host,
                                routes_),
                  1);
    }

    // Returns a lookup that notes the names it is asked for, so a test can check both the answer
    // and that no needless lookup was made. Unknown names leave the address untouched.
    ScanInputDialog::ForwardLookupFunction Lookup() {
        return [this](std::string_view name, AddressNumber& address) {
            lookups_.emplace_back(name);
            if (name == kKnownHost) {
                address = kKnownHostAddress;
                return true;
            }
            return false;
        };
    }

    // Builds the dialog on the first call and reuses it afterwards, so a second Open also tests
    // that old input is cleared. A dialog made beforehand, as by Make, is kept. open() shows it
    // without blocking, unlike exec().
    ScanInputDialog& Open() {
        if (dialog_ == nullptr) {
            dialog_ = std::make_unique<ScanInputDialog>(settings_, routes_, Lookup());
        }
        dialog_->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }

    template <typename T>
    T* Child(const char* name) const {
        // An EXPECT, because a function that returns a value cannot use ASSERT. A missing control
        // is reported by name, yet the null pointer still goes back to the caller.
        T* child = dialog_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QLineEdit* TextField() const { return Child<QLineEdit>("textField"); }
    IpAddressEdit* StartField() const { return Child<IpAddressEdit>("startAddress"); }
    IpAddressEdit* EndField() const { return Child<IpAddressEdit>("endAddress"); }
    QString InputCaption() const { return Plain(Child<QLabel>("inputCaption")->text()); }
    std::string StartText() const { return NumberToAddress(StartField()->Address()); }
    std::string EndText() const { return NumberToAddress(EndField()->Address()); }

    bool IsChecked(Type type) const { return Child<QRadioButton>(RadioName(type))->isChecked(); }

    // The type the dialog shows, when radio buttons, caption and controls agree; else a note.
    std::string ShownType() const {
        const bool single = IsChecked(Type::SingleHost);
        const bool range = IsChecked(Type::Network);
        const bool file = IsChecked(Type::File);
        const bool text = TextField()->isVisible();
        // Needs all three address controls, while anyAddress needs just one. With a half shown
        // row, addresses is false and anyAddress is true, so no branch matches and the answer is
        // "inconsistent".
        const bool addresses = StartField()->isVisible() && EndField()->isVisible() &&
                               Child<QWidget>("addressDash")->isVisible();
        const bool anyAddress = StartField()->isVisible() || EndField()->isVisible() ||
                                Child<QWidget>("addressDash")->isVisible();
        const bool browse = Child<QWidget>("browseButton")->isVisible();
        if (single && !range && !file && text && !anyAddress && !browse &&
            InputCaption() == "Host Name/IP Address") {
            return "single";
        }
        if (range && !single && !file && !text && addresses && !browse &&
            InputCaption() == "Start/End IP Address") {
            return "network";
        }
        if (file && !single && !range && text && !anyAddress && browse &&
            InputCaption() == "File Location") {
            return "file";
        }
        return "inconsistent";
    }

    void Choose(Type type) {
        QTest::mouseClick(Child<QRadioButton>(RadioName(type)), Qt::LeftButton);
    }

    void PressStartScan() {
        // Returns without waiting for an answer, so tests can look at the dialog while a lookup is
        // still running.
        QTest::mouseClick(Child<QPushButton>("startScanButton"), Qt::LeftButton);
    }

    // Start Scan, then what a user sees once a name lookup has answered.
    void ClickStartScan() {
        PressStartScan();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !dialog_->Resolving(); }, 10000));
    }

    // The settings as a fresh load of the file reads them.
    ScanSettings Reloaded() {
        // A separate object, so the values come from the file and not from the settings_ that the
        // dialog changed in memory.
        ScanSettings reloaded;
        SetDefaultSettings(reloaded, network_, "other");
        EXPECT_TRUE(LoadSettings(reloaded, network_, routes_));
        return reloaded;
    }

    // Declared first, hence built before the other members and destroyed after them, because they
    // work on the settings file it provides a place for.
    TempHome home_;
    RecordingRoutes routes_{false};
    LocalNetwork network_;
    ScanSettings settings_;
    std::vector<std::string> lookups_;
    // Declared last, hence destroyed first among these members, because it was built from some of
    // them.
    std::unique_ptr<ScanInputDialog> dialog_;
};

// The same words that ShownType returns, so the two can be compared.
const char* TypeName(Type type) {
    switch (type) {
        case Type::SingleHost:
            return "single";
        case Type::Network:
            return "network";
        case Type::File:
            return "file";
    }
    return "";
}

std::int32_t Code(Type type) {
    switch (type) {
        case Type::SingleHost:
            return kScanTypeSingleHost;
        case Type::Network:
            return kScanTypeRange;
        case Type::File:
            return kScanTypeListFile;
    }
    return 0;
}

constexpr Type kTypes[] = {Type::SingleHost, Type::Network, Type::File};

TEST_F(InputDialog, HasItsTitleFixedSizeAndNamedControls) {
    ScanInputDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), "Enter Scan Input Parameters");
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_EQ(dialog.size(), dialog.minimumSize());
    EXPECT_EQ(Plain(Child<QLabel>("scanTypeCaption")->text()), "Scan Type");
    EXPECT_EQ(Child<QPushButton>("startScanButton")->text(), "Start Scan");
    EXPECT_TRUE(Child<QPushButton>("startScanButton")->isDefault());
    EXPECT_EQ(Child<QPushButton>("cancelButton")->text(), "Cancel");
    EXPECT_EQ(Child<QPushButton>("browseButton")->toolTip(),
              "Select the File having Domain/IP List...");
    EXPECT_EQ(Child<QPushButton>("startScanButton")->toolTip(), "Start scanning operation...");
    EXPECT_EQ(Child<QLabel>("helpLink")->text(), "Help");
    EXPECT_EQ(Child<QLabel>("helpLink")->toolTip(), "Get more Help on entering input");
    EXPECT_TRUE(Child<HyperLink>("helpLink")->Url().endsWith("/input.html"))
        << Child<HyperLink>("helpLink")->Url().toStdString();
    const struct {
        Type type;
        const char* caption;
    } captions[] = {{Type::SingleHost, "Single Host"},
                    {Type::Network, "Network"},
                    {Type::File, "File (IP List)"}};
    // The visible caption is a separate label and the radio button has no text, so the button
    // needs an accessible name of its own, and the buddy link is what carries the caption's
    // mnemonic to it.
    for (const auto& c : captions) {
        auto* caption = Child<QLabel>(CaptionName(c.type));
        auto* radio = Child<QRadioButton>(RadioName(c.type));
        EXPECT_EQ(Plain(caption->text()), c.caption);
        EXPECT_EQ(radio->accessibleName(), c.caption) << "the radio is named by its caption";
        EXPECT_EQ(caption->buddy(), radio) << c.caption;
        EXPECT_TRUE(radio->text().isEmpty()) << c.caption;
    }
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_FALSE(child->objectName().isEmpty()) << child->metaObject()->className();
        EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
        EXPECT_FALSE(child->accessibleDescription().isEmpty()) << child->objectName().toStdString();
    }
    // Every control lies inside the dialog and the shown ones do not overlap.
    std::vector<QWidget*> shown;
    // Direct children have their geometry in the dialog's coordinates, so it can be compared with
    // the dialog's rectangle. Hidden controls must lie inside too, but just the shown ones are
    // checked for overlap, since controls of different types are not all shown together.
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->objectName().toStdString();
        if (child->isVisible()) {
            shown.push_back(child);
        }
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Starts after i, so a pair is tested once and no control is tested against itself.
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " overlaps "
                << shown[j]->objectName().toStdString();
        }
    }
}

// Every way of choosing a type, from every other type: the radio buttons, the controls shown,
// the caption of the input row and the width of the text field agree.
TEST_F(InputDialog, ChoosingATypeShowsItsControls) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    Open();
    // Measured with the single host type shown, when the text field has its full width; the file
    // type takes 40 pixels off it, which leaves room for the browse button.
    const int fullWidth = TextField()->width();
    const int browseLeft = Child<QWidget>("browseButton")->x();
    // Two ways of choosing, times three types before, times three after, make 18 changes, among
    // them a type chosen again.
    for (const bool byCaption : {false, true}) {
        for (const Type from : kTypes) {
            for (const Type to : kTypes) {
                const std::string why = std::string(byCaption ? "caption " : "radio ") +
                                        TypeName(from) + " -> " + TypeName(to);
                Choose(from);
                ASSERT_EQ(ShownType(), TypeName(from)) << why;
                if (byCaption) {
                    QTest::mouseClick(Child<QLabel>(CaptionName(to)), Qt::LeftButton);
                } else {
                    Choose(to);
                }
                EXPECT_EQ(ShownType(), TypeName(to)) << why;
                if (to == Type::File) {
                    EXPECT_EQ(TextField()->width(), fullWidth - 40) << why;
                    EXPECT_LE(TextField()->geometry().right(), browseLeft) << why;
                } else if (to == Type::SingleHost) {
                    EXPECT_EQ(TextField()->width(), fullWidth) << why;
                }
            }
        }
    }
}

// Choosing the same type again must not alter the range. Both addresses begin with 10.0, so the
// rule that moves an end address out of another block does not apply.
TEST_F(InputDialog, ClickingTheCaptionOfTheChosenTypeKeepsIt) {
    Save(kScanTypeRange, "10.0.0.1", "10.0.0.20", "server1");
    Open();
    ASSERT_EQ(ShownType(), "network");
    QTest::mouseClick(Child<QLabel>("networkCaption"), Qt::LeftButton);
    EXPECT_EQ(ShownType(), "network");
    QTest::mouseClick(Child<QLabel>("networkCaption"), Qt::LeftButton);
    EXPECT_EQ(ShownType(), "network");
    EXPECT_EQ(StartText(), "10.0.0.1");
    EXPECT_EQ(EndText(), "10.0.0.20");
}

TEST_F(InputDialog, OpensOnTheSavedType) {
    // The codes 1, 2 and 3 stand for the three types. The other stored numbers tried here, 0, 7
    // and -1, open as the file type.
    const struct {
        std::int32_t saved;
        const char* shown;
    } cases[] = {{1, "single"}, {2, "network"}, {3, "file"},
                 {0, "file"},   {7, "file"},    {-1, "file"}};
    for (const auto& c : cases) {
        Save(c.saved, "10.0.0.1", "10.0.0.20", "server1");
        Open();
        EXPECT_EQ(ShownType(), c.shown) << "ScanType " << c.saved;
        dialog_->reject();
    }
}

TEST_F(InputDialog, FillsTheFieldsFromTheSettings) {
    const struct {
        const char* why;
        const char* host;
        const char* start;
        const char* expectedText;
    } cases[] = {
        {"host name of two characters", "ab", "10.0.0.5", "ab"},
        {"long host name", "server1.lab", "10.0.0.5", "server1.lab"},
        {"host name of one character gives the start address", "x", "10.0.0.5", "10.0.0.5"},
        {"empty host name gives the start address", "", "192.168.200.1", "192.168.200.1"},
        {"neither gives an empty field", "", "0.0.0.0", ""},
    };
    for (const auto& c : cases) {
        // Text typed before must not survive into the next showing.
        if (dialog_ != nullptr) {
            TextField()->setText("typed before");
        }
        Save(kScanTypeSingleHost, c.start, "10.0.0.99", c.host);
        Open();
        EXPECT_EQ(TextField()->text().toStdString(), c.expectedText) << c.why;
        // The address fields are filled as well, though the single host type hides them.
        EXPECT_EQ(StartField()->Address(), AddressToNumber(c.start)) << c.why;
        EXPECT_EQ(EndText(), "10.0.0.99") << c.why;
        dialog_->reject();
    }
}

TEST_F(InputDialog, StartAddressInANewBlockMovesTheEndAddress) {
    Save(kScanTypeRange, "10.1.0.1", "10.1.0.50", "");
    Open();
    ASSERT_TRUE(Activate(dialog_.get()));
    QLineEdit* lastOctet = StartField()->Field(3);
    lastOctet->setFocus();
    // Selected first, so the typed digit replaces the old octet instead of being added to it.
    lastOctet->selectAll();
    QTest::keyClicks(lastOctet, "9");
    EXPECT_EQ(StartText(), "10.1.0.9");
    EXPECT_EQ(EndText(), "10.1.0.50") << "same /16 keeps the end";

    QLineEdit* secondOctet = StartField()->Field(1);
    secondOctet->setFocus();
    secondOctet->selectAll();
    QTest::keyClicks(secondOctet, "2");
    EXPECT_EQ(StartText(), "10.2.0.9");
    EXPECT_EQ(EndText(), "10.2.0.9") << "new /16 resets the end to the start";

    QLineEdit* endLast = EndField()->Field(3);
    endLast->setFocus();
    endLast->selectAll();
    QTest::keyClicks(endLast, "200");
    EXPECT_EQ(EndText(), "10.2.0.200") << "the end address changes nothing";
    EXPECT_EQ(StartText(), "10.2.0.9");
}

// Types keys as a user does, each into whichever control has the focus; '\b' is Backspace and
// '\v' is Ctrl+V.
void TypeIntoFocus(const char* keys) {
    // The focus is asked for again at each key, because a third digit or a dot moves it to the
    // next octet.
    for (const char* key = keys; *key != '\0'; ++key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << keys;
        if (*key == '\b') {
            QTest::keyClick(focus, Qt::Key_Backspace);
        } else if (*key == '\v') {
            QTest::keyClick(focus, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClick(focus, *key);
        }
    }
}

// Over a saved range whose every octet is filled: Tab into the start address, type it, Tab
// into the end address, type it, Enter. The range scanned is the one typed.
TEST_F(InputDialog, TypedAddressesAreTheRangeScanned) {
    // The keys go into filled octets, so typing must replace the old value. In "192168.1.1" the
    // third digit of 192 and of 168 already moves on, and the dot after them is swallowed. With
    // 192, Backspace, 3, the Backspace returns to the first octet and removes the 2, so the 3
    // makes 193. With 10.2, two Backspaces and 1, the first Backspace empties the second octet,
    // the other takes the 0 from 10, and the 1 makes 11.
    const struct {
        const char* startKeys;
        const char* endKeys;
        const char* start;
        const char* end;
    } cases[] = {
        {"10.213.2.0", "10.213.2.255", "10.213.2.0", "10.213.2.255"},
        {"192.168.1.1", "192.168.1.100", "192.168.1.1", "192.168.1.100"},
        {"192168001001", "192168001200", "192.168.1.1", "192.168.1.200"},
        // A "." straight after three digits is the move those digits already made.
        {"192168.1.1", "192.168.1.20", "192.168.1.1", "192.168.1.20"},
        {"1.100.200.3", "1.100.200.30", "1.100.200.3", "1.100.200.30"},
        {"100200.3.4", "100.200.3.40", "100.200.3.4", "100.200.3.40"},
        {"10.213.002.000", "10.213.002.009", "10.213.2.0", "10.213.2.9"},
        {"172.016.005.010", "172016005.11", "172.16.5.10", "172.16.5.11"},
        {"1 2 3 4", "1 2 3 44", "1.2.3.4", "1.2.3.44"},
        {"255.255.255.254", "255255255255", "255.255.255.254", "255.255.255.255"},
        // Backspace takes back the last key typed, across the octets.
        {"192\b3.168.1.1", "193.168.1.2", "193.168.1.1", "193.168.1.2"},
        {"192.\b.168.1.1", "192.168.1.9\b8", "192.168.1.1", "192.168.1.8"},
        {"10.2\b\b1.5.6.7", "11.5.6.70", "11.5.6.7", "11.5.6.70"},
        {"10.213.2.0\b5", "10.213.2.6", "10.213.2.5", "10.213.2.6"},
        // A whole address pasted fills the four octets, wherever the typing had got to.
        {"\v", "10.20.30.44", "10.20.30.40", "10.20.30.44"},
        {"192\v", "10.20.30\v", "10.20.30.40", "10.20.30.40"},
    };
    QApplication::clipboard()->setText(QStringLiteral("10.20.30.40"));
    for (const auto& c : cases) {
        // Saved again for every case, because the case before it stored its own range when it was
        // accepted.
        Save(kScanTypeRange, "172.16.5.9", "172.16.5.99", "");
        ScanInputDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        ASSERT_EQ(QApplication::focusWidget(), Child<QRadioButton>("networkRadio"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), StartField()->Field(0));
        TypeIntoFocus(c.startKeys);
        EXPECT_EQ(StartText(), c.start) << c.startKeys;
        // One Tab leaves the start address whichever octet the typing ended in, and lands on the
        // first octet of the end address.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), EndField()->Field(0)) << c.startKeys;
        TypeIntoFocus(c.endKeys);
        EXPECT_EQ(EndText(), c.end) << c.endKeys;
        // Start Scan is the default button, so Enter in an octet presses it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Resolving(); }, 10000));
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.startKeys;
        EXPECT_EQ(NumberToAddress(dialog.StartAddress()), c.start) << c.startKeys;
        EXPECT_EQ(NumberToAddress(dialog.EndAddress()), c.end) << c.endKeys;
        // Closes the dialog if a failed case left it open, so the next case starts from a new
        // showing.
        dialog.reject();
    }
    EXPECT_TRUE(routes_.Messages().empty());
}

TEST_F(InputDialog, ChoosingNetworkMovesAnEndAddressOutsideTheStartBlock) {
    // A saved range over two /16 blocks is accepted and shown as saved ...
    Save(kScanTypeRange, "10.1.0.1", "10.200.0.1", "");
    Open();
    EXPECT_EQ(EndText(), "10.200.0.1");
    // ... until Network is applied again.
    QTest::mouseClick(Child<QLabel>("networkCaption"), Qt::LeftButton);
    EXPECT_EQ(StartText(), "10.1.0.1");
    EXPECT_EQ(EndText(), "10.1.0.1");
}

// One accepted input and what it must leave behind. The text and both addresses are set whatever
// the type, so a row also shows which fields its type leaves as they were.
struct AcceptCase {
    const char* why;
    Type type;
    const char* text;  // "@list" is replaced by an existing list file
    const char* start;
    const char* end;
    // results
    const char* resultStart;
    // Differs from 0 just for the row whose name was looked up; an address typed as such leaves it
    // 0.
    AddressNumber resolved;
    const char* resultText;
};

TEST_F(InputDialog, AcceptedInputIsSavedAndReturned) {
    const AcceptCase cases[] = {
        {"single host by address", Type::SingleHost, "  192.168.5.7 ", "10.0.0.1", "10.0.0.20",
         "192.168.5.7", 0, "192.168.5.7"},
        {"single host by name", Type::SingleHost, kKnownHost, "10.0.0.1", "10.0.0.20", "10.0.0.1",
         kKnownHostAddress, kKnownHost},
        {"network range", Type::Network, "server1", "172.16.4.1", "172.16.9.200", "172.16.4.1", 0,
         "server1"},
        {"list file", Type::File, "@list", "10.0.0.1", "10.0.0.20", "10.0.0.1", 0, "@list"},
    };
    const test::TempFolder files;
    const std::string list = files.Write("hosts.txt", "10.0.0.1\n");
    for (const AcceptCase& c : cases) {
        const auto resolve = [&](const char* text) {
            return std::string(text) == "@list" ? list : std::string(text);
        };
        // Puts the stored input back, so what the case before it saved cannot pass for this one's
        // result.
        Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
        ScanInputDialog& dialog = Open();
        Choose(c.type);
        TextField()->setText(QString::fromStdString(resolve(c.text)));
        // Set after the type is chosen, because choosing Network may move the end address.
        // SetAddress does not count as a user's edit, so setting the start leaves the end alone.
        StartField()->SetAddress(AddressToNumber(c.start));
        EndField()->SetAddress(AddressToNumber(c.end));
        ClickStartScan();

        EXPECT_FALSE(dialog.isVisible()) << c.why;
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.why;
        EXPECT_EQ(dialog.SingleHostSelected(), c.type == Type::SingleHost) << c.why;
        EXPECT_EQ(dialog.NetworkSelected(), c.type == Type::Network) << c.why;
        EXPECT_EQ(dialog.FileSelected(), c.type == Type::File) << c.why;
        EXPECT_EQ(dialog.ScanType(), Code(c.type)) << c.why;
        EXPECT_EQ(NumberToAddress(dialog.StartAddress()), c.resultStart) << c.why;
        EXPECT_EQ(NumberToAddress(dialog.EndAddress()), c.end) << c.why;
        EXPECT_EQ(dialog.ResolvedAddress(), c.resolved) << c.why;
        EXPECT_EQ(dialog.Text(), resolve(c.resultText)) << c.why;

        const ScanSettings saved = Reloaded();
        EXPECT_EQ(saved.ScanType, Code(c.type)) << c.why;
        EXPECT_EQ(NumberToAddress(saved.StartHostAddress), c.resultStart) << c.why;
        EXPECT_EQ(NumberToAddress(saved.EndHostAddress), c.end) << c.why;
        EXPECT_EQ(saved.strHostName, resolve(c.resultText)) << c.why;
        EXPECT_EQ(settings_.ScanType, saved.ScanType) << c.why << ": memory and file agree";
        EXPECT_EQ(settings_.strHostName, saved.strHostName) << c.why;
    }
    EXPECT_TRUE(routes_.Messages().empty());
    // Four cases, one lookup: an address, a range and a list file need none.
    EXPECT_EQ(lookups_, std::vector<std::string>{kKnownHost});
}

// A refused input leaves the dialog open with its fields as typed, gives exactly one warning and
// writes nothing. The stored input is therefore saved just once, before the loop, and must still
// be there after every case.
TEST_F(InputDialog, RefusedInputKeepsTheDialogOpen) {
    const struct {
        const char* why;
        Type type;
        const char* text;
        const char* start;
        const char* end;
        const char* message;
    } cases[] = {
        {"blank host", Type::SingleHost, "   ", "10.0.0.1", "10.0.0.20", kMissingHost},
        {"unknown host name", Type::SingleHost, "nohost.invalid", "10.0.0.1", "10.0.0.20",
         kLookupFailed},
        {"reversed range", Type::Network, "server1", "10.0.0.9", "10.0.0.1", kRangeReversed},
        {"missing list file", Type::File, "/no/such/list.txt", "10.0.0.1", "10.0.0.20",
         kMissingListFile},
    };
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    for (const auto& c : cases) {
        ScanInputDialog& dialog = Open();
        Choose(c.type);
        TextField()->setText(c.text);
        StartField()->SetAddress(AddressToNumber(c.start));
        EndField()->SetAddress(AddressToNumber(c.end));
        // Messages pile up over the cases, so the check is for one more than before.
        const std::size_t before = routes_.Messages().size();
        ClickStartScan();

        EXPECT_TRUE(dialog.isVisible()) << c.why;
        const auto messages = routes_.Messages();
        ASSERT_EQ(messages.size(), before + 1) << c.why;
        EXPECT_EQ(messages.back().first, c.message) << c.why;
        EXPECT_EQ(messages.back().second, MessageIcon::Warning) << c.why;
        EXPECT_EQ(TextField()->text().toStdString(), c.text) << c.why << ": the field keeps it";
        EXPECT_EQ(StartText(), c.start) << c.why;
        EXPECT_EQ(EndText(), c.end) << c.why;
        EXPECT_EQ(ShownType(), TypeName(c.type)) << c.why;
        dialog.reject();
        const ScanSettings saved = Reloaded();
        EXPECT_EQ(saved.ScanType, kScanTypeSingleHost) << c.why << ": nothing saved";
        EXPECT_EQ(saved.strHostName, "server1") << c.why;
    }
}

TEST_F(InputDialog, ExecReturnsAcceptedAndEachShowingStartsFromTheSavedInput) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    dialog_ = std::make_unique<ScanInputDialog>(settings_, routes_, Lookup());
    // exec() blocks until the dialog closes, so the actions are queued beforehand; a timer of 0
    // fires once the dialog's event loop runs.
    QTimer::singleShot(0, dialog_.get(), [this] {
        TextField()->setText("10.0.0.5");
        ClickStartScan();
    });
    // A dialog the test fails to close ends the test instead of hanging it.
    QTimer::singleShot(10000, dialog_.get(), &QDialog::reject);
    EXPECT_EQ(dialog_->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog_->Text(), "10.0.0.5");
    EXPECT_EQ(NumberToAddress(dialog_->StartAddress()), "10.0.0.5");

    // Typing and cancelling leaves the saved input for the next showing.
    std::string shownText;
    QTimer::singleShot(0, dialog_.get(), [this, &shownText] {
        // Read before anything is typed: this is what the dialog filled in by itself from the
        // input accepted before.
        shownText = TextField()->text().toStdString();
        Choose(Type::Network);
        TextField()->setText("changed");
        QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    });
    QTimer::singleShot(10000, dialog_.get(), &QDialog::reject);
    EXPECT_EQ(dialog_->exec(), QDialog::Rejected);
    EXPECT_EQ(shownText, "10.0.0.5");

    Open();
    EXPECT_EQ(TextField()->text(), "10.0.0.5");
    EXPECT_EQ(ShownType(), "single");
}

// Drops are simulated with the events the window system would deliver.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
    // Both events hold a pointer to this object, so it has to live until the second one is
    // handled.
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // Sent even if the drag was refused, so the drop handler has to check the file itself. The
    // return value tells just whether the drag was accepted.
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted();
}

TEST_F(InputDialog, DroppedFileIsTakenOnlyForAListFileScanAndOnlyWhenItExists) {
    const test::TempFolder files;
    const std::string list = files.Write("hosts.txt", "10.0.0.1\n");
    const QUrl listUrl = QUrl::fromLocalFile(QString::fromStdString(list));
    const QUrl missingUrl = QUrl::fromLocalFile(QString::fromStdString(files.File("none.txt")));
    const QUrl folderUrl = QUrl::fromLocalFile(QString::fromStdString(files.Path().string()));
    const QUrl remoteUrl(QStringLiteral("https://example.invalid/hosts.txt"));
    // The first URL decides: existing then missing is taken, missing then existing is not. A
    // refused row must leave the stored "server1" in the text field.
    const struct {
        const char* why;
        Type type;
        QList<QUrl> urls;
        bool taken;
    } cases[] = {
        {"existing file in file mode", Type::File, {listUrl}, true},
        {"first of several files", Type::File, {listUrl, missingUrl}, true},
        {"single host mode", Type::SingleHost, {listUrl}, false},
        {"network mode", Type::Network, {listUrl}, false},
        {"missing file", Type::File, {missingUrl}, false},
        {"folder", Type::File, {folderUrl}, false},
        {"only the first file counts", Type::File, {missingUrl, listUrl}, false},
        {"not a local file", Type::File, {remoteUrl}, false},
    };
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    for (const auto& c : cases) {
        ScanInputDialog& dialog = Open();
        Choose(c.type);
        Drop(&dialog, c.urls);
        EXPECT_EQ(TextField()->text().toStdString(), c.taken ? list : "server1") << c.why;
        EXPECT_EQ(ShownType(), TypeName(c.type)) << c.why;
        dialog.reject();
    }
    // Files dragged over the text field reach the dialog rather than the field.
    EXPECT_FALSE(TextField()->acceptDrops());
    ScanInputDialog& dialog = Open();
    EXPECT_TRUE(dialog.acceptDrops());
    Choose(Type::File);
    EXPECT_TRUE(Drop(&dialog, {listUrl})) << "a local file may be dragged in";
    EXPECT_FALSE(Drop(&dialog, {remoteUrl})) << "a remote address may not";
}

TEST_F(InputDialog, BrowseFillsTheChosenFile) {
    const test::TempFolder files;
    const std::string list = files.Write("hosts.txt", "10.0.0.1\n");
    Save(kScanTypeListFile, "10.0.0.1", "10.0.0.20", "");
    Open();
    // The file dialog runs its own loop; a timer finds it and chooses the file as a user would,
    // again on the next tick while the dialog is still reading its folder.
    int attempts = 0;
    bool sawFileDialog = false;
    // Clicking the browse button does not return until the file dialog is closed, so the timer has
    // to do the work from inside that dialog's loop.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Null as long as no file dialog is up; the tick is then skipped and does not count as an
        // attempt.
        auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (fileDialog == nullptr) {
            return;
        }
        if (!sawFileDialog) {
            sawFileDialog = true;
            EXPECT_EQ(fileDialog->fileMode(), QFileDialog::ExistingFile);
            EXPECT_EQ(fileDialog->nameFilters(), QStringList({QStringLiteral("Text Files (*.txt)"),
                                                              QStringLiteral("All Files (*)")}));
        }
        // At 50 milliseconds a tick, the 100 attempts amount to about 5 seconds.
        if (++attempts > 100) {
            fileDialog->reject();  // never leave the test hanging in the file dialog
            return;
        }
        // Typed into the file name field: selectFile leaves a focused field alone.
        auto* nameField = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameField, nullptr);
        nameField->setText(QString::fromStdString(list));
        // Called by name because accept is protected in QFileDialog, and queued so that the dialog
        // closes after this timer callback has returned.
        QMetaObject::invokeMethod(fileDialog, "accept", Qt::QueuedConnection);
    });
    poll.start();
    QTest::mouseClick(Child<QPushButton>("browseButton"), Qt::LeftButton);
    poll.stop();
    ASSERT_TRUE(sawFileDialog);
    EXPECT_EQ(TextField()->text().toStdString(), list);
}

// Keyboard users reach every control with Tab and choose the type with the mnemonics.
TEST_F(InputDialog, TabReachesEveryControlOfEachType) {
    // Hidden controls must not take a stop, and the four octets of an address count as one. Both
    // addresses show up as "octet1", the name of their first field, so their parents are compared
    // below.
    const struct {
        Type type;
        std::vector<const char*> order;
    } cases[] = {
        {Type::SingleHost,
         {"singleHostRadio", "textField", "startScanButton", "cancelButton", "helpLink"}},
        {Type::Network,
         {"networkRadio", "octet1", "octet1", "startScanButton", "cancelButton", "helpLink"}},
        {Type::File,
         {"fileRadio", "textField", "browseButton", "startScanButton", "cancelButton", "helpLink"}},
    };
    for (const auto& c : cases) {
        Save(Code(c.type), "10.0.0.1", "10.0.0.20", "server1");
        ScanInputDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        std::vector<std::string> visited;
        std::vector<QWidget*> widgets;
        // One Tab more than there are stops: the extra visit must land on the first control again
        // and is left out of the comparison with the expected order.
        for (std::size_t i = 0; i <= c.order.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr) << TypeName(c.type);
            visited.push_back(focus->objectName().toStdString());
            widgets.push_back(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        const std::vector<std::string> expected(c.order.begin(), c.order.end());
        EXPECT_EQ(std::vector<std::string>(visited.begin(), visited.end() - 1), expected)
            << TypeName(c.type);
        EXPECT_EQ(widgets.back(), widgets.front()) << TypeName(c.type) << ": Tab wraps around";
        if (c.type == Type::Network) {
            EXPECT_EQ(widgets[1]->parentWidget(), StartField());
            EXPECT_EQ(widgets[2]->parentWidget(), EndField());
        }
        // Shift+Tab walks the same circle back; the last Tab left the focus on the second.
        const std::size_t count = c.order.size();
        // With five stops the loop above sends six Tabs, so the focus stands at index 1. Going
        // back, (1 + 5 - 1) % 5 gives 0, the next step gives 4, and so on down to 1.
        std::size_t at = 1;
        for (std::size_t step = 0; step < count; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            at = (at + count - 1) % count;
            EXPECT_EQ(QApplication::focusWidget(), widgets[at])
                << TypeName(c.type) << ": Shift+Tab to " << c.order[at];
        }
        dialog.reject();
    }
}

TEST_F(InputDialog, MnemonicsChooseTheTypeAndReachTheField) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    ScanInputDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    // Starting from the saved single host, the order makes every key change the type, so no row
    // can pass without an effect.
    const struct {
        Qt::Key key;
        const char* shown;
    } cases[] = {{Qt::Key_N, "network"},
                 {Qt::Key_F, "file"},
                 {Qt::Key_S, "single"},
                 {Qt::Key_F, "file"},
                 {Qt::Key_N, "network"}};
    for (const auto& c : cases) {
        QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ShownType() == c.shown; }, 2000)) << ShownType();
    }
    // The input row's caption leads to the field shown under it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), StartField()->Field(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownType() == "single"; }, 2000)) << ShownType();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), TextField());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ShownType() == "file"; }, 2000)) << ShownType();
    // The file type's caption has another mnemonic, L instead of I, and leads to the text field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), TextField());
}

TEST_F(InputDialog, EnterStartsTheScanAndEscapeCancels) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    ScanInputDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    TextField()->setFocus();
    TextField()->setText(kKnownHost);
    QTest::keyClick(TextField(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.Resolving(); }, 10000));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ResolvedAddress(), kKnownHostAddress);

    Open();
    ASSERT_TRUE(Activate(&dialog));
    TextField()->setFocus();
    TextField()->setText("another");
    QTest::keyClick(TextField(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The name accepted in the first showing, not "another", is still in the file.
    EXPECT_EQ(Reloaded().strHostName, kKnownHost);
}

// A name server that answers only once the test opens its gate. It waits at most a minute, so
// a dialog that looked the name up on its own thread fails the test instead of hanging it.
class GatedNameServer {
  public:
    // Records the name and the thread before waiting, so a test can see the question while the
    // answer is held back. The wait gives up the mutex, which lets Open and the getters run
    // meanwhile. After a minute without Open it marks the timeout and answers anyway.
    bool Lookup(std::string_view name, AddressNumber& address) {
        std::unique_lock guard(lock_);
        names_.emplace_back(name);
        threads_.push_back(std::this_thread::get_id());
        if (!changed_.wait_for(guard, std::chrono::minutes(1), [this] { return open_; })) {
            timedOut_ = true;
        }
        ++answered_;
        if (name == kKnownHost) {
            address = kKnownHostAddress;
            return true;
        }
        return false;
    }

    // The gate stays open, so a lookup that begins after this call finds the condition met and is
    // answered at once.
    void Open() {
        const std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

    std::size_t Asked() const {
        const std::lock_guard guard(lock_);
        return names_.size();
    }
    int Answered() const {
        const std::lock_guard guard(lock_);
        return answered_;
    }
    bool TimedOut() const {
        const std::lock_guard guard(lock_);
        return timedOut_;
    }
    std::vector<std::string> Names() const {
        const std::lock_guard guard(lock_);
        return names_;
    }
    std::vector<std::thread::id> Threads() const {
        const std::lock_guard guard(lock_);
        return threads_;
    }

  private:
    // Mutable because the const getters lock it too; lookups write from other threads while the
    // test reads.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    bool timedOut_ = false;
    int answered_ = 0;
    std::vector<std::string> names_;
    std::vector<std::thread::id> threads_;
};

// A system out of threads.
class RefusingStarter : public platform::ThreadStarter {
  public:
    // Reports failure without running the given function, so the caller has to find another way to
    // do the work.
    bool Start(platform::Thread&, std::function<void()>, std::size_t) override {
        ++refused;
        return false;
    }
    int refused = 0;
};

// The dialog asks the gated name server; its lookups' threads belong to the fixture.
class InputDialogLookup : public InputDialog {
  protected:
    // The gate opens first, so a lookup still waiting can end instead of holding its thread for up
    // to a minute. The timeout is read last: it shows that a lookup ran on the GUI thread and
    // there kept the test from opening the gate.
    void TearDown() override {
        server_.Open();
        InputDialog::TearDown();
        EXPECT_FALSE(server_.TimedOut()) << "a lookup held the GUI thread";
    }

    // Has to run before Open, which would otherwise build a dialog with the plain lookup. lookups_
    // is created first because the dialog is given a pointer to it, and it stays until after the
    // dialog is gone.
    ScanInputDialog& Make(platform::ThreadStarter& threads = platform::SystemThreadStarter()) {
        lookups_ = std::make_unique<HostLookups>(threads);
        dialog_ = std::make_unique<ScanInputDialog>(
            settings_, routes_,
            [this](std::string_view name, AddressNumber& address) {
                return server_.Lookup(name, address);
            },
            lookups_.get());
        return *dialog_;
    }

    // Waits until the lookups have ended and anything they posted has been handled.
    bool LookupsEnded() {
        // A lookup may have posted its result just before it ended, so queued events are delivered
        // once the count is 0. After that a test can claim that a late answer changed nothing.
        const bool ended = QTest::qWaitFor([this] { return lookups_->Running() == 0; }, 10000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return ended;
    }

    // Button, note and cursor must all agree. ShowsIdle is not simply the opposite: a dialog that
    // switched back only in part fails both.
    bool ShowsResolving() const {
        return dialog_->Resolving() && !Child<QPushButton>("startScanButton")->isEnabled() &&
               Child<QLabel>("resolvingNote")->isVisible() &&
               dialog_->cursor().shape() == Qt::BusyCursor;
    }
    bool ShowsIdle() const {
        return !dialog_->Resolving() && Child<QPushButton>("startScanButton")->isEnabled() &&
               !Child<QLabel>("resolvingNote")->isVisible() &&
               dialog_->cursor().shape() == Qt::ArrowCursor;
    }

    GatedNameServer server_;
    RefusingStarter refusing_;
    // Hides the list of looked-up names that InputDialog keeps under the same name. Declared after
    // server_, so it is destroyed before the server its lookups use.
    std::unique_ptr<HostLookups> lookups_;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    // Returning false passes the event on, so counting does not stop the widget from painting.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// The gate stays shut through the main part, so whatever the dialog does there it does without an
// answer. Cancelling abandons the lookup rather than stopping it: it goes on until the gate opens,
// and its answer must then leave the dialog rejected, with no address, message or saved name.
TEST_F(InputDialogLookup, ASilentNameServerLeavesTheDialogUsableAndCancelClosesIt) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    Make();
    ScanInputDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    TextField()->setText(kKnownHost);
    PressStartScan();

    // The click came back while the name server has not answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.Asked() == 1; }, 10000));
    EXPECT_EQ(server_.Answered(), 0);
    EXPECT_NE(server_.Threads().front(), std::this_thread::get_id()) << "asked off the GUI thread";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(ShowsResolving());
    EXPECT_EQ(Child<QLabel>("resolvingNote")->text(), "Resolving...");

    // The window still paints and takes typing; Enter starts no second lookup.
    PaintCounter counter;
    dialog.installEventFilter(&counter);
    // Asks for a repaint that is delivered through the event loop, which a blocked GUI thread
    // could not do.
    dialog.update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 10000));
    dialog.removeEventFilter(&counter);
    TextField()->setFocus();
    QTest::keyClicks(TextField(), "x");
    EXPECT_EQ(TextField()->text().toStdString(), std::string(kKnownHost) + "x");
    QTest::keyClick(TextField(), Qt::Key_Return);
    // Start Scan is disabled while resolving, so Enter must not press it.
    EXPECT_EQ(lookups_->Running(), 1);
    EXPECT_TRUE(dialog.isVisible());

    // Cancel closes at once, with the name server still silent.
    QTest::mouseClick(Child<QPushButton>("cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(server_.Answered(), 0);
    // The idle look returns with Cancel, though the lookup itself is still waiting.
    EXPECT_TRUE(ShowsIdle());

    // The answer that comes later changes nothing.
    server_.Open();
    ASSERT_TRUE(LookupsEnded());
    EXPECT_EQ(server_.Answered(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.ResolvedAddress(), 0U);
    EXPECT_TRUE(routes_.Messages().empty());
    EXPECT_EQ(Reloaded().strHostName, "server1");

    Open();
    EXPECT_TRUE(ShowsIdle());
    EXPECT_EQ(TextField()->text(), "server1");
}

TEST_F(InputDialogLookup, EscapeEndsTheDialogsLoopAndTheDialogGoesWithoutWaiting) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    Make();
    bool asked = false;
    QTimer::singleShot(0, dialog_.get(), [&] {
        TextField()->setText(kKnownHost);
        PressStartScan();
        // Waits inside the dialog's own loop until the name server has been asked, so Escape
        // arrives in the middle of a lookup.
        asked = QTest::qWaitFor([&] { return server_.Asked() == 1; }, 10000);
        QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    });
    // A dialog the test fails to close ends the test instead of hanging it.
    QTimer::singleShot(10000, dialog_.get(), &QDialog::reject);
    EXPECT_EQ(dialog_->exec(), QDialog::Rejected);
    EXPECT_TRUE(asked);
    EXPECT_EQ(server_.Answered(), 0);

    // The dialog is destroyed with the lookup under way. It must not wait for the thread, which
    // belongs to lookups_, and the answer that comes afterwards has no dialog to report to.
    dialog_.reset();
    EXPECT_EQ(server_.Answered(), 0) << "the dialog went before the answer";
    server_.Open();
    ASSERT_TRUE(LookupsEnded());
    EXPECT_EQ(server_.Answered(), 1);
    EXPECT_TRUE(routes_.Messages().empty());
    EXPECT_EQ(Reloaded().strHostName, "server1");
}

// Two lookups in one showing: the first fails and leaves the dialog open, the second succeeds and
// closes it. The gate stays open after the first, so the second is answered at once.
TEST_F(InputDialogLookup, TheAnswerFinishesTheDialogAsALookupOnTheGuiThreadDid) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    Make();
    ScanInputDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));

    TextField()->setText("nohost.invalid");
    PressStartScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.Asked() == 1; }, 10000));
    EXPECT_TRUE(ShowsResolving());
    EXPECT_TRUE(routes_.Messages().empty());
    server_.Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Resolving(); }, 10000));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(ShowsIdle());
    const auto messages = routes_.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages.back().first, kLookupFailed);
    EXPECT_EQ(messages.back().second, MessageIcon::Warning);
    EXPECT_EQ(TextField()->text(), "nohost.invalid");
    EXPECT_EQ(Reloaded().strHostName, "server1") << "nothing saved";

    // The blanks are trimmed before the question is asked, as the list of names below shows.
    TextField()->setText(QStringLiteral("  %1 ").arg(QString::fromLatin1(kKnownHost)));
    PressStartScan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.SingleHostSelected());
    EXPECT_EQ(dialog.ScanType(), kScanTypeSingleHost);
    EXPECT_EQ(dialog.ResolvedAddress(), kKnownHostAddress);
    EXPECT_EQ(NumberToAddress(dialog.StartAddress()), "10.0.0.1");
    EXPECT_EQ(dialog.Text(), kKnownHost);
    EXPECT_EQ(Reloaded().strHostName, kKnownHost);
    // Still the one warning from the failed name.
    EXPECT_EQ(routes_.Messages().size(), 1U);
    EXPECT_EQ(server_.Names(), (std::vector<std::string>{"nohost.invalid", kKnownHost}));
    for (const std::thread::id thread : server_.Threads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

// When the starter refuses, the lookup runs inside the button's click. So the dialog is already
// closed when PressStartScan returns, no wait is needed, and the recorded thread is the test's
// own.
TEST_F(InputDialogLookup, WithoutAThreadTheNameIsLookedUpAsBefore) {
    Save(kScanTypeSingleHost, "10.0.0.1", "10.0.0.20", "server1");
    server_.Open();  // asked on the GUI thread, it must answer at once
    Make(refusing_);
    ScanInputDialog& dialog = Open();
    TextField()->setText(kKnownHost);
    PressStartScan();
    EXPECT_EQ(refusing_.refused, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ResolvedAddress(), kKnownHostAddress);
    EXPECT_EQ(server_.Threads(), std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(ShowsIdle());
    EXPECT_TRUE(routes_.Messages().empty());
}

// The address control on its own, between two other fields.
class IpAddressEditTest : public testing::Test {
  protected:
    // The fields are created from top to bottom because the order of creation is the default Tab
    // order, which the Tab test relies on.
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName("host");
        before_ = new QLineEdit(window_.get());
        before_->setObjectName("before");
        before_->setGeometry(10, 10, 100, 24);
        edit_ = new IpAddressEdit(window_.get());
        edit_->setObjectName("address");
        edit_->setGeometry(10, 40, 200, 24);
        after_ = new QLineEdit(window_.get());
        after_->setObjectName("after");
        after_->setGeometry(10, 70, 100, 24);
        window_->resize(240, 110);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(Activate(window_.get()));
        // Goes to the first octet, which is the control's focus proxy.
        edit_->setFocus();
    }

    // Types each character into whichever field has the focus at that moment.
    void TypeKeys(const QString& keys) {
        for (const QChar key : keys) {
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        }
    }

    // Shows the raw text, with blank fields and leading zeros that the numeric address would hide.
    std::string Fields() const {
        std::string text;
        for (int i = 0; i < IpAddressEdit::kFieldCount; ++i) {
            text += (i == 0 ? "" : "|") + edit_->Field(i)->text().toStdString();
        }
        return text;
    }

    // A result of -1 means that the focus is outside the address control.
    int FocusedField() const {
        for (int i = 0; i < IpAddressEdit::kFieldCount; ++i) {
            if (QApplication::focusWidget() == edit_->Field(i)) {
                return i;
            }
        }
        return -1;
    }

    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    IpAddressEdit* edit_ = nullptr;
    QLineEdit* after_ = nullptr;
};

TEST_F(IpAddressEditTest, TypingMovesThroughTheFields) {
    // A field passes the focus on at a dot, a blank or its third digit: "1234" becomes 123 and 4.
    // A dot in an empty field does nothing, so "10..5" puts the 5 in the second field. Too large a
    // value becomes 255, as 300 does. The last field has none after it, so the ".9" typed after
    // 255 is dropped. The last octet of the second row still reads 001 because its field has not
    // been left.
    const struct {
        const char* keys;
        const char* fields;
        const char* address;
        int focused;
    } cases[] = {
        {"10.0.0.1", "10|0|0|1", "10.0.0.1", 3},
        {"192168001001", "192|168|1|001", "192.168.1.1", 3},
        {"1 2 3 4", "1|2|3|4", "1.2.3.4", 3},
        {"10..5", "10|5||", "10.5.0.0", 1},
        {".7", "7|||", "7.0.0.0", 0},
        {"1234", "123|4||", "123.4.0.0", 1},
        {"300", "255|||", "255.0.0.0", 1},
        {"1.2.3.255.9", "1|2|3|255", "1.2.3.255", 3},
        {"1.2.3.999", "1|2|3|255", "1.2.3.255", 3},
        {"a1b", "1|||", "1.0.0.0", 0},
    };
    for (const auto& c : cases) {
        edit_->ClearAddress();
        edit_->Field(0)->setFocus();
        TypeKeys(QString::fromLatin1(c.keys));
        EXPECT_EQ(Fields(), c.fields) << c.keys;
        EXPECT_EQ(NumberToAddress(edit_->Address()), c.address) << c.keys;
        EXPECT_EQ(FocusedField(), c.focused) << c.keys;
    }
    // Leading zeros go once the field is left.
    edit_->ClearAddress();
    edit_->Field(0)->setFocus();
    // The dot after 010 moves to the next field, and leaving the first one turns its text into 10.
    TypeKeys("010.");
    EXPECT_EQ(edit_->Field(0)->text(), "10");
}

TEST_F(IpAddressEditTest, BackspaceAndArrowsCrossFieldBorders) {
    edit_->Field(0)->setFocus();
    TypeKeys("10.20");
    ASSERT_EQ(FocusedField(), 1);
    // Two digits, two Backspaces: the field is empty but keeps the focus. The third Backspace goes
    // back and takes the 0 from 10 in one stroke.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(Fields(), "10|||");
    EXPECT_EQ(FocusedField(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(Fields(), "1|||") << "Backspace goes back into the previous field";
    EXPECT_EQ(FocusedField(), 0);

    edit_->SetAddress(AddressToNumber("1.22.3.4"));
    edit_->Field(1)->setFocus();
    // Position 2 is the end of "22", the place from which Right crosses into the next field.
    edit_->Field(1)->setCursorPosition(2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(FocusedField(), 2);
    EXPECT_EQ(edit_->Field(2)->cursorPosition(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(edit_->Field(1)->cursorPosition(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(FocusedField(), 1) << "Left inside a field moves the cursor only";
}

TEST_F(IpAddressEditTest, ReportsEachChangedFieldOnlyForTheUsersEdits) {
    std::vector<std::pair<int, int>> changes;
    QObject::connect(edit_, &IpAddressEdit::fieldChanged,
                     [&](int field, int value) { changes.emplace_back(field, value); });
    edit_->SetAddress(AddressToNumber("10.1.2.3"));
    edit_->ClearAddress();
    EXPECT_TRUE(changes.empty()) << "setting the address is not an edit";

    edit_->Field(0)->setFocus();
    TypeKeys("10.0");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    // One report per key that changes a value: 1, then 10 in the first field, then 0 in the
    // second. The dot reports nothing, and -1 stands for the field that Backspace emptied.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {0, 10}, {1, 0}, {1, -1}};
    EXPECT_EQ(changes, expected);
}

TEST_F(IpAddressEditTest, PastingADottedQuadFillsAllFields) {
    std::vector<std::pair<int, int>> changes;
    QObject::connect(edit_, &IpAddressEdit::fieldChanged,
                     [&](int field, int value) { changes.emplace_back(field, value); });
    edit_->SetAddress(AddressToNumber("10.1.2.3"));
    QApplication::clipboard()->setText(QStringLiteral(" 10.20.2.40 "));
    edit_->Field(1)->setFocus();
    QTest::keyClick(edit_->Field(1), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Fields(), "10|20|2|40");
    const std::vector<std::pair<int, int>> expected = {{1, 20}, {3, 40}};
    EXPECT_EQ(changes, expected) << "only the fields whose value changed";

    // Anything else pastes as digits into the one field.
    QApplication::clipboard()->setText(QStringLiteral("7"));
    edit_->Field(2)->setFocus();
    // Selected so that the pasted 7 replaces the 2.
    edit_->Field(2)->selectAll();
    QTest::keyClick(edit_->Field(2), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Fields(), "10|20|7|40");
}

TEST_F(IpAddressEditTest, SetAndReadTheAddress) {
    edit_->SetAddress(AddressToNumber("192.168.1.254"));
    EXPECT_EQ(Fields(), "192|168|1|254");
    EXPECT_EQ(NumberToAddress(edit_->Address()), "192.168.1.254");
    EXPECT_FALSE(edit_->IsBlank());
    edit_->ClearAddress();
    EXPECT_TRUE(edit_->IsBlank());
    EXPECT_EQ(edit_->Address(), 0U);
    edit_->Field(2)->setText("7");
    EXPECT_EQ(NumberToAddress(edit_->Address()), "0.0.7.0") << "blank fields read 0";
}

// The control is one stop in the Tab order in both directions. It is entered at the first field
// even when coming backwards, and it can be left from a later field, here the third, without
// passing the others.
TEST_F(IpAddressEditTest, TabLeavesTheControlAsAWhole) {
    before_->setFocus();
    QTest::keyClick(before_, Qt::Key_Tab);
    EXPECT_EQ(FocusedField(), 0) << "Tab enters at the first field";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after_);
    QTest::keyClick(after_, Qt::Key_Backtab);
    EXPECT_EQ(FocusedField(), 0) << "Shift+Tab enters at the first field";

    edit_->Field(2)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after_);
    edit_->Field(2)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before_);
}

TEST_F(IpAddressEditTest, FieldsAreNamedForAssistiveTools) {
    EXPECT_FALSE(edit_->accessibleName().isEmpty());
    for (int i = 0; i < IpAddressEdit::kFieldCount; ++i) {
        EXPECT_EQ(edit_->Field(i)->accessibleName(), QStringLiteral("octet %1").arg(i + 1));
        EXPECT_EQ(edit_->Field(i)->objectName(), QStringLiteral("octet%1").arg(i + 1));
    }
    // Focus given to the control itself lands in the first field; the fixture's SetUp relies on
    // this.
    EXPECT_EQ(edit_->focusProxy(), edit_->Field(0));
}

}  // namespace
}  // namespace ordalis::ui

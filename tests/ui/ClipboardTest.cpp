/*
 * Copies texts through CopyTextToClipboard and checks what arrives, both through Qt in this
 * process and through a raw xcb client on the same X server. In the second path PasteWhileServing
 * starts PasteAsAnotherClient on its own thread and keeps the Qt event loop turning meanwhile,
 * because the owner of an X selection has to answer each paste itself. The tests share the one
 * system clipboard, so each of them copies its own text before it looks at the result.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ui/hostactions/Clipboard.h"
#include "ui/models/ResultListModel.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::ui {
namespace {

QString ClipboardText() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    // The zero asks the server to create the atom if it does not exist yet, so a private name such
    // as ORDALIS_PASTE gets one as well. The reply is malloc memory, hence std::free.
    const auto cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The CLIPBOARD selection as UTF-8, asked for by a client of its own on the same X server, the
// way another program would paste it; nothing when no owner answers within the wait.
std::optional<std::string> PasteAsAnotherClient() {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    // xcb_connect gives back an object even when it fails, so the error has to be asked for; that
    // object still needs xcb_disconnect, which the pointer's deleter does.
    if (xcb_connection_has_error(connection.get()) != 0) {
        return std::nullopt;
    }
    xcb_connection_t* x = connection.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t window = xcb_generate_id(x);
    // Never mapped: the window is only the place where the owner leaves the converted text as a
    // property. An input-only window must have depth zero, and XCB_COPY_FROM_PARENT is zero.
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    const xcb_atom_t clipboard = Atom(x, "CLIPBOARD");
    const xcb_atom_t utf8 = Atom(x, "UTF8_STRING");
    const xcb_atom_t property = Atom(x, "ORDALIS_PASTE");
    xcb_convert_selection(x, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    // Polling does not send buffered requests; without the flush the owner might never hear of
    // this one and the loop would run to its deadline.
    xcb_flush(x);

    // Shorter than the 15 seconds PasteWhileServing waits, so a missing answer ends the reader
    // first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
            xcb_poll_for_event(x), &std::free);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The top bit marks events sent by another client, as a selection owner's answer is; it is
        // masked off before comparing.
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) {
            continue;
        }
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->property == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        // The 1 deletes the property once it is read whole. The length counts four-byte units, so
        // 1 << 20 allows 4 MiB.
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                x, xcb_get_property(x, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
                nullptr),
            &std::free);
        if (!reply || reply->type != utf8) {
            return std::nullopt;
        }
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    }
    return std::nullopt;
}

// Pastes from a second client while this thread serves the selection as its owner.
std::optional<std::string> PasteWhileServing() {
    // Written by the reader and read here only after the join, so it needs no lock.
    std::optional<std::string> pasted;
    std::atomic<bool> done{false};
    std::thread reader([&pasted, &done] {
        pasted = PasteAsAnotherClient();
        done = true;
    });
    // Joining straight away would block the thread that must answer the paste. EXPECT rather than
    // ASSERT, so that the join below is always reached.
    EXPECT_TRUE(QTest::qWaitFor([&done] { return done.load(); }, 15000));
    reader.join();
    return pasted;
}

TEST(CopyTextToClipboard, PutsUtf8TextOnTheClipboardAsPlainText) {
    QWidget owner;
    owner.setObjectName("clipboardOwner");
    owner.setAccessibleName("Clipboard owner");
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"192.168.0.7 | printer01 | 00:1B:A9:12:34:56 | Brother Industries, LTD. | Finished",
         "a full row"},
        {"Ger\xC3\xA4t M\xC3\xBCller \xE2\x80\x93 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x99\x82",
         "letters outside ASCII, also beyond the basic plane"},
        {"  tab\there\r\nnext line  ", "white space is copied as it is"},
        {"", "the empty text"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CopyTextToClipboard(&owner, c.text), 1) << c.why;
        EXPECT_TRUE(QGuiApplication::clipboard()->ownsClipboard()) << c.why;
        EXPECT_EQ(ClipboardText().toStdString(), c.text) << c.why;
        // Fetched anew for each case, as every copy replaces the data on offer.
        const QMimeData* offered = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        ASSERT_NE(offered, nullptr) << c.why;
        EXPECT_TRUE(offered->hasText()) << c.why;
        EXPECT_FALSE(offered->hasHtml()) << c.why << ": plain text only";
    }
}

TEST(CopyTextToClipboard, AnotherProgramPastesTheSameUtf8Bytes) {
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it.
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x99\x82 | 192.168.0.7";
    ASSERT_EQ(CopyTextToClipboard(nullptr, text), 1);
    EXPECT_EQ(PasteWhileServing(), std::optional<std::string>(text));
}

// Rows picked in the result list and copied with Ctrl+C paste into another program as
// tab-separated lines, letters outside ASCII included.
TEST(CopyTextToClipboard, SelectedListRowsPasteIntoAnotherProgramAsTabSeparatedLines) {
    ResultListView list;
    const char* titles[] = {"IP Address", "Host Name", "MAC Address", "Manufacturer", "Status"};
    for (int column = 0; column < 5; ++column) {
        list.InsertColumn(column, QString::fromLatin1(titles[column]), 150);
    }
    list.AddColourColumns();
    const char* rows[][5] = {
        {"10.0.0.1", "gateway", "00:11:22:33:44:01", "Cisco Systems", "Finished"},
        {"10.0.0.2",
         "dr\xC3\xBC"
         "cker",
         "00:1B:A9:12:34:56", "Brother Industries", "Finished"},
        {"10.0.0.3", "nas", "00:11:32:AB:CD:EF", "Synology Incorporated", "Finished"},
    };
    for (const auto& cells : rows) {
        const int row = list.AppendRow(QString::fromUtf8(cells[0]));
        for (int column = 1; column < 5; ++column) {
            list.SetCellText(row, column, QString::fromUtf8(cells[column]));
        }
    }
    list.resize(900, 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const auto rowPoint = [&list](int row) {
        return list.visualRect(list.Model()->index(row, 1)).center();
    };
    // The click picks row 1 and the Shift click extends the selection to row 2, so the gateway in
    // row 0 must be missing from the paste. The expected text also has no hidden colour cells and
    // no line end after the last row.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(2));
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(PasteWhileServing(),
              std::optional<std::string>(
                  "10.0.0.2\tdr\xC3\xBC"
                  "cker\t00:1B:A9:12:34:56\tBrother Industries\tFinished\n"
                  "10.0.0.3\tnas\t00:11:32:AB:CD:EF\tSynology Incorporated\tFinished"));
}

TEST(CopyTextToClipboard, WorksWithoutAnOwnerAndReplacesWhatWasThere) {
    ASSERT_EQ(CopyTextToClipboard(nullptr, "first"), 1);
    ASSERT_EQ(CopyTextToClipboard(nullptr, "second"), 1);
    EXPECT_EQ(ClipboardText(), QString("second"));
}

TEST(CopyTextToClipboard, EndsTheTextAtAZeroByte) {
    // The length 12 is 5 letters, the zero byte and 6 letters; without it the string would already
    // end at "shown" before the call.
    ASSERT_EQ(CopyTextToClipboard(nullptr, std::string("shown\0hidden", 12)), 1);
    EXPECT_EQ(ClipboardText(), QString("shown"));
}

TEST(CopyTextToClipboard, GivesZeroOffTheGuiThreadAndLeavesTheClipboardAlone) {
    ASSERT_EQ(CopyTextToClipboard(nullptr, "kept"), 1);
    // Neither of the two results the tests expect, so a call that never ran shows up. The worker
    // is joined without an event loop running, so the refusal must not wait for the GUI thread.
    int result = -1;
    std::thread worker([&result] { result = CopyTextToClipboard(nullptr, "from a worker"); });
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ClipboardText(), QString("kept"));
}

}  // namespace
}  // namespace ordalis::ui

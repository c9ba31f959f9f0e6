/*
 * Turns one wake-up request into one message box and a 1 or 0. The MAC text and the broadcast
 * address are checked first, so the sender is called only with parsed bytes and an address that is
 * not empty; its outcome then picks the message. The sender's error number is shown to the user in
 * the two failures that come from the network.
 */
#include "ui/hostactions/WakeOnLanCommand.h"

#include <QString>

#include "base/OutputRoutes.h"
#include "ui/mainwindow/WindowRoutes.h"

namespace ordalis::ui {

namespace {

// Pads the number to eight hexadecimal digits: error 101 reads 0x00000065. The cast shows a
// negative number as its bit pattern instead of with a minus sign.
QString ErrorCode(int error) {
    return QStringLiteral("0x%1").arg(static_cast<unsigned>(error), 8, 16, QLatin1Char('0'));
}

}  // namespace

int SendWakeOnLan(QWidget* owner, const std::string& macText, const std::string& broadcastText,
                  const MagicPacketSender& send) {
    const QString mac = QString::fromStdString(macText);
    platform::MacBytes bytes{};
    if (!platform::ParseMacText(macText, bytes)) {
        ShowMessageBox(
            owner,
            QStringLiteral("Unable to send Wake-On-LAN packet. Error: Invalid MAC address (%1)")
                .arg(mac),
            MessageIcon::Error);
        return 0;
    }
    // No adapter qualified at start-up: there is no local network whose hosts could hear it.
    if (broadcastText.empty()) {
        ShowMessageBox(owner,
                       QStringLiteral("Unable to send Wake-On-LAN packet. Error: No local "
                                      "network found to broadcast to"),
                       MessageIcon::Error);
        return 0;
    }
    const platform::WakeOnLanResult result = send(bytes, broadcastText);
    using Outcome = platform::WakeOnLanResult::Outcome;
    switch (result.outcome) {
        case Outcome::kSent:
            ShowMessageBox(
                owner, QStringLiteral("Successfully sent Wake-On-LAN packet to host (%1)").arg(mac),
                MessageIcon::Information);
            return 1;
        case Outcome::kSocketFailed:
            ShowMessageBox(owner,
                           QStringLiteral("Failed to send Wake-On-LAN packet due to network "
                                          "creation error (%1)")
                               .arg(ErrorCode(result.error)),
                           MessageIcon::Error);
            return 0;
        // A failed send leaves the switch for the message below it, which also gives a return
        // value for an outcome that none of the cases names.
        case Outcome::kSendFailed:
            break;
    }
    ShowMessageBox(
        owner,
        QStringLiteral("Failed to send Wake-On-LAN packet due to network send error (%1)")
            .arg(ErrorCode(result.error)),
        MessageIcon::Error);
    return 0;
}

}  // namespace ordalis::ui

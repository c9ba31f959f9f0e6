#pragma once

#include <functional>
#include <string>

#include "platform/WakeOnLan.h"

class QWidget;

namespace ordalis::ui {

// Sends one magic packet to UDP port 9 of the broadcast address; a test puts its own in place.
using MagicPacketSender =
    std::function<platform::WakeOnLanResult(const platform::MacBytes&, const std::string&)>;

// Wakes the host of the MAC text ("00:1b:a9:12:34:56") with a magic packet to the local
// network's broadcast address and tells the user how it went in a message box owned by the
// owner. 1 when the packet was sent. Without a broadcast address (no local network was
// found at start-up) nothing is sent and the user is told so. GUI thread only.
int SendWakeOnLan(QWidget* owner, const std::string& macText, const std::string& broadcastText,
                  const MagicPacketSender& send = platform::SendMagicPacket);

}  // namespace ordalis::ui

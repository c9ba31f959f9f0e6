#include "ui/app/DesktopSession.h"

namespace ordalis::ui {

DesktopSession::DesktopSession() {
    GatherLocalHostInfo(localHost_);
}

bool DesktopSession::Start() {
    SetDefaultSettings(settings_, localHost_.network, localHost_.LocalHostName);
    if (!LoadSettings(settings_, localHost_.network, routes_)) {
        return false;
    }
    store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath);
    manufacturers_.LoadManufacturerList();
    return true;
}

DesktopServices DesktopSession::Services() {
    return DesktopServices{settings_, localHost_, store_,   manufacturers_,
                           probes_,   state_,     records_, currentScanReport_,
                           calls_,    routes_,    &mails_,  &lookups_};
}

}  // namespace ordalis::ui

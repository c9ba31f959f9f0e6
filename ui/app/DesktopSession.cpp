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
    if (settings_.loadWarning.Present()) {
        // The defaults are used, and Save will not write over the file: the user is told both.
        routes_.ShowMessage(settings_.loadWarning.Text(), MessageIcon::Warning);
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
